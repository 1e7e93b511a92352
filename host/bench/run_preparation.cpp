/*
 * Gathers a run's facts from the renderer, the kernel and the validation, hands the work-group to
 * an optional sink, then runs and times the first dispatch.
 */
#include "host/bench/run_preparation.hpp"

#include "host/render/live_renderer.hpp"
#include "host/validation/validation_result.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <chrono>

namespace raymeter {

BenchReport::RunFacts RunPreparation::prepare(LiveRenderer& renderer, const Kernel& kernel,
                                              const ValidationResult& validation,
                                              const WorkGroupSink& workGroupSink) {
    using Clock = std::chrono::steady_clock;
    // The clock starts before the facts are gathered, so firstDispatchSeconds covers the gathering
    // and the sink as well as the dispatch.
    const Clock::time_point start = Clock::now();
    BenchReport::RunFacts facts;
    facts.device = renderer.dev()->info();
    facts.kernelSha256 = kernel.sha256;
    facts.kernelSource = kernel.origin;
    facts.kernelOptions = kernel.options;
    facts.validationLines = validation.summaryLines();
    facts.validationPassed = validation.passed();
    facts.kernelBuildSeconds = renderer.buildSeconds();
    facts.workGroup = renderer.workGroupText();
    // The sink is called before firstDispatch, so it has the work-group even when the dispatch
    // throws.
    if (workGroupSink) {
        workGroupSink(facts.workGroup);
    }
    renderer.firstDispatch();
    facts.firstDispatchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return facts;
}

} // namespace raymeter
