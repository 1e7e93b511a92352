/*
 * Turns the program's arguments into an Invocation or a UsageError. No arguments open the window,
 * the help forms give Help, "devices" takes no arguments, "render" is parsed by parseRender, and
 * anything else is reported as an unknown option or command. parseRender accepts six options, each
 * as "--name value" or "--name=value", rejects repeats and checks each value with whole-text
 * parsers that accept no trailing characters. Arguments are handled left to right, so the first
 * bad one is the one reported. formatOf picks the output format from the file name's last
 * extension, ignoring case.
 */
#include "command_line.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace raymeter {

namespace {

// Appended only to errors about an unknown or unexpected word; missing, repeated and invalid
// values get none.
const std::string kHint = " (try 'raymeter --help')";

// The whole text as a decimal integer: no sign other than a leading '-', no spaces, no base
// prefix, nothing after the digits.
template <typename Int> std::optional<Int> parseInteger(std::string_view text) {
    Int value{};
    const char* first = text.data();
    const char* last = first + text.size();
    // Base 10 with no sign other than '-': "+5", " 5" and "0x10" fail to parse, and a value too
    // large for Int gives result_out_of_range.
    auto [end, ec] = std::from_chars(first, last, value, 10);
    // An empty text and a text with trailing characters such as "12abc" are both rejected, as is
    // any overflow.
    if (text.empty() || ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// The whole text as a finite 32-bit float in plain decimal or exponent notation.
std::optional<float> parseFiniteFloat(std::string_view text) {
    float value = 0.0f;
    const char* first = text.data();
    const char* last = first + text.size();
    // General format reads "1.5" and "1e3"; it can also read infinity and NaN spellings, which the
    // finiteness test below then rejects.
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> parseSide(std::string_view text) {
    auto side = parseInteger<int>(text);
    // Both sides of an image size must lie from 1 to kMaxSide; 0 and negatives fail.
    if (!side || *side < 1 || *side > CommandLine::kMaxSide) {
        return std::nullopt;
    }
    return side;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    // The text is wrapped in single quotes as is, with no escaping of quotes inside it.
    out.append(1, '\'').append(text).append(1, '\'');
    return out;
}

bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

std::variant<Invocation, UsageError> parseRender(const std::vector<std::string>& args) {
    Invocation invocation;
    invocation.command = Invocation::Command::Render;
    RenderOptions& options = invocation.render;
    std::vector<std::string> seen;

    // Starts at 1 because args[0] is the word "render" itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A help flag gives Help for the whole invocation, even if later arguments would be
        // invalid.
        if (isHelp(arg)) {
            return Invocation{Invocation::Command::Help, {}};
        }
        // Anything that does not start with "--": "-x" is reported as an unknown option, while "-"
        // alone and plain words are unexpected arguments.
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (arg.size() > 1 && arg[0] == '-') {
                return UsageError{"unknown option " + quoted(arg) + " for 'render'" + kHint};
            }
            return UsageError{"unexpected argument " + quoted(arg) + " for 'render'" + kHint};
        }

        // --name value, or --name=value
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        // Only the first '=' splits, so "--output=a=b.png" names the file "a=b.png"; "--time=" has
        // an empty value that the parsers then reject.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        static constexpr std::string_view known[] = {"--time",   "--rays",   "--size",
                                                     "--device", "--output", "--repeat"};
        // The name is checked before any value is taken, so "--bogus" at the end is reported as
        // unknown rather than as missing a value.
        if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
            return UsageError{"unknown option " + quoted(name) + " for 'render'" + kHint};
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                return UsageError{"option " + quoted(name) + " needs a value"};
            }
            // The next argument is taken whatever it looks like, so "--device --time" makes
            // "--time" the device selector.
            value = args[++i];
        }
        // The repeat check counts both forms alike: "--time 1 --time=2" is rejected.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return UsageError{"option " + quoted(name) + " given more than once"};
        }
        seen.emplace_back(name);

        // E.g. "--rays 0x10" yields "invalid --rays '0x10': " followed by the reason.
        const std::string invalid = "invalid " + std::string(name) + " " + quoted(value) + ": ";
        if (name == "--time") {
            auto time = parseFiniteFloat(value);
            if (!time) {
                return UsageError{invalid + "expected a finite number of seconds"};
            }
            options.time = *time;
        } else if (name == "--rays") {
            auto rays = parseInteger<std::int64_t>(value);
            if (!rays || *rays < CommandLine::kMinRays || *rays > CommandLine::kMaxRays) {
                return UsageError{invalid + "expected an integer from " +
                                  std::to_string(CommandLine::kMinRays) + " to " +
                                  std::to_string(CommandLine::kMaxRays)};
            }
            options.rays = *rays;
        } else if (name == "--size") {
            // The first 'x' or 'X' splits: "640x480" gives 640 and 480, while "640x", "x480" and
            // "64x48x2" fail because one side is empty or not a whole integer.
            const auto x = value.find_first_of("xX");
            std::optional<int> width;
            std::optional<int> height;
            // With no 'x' at all, both sides stay empty and the error below is returned.
            if (x != std::string_view::npos) {
                width = parseSide(value.substr(0, x));
                height = parseSide(value.substr(x + 1));
            }
            if (!width || !height) {
                return UsageError{invalid + "expected WIDTHxHEIGHT, each from 1 to " +
                                  std::to_string(CommandLine::kMaxSide)};
            }
            options.width = *width;
            options.height = *height;
        } else if (name == "--device") {
            if (value.empty()) {
                return UsageError{invalid + "expected a device index or part of a device name"};
            }
            options.device = value;
        } else if (name == "--output") {
            const OutputFormat format = CommandLine::formatOf(value);
            if (format == OutputFormat::None) {
                return UsageError{invalid + "the file name must end in .pfm or .png"};
            }
            options.output = value;
            options.format = format;
        } else { // --repeat
            auto repeat = parseInteger<int>(value);
            if (!repeat || *repeat < 1 || *repeat > CommandLine::kMaxRepeat) {
                return UsageError{invalid + "expected an integer from 1 to " +
                                  std::to_string(CommandLine::kMaxRepeat)};
            }
            options.repeat = *repeat;
        }
    }
    return invocation;
}

} // namespace

