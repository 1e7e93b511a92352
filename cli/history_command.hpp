#pragma once

#include "cli/command_options.hpp"

#include <iosfwd>

namespace raymeter {

// `raymeter history`: the kept runs, newest first, one line per device run (id, date, device,
// score, validation, stability, version, and whether it was interrupted or invalid), or as
// JSON; `history remove NAME` deletes one. Files of the history that cannot be read are named
// on standard error and left alone.
class HistoryCommand {
  public:
    static constexpr int kJsonSchemaVersion = 1;

    static int run(const HistoryOptions& options, std::ostream& out);
};

} // namespace raymeter
