/*
 * Escapes text for HTML and SVG one character at a time: the five markup characters become
 * entities and control characters other than tab and line feed become U+FFFD.
 */
#include "host/exports/markup_text.hpp"

namespace raymeter {

std::string MarkupText::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Bytes from 0x80 up compare as large unsigned values and pass through unchanged, so
            // UTF-8 sequences stay whole.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
                out += "\xef\xbf\xbd";
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace raymeter
