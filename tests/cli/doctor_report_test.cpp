/*
 * Checks that DoctorReport writes each finding on one line after a six-character OK, WARN or FAIL
 * column, adds an indented fix line after a warning or failure, escapes newlines in both, and
 * counts warnings and failures.
 */
#include "cli/doctor_report.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using raymeter::DoctorReport;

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
