#pragma once

#include "cli/command_options.hpp"
#include "cli/option_table.hpp"
#include "cli/usage_error.hpp"

#include <string>
#include <variant>
#include <vector>

namespace raymeter {

// How each command reads its arguments: the options of its table, the words that are not
// options (compare's two files, report's runs, `history remove RUN`) and the rules between
// options that no single row can check. `args` starts with the command's name (the window's
// with its first option).
class CommandGrammar {
  public:
    using Parsed = std::variant<Invocation, UsageError>;

    // Options only, after the command's name.
    template <typename Settings>
    static Parsed optionsOnly(const std::vector<std::string>& args, const OptionTable& table) {
        return withOptions(Invocation(Settings{}), args, 1, table);
    }

    static Parsed window(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed help(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed version(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed doctor(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed render(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed bench(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed compare(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed history(const std::vector<std::string>& args, const OptionTable& table);
    static Parsed report(const std::vector<std::string>& args, const OptionTable& table);

  private:
    // The options of args[first...], by the table, into the invocation.
    static Parsed withOptions(Invocation invocation, const std::vector<std::string>& args,
                              std::size_t first, const OptionTable& table);
};

} // namespace raymeter
