#pragma once

#include "cli/option_table.hpp"

namespace raymeter {

// The option table of each command: its rows, their stores and what --help says of them.
class OptionTables {
  public:
    static OptionTable window();
    static OptionTable devices();
    static OptionTable doctor();
    static OptionTable render();
    static OptionTable bench();
    static OptionTable validate();
    static OptionTable compare();
    static OptionTable history();
    static OptionTable report();
};

} // namespace raymeter
