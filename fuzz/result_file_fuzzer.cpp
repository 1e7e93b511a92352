// The result-file reader on any bytes: it either returns contents whose values a run can produce
// or throws Failure with the usage status; it never crashes, hangs or throws anything else.
#include "host/results/result_file.hpp"
#include "platform/os/failure.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const raymeter::ResultRecord contents = raymeter::ResultFile::parse(text, "fuzz.json");
        for (const auto& run : contents.runs) {
            for (double value : run.scoredValues) {
                if (!(std::isfinite(value) && value > 0.0 &&
                      value <= raymeter::ResultFile::kMaxMraysPerSecond)) {
                    std::abort();
                }
            }
        }
    } catch (const raymeter::Failure& failure) {
        if (failure.status() != raymeter::kExitUsage) {
            std::abort();
        }
    }
    return 0;
}
