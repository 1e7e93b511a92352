#include "platform/os/terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using raymeter::TerminalText;

TEST(TerminalText, EscapesWhatCouldSteerATerminalAndKeepsUtf8) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // The second byte decides the C1 case: \xc2\x9b is U+009B and is escaped, while a lone \x9b or
    // a truncated \xe2\x84 is not UTF-8 and is escaped byte by byte.
    const Case cases[] = {
        {"plain /etc/OpenCL/vendors", "plain /etc/OpenCL/vendors"},
        {"two\nlines\r\tand\x1b[2J", "two\\nlines\\r\\tand\\x1b[2J"},
        {"del\x7f bell\x07", "del\\x7f bell\\x07"},
        {"caf\xc3\xa9 \xe2\x84\xa2", "caf\xc3\xa9 \xe2\x84\xa2"}, // UTF-8 stays
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},                         // U+009B, the 8-bit CSI
        {"bad \x9b \xff \xe2\x84", "bad \\x9b \\xff \\xe2\\x84"}, // not UTF-8
        {"back\\slash", "back\\\\slash"},
        {"3.1\nverdict:          faster", "3.1\\nverdict:          faster"},
        // Invisible format characters: a right-to-left override, an isolate, a zero-width
        // space, a line separator, a byte-order mark; other non-ASCII text stays.
        {"gpu\xe2\x80\xae"
         "0.2 sbyarm",
         "gpu\\u202e0.2 sbyarm"},
        {"a\xe2\x81\xa6"
         "b\xe2\x80\x8b"
         "c\xe2\x80\xa8"
         "d\xef\xbb\xbf",
         "a\\u2066b\\u200bc\\u2028d\\ufeff"},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\x94 \xe2\x80\xa6",
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\x94 \xe2\x80\xa6"},
    };
    for (const Case& c : cases) {
        // The expected text is streamed on failure to show which case went wrong.
        EXPECT_EQ(TerminalText::escape(c.text), c.escaped) << c.escaped;
    }
}

TEST(TerminalText, TextOfOurOwnKeepsWhatWasEscapedInIt) {
    // This is escaped once in the default mode, so it already holds a backslash escape.
    const std::string path = TerminalText::escape("zz\nraymeter: fake.json");
    // Lines mode keeps the real line break and leaves the earlier backslash single, so text
    // escaped once is not escaped twice; the ESC byte is still escaped.
    EXPECT_EQ(TerminalText::escape("cannot read " + path + "\nlog line\x1b[31m",
                                   TerminalText::Mode::Lines),
              "cannot read zz\\nraymeter: fake.json\nlog line\\x1b[31m");
    // One line: line breaks are escaped too, backslashes stay.
    EXPECT_EQ(TerminalText::escape("no run named x\nraymeter: forged\\t\xe2\x80\xae",
                                   TerminalText::Mode::Line),
              "no run named x\\nraymeter: forged\\t\\u202e");
}

// Only U+0080 to U+009F are rewritten; U+00A0 and é lie above that range and stay as raw bytes.
TEST(TerminalText, JsonWritesC1ControlsAsEscapes) {
    EXPECT_EQ(TerminalText::jsonWithoutC1("{\"name\": \"a\xc2\x9b"
                                          "31m\xc2\x80 \xc2\xa0\xc3\xa9\"}"),
              "{\"name\": \"a\\u009b31m\\u0080 \xc2\xa0\xc3\xa9\"}");
}

} // namespace
