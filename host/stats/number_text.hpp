#pragma once

#include <cstddef>
#include <string>

namespace raymeter {

// The text the statistics labels show for a number: the fewest significant digits that read
// back as exactly the same value at the number's own width (32 or 64 bits).
//
// - NaN is "nan", infinities are "inf" and "-inf".
// - Plain decimal with at least one digit on each side of the point: 60.0, 0.5, 0.0, -0.0.
// - When plain decimal would need more than 32 characters (magnitudes from about 1e30 up, or
//   tiny values with many leading zeros), exponent notation with a point in the mantissa:
//   1.5e+40, 1.0e-45.
// - Never longer than 32 characters.
class NumberText {
  public:
    static constexpr std::size_t kMaxLength = 32;

    static std::string format(float value);
    static std::string format(double value);

    // Fixed-point text with `decimals` digits after the point ("1.198"), rounded to nearest,
    // whatever the C or C++ locale says; "nan", "inf" and "-inf" for non-finite values.
    static std::string fixed(double value, int decimals);
};

} // namespace raymeter
