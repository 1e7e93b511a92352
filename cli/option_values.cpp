/*
 * Store functions that turn one option value into a field of the invocation's options, plus the
 * checks they share. Each store parses the whole value independently of the locale through
 * NumberParse and checks it against an OptionLimits range. Only after both succeed does it write
 * the field, so a rejected value leaves the options unchanged, and the returned text names the
 * accepted form. Every store calls std::get on one alternative, so it must only run while the
 * invocation holds that command's options.
 */
#include "cli/option_values.hpp"

#include "cli/number_parse.hpp"

#include <algorithm>
#include <cctype>

namespace raymeter {

namespace {

using Reason = OptionValues::Reason;

// Rejects "0" by range; "+5" and " 5" fail in from_chars, which takes neither a '+' nor spaces.
std::optional<int> parseSide(std::string_view text) {
    auto side = NumberParse::integer<int>(text);
    if (!side || *side < 1 || *side > OptionLimits::kMaxSide) {
        return std::nullopt;
    }
    return side;
}

} // namespace

std::optional<double> OptionValues::percentOf(std::string_view value) {
    const auto number = NumberParse::real<double>(value, std::chars_format::fixed);
    // Fixed notation only: "12.5" passes, while "1e3" stops parsing at 'e' and fails the
    // whole-text check. Zero is allowed, the limit itself is not.
    if (!number || !(*number >= 0.0 && *number < OptionLimits::kMaxFailIfSlower)) {
        return std::nullopt;
    }
    // "-0" parses as negative zero, which passes the >= 0 test, so it is replaced by plain zero.
    return *number == 0.0 ? 0.0 : *number; // -0 is 0
}

Reason OptionValues::windowDevice(Invocation& invocation, std::string_view value) {
    return DeviceOptionGroup::store(std::get<WindowOptions>(invocation).device, value);
}

Reason OptionValues::devicesJson(Invocation& invocation, std::string_view) {
    std::get<DevicesOptions>(invocation).json = true;
    return std::nullopt;
}

Reason OptionValues::time(Invocation& invocation, std::string_view value) {
    // General notation takes both "1.5" and "1e3"; "inf" and "nan" parse but are rejected as not
    // finite.
    const auto time = NumberParse::real<float>(value, std::chars_format::general);
    if (!time) {
        return "expected a finite number of seconds";
    }
    std::get<RenderOptions>(invocation).time = *time;
    return std::nullopt;
}

Reason OptionValues::rays(Invocation& invocation, std::string_view value) {
    // A value too large for 64 bits fails in from_chars and gets the same message as an
    // out-of-range one.
    const auto rays = NumberParse::integer<std::int64_t>(value);
    if (!rays || *rays < OptionLimits::kMinRays || *rays > OptionLimits::kMaxRays) {
        return "expected an integer from " + std::to_string(OptionLimits::kMinRays) + " to " +
               std::to_string(OptionLimits::kMaxRays);
    }
    std::get<RenderOptions>(invocation).rays = *rays;
    return std::nullopt;
}

Reason OptionValues::size(Invocation& invocation, std::string_view value) {
    // Splits at the first 'x' or 'X': "640X480" gives 640 by 480, while "640x480x2" fails because
    // "480x2" is not a whole number.
    const auto x = value.find_first_of("xX");
    std::optional<int> width;
    std::optional<int> height;
    if (x != std::string_view::npos) {
        width = parseSide(value.substr(0, x));
        height = parseSide(value.substr(x + 1));
    }
    // A value without any x leaves both sides unset and falls into this message.
    if (!width || !height) {
        return "expected WIDTHxHEIGHT, each from 1 to " + std::to_string(OptionLimits::kMaxSide);
    }
    // Width and height are written only when both parse, so one bad side changes neither.
    RenderOptions& render = std::get<RenderOptions>(invocation);
    render.width = *width;
    render.height = *height;
    return std::nullopt;
}

Reason OptionValues::output(Invocation& invocation, std::string_view value) {
    // The format is derived once here and kept beside the path, so later code need not look at the
    // name again.
    const OutputFormat format = formatOf(value);
    if (format == OutputFormat::None) {
        return "the file name must end in .pfm or .png";
    }
    RenderOptions& render = std::get<RenderOptions>(invocation);
    render.output = value;
    render.format = format;
    return std::nullopt;
}

Reason OptionValues::repeat(Invocation& invocation, std::string_view value) {
    const auto repeat = NumberParse::integer<int>(value);
    if (!repeat || *repeat < 1 || *repeat > OptionLimits::kMaxRepeat) {
        return "expected an integer from 1 to " + std::to_string(OptionLimits::kMaxRepeat);
    }
    std::get<RenderOptions>(invocation).repeat = *repeat;
    return std::nullopt;
}

Reason OptionValues::seconds(Invocation& invocation, std::string_view value) {
    // Fixed notation, as for percentages: "30" and "30.5" pass, "3e1" does not.
    const auto seconds = NumberParse::real<double>(value, std::chars_format::fixed);
    if (!seconds || !(*seconds >= OptionLimits::kMinBenchSeconds &&
                      *seconds <= OptionLimits::kMaxBenchSeconds)) {
        return "expected a number of seconds from " +
               std::to_string(int(OptionLimits::kMinBenchSeconds)) + " to " +
               std::to_string(int(OptionLimits::kMaxBenchSeconds));
    }
    std::get<BenchOptions>(invocation).seconds = *seconds;
    return std::nullopt;
}

Reason OptionValues::historyDevice(Invocation& invocation, std::string_view value) {
    return DeviceOptionGroup::store(std::get<HistoryOptions>(invocation).device, value);
}

Reason OptionValues::last(Invocation& invocation, std::string_view value) {
    // An unsigned parse rejects "-1" in from_chars, since a '-' is accepted only for signed types.
    const auto count = NumberParse::integer<std::size_t>(value);
    if (!count || *count < 1 || *count > OptionLimits::kMaxHistoryLast) {
        return "expected a count from 1 to " + std::to_string(OptionLimits::kMaxHistoryLast);
    }
    std::get<HistoryOptions>(invocation).last = *count;
    return std::nullopt;
}

// Only the last dot of the last path component counts, compared case-insensitively: "run.PNG" is
// Png, "a.tar.pfm" is Pfm, and "out.d/frame" is None because "frame" has no dot.
OutputFormat OptionValues::formatOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return OutputFormat::None; // no extension, or a bare ".png"
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "pfm") {
        return OutputFormat::Pfm;
    }
    if (extension == "png") {
        return OutputFormat::Png;
    }
    return OutputFormat::None;
}

} // namespace raymeter
