/*
 * Writes each finding as one line under its verdict and counts warnings and failures, so the
 * caller can read the totals back afterwards.
 */
#include "cli/doctor_report.hpp"

#include "platform/os/terminal_text.hpp"

#include <ostream>

namespace raymeter {

void DoctorReport::ok(std::string_view finding) {
    write("OK", finding, {});
}

void DoctorReport::warn(std::string_view finding, std::string_view fix) {
    ++warnings_;
    write("WARN", finding, fix);
}

void DoctorReport::fail(std::string_view finding, std::string_view fix) {
    ++failures_;
    write("FAIL", finding, fix);
}

void DoctorReport::write(std::string_view verdict, std::string_view finding, std::string_view fix) {
    std::string line(verdict);
    // Pads the verdict to six columns, e.g. "OK" gets four spaces and "WARN" two, so findings line
    // up with the six-space indent of the fix line.
    line.append(6 - verdict.size(), ' ');
    line += TerminalText::escape(finding);
    line += '\n';
    if (!fix.empty()) {
        line += "      fix: " + TerminalText::escape(fix) + '\n';
    }
    out_ << line << std::flush;
}

} // namespace raymeter
