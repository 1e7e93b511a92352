#pragma once

// Starts the real `raymeter` binary as a user would, with extra environment, and collects
// its exit status and output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace raymeter::testing {

struct Outcome {
    int status = -1; // exit status, or -1 when the process did not exit normally
    int signal = 0;  // the signal that ended the process, or 0
    std::string out;
    std::string err;
};

class RaymeterProcess {
  public:
    // Starts raymeter with the arguments; `env` entries are added to (or replace) the
    // environment. stdout and stderr go to files in `dir`, so neither can block the child.
    // Every signal starts with its default action, except the `ignored` ones (as nohup does).
    RaymeterProcess(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, std::filesystem::path dir,
                    const std::vector<int>& ignored = {});
    ~RaymeterProcess();
    RaymeterProcess(const RaymeterProcess&) = delete;
    RaymeterProcess& operator=(const RaymeterProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int signal) const;
    // Waits until the standard output holds `text` (false after `timeoutSeconds` or when the
    // process has ended).
    bool waitForOutput(const std::string& text, double timeoutSeconds);
    // Waits for the exit (killing the process after `timeoutSeconds`) and reads its output.
    Outcome wait(double timeoutSeconds = 600.0);

  private:
    pid_t pid_ = -1;
    std::filesystem::path dir_;
};

// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& path);

// The lines of a program's output, without their line breaks.
std::vector<std::string> lines(const std::string& text);

// Starts raymeter and waits for it.
Outcome runRaymeter(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env,
                    const std::filesystem::path& dir);

// A test with its own temporary folder: `out/` for the files raymeter writes, and room for
// the captured output of each run.
class RaymeterRunTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Outcome run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
        return runRaymeter(args, env, dir_);
    }
    // Names of the files in out/.
    std::vector<std::string> outputs() const;

    std::filesystem::path dir_;
};

} // namespace raymeter::testing
