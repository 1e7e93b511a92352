/*
 * Builds Failure exceptions and writes error lines to standard error. print and report put
 * "raymeter: " in front and escape the message through TerminalText, so that no message spans
 * lines. report also writes a failure's detail as escaped lines indented by two spaces. It returns
 * the failure's own status, or kExitFailure for any other exception, with bad_alloc worded as out
 * of memory.
 */
#include "platform/os/failure.hpp"

#include "platform/os/terminal_text.hpp"

#include <cstdio>
#include <new>
#include <string>

namespace raymeter {

namespace {

// Standard output is flushed first, so that whatever was printed before appears ahead of the error
// line when both streams go to the same place.
void writeError(const std::string& text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The detail's lines, escaped and indented by two spaces.
std::string detailLines(std::string_view detail) {
    const std::string escaped = TerminalText::escape(detail, TerminalText::Mode::Lines);
    std::string out;
    std::size_t start = 0;
    // Every line, including a last one without a trailing newline, gets two spaces before it and a
    // newline after it; an escaped "a\nb" becomes "  a\n  b\n", and an empty detail gives nothing.
    while (start < escaped.size()) {
        std::size_t end = escaped.find('\n', start);
        if (end == std::string::npos) {
            end = escaped.size();
        }
        out.append("  ").append(escaped, start, end - start).append("\n");
        start = end + 1;
    }
    return out;
}

} // namespace

Failure::Failure(const std::string& message, int status)
    : std::runtime_error(message), status_(status), message_(message) {}

Failure::Failure(const std::string& message, std::string detail, int status)
    : std::runtime_error(detail.empty() ? message : message + "\n" + detail), status_(status),
      message_(message), detail_(std::move(detail)) {}

std::string Failure::line(std::string_view message) {
    std::string text = "raymeter: ";
    text += TerminalText::escape(message, TerminalText::Mode::Line);
    text += '\n';
    return text;
}

void Failure::print(std::string_view message) {
    writeError(line(message));
}

int Failure::report(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        writeError(
            "raymeter: " + TerminalText::escape(failure->message_, TerminalText::Mode::Line) +
            "\n" + detailLines(failure->detail_));
        return failure->status();
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        print("out of memory");
        return kExitFailure;
    }
    print(error.what());
    return kExitFailure;
}

} // namespace raymeter
