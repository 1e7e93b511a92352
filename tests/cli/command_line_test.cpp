/*
 * Checks the command-line parser by feeding argument vectors to CommandLine::parse and comparing
 * either the options struct of the chosen command, one alternative of the Invocation variant, or
 * the exact text of the usage error. The helpers parsed, as and errorOf wrap every call: parsed
 * and as record a non-fatal failure and return a default value when the result is not the one
 * expected, so a table-driven loop goes on checking its remaining cases. Most tests build a vector
 * of cases from literals, then extend it with loops over rejected values that share one message
 * tail. Error texts are compared whole, so any change in wording, quoting or the help hint fails
 * here.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace raymeter {
namespace {

using Args = std::vector<std::string>;

// Unwraps a successful parse; on a usage error it records the message as a failure and returns a
// value-initialized Invocation, which holds a default-constructed first alternative, so callers
// keep running.
Invocation parsed(const Args& args) {
    auto result = CommandLine::parse(args);
    // get_if yields a null pointer unless the result holds a UsageError, which lets one call both
    // test and fetch.
    if (const auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "unexpected error: " << error->message;
        return {};
    }
    // With the error case handled above, std::get is expected to find the Invocation; it throws
    // std::bad_variant_access if the result holds anything else.
    return std::get<Invocation>(result);
}

// The settings the arguments parse to, which must be those of the command `Settings`.
template <typename Settings> Settings as(const Args& args) {
    // Goes through parsed, so a usage error gives one failure there and, unless the default
    // alternative happens to be Settings, a second failure below naming the arguments.
    const Invocation invocation = parsed(args);
    if (!std::holds_alternative<Settings>(invocation)) {
        ADD_FAILURE() << testing::PrintToString(args) << " parsed to another command";
        return {};
    }
    return std::get<Settings>(invocation);
}

// Returns the sentinel "<parsed>" when parsing succeeds, so an EXPECT_EQ against an expected
// message fails with a readable value instead of an empty string.
std::string errorOf(const Args& args) {
    auto result = CommandLine::parse(args);
    if (const auto* error = std::get_if<UsageError>(&result)) {
        return error->message;
    }
    return "<parsed>";
}

// No arguments at all select the window command, and a help flag wins wherever it stands after a
// command, even after a valid option such as --size 8x8.
TEST(CommandLine, CommandsWithoutOptions) {
    EXPECT_TRUE(std::holds_alternative<WindowOptions>(parsed({})));
    EXPECT_TRUE(std::holds_alternative<DevicesOptions>(parsed({"devices"})));
    EXPECT_TRUE(std::holds_alternative<DoctorOptions>(parsed({"doctor"})));
    EXPECT_TRUE(std::holds_alternative<VersionOptions>(parsed({"--version"})));
    // The streamed help.back() is the last argument of the case, which tells the failing cases
    // apart.
    for (const Args& help : {Args{"-h"}, Args{"--help"}, Args{"help"}, Args{"devices", "-h"},
                             Args{"doctor", "--help"}, Args{"render", "--size", "8x8", "--help"}}) {
        EXPECT_TRUE(std::holds_alternative<HelpOptions>(parsed(help))) << help.back();
    }
}

// Comparing with RenderOptions{} and then field by field pins the defaults both through operator==
// and one value at a time, so a changed default in the struct shows up here.
TEST(CommandLine, RenderDefaults) {
    const auto invocation = as<RenderOptions>({"render"});
    EXPECT_EQ(invocation, RenderOptions{});
    EXPECT_EQ(invocation.time, 0.0f);
    EXPECT_EQ(invocation.rays, 1);
    EXPECT_EQ(invocation.width, 1280);
    EXPECT_EQ(invocation.height, 720);
    EXPECT_EQ(invocation.repeat, 1);
    // Without --output there is no file, so no format is chosen.
    EXPECT_EQ(invocation.format, OutputFormat::None);
}

TEST(CommandLine, RenderOptionValues) {
    struct Case {
        Args args;
        RenderOptions expected;
    };
    // Starts from a default RenderOptions and applies the given change, so each expected value
    // lists only the fields that differ from the defaults; the parameter is generic so each case
    // passes its own lambda.
    auto options = [](auto change) {
        RenderOptions o;
        change(o);
        return o;
    };
    const std::vector<Case> cases = {
        {{"render", "--time", "7.3", "--rays", "8", "--size", "64x36", "--device", "PoCL",
          "--output", "out/frame.PNG", "--repeat", "5"},
         options([](RenderOptions& o) {
             o.time = 7.3f;
             o.rays = 8;
             o.width = 64;
             o.height = 36;
             o.device = "PoCL";
             o.output = "out/frame.PNG";
             // The format follows the extension without regard to case: ".PNG" gives Png.
             o.format = OutputFormat::Png;
             o.repeat = 5;
         })},
        {{"render", "--time=-1.5e2", "--rays=1", "--size=1x16384", "--output=a.pfm"},
         options([](RenderOptions& o) {
             // "--time=-1.5e2" uses the attached form, so the leading '-' is read as part of the
             // value: -1.5 × 10² = -150.
             o.time = -150.0f;
             o.rays = 1;
             o.width = 1;
             // 16384 is the largest side accepted, and 1 the smallest.
             o.height = 16384;
             o.output = "a.pfm";
             o.format = OutputFormat::Pfm;
         })},
        // Values may start with '-'.
        {{"render", "--samples", "3", "--time", "-0.25"}, options([](RenderOptions& o) {
             // --samples fills the rays field; the error cases below show --rays is the same
             // option under its former name.
             o.rays = 3;
             o.time = -0.25f;
         })},
        {{"render", "--rays", "2147483647", "--repeat", "1000", "--size", "16384X1"},
         options([](RenderOptions& o) {
             // 2147483647 is the largest value of a 32-bit int and the largest count accepted;
             // 1000 is the largest repeat.
             o.rays = 2147483647;
             o.repeat = 1000;
             // The separator may be an upper-case 'X' as well.
             o.width = 16384;
             o.height = 1;
         })},
        {{"render", "--time", "1e-3", "--device", "0"}, options([](RenderOptions& o) {
             o.time = 0.001f;
             // The device selector stays the string "0"; it is not turned into a number here.
             o.device = "0";
         })},
        // Build options start with '-' too; an empty string asks for none.
        {{"render", "--kernel-options", "-D PATHS=1", "--kernel-source", "dev/k.cl"},
         options([](RenderOptions& o) {
             // A value that begins with '-' is taken as the value of --kernel-options rather than
             // as another option.
             o.kernelOptions = "-D PATHS=1";
             o.kernelSource = "dev/k.cl";
         })},
        {{"render", "--kernel-options="}, options([](RenderOptions& o) { o.kernelOptions = ""; })},
        // The devices that share the frame, in the order given; 'all' stands alone. --devices is
        // the option's former name.
        {{"render", "--together", "all"}, options([](RenderOptions& o) { o.devices = {"all"}; })},
        {{"render", "--together=1,PoCL,llvm pipe"}, options([](RenderOptions& o) {
             // Splitting on commas keeps spaces inside a name, so "llvm pipe" stays one selector.
             o.devices = {"1", "PoCL", "llvm pipe"};
         })},
        {{"render", "--together", "0"}, options([](RenderOptions& o) { o.devices = {"0"}; })},
        {{"render", "--devices", "all"}, options([](RenderOptions& o) { o.devices = {"all"}; })},
        {{"render", "--devices=0,1"}, options([](RenderOptions& o) {
             o.devices = {"0", "1"};
         })},
    };
    // as reports a case that parses to another command; the streamed arguments name the failing
    // case.
    for (const Case& c : cases) {
        const auto invocation = as<RenderOptions>(c.args);
        EXPECT_EQ(invocation, c.expected) << testing::PrintToString(c.args);
    }
}

// The hint suffix appears on errors about unknown commands, options and arguments and on options
// that exclude each other, but not on missing, repeated or invalid values.
TEST(CommandLine, BadArgumentsGiveOneLineErrors) {
    // Each tail follows the quoted value, so a full message reads "invalid --time '" + value +
    // timeError.
    const std::string hint = " (try 'raymeter --help')";
    const std::string timeError = "': expected a finite number of seconds";
    const std::string raysError = "': expected an integer from 1 to 2147483647";
    const std::string sizeError = "': expected WIDTHxHEIGHT, each from 1 to 16384";
    const std::string repeatError = "': expected an integer from 1 to 1000";
    const std::string outputError = "': the file name must end in .pfm or .png";
    struct Case {
        Args args;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"foo"}, "unknown command 'foo'" + hint},
        {{"--bogus"}, "unknown option '--bogus'" + hint},
        {{""}, "unknown command ''" + hint},
        {{"devices", "--all"}, "unknown option '--all' for 'devices'" + hint},
        {{"devices", "--json=1"}, "option '--json' takes no value"},
        {{"doctor", "--fix"}, "'doctor' takes no arguments, got '--fix'" + hint},
        {{"--version", "x"}, "'--version' takes no arguments, got 'x'" + hint},
        {{"render", "--bogus", "1"}, "unknown option '--bogus' for 'render'" + hint},
        {{"render", "--times=1"}, "unknown option '--times' for 'render'" + hint},
        {{"render", "-t", "1"}, "unknown option '-t' for 'render'" + hint},
        {{"render", "frame.png"}, "unexpected argument 'frame.png' for 'render'" + hint},
        {{"render", "--size", "8x8", "--time"}, "option '--time' needs a value"},
        {{"render", "--output"}, "option '--output' needs a value"},
        {{"render", "--rays", "1", "--rays", "2"}, "option '--rays' given more than once"},
        // --rays is the former name of --samples: the same option.
        {{"render", "--samples", "1", "--rays", "2"},
         "option '--rays' (the same as '--samples') given more than once"},
        {{"render", "--samples", "0"},
         "invalid --samples '0': expected an integer from 1 to 2147483647"},
        {{"render", "--device", ""},
         "invalid --device '': expected a device index or part of a device name"},
    };
    // Rejected times include an empty value, an incomplete exponent, hex, surrounding spaces, NaN
    // and infinity in any spelling, 1e39 (beyond the float range of about 3.4e38), units, a
    // decimal comma and a bare "--".
    for (const char* time : {"", "1e", "0x10", " 5", "5 ", "nan", "NaN", "inf", "-inf", "infinity",
                             "1e39", "abc", "5s", "1,5", "--"}) {
        cases.push_back(
            {{"render", "--time", time}, "invalid --time '" + std::string(time) + timeError});
    }
    // A count below 1 traces nothing: it would print a rate of 0 and succeed.
    for (const char* rays : {"", "1.5", "0x10", " 5", "5 ", "1e3", "2147483648", "-2147483649",
                             "99999999999999999999", "nan", "x", "0", "-5", "-2147483648"}) {
        // 2147483648 is one past the int maximum; -2147483648 fits in an int yet is below 1, and
        // gets the same message.
        cases.push_back(
            {{"render", "--rays", rays}, "invalid --rays '" + std::string(rays) + raysError});
    }
    // A size needs exactly one separator between two unsigned decimal sides, each 1 to 16384, with
    // no sign, space or other separator.
    for (const char* size :
         {"", "64", "64x", "x36", "0x36", "64x0", "16385x1", "1x16385", "64x36x2", "-64x36",
          " 64x36", "64 x36", "64x36 ", "64x+36", "0x40x30", "axb", "64*36"}) {
        cases.push_back(
            {{"render", "--size", size}, "invalid --size '" + std::string(size) + sizeError});
    }
    // Repeats are plain integers from 1 to 1000; fractions and exponents are refused.
    for (const char* repeat : {"", "0", "-1", "1001", "2.5", "1e2"}) {
        cases.push_back({{"render", "--repeat", repeat},
                         "invalid --repeat '" + std::string(repeat) + repeatError});
    }
    // The name must end in .pfm or .png after a non-empty stem; a trailing slash or a further
    // extension such as .bak is refused.
    for (const char* output : {"", "x.jpg", "frame", ".png", "dir/", "x.png.bak", "x.pfm/"}) {
        cases.push_back({{"render", "--output", output},
                         "invalid --output '" + std::string(output) + outputError});
    }
    // Covers an empty selector at the start, in the middle, at the end, or as the whole value.
    const std::string devicesError = "': expected device selectors separated by commas, "
                                     "without an empty one";
    for (const char* devices : {"", ",", "0,", ",0", "0,,1", "all,"}) {
        cases.push_back({{"render", "--together", devices},
                         "invalid --together '" + std::string(devices) + devicesError});
    }
    // Duplicates are found after splitting: the second '0' in "0,1,0" is the one named.
    cases.push_back({{"render", "--together", "0,1,0"},
                     "invalid --together '0,1,0': device '0' given more than once"});
    // The message quotes the option name as typed, here the former name --devices.
    cases.push_back({{"render", "--devices", "all,0"},
                     "invalid --devices 'all,0': 'all' stands alone, without other devices"});
    // The message names both spellings whichever one was typed; both the separate and the attached
    // value forms are refused.
    const std::string exclusive =
        "options '--device' and '--together' (or '--devices') exclude each other" + hint;
    cases.push_back({{"render", "--together", "0", "--device", "1"}, exclusive});
    cases.push_back({{"render", "--device=1", "--devices=0,1"}, exclusive});
    // The former name is the same option: given beside the new one, it is given twice.
    cases.push_back({{"render", "--together", "0,1", "--devices", "0,1"},
                     "option '--devices' (the same as '--together') given more than once"});
    // A value that would forge a line of its own is escaped.
    cases.push_back({{"render", "x\nraymeter: fake"},
                     "unexpected argument 'x\\nraymeter: fake' for 'render'" + hint});
    // A build option without its argument never reaches the driver.
    for (const char* command : {"render", "bench", "validate"}) {
        // The same build-option check runs for render, bench and validate: a trailing "-D" has no
        // argument.
        cases.push_back({{command, "--kernel-options", "-D A -D"},
                         "invalid --kernel-options '-D A -D': option '-D' needs an argument"});
    }
    // Each message must match exactly and fit on one line; the escaped case above shows a newline
    // inside an argument is printed as a backslash and 'n'.
    for (const Case& c : cases) {
        const std::string error = errorOf(c.args);
        EXPECT_EQ(error, c.error) << testing::PrintToString(c.args);
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// "-0" is inside the percentage range from 0 up to 100, and the parse must store it as plain zero.
TEST(CommandLine, MinusZeroPercentIsZero) {
    const auto i = as<CompareOptions>({"compare", "a.json", "b.json", "--fail-if-slower", "-0"});
    // ASSERT stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(i.failIfSlower);
    EXPECT_FALSE(std::signbit(*i.failIfSlower));
}

// Only the final extension counts, without regard to case: a directory named x.png does not make
// its file a PNG, and .pfm.gz is neither format.
TEST(CommandLine, OutputFormatByExtension) {
    EXPECT_EQ(CommandLine::formatOf("a.pfm"), OutputFormat::Pfm);
    EXPECT_EQ(CommandLine::formatOf("/tmp/x.y/A.PFM"), OutputFormat::Pfm);
    EXPECT_EQ(CommandLine::formatOf("frame.Png"), OutputFormat::Png);
    EXPECT_EQ(CommandLine::formatOf("dir.png/frame"), OutputFormat::None);
    EXPECT_EQ(CommandLine::formatOf("frame.pfm.gz"), OutputFormat::None);
}

} // namespace
} // namespace raymeter

namespace raymeter {
namespace {

// Covers bench, devices, compare and the bare window command, including the options a run across
// several devices takes.
TEST(CommandLine, BenchAndWindowOptions) {
    const auto defaults = as<BenchOptions>({"bench"});
    EXPECT_EQ(defaults, BenchOptions{});
    // Sixty seconds is the default run length.
    EXPECT_EQ(defaults.seconds, 60.0);

    const auto full = as<BenchOptions>(
        {"bench", "--seconds", "7.5", "--device=pocl", "--json", "out.json", "--quiet"});
    EXPECT_EQ(full.seconds, 7.5);
    EXPECT_EQ(full.device, "pocl");
    EXPECT_EQ(full.json, "out.json");
    EXPECT_TRUE(full.quiet);
    // --quiet alone leaves --progress off; the error tests below show the two cannot be given
    // together.
    EXPECT_FALSE(full.progress);
    EXPECT_TRUE(as<BenchOptions>({"bench", "--progress"}).progress);
    EXPECT_EQ(as<BenchOptions>({"bench", "--seconds", "5"}).seconds, 5.0);
    // 86400 is the upper bound of the range and is accepted.
    EXPECT_EQ(as<BenchOptions>({"bench", "--seconds", "86400"}).seconds, 86400.0);
    EXPECT_TRUE(std::holds_alternative<HelpOptions>(parsed({"bench", "--help"})));

    const auto compared = as<BenchOptions>(
        {"bench", "--device", "all", "--compare", "base.json", "--fail-if-slower=2.5"});
    EXPECT_EQ(compared.device, "all");
    EXPECT_EQ(compared.compare, "base.json");
    EXPECT_EQ(compared.failIfSlower, 2.5);
    EXPECT_TRUE(as<DevicesOptions>({"devices", "--json"}).json);
    EXPECT_FALSE(as<DevicesOptions>({"devices"}).json);

    const auto compare =
        as<CompareOptions>({"compare", "a.json", "b.json", "--fail-if-slower", "5"});
    // CompareOptions is an aggregate: two file names in the order typed, then the optional
    // percentage.
    EXPECT_EQ(compare, (CompareOptions{"a.json", "b.json", 5.0}));
    EXPECT_EQ(as<CompareOptions>({"compare", "a.json", "b.json"}),
              (CompareOptions{"a.json", "b.json", std::nullopt}));
    EXPECT_TRUE(std::holds_alternative<HelpOptions>(parsed({"compare", "--help"})));
    const auto kernel =
        as<BenchOptions>({"bench", "--kernel-options", "-D PATHS=1", "--kernel-source=dev.cl"});
    // kernelOptions is optional: an empty value below is kept as "" and differs from std::nullopt,
    // the default.
    EXPECT_EQ(kernel.kernelOptions, std::optional<std::string>("-D PATHS=1"));
    EXPECT_EQ(kernel.kernelSource, "dev.cl");
    EXPECT_EQ(as<BenchOptions>({"bench", "--kernel-options="}).kernelOptions,
              std::optional<std::string>(""));
    EXPECT_EQ(defaults.kernelOptions, std::nullopt);

    // The devices that run together, with the options a one-device run takes.
    const auto shared =
        as<BenchOptions>({"bench", "--together", "0,llvm", "--seconds", "5", "--json", "-",
                          "--no-history", "--progress", "--compare", "b.json"});
    EXPECT_EQ(shared.devices, (std::vector<std::string>{"0", "llvm"}));
    // With --together the single-device field stays empty; the two exclude each other.
    EXPECT_EQ(shared.device, "");
    EXPECT_EQ(shared.json, "-");
    // --no-history clears history, which is on by default.
    EXPECT_FALSE(shared.history);
    EXPECT_EQ(as<BenchOptions>({"bench", "--devices=all"}).devices,
              (std::vector<std::string>{"all"}));

    // Options with no command name before them parse to the window command.
    const auto window = as<WindowOptions>({"--device", "1"});
    EXPECT_EQ(window.device, "1");
    EXPECT_EQ(as<WindowOptions>({"--device=Skylake"}).device, "Skylake");
}

TEST(CommandLine, ValidateOptions) {
    const auto defaults = as<ValidateOptions>({"validate"});
    EXPECT_EQ(defaults, ValidateOptions{});
    const auto full = as<ValidateOptions>({"validate", "--device", "all", "--json=v.json"});
    EXPECT_EQ(full.device, "all");
    EXPECT_EQ(full.json, "v.json");
    EXPECT_TRUE(std::holds_alternative<HelpOptions>(parsed({"validate", "--help"})));
    // Each pair holds the arguments and the exact message errorOf must return.
    for (const auto& [args, message] : std::vector<std::pair<Args, std::string>>{
             {{"validate", "--json", ""}, "invalid --json '': expected a file name"},
             {{"validate", "--device"}, "option '--device' needs a value"},
             {{"validate", "--seconds", "5"},
              "unknown option '--seconds' for 'validate' (try 'raymeter --help')"},
             {{"validate", "x"}, "unexpected argument 'x' for 'validate' (try 'raymeter --help')"},
         }) {
        EXPECT_EQ(errorOf(args), message);
    }
}

// bench value checks differ from render ones: --seconds has its own range, and --together needs at
// least two devices.
TEST(CommandLine, BadBenchAndWindowArgumentsGiveOneLineErrors) {
    const std::string secondsError = "': expected a number of seconds from 5 to 86400";
    struct Case {
        Args args;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"bench", "--quiet=yes"}, "option '--quiet' takes no value"},
        {{"bench", "--quiet", "--quiet"}, "option '--quiet' given more than once"},
        {{"bench", "--progress=10"}, "option '--progress' takes no value"},
        {{"bench", "--quiet", "--progress"},
         "options '--quiet' and '--progress' exclude each other (try 'raymeter --help')"},
        {{"bench", "--json"}, "option '--json' needs a value"},
        {{"bench", "--json", ""}, "invalid --json '': expected a file name"},
        {{"bench", "--kernel-source", ""}, "invalid --kernel-source '': expected a file name"},
        {{"bench", "--kernel-options"}, "option '--kernel-options' needs a value"},
        {{"render", "--kernel-source="}, "invalid --kernel-source '': expected a file name"},
        {{"render", "--kernel-options", "a", "--kernel-options", "b"},
         "option '--kernel-options' given more than once"},
        {{"bench", "--rays", "2"}, "unknown option '--rays' for 'bench' (try 'raymeter --help')"},
        {{"bench", "60"}, "unexpected argument '60' for 'bench' (try 'raymeter --help')"},
        {{"--device"}, "option '--device' needs a value"},
        {{"--device", ""}, "invalid --device '': expected a device index or part of a device name"},
        {{"--device", "0", "--seconds", "5"}, "unknown option '--seconds' (try 'raymeter --help')"},
        {{"--device", "0", "extra"}, "unexpected argument 'extra' (try 'raymeter --help')"},
        {{"bench", "--fail-if-slower", "5"},
         "option '--fail-if-slower' needs '--compare BASELINE.json' (try 'raymeter --help')"},
        {{"bench", "--compare", ""}, "invalid --compare '': expected a file name"},
        {{"compare"},
         "'compare' needs two result files: BASELINE.json CURRENT.json (try 'raymeter --help')"},
        {{"compare", "a.json"},
         "'compare' needs two result files: BASELINE.json CURRENT.json (try 'raymeter --help')"},
        {{"compare", "a.json", "b.json", "c.json"},
         "unexpected argument 'c.json' for 'compare' (try 'raymeter --help')"},
        {{"compare", "a.json", "b.json", "--seconds", "5"},
         "unknown option '--seconds' for 'compare' (try 'raymeter --help')"},
    };
    // The percentage must lie in [0, 100): 100 and -1 are refused, as are exponents, a '%' sign
    // and spaces; compare and bench share the message.
    for (const char* percent : {"", "-1", "100", "1e1", "nan", "5%", " 5"}) {
        const std::string error = "invalid --fail-if-slower '" + std::string(percent) +
                                  "': expected a percentage from 0 up to (not including) 100";
        cases.push_back({{"compare", "a", "b", "--fail-if-slower", percent}, error});
        cases.push_back({{"bench", "--compare", "a", "--fail-if-slower", percent}, error});
    }
    // bench --together (or its former name --devices): two or more devices, or 'all'; never
    // with --device.
    const std::string hint = " (try 'raymeter --help')";
    // One device is too few for bench, though render accepts it; the message names --together even
    // when --devices was typed.
    for (const char* one : {"0", "llvm"}) {
        cases.push_back({{"bench", "--together", one},
                         "option '--together' needs two or more devices, or 'all'" + hint});
        cases.push_back({{"bench", "--devices", one},
                         "option '--together' needs two or more devices, or 'all'" + hint});
    }
    const std::string exclusive =
        "options '--device' and '--together' (or '--devices') exclude each other" + hint;
    cases.push_back({{"bench", "--together", "0,1", "--device", "1"}, exclusive});
    // --device=all and --devices=all still exclude each other, though both select every device.
    cases.push_back({{"bench", "--device=all", "--devices=all"}, exclusive});
    cases.push_back({{"bench", "--together", "0,1,0"},
                     "invalid --together '0,1,0': device '0' given more than once"});
    cases.push_back({{"bench", "--devices", "0,"},
                     "invalid --devices '0,': expected device selectors separated by commas, "
                     "without an empty one"});
    cases.push_back({{"bench", "--together", "all,1"},
                     "invalid --together 'all,1': 'all' stands alone, without other devices"});
    cases.push_back({{"bench", "--together", "0,1", "--together", "0,1"},
                     "option '--together' given more than once"});
    // The option given second is named first, with the other spelling in parentheses.
    cases.push_back({{"bench", "--devices=all", "--together=all"},
                     "option '--together' (the same as '--devices') given more than once"});
    // Seconds must lie from 5 to 86400: 4.99 and 86400.5 fall outside, and exponents, units, hex
    // and spaces are refused.
    for (const char* seconds :
         {"", "4.99", "4", "86400.5", "1e2", "nan", "inf", "-10", " 10", "10s", "0x10"}) {
        cases.push_back({{"bench", "--seconds", seconds},
                         "invalid --seconds '" + std::string(seconds) + secondsError});
    }
    for (const Case& c : cases) {
        const std::string error = errorOf(c.args);
        EXPECT_EQ(error, c.error) << testing::PrintToString(c.args);
    }
}

} // namespace
} // namespace raymeter

namespace raymeter {
namespace {

// Covers bench history, the history listing and removal, and report, whose runs are positional
// arguments.
TEST(CommandLine, HistoryAndReportOptions) {
    EXPECT_FALSE(as<BenchOptions>({"bench", "--no-history"}).history);
    EXPECT_TRUE(as<BenchOptions>({"bench"}).history);

    const auto list = as<HistoryOptions>({"history", "--device", "gfx", "--last=3", "--json"});
    // HistoryOptions is compared as an aggregate in field order; remove stays std::nullopt when no
    // removal is asked for.
    EXPECT_EQ(list, (HistoryOptions{"gfx", 3, true, std::nullopt}));
    // The run to remove is kept as typed, "last~1", and not resolved here.
    EXPECT_EQ(as<HistoryOptions>({"history", "remove", "last~1"}).remove, "last~1");

    // The runs may stand before, between and after the options.
    const auto report = as<ReportOptions>({"report", "a.json", "--html", "r.html", "dir",
                                           "--csv=t.csv", "--timeline", "last", "--png", "c.png",
                                           "--baseline", "b", "--markdown", "-"});
    // The runs are collected in the order given, whatever options stand between them, and
    // --timeline sets a flag rather than taking a value.
    EXPECT_EQ(report, (ReportOptions{
                          {"a.json", "dir", "last"}, "b", "r.html", "t.csv", true, "c.png", "-"}));
    EXPECT_TRUE(std::holds_alternative<HelpOptions>(parsed({"report", "--help"})));

    // Each pair holds the arguments and the exact message errorOf must return.
    for (const auto& [args, message] : std::vector<std::pair<Args, std::string>>{
             {{"history", "--last", "0"}, "invalid --last '0': expected a count from 1 to 1000000"},
             {{"history", "--last", "x"}, "invalid --last 'x': expected a count from 1 to 1000000"},
             {{"history", "x"}, "unexpected argument 'x' for 'history' (try 'raymeter --help')"},
             {{"history", "remove"},
              "'history remove' needs one run: an id from 'raymeter history', or last, last~1, "
              "... (try 'raymeter --help')"},
             {{"history", "remove", "a", "b"},
              "'history remove' needs one run: an id from 'raymeter history', or last, last~1, "
              "... (try 'raymeter --help')"},
             {{"report"},
              "'report' needs at least one result file, folder or history id (try 'raymeter "
              "--help')"},
             {{"report", "a", "--timeline"},
              "option '--timeline' needs '--csv FILE' (try 'raymeter --help')"},
             {{"report", "a", "--html"}, "option '--html' needs a value"},
             {{"report", "a", "--png", ""}, "invalid --png '': expected a file name"},
             {{"report", "a", "--seconds", "5"},
              "unknown option '--seconds' for 'report' (try 'raymeter --help')"},
             {{"report", "a", ""},
              "'report' got an empty result file name (try 'raymeter --help')"},
         }) {
        // The streamed arguments identify the failing pair.
        EXPECT_EQ(errorOf(args), message) << testing::PrintToString(args);
    }
}

} // namespace
} // namespace raymeter
