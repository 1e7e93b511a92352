#include "terminal_text.hpp"

#include <cstdio>

namespace raymeter {

namespace {

void appendHex(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", value);
    out += text;
}

} // namespace

std::string TerminalText::escape(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\t') {
            if (keepLineBreaks) {
                out += char(c);
            } else {
                out += c == '\n' ? "\\n" : "\\t";
            }
        } else if (c < 0x20 || c == 0x7f) {
            appendHex(out, c);
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += "\\u00";
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            // Skips the second byte, which the escape above already wrote.
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace raymeter
