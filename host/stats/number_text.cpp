#include "host/stats/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

namespace raymeter {

namespace {

// "nan", "inf" or "-inf" for a value that is not finite.
std::optional<std::string> nonFinite(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    return std::nullopt;
}

template <typename Float> std::string formatNumber(Float value) {
    if (auto text = nonFinite(value)) {
        return *text;
    }

    // Shortest round-tripping digits, nearest to the value among equally short ones, in the
    // form [-]d[.ddd]e(+|-)xx.
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    if (ec != std::errc{}) {
        return "nan"; // cannot happen with a 64-byte buffer
    }
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    const bool negative = scientific.front() == '-';
    const std::size_t ePos = scientific.find('e');
    std::string digits; // significant digits, without the point
    for (const char c : scientific.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0))) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    // The exponent has at most three digits, so it always fits an int.
    const int exponent = std::atoi(std::string(scientific.substr(ePos + 1)).c_str());

    std::string plain = negative ? "-" : "";
    if (exponent >= 0) {
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            plain += digits;
            plain.append(intDigits - digits.size(), '0');
            plain += ".0";
        } else {
            plain += digits.substr(0, intDigits);
            plain += '.';
            plain += digits.substr(intDigits);
        }
    } else {
        plain += "0.";
        plain.append(static_cast<std::size_t>(-exponent - 1), '0');
        plain += digits;
    }
    if (plain.size() <= NumberText::kMaxLength) {
        return plain;
    }

    // Exponent notation, with a digit on each side of the mantissa's point.
    std::string text = negative ? "-" : "";
    text += digits.front();
    text += '.';
    text += digits.size() > 1 ? digits.substr(1) : "0";
    text += scientific.substr(ePos);
    return text;
}

} // namespace

std::string NumberText::format(float value) {
    return formatNumber(value);
}

std::string NumberText::format(double value) {
    return formatNumber(value);
}

std::string NumberText::fixed(double value, int decimals) {
    if (auto text = nonFinite(value)) {
        return *text;
    }
    // to_chars never consults the locale; 400 characters hold any double with up to 60
    // decimals.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, std::clamp(decimals, 0, 60));
    if (ec != std::errc{}) {
        return "nan"; // cannot happen with this buffer
    }
    return std::string(buffer.data(), end);
}

} // namespace raymeter
