#include "doctor_report.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using raymeter::DoctorReport;

TEST(DoctorReport, EscapesWhatCouldSteerATerminalAndKeepsUtf8) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain /etc/OpenCL/vendors", "plain /etc/OpenCL/vendors"},
        {"two\nlines\r\tand\x1b[2J", "two\\nlines\\r\\tand\\x1b[2J"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x84\xa2", "caf\xc3\xa9 \xe2\x84\xa2"}, // UTF-8 stays
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},                         // U+009B, the 8-bit CSI
        {"bad \x9b \xff \xe2\x84", "bad \\x9b \\xff \\xe2\\x84"}, // not UTF-8
        {"back\\slash", "back\\\\slash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoctorReport::escape(c.text), c.escaped) << c.escaped;
    }
}

TEST(DoctorReport, OneLinePerFindingAndAFixLineForAProblem) {
    std::ostringstream out;
    DoctorReport report(out);
    report.ok("loader\n");
    report.warn("no node", "load a driver");
    report.fail("bad file", "delete\nit");
    EXPECT_EQ(out.str(), "OK    loader\\n\n"
                         "WARN  no node\n      fix: load a driver\n"
                         "FAIL  bad file\n      fix: delete\\nit\n");
    EXPECT_EQ(report.failures(), 1);
    EXPECT_EQ(report.warnings(), 1);
}

} // namespace
