#pragma once

#include <string>

namespace raymeter {

// The file-system root under which the readers of /proc and /sys look: "/", or the folder that
// the environment variable RAYMETER_SYSFS_ROOT names. The variable is a test seam: a test
// points it at a fabricated tree (DIR/proc/stat, DIR/sys/class/powercap/...) to give the
// readers figures this machine does not have. It only changes which files are read as text;
// nothing under it is run or loaded.
class SystemRoot {
  public:
    static constexpr const char* kVariable = "RAYMETER_SYSFS_ROOT";

    // Reads RAYMETER_SYSFS_ROOT once. Throws Failure with the usage status when it is set to
    // anything but the absolute path of an existing folder.
    static void configure();

    // The root configured, "/" by default (also before configure()).
    static std::string path();
};

} // namespace raymeter
