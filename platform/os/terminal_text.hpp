#pragma once

#include <string>
#include <string_view>

namespace raymeter {

// Text that did not come from raymeter itself (file contents, driver strings, paths, options,
// command-line values) made safe to print on a terminal: the one escaper for everything printed.
class TerminalText {
  public:
    enum class Mode {
        // Text from outside: a backslash becomes "\\" too, so that nothing in it passes for
        // an escape.
        Text,
        // A line of our own whose parts from outside may be escaped already: backslashes are
        // left alone, line breaks are escaped.
        Line,
        // Lines of our own (an error's detail, such as a compiler log): as Line, but '\n' and
        // '\t' stay as they are.
        Lines,
    };

    // Control characters (C0, DEL and the C1 range U+0080..U+009F) and bytes that are not
    // well-formed UTF-8 become escapes ("\n", "\r", "\t", "\x1b", "\xff"), and the
    // invisible format characters that reorder or hide text on a terminal (bidi controls such
    // as U+202E and U+2066, zero-width characters such as U+200B, U+2028/U+2029, U+FEFF) become
    // "\u202e"-style escapes, so that the text cannot move the cursor, colour the terminal,
    // start a new line, reorder what is printed or hide a character; other characters pass
    // unchanged.
    static std::string escape(std::string_view text, Mode mode = Mode::Text);

    // A JSON document's text with the C1 controls (U+0080..U+009F, which some terminals obey)
    // written as \u escapes; JSON keeps every other character as it is. (In JSON text they can
    // only stand inside strings, where \u0080 means the same character.)
    static std::string jsonWithoutC1(std::string_view json);
};

} // namespace raymeter
