#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace raymeter {

// Writes one file of a made-up /proc or /sys tree, making its folders.
inline void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace raymeter
