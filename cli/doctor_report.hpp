#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace raymeter {

// The findings of `raymeter doctor` as they are printed: one line per finding, led by OK, WARN
// or FAIL, and for a problem an indented line saying what to do. Every text is made safe for
// a terminal first (TerminalText).
class DoctorReport {
  public:
    explicit DoctorReport(std::ostream& out) : out_(out) {}

    void ok(std::string_view finding);
    void warn(std::string_view finding, std::string_view fix = {});
    void fail(std::string_view finding, std::string_view fix = {});

    int failures() const { return failures_; }
    int warnings() const { return warnings_; }

  private:
    void write(std::string_view verdict, std::string_view finding, std::string_view fix);

    std::ostream& out_;
    int failures_ = 0;
    int warnings_ = 0;
};

} // namespace raymeter
