#pragma once

#include <string>
#include <string_view>

namespace raymeter {

// Text from outside (driver strings, command-line values) made safe to print on a terminal.
class TerminalText {
  public:
    // Control characters (C0, DEL and the UTF-8 encoded C1 range) become escapes such as "\n",
    // "\t" or "\x1b"; other bytes pass unchanged. With keepLineBreaks, '\n' and '\t' stay as
    // they are (a multi-line message of our own).
    static std::string escape(std::string_view text, bool keepLineBreaks = false);
};

} // namespace raymeter
