/*
 * Defines the table of `raymeter`'s commands. Each row binds a name to its help texts, its option
 * table, its exit statuses, the index of its settings among Invocation's alternatives, the grammar
 * that reads its arguments and the function that runs it. rows() builds the table once. find looks
 * a row up by the command word, and rowOf looks one up by the settings an invocation holds.
 * CommandLine uses the first to parse and the second to run, so a new command needs a row here, a
 * settings alternative and a grammar function.
 */
#include "cli/command_registry.hpp"

#include "cli/bench_command.hpp"
#include "cli/compare_command.hpp"
#include "cli/device_choice.hpp"
#include "cli/devices_command.hpp"
#include "cli/doctor_command.hpp"
#include "cli/history_command.hpp"
#include "cli/option_tables.hpp"
#include "cli/render_command.hpp"
#include "cli/report_command.hpp"
#include "cli/validate_command.hpp"
#include "host/window/window_application.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <algorithm>

namespace raymeter {

namespace {

// The window on the default device, or on the device the selector names (an unknown one is a
// usage error, not the no-device alert).
int runWindow(const Invocation& invocation, const CommandContext& context) {
    const std::string& selector = std::get<WindowOptions>(invocation).device;
    // An empty selector leaves the choice of device to the window application.
    if (selector.empty()) {
        return runWindowApplication(context.argc, context.argv);
    }
    // The selector is resolved and the device created before the window starts. The factory lambda
    // then hands that same device to the window.
    const auto choice = DeviceChoice::resolve(selector);
    const auto device = GpuDevice::create(choice.device, choice.info);
    return runWindowApplication(context.argc, context.argv, [device] { return device; });
}

int runDevices(const Invocation& invocation, const CommandContext& context) {
    // Returns kExitSuccess whenever DevicesCommand::run returns, since that run gives no status.
    DevicesCommand::run(context.out, std::get<DevicesOptions>(invocation).json);
    return kExitSuccess;
}

int runDoctor(const Invocation&, const CommandContext& context) {
    return DoctorCommand::run(context.out);
}

int runRender(const Invocation& invocation, const CommandContext& context) {
    // As with devices, a status other than success can only come from a throw.
    RenderCommand::run(std::get<RenderOptions>(invocation), context.out);
    return kExitSuccess;
}

// A command whose run takes its settings and the output and returns the exit status.
template <typename Settings, int (*Command)(const Settings&, std::ostream&)>
int runWith(const Invocation& invocation, const CommandContext& context) {
    return Command(std::get<Settings>(invocation), context.out);
}

// Supplies the index stored in a row's alternative field. rowOf compares that index with
// Invocation::index(), and indexOf walks the alternatives at compile time to find it.
template <typename Settings> constexpr std::size_t alternative() {
    return Invocation::indexOf<Settings>();
}

// The extra help text for render's row.
const std::string kWorkGroups =
    "Work-groups are 8x8 where the kernel allows 64 invocations per group on the\n"
    "device, else the largest shape it allows whose sides divide the image's (8x4,\n"
    "4x4, ...); the shape used is printed.\n";

// The fields of each row, in order, are: the name, two synopsis forms, two descriptions, the
// option table, extra help notes, the exit statuses with optional reasons, the alternative, the
// grammar and the runner. The window's row comes first with the name "", which is the name
// CommandLine uses to look it up. The order here is the order optionTables returns.
std::vector<CommandRegistry::Row> makeRows() {
    using G = CommandGrammar;
    return {
        {"",
         "[--device SEL]",
         "",
         "",
         "opens the benchmark window",
         OptionTables::window(),
         "",
         {{kExitSuccess, {}},
          {kExitFailure, "no OpenCL device, the kernel build or the OpenCL runtime fails, or "
                         "the window cannot open (no display)"},
          {kExitUsage, {}}},
         alternative<WindowOptions>(),
         G::window,
         runWindow},
        {"devices",
         "devices [--json]",
         "devices [--json]",
         "list the OpenCL devices ('*' marks the one used by default)\n"
         "and the platforms that offer none; --json prints them as JSON",
         "lists the OpenCL devices and the platforms that offer none",
         OptionTables::devices(),
         "",
         {{kExitSuccess, {}},
          {kExitFailure, "no OpenCL device is found"},
          {kExitUsage, "a bad argument"}},
         alternative<DevicesOptions>(),
         G::optionsOnly<DevicesOptions>,
         runDevices},
        {"doctor",
         "doctor",
         "doctor",
         "check the OpenCL set-up step by step and say how to fix it",
         "checks the OpenCL set-up step by step and says how to fix it",
         OptionTables::doctor(),
         "",
         {{kExitSuccess, "a device renders the kernel"},
          {kExitFailure, "no device renders the kernel"},
          {kExitUsage, "an argument was given"}},
         alternative<DoctorOptions>(),
         G::doctor,
         runDoctor},
        {"render",
         "render [OPTIONS]",
         "render [OPTIONS]",
         "render one frame off-screen and time it",
         "renders one frame off-screen and times it",
         OptionTables::render(),
         kWorkGroups,
         {{kExitSuccess, {}}, {kExitFailure, {}}, {kExitUsage, {}}},
         alternative<RenderOptions>(),
         G::render,
         runRender},
        {"bench",
         "bench [OPTIONS]",
         "bench [OPTIONS]",
         "run the benchmark without a window and report a score",
         "measures how many rays per second a device path-traces",
         OptionTables::bench(),
         "Ctrl-C ends a run early: what was measured is still reported, marked as\n"
         "interrupted (status 130). A device that fails the validation run before the\n"
         "timed run (as validate does) makes the score invalid (status 3).\n",
         {{kExitSuccess, {}},
          {kExitFailure, {}},
          {kExitUsage, {}},
          {kExitInvalid, {}},
          {kExitSlower, {}},
          {kExitInterrupted, {}}},
         alternative<BenchOptions>(),
         G::bench,
         runWith<BenchOptions, BenchCommand::run>},
        {"compare",
         "compare BASELINE.json CURRENT.json [--fail-if-slower PCT]",
         "compare [OPTIONS]",
         "compare two result files of bench --json:\n"
         "compare BASELINE.json CURRENT.json [--fail-if-slower PCT]\n"
         "(either may be a run of the history: an id, last, last~1)",
         "compares two result files of bench --json",
         OptionTables::compare(),
         "Either file may be a run of the history: an id, last, last~1, ...\n"
         "compare prints both medians, the change in percent with its 95% interval and a\n"
         "verdict (faster, slower, or no difference beyond noise), and says when the\n"
         "device, driver, kernel, kernel options or raymeter version differ.\n",
         {{kExitSuccess, {}},
          {kExitUsage, "a bad argument, or a result file that cannot be read or is not one"},
          {kExitSlower, "CURRENT is slower than BASELINE by more than --fail-if-slower allows"}},
         alternative<CompareOptions>(),
         G::compare,
         runWith<CompareOptions, CompareCommand::run>},
        {"history",
         "history [OPTIONS]\nhistory remove RUN",
         "history [OPTIONS]",
         "list the kept runs, newest first; 'history remove RUN'\n"
         "deletes one (RUN: an id, or last, last~1, ...)",
         "lists the kept runs, newest first, or removes one",
         OptionTables::history(),
         "'history remove RUN' deletes one run (RUN: an id, or last, last~1, ...).\n",
         {{kExitSuccess, {}},
          {kExitFailure, "the run cannot be removed"},
          {kExitUsage, "a bad argument, or no run of that name in the history"}},
         alternative<HistoryOptions>(),
         G::history,
         runWith<HistoryOptions, HistoryCommand::run>},
        {"report",
         "report RUN... [OPTIONS]",
         "report [OPTIONS]",
         "show result files side by side, ranked by device, and\n"
         "write a page, a table or a result card:\n"
         "report RUN... [OPTIONS], each RUN a result file, a folder\n"
         "of them, or a run of the history",
         "ranks result files by device; writes a page, a table or a card",
         OptionTables::report(),
         "Each RUN is a result file, a folder of them, or a run of the history (an id,\n"
         "last, last~1, ...).\n",
         {{kExitSuccess, {}},
          {kExitFailure, "writing a file fails"},
          {kExitUsage, "a bad argument, a run that cannot be read, or an output path that "
                       "cannot be written"}},
         alternative<ReportOptions>(),
         G::report,
         runWith<ReportOptions, ReportCommand::run>},
        {"validate",
         "validate [OPTIONS]",
         "validate [OPTIONS]",
         "check that a device renders the reference frames correctly",
         "checks that a device renders the reference frames correctly",
         OptionTables::validate(),
         "validate renders a few 160x96 frames and compares them with reference images\n"
         "rendered on the CPU device; per frame it prints the fraction of texels within\n"
         "tolerance, the mean error, the largest mean shift of a channel and the worst\n"
         "row or column, and the verdict.\n",
         {{kExitSuccess, {}}, {kExitFailure, {}}, {kExitUsage, {}}, {kExitInvalid, {}}},
         alternative<ValidateOptions>(),
         G::optionsOnly<ValidateOptions>,
         runWith<ValidateOptions, ValidateCommand::run>},
    };
}

} // namespace

const std::vector<CommandRegistry::Row>& CommandRegistry::rows() {
    // Built on the first call, and never changed afterwards. The pointers returned by find and
    // rowOf therefore stay valid for the rest of the program.
    static const std::vector<Row> rows = makeRows();
    return rows;
}

const CommandRegistry::Row* CommandRegistry::find(std::string_view name) {
    const auto& all = rows();
    const auto row =
        std::find_if(all.begin(), all.end(), [&](const Row& r) { return r.name == name; });
    return row == all.end() ? nullptr : &*row;
}

const CommandRegistry::Row* CommandRegistry::rowOf(const Invocation& invocation) {
    const auto& all = rows();
    const auto row = std::find_if(
        all.begin(), all.end(), [&](const Row& r) { return r.alternative == invocation.index(); });
    return row == all.end() ? nullptr : &*row;
}

} // namespace raymeter
