#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace raymeter {

// The middle value of `values` (the mean of the two middle values for an even count), found by
// selection and leaving them reordered; 0 for none. The same value a full sort would give, in
// linear time.
inline double selectMedian(std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    const std::size_t mid = values.size() / 2;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(mid);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) {
        return *middle;
    }
    // After the selection every value before the middle one is at most it: the largest of
    // them is the other middle value.
    return (*std::max_element(values.begin(), middle) + *middle) / 2.0;
}

// The middle value (the mean of the two middle values for an even count); 0 for none.
inline double median(std::vector<double> values) {
    return selectMedian(values);
}

} // namespace raymeter
