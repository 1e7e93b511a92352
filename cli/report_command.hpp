#pragma once

#include "cli/command_options.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace raymeter {

// `raymeter report RUN...`: result files (files, folders of them, history names) side by side.
// It prints one line per device run, the ranking by device with the spread across machines and
// the comparison with the baseline (the first run, or --baseline), and writes what is asked:
// the HTML page (ReportPage), the CSV table (ReportCsv) and the result card of the baseline's
// first run (ResultCard). Output locations are checked before anything is read, and a file
// that cannot be read ends the command with nothing written.
class ReportCommand {
  public:
    static int run(const ReportOptions& options, std::ostream& out);

    struct Source {
        std::string path;
        std::string label; // a history id, or the path as given
    };
    // The result files the arguments name: a folder gives its *.json files (by name), a
    // history name its file. Throws Failure (status 2) for a name that is neither.
    static std::vector<Source> sources(const std::vector<std::string>& arguments);
};

} // namespace raymeter
