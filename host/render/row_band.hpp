#pragma once

namespace raymeter {

// The rows of an image one device renders when several share a frame: `count` rows from row
// `first` (rows counted from the top, every column).
struct RowBand {
    int first = 0;
    int count = 0;

    bool operator==(const RowBand&) const = default;
};

} // namespace raymeter
