#pragma once

namespace raymeter {

// The messages Qt and the libraries under it (libpng, the platform plugins) print on standard
// error, for the commands without a window: their notes (XDG_RUNTIME_DIR not set, an image's
// allocation limit, "libpng error: ...") are dropped, since raymeter reports the faults they
// lead to itself; a critical or fatal message becomes a `raymeter: ` line.
class LibraryMessages {
  public:
    static void routeToOwnLines();
};

} // namespace raymeter
