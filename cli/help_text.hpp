#pragma once

#include "cli/command_registry.hpp"

#include <string>

namespace raymeter {

// What --help prints, made from the command registry, the option tables and the exit-status
// table: the overview of the program, or one command's synopsis, options and exit statuses.
class HelpText {
  public:
    static std::string overview();
    static std::string command(const CommandRegistry::Row& row);
};

} // namespace raymeter
