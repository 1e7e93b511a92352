/*
 * Checks a kernel build-option string for options that are missing their argument, and chooses the
 * option string for a device. problem() splits the options at white space, steps over the separate
 * argument of each option that takes one, and reports the first problem it finds. forDevice()
 * returns kGpuShape for devices that run work-items in lanes; otherwise it picks one of the two
 * CPU strings by the device's native float width.
 */
#include "host/render/kernel_options.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace raymeter {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The options split at white space, as drivers split them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isSpace(text[i])) {
            ++i;
        }
        // A run of white space produces no empty word.
        if (i > start) {
            out.push_back(text.substr(start, i - start));
        }
    }
    return out;
}

// Options whose argument is the next word when it is not attached (-DNAME, -Idir).
constexpr std::string_view kTakesArgument[] = {
    "-D", "-U", "-I",      "-include", "-imacros", "-isystem", "-iquote", "-idirafter",
    "-x", "-o", "-Xclang", "-mllvm",   "-cl-std",  "-MF",      "-MT",     "-MQ"};

} // namespace

std::optional<std::string> KernelOptions::problem(std::string_view options) {
    const std::vector<std::string_view> list = words(options);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view word = list[i];
        // An argument attached to its option, such as -DNAME, does not match any entry, so that
        // word is passed over.
        if (std::find(std::begin(kTakesArgument), std::end(kTakesArgument), word) ==
            std::end(kTakesArgument)) {
            continue;
        }
        if (i + 1 == list.size()) {
            return "option '" + std::string(word) + "' needs an argument";
        }
        // For "-D -O2", the following word is itself an option, so it is reported as not being a
        // macro name.
        if ((word == "-D" || word == "-U") && list[i + 1].starts_with('-')) {
            return "option '" + std::string(word) + "' needs a macro name, not '" +
                   std::string(list[i + 1]) + "'";
        }
        // The argument is skipped so that it is never checked as an option itself: in "-I -x" the
        // "-x" is a directory, not an option missing its argument.
        ++i; // the argument
    }
    return std::nullopt;
}

bool KernelOptions::runsWorkItemsInLanes(const DeviceInfo& device) {
    // Every device type other than "CPU" counts as running work-items in lanes.
    if (device.type != "CPU") {
        return true;
    }
    return lowerCase(device.platformName).find("rusticl") != std::string::npos ||
           lowerCase(device.name).starts_with("llvmpipe");
}

std::string KernelOptions::forDevice(const DeviceInfo& device) {
    if (runsWorkItemsInLanes(device)) {
        return kGpuShape;
    }
    // A CPU with a native float width of 16 or more gets kCpuShape16; a narrower one gets
    // kCpuShape.
    return device.nativeFloatWidth >= 16 ? kCpuShape16 : kCpuShape;
}

} // namespace raymeter
