#pragma once

#include "host/bench/bench_report.hpp"

#include <functional>
#include <string>

namespace raymeter {

class LiveRenderer;
class ValidationResult;

// What happens between a renderer's set-up and a timed run's clock start, for `bench` and the
// window alike: the run's facts are gathered (the device, the kernel, the validation, the
// kernel build's time from the set-up, the work-group) and the first dispatch is run and timed.
class RunPreparation {
  public:
    // The kernel as the run's record names it.
    struct Kernel {
        std::string sha256;  // of the text built, empty when unknown
        std::string origin;  // "embedded", "given" or the file's path
        std::string options; // the build options
    };
    // Hears the work-group before the first dispatch.
    using WorkGroupSink = std::function<void(const std::string& workGroup)>;

    // The facts of a run on `renderer`, whose set-up is complete (LiveRenderer::isReady), with
    // its first dispatch done. Throws what LiveRenderer::firstDispatch throws.
    static BenchReport::RunFacts prepare(LiveRenderer& renderer, const Kernel& kernel,
                                         const ValidationResult& validation,
                                         const WorkGroupSink& workGroupSink = {});
};

} // namespace raymeter