std::variant<Invocation, UsageError> CommandLine::parse(const std::vector<std::string>& args) {
    // With no arguments at all, the benchmark window is opened.
    if (args.empty()) {
        return Invocation{Invocation::Command::Window, {}};
    }
    const std::string_view command = args[0];
    // "help" counts only as the command word; as a later argument it is an unexpected argument.
    if (isHelp(command) || command == "help") {
        return Invocation{Invocation::Command::Help, {}};
    }
    if (command == "devices") {
        // "devices" takes no arguments, except that a help flag gives the help text.
        if (args.size() > 1) {
            if (isHelp(args[1])) {
                return Invocation{Invocation::Command::Help, {}};
            }
            return UsageError{"'devices' takes no arguments, got " + quoted(args[1]) + kHint};
        }
        return Invocation{Invocation::Command::Devices, {}};
    }
    if (command == "render") {
        return parseRender(args);
    }
    // A leading '-' that matches no help flag is reported as an option; any other word as a
    // command.
    if (!command.empty() && command[0] == '-') {
        return UsageError{"unknown option " + quoted(command) + kHint};
    }
    return UsageError{"unknown command " + quoted(command) + kHint};
}

std::variant<Invocation, UsageError> CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip argv[0], the program's own name.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parse(args);
}

OutputFormat CommandLine::formatOf(std::string_view path) {
    // Only the part after the last '/' counts, so a dot in a directory name, as in "out.d/frame",
    // is no extension.
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot at position 0 is a hidden name such as ".png", which has no base name and is refused.
    if (dot == std::string_view::npos || dot == 0) {
        return OutputFormat::None; // no extension, or a bare ".png"
    }
    std::string extension(name.substr(dot + 1));
    // Lowercased through unsigned char, so "Frame.PNG" gives Png; "a.png.bak" gives None because
    // only the last extension counts.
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

std::string CommandLine::usage() {
    return R"(Usage: raymeter [COMMAND [OPTIONS]]

A GPU path-tracing benchmark. Without a command it opens the benchmark window.

Commands:
  devices             list the OpenCL devices ('*' marks the one used by default)
  render [OPTIONS]    render one frame off-screen and time it
  help, -h, --help    show this text

Options of render:
  --time T      host time in seconds the frame is rendered for (default 0)
  --rays N      path samples per pixel, -2147483648 to 2147483647 (default 1)
  --size WxH    image size in pixels, 1 to 16384 on either side (default 1280x720)
  --device SEL  device index from 'raymeter devices', or part of a device name
                (case-insensitive; default: the default device)
  --output FILE write the frame: FILE.pfm holds the exact float RGB values,
                FILE.png the 8-bit image as the window shows it
  --repeat K    time K frames after one warm-up frame and report the median
                (1 to 1000, default 1)
Options also take the form --name=value.

Exit status: 0 on success, 1 when no OpenCL device is found or the kernel build,
the OpenCL runtime or writing the output fails, 2 for a bad argument, an unknown
device or an output path that cannot be written.
)";
}

} // namespace raymeter
