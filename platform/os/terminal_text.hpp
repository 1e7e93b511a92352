#pragma once

#include <string>
#include <string_view>

namespace raymeter {

// Text that did not come from raymeter itself (file contents, driver strings, paths, options,
// command-line values) made safe to print on a terminal: the one escaper for everything printed.
class TerminalText {
  public:
    // Control characters (C0, DEL and the C1 range U+0080..U+009F) and bytes that are not
    // well-formed UTF-8 become escapes ("\n", "\r", "\t", "\x1b", "\xff"), and a backslash
    // becomes "\\", so that the text cannot move the cursor, colour the terminal, start a new
    // line or pass for an escape; other characters pass unchanged.
    //
    // With keepLineBreaks (a multi-line message of our own, such as an error with a compiler
    // log), '\n' and '\t' stay as they are and backslashes are left alone: the parts of such a
    // message that came from elsewhere are escaped when it is made.
    static std::string escape(std::string_view text, bool keepLineBreaks = false);
};

} // namespace raymeter
