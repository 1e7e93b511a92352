#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace raymeter {

// Numbers from the command line, read whole and independent of the locale.
class NumberParse {
  public:
    // The whole text as a decimal integer: no sign other than a leading '-', no spaces, no
    // base prefix, nothing after the digits.
    template <typename Int> static std::optional<Int> integer(std::string_view text) {
        Int value{};
        const char* first = text.data();
        const char* last = first + text.size();
        auto [end, ec] = std::from_chars(first, last, value, 10);
        if (text.empty() || ec != std::errc() || end != last) {
            return std::nullopt;
        }
        return value;
    }

    // The whole text as a finite number in the given notation.
    template <typename Real>
    static std::optional<Real> real(std::string_view text, std::chars_format format) {
        Real value{};
        const char* first = text.data();
        const char* last = first + text.size();
        auto [end, ec] = std::from_chars(first, last, value, format);
        if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
            return std::nullopt;
        }
        return value;
    }
};

} // namespace raymeter
