// A driver library that fails while it loads, as a broken vendor driver does: built once per
// way of failing (RAYMETER_BROKEN_ABORT, _SEGV, _LOOP, _EXIT) for the doctor's tests.
#include <csignal>
#include <cstdlib>

namespace {

__attribute__((constructor)) void failWhileLoading() {
#if defined(RAYMETER_BROKEN_ABORT)
    std::abort();
#elif defined(RAYMETER_BROKEN_SEGV)
    std::raise(SIGSEGV);
#elif defined(RAYMETER_BROKEN_LOOP)
    for (volatile bool forever = true; forever;) {
    }
#elif defined(RAYMETER_BROKEN_EXIT)
    std::exit(0);
#endif
}

} // namespace
