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
    const Case cases[] = {
        {"plain /etc/OpenCL/vendors", "plain /etc/OpenCL/vendors"},
        {"two\nlines\r\tand\x1b[2J", "two\\nlines\\r\\tand\\x1b[2J"},
        {"del\x7f bell\x07", "del\\x7f bell\\x07"},
        {"caf\xc3\xa9 \xe2\x84\xa2", "caf\xc3\xa9 \xe2\x84\xa2"}, // UTF-8 stays
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},                         // U+009B, the 8-bit CSI
        {"bad \x9b \xff \xe2\x84", "bad \\x9b \\xff \\xe2\\x84"}, // not UTF-8
        {"back\\slash", "back\\\\slash"},
        {"3.1\nverdict:          faster", "3.1\\nverdict:          faster"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText::escape(c.text), c.escaped) << c.escaped;
    }
}

TEST(TerminalText, AMessageOfOurOwnKeepsItsLinesAndWhatWasEscapedInIt) {
    const std::string path = TerminalText::escape("zz\nraymeter: fake.json");
    EXPECT_EQ(TerminalText::escape("cannot read " + path + "\nlog line\x1b[31m", true),
              "cannot read zz\\nraymeter: fake.json\nlog line\\x1b[31m");
}

} // namespace
