#pragma once

#include "host/results/result_file.hpp"

#include <string>
#include <utility>
#include <vector>

namespace raymeter {

// The machines of a report: its files grouped by the system they were measured on, so that the
// page and the Markdown describe each machine once and list its runs under it.
class ReportMachines {
  public:
    struct Machine {
        std::vector<const ResultRecord*> files; // in the report's order
        // The file whose facts describe the machine: the first that records its hardware
        // (cores, threads, memory), else the first.
        const ResultRecord* described = nullptr;
    };

    // The machines in the order they first appear in `files`; they point into `files`. Files of
    // one processor, system, kernel and architecture are one machine unless both record their
    // hardware and it differs, so a file written before the hardware was recorded joins the
    // machine it ran on.
    static std::vector<Machine> of(const std::vector<ResultRecord>& files);

    // A machine's facts as (name, value) rows: processor, cores and threads, memory, operating
    // system, kernel, architecture, CPU frequency governor, power profile; a value is empty
    // where the file does not record it (files written before some were recorded).
    static std::vector<std::pair<std::string, std::string>> facts(const ResultRecord& file);

    // A machine's facts: its described file's, except the governor and the power profile, which
    // can change between runs on one machine: every value its files record, in their order, and
    // "(differs between runs)" after them when there is more than one.
    static std::vector<std::pair<std::string, std::string>> facts(const Machine& machine);

    // "Machine 2: AMD EPYC" (the processor, or the architecture when that is all there is).
    static std::string title(std::size_t index, const ResultRecord& file);

    // The device runs the files hold, and the report's opening words about them:
    // "2 result files, 3 device runs".
    static std::size_t runCount(const std::vector<ResultRecord>& files);
    static std::string countsText(const std::vector<ResultRecord>& files);

    // A result file's date as the reports show it: "2026-12-17 10:00 UTC" from the file's
    // "2026-12-17T10:00:00Z"; any other text as it is.
    static std::string dateText(const std::string& timestamp);
};

} // namespace raymeter
