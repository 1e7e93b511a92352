/*
 * Escapes text for a terminal by walking it one character at a time. Printable ASCII passes, the
 * common controls get named escapes, and other bytes are checked as UTF-8. Only well-formed
 * sequences that are neither C1 controls nor invisible format characters are copied. Ill-formed
 * bytes are escaped one at a time, so scanning always resumes at the next byte. jsonWithoutC1 is a
 * narrower byte pass that only rewrites C1 controls.
 */
#include "platform/os/terminal_text.hpp"

#include <cstdio>

namespace raymeter {

namespace {

// Writes one byte as "\x" and two lowercase hex digits, so 0x1b becomes "\x1b".
void appendHex(std::string& out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The ranges follow UTF-8's rules for well-formed sequences. Only lead bytes C2..F4 are
    // accepted. The narrower second-byte ranges after E0, ED, F0 and F4 reject overlong forms,
    // surrogates and code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length check comes first, so a sequence cut off at the end of the text is never read
    // past that end.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) {
            return 0;
        }
    }
    return length;
}

// The code point of the well-formed sequence of `length` bytes at text[i].
char32_t codePoint(std::string_view text, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    static constexpr unsigned char kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    // E2 80 AE gives 0x2, then 0x80, then 0x202e.
    char32_t point = byte(0) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) {
        point = (point << 6) | (byte(k) & 0x3f);
    }
    return point;
}

// The invisible format characters that change how a terminal shows the text around them:
// bidi embeddings, overrides and isolates, marks, zero-width characters, the line and
// paragraph separators, the soft hyphen and the byte-order mark.
bool isInvisibleFormat(char32_t c) {
    return c == 0x00ad || c == 0x061c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb);
}

void appendCodePoint(std::string& out, char32_t c) {
    char text[12];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
    out += text;
}

} // namespace

std::string TerminalText::jsonWithoutC1(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        const bool c1 = c == 0xc2 && i + 1 < json.size() &&
                        static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(json[i + 1]) < 0xa0;
        if (c1) {
            appendCodePoint(out, static_cast<unsigned char>(json[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string TerminalText::escape(std::string_view text, Mode mode) {
    const bool keepLineBreaks = mode == Mode::Lines;
    const bool keepBackslashes = mode != Mode::Text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // In Text mode a backslash is doubled. An "\x1b" already in the input then prints as
        // "\\x1b" and cannot pass for an escape made here.
        if (c >= 0x20 && c < 0x7f) {
            if (c == '\\' && !keepBackslashes) {
                out += "\\\\";
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if ((c == '\n' || c == '\t') && keepLineBreaks) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        default:
            break;
        }
        // The bytes below 0x80 that reach this point are the remaining C0 controls and DEL. They
        // get length 0 and a hex escape.
        const std::size_t length = c >= 0x80 ? utf8Length(text, i) : 0;
        // U+0080..U+009F (C2 80..C2 9F) are the C1 controls.
        const bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        // Only the lead byte is escaped, and the loop resumes at the next byte. A C1 pair C2 85
        // thus prints as "\xc2\x85", because the lone 85 then fails as a lead byte. A truncated E2
        // 80 prints as "\xe2\x80".
        if (length == 0 || c1) {
            appendHex(out, c);
            ++i;
            continue;
        }
        if (const char32_t point = codePoint(text, i, length); isInvisibleFormat(point)) {
            appendCodePoint(out, point);
            i += length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace raymeter
