/*
 * Turns a ValidationResult into its verdict and its summary text. passed() and verdict() read only
 * the error and the frame checks, and summaryLines() builds on verdict(). All numbers are
 * formatted with std::to_chars, so decimals use a point whatever the locale. A helper returns an
 * empty string when a number does not fit its buffer.
 */
#include "host/validation/validation_result.hpp"

#include <charconv>

namespace raymeter {

namespace {

// Fixed notation with the given digits after the point: decimal(0.000123456, 5) gives "0.00012".
// On a to_chars failure the text is empty rather than a partial buffer.
std::string decimal(double value, int digits) {
    char text[64];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, ec == std::errc() ? end : text);
}

// A fraction as a percentage with two decimals: 0.9875 gives "98.75%".
std::string percent(double fraction) {
    return decimal(fraction * 100.0, 2) + "%";
}

// The shortest text that reads back as the same float.
std::string shortest(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? end : text);
}

} // namespace

bool ValidationResult::passed() const {
    // A result with no frames does not pass, so a run that compared nothing cannot report success.
    if (!error.empty() || frames.empty()) {
        return false;
    }
    for (const FrameCheck& frame : frames) {
        if (!frame.passed) {
            return false;
        }
    }
    return true;
}

std::string ValidationResult::verdict() const {
    if (!error.empty()) {
        return "error";
    }
    // An error always wins. Otherwise the verdict follows passed(), so an error-free result with
    // no frames reads "failed".
    return passed() ? "passed" : "failed";
}

std::vector<std::string> ValidationResult::summaryLines() const {
    std::vector<std::string> lines;
    std::size_t passedFrames = 0;
    for (const FrameCheck& frame : frames) {
        passedFrames += frame.passed ? 1 : 0;
    }
    std::string head = "validation: " + verdict();
    // Counts and time are shown only when it ran; with an error the head is just "validation:
    // error", and the error follows on its own line.
    if (error.empty()) {
        head += " (" + std::to_string(passedFrames) + " of " + std::to_string(frames.size()) +
                " frames match the references, " + decimal(seconds, 1) + " s)";
    }
    lines.push_back(head);
    if (!error.empty()) {
        lines.push_back("  " + error);
    }
    for (const FrameCheck& frame : frames) {
        lines.push_back("  " + frame.name + " (t " + shortest(frame.time) + " s, " +
                        std::to_string(frame.rays) +
                        " samples per pixel): " + percent(frame.withinFraction) +
                        " within tolerance, mean error " + decimal(frame.meanError, 5) + ", bias " +
                        decimal(frame.bias, 5) + ", worst line " + percent(frame.worstLine) + ": " +
                        (frame.passed ? "pass" : "FAIL"));
        if (!frame.passed) {
            lines.push_back("    " + frame.problem);
        }
    }
    // The note appears only when the references' hash is known and differs as a string. Only the
    // first 12 hex digits of each are shown.
    if (!referencesSha256.empty() && referencesSha256 != kernelSha256) {
        lines.push_back("  note: the references were rendered from another kernel text (SHA-256 " +
                        referencesSha256.substr(0, 12) + "..., this one " +
                        kernelSha256.substr(0, 12) + "...)");
    }
    return lines;
}

} // namespace raymeter
