#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace raymeter {

// The OpenCL ICD loader this process uses (ocl-icd, libOpenCL.so.1) and the drivers it is told
// to load, read the way the loader reads them, for diagnosis.
class IcdLoader {
  public:
    // Where the loader takes its list of drivers from.
    enum class Origin {
        StandardFolder, // /etc/OpenCL/vendors
        VendorPath,     // the folder OPENCL_VENDOR_PATH names
        EnvFolder,      // the folder OCL_ICD_VENDORS names
        EnvFile,        // the one .icd file OCL_ICD_VENDORS names
        EnvLibrary,     // the library OCL_ICD_VENDORS names directly
    };

    // One driver the loader will try: the .icd file and the library on its first line.
    struct VendorEntry {
        std::string file;    // the .icd file; empty for a library named directly
        std::string library; // the library name or path as written (may be empty)
        std::string problem; // why the file could not be read; empty when it was
        // The loader itself would hang or fail on the file (a FIFO, a file beyond
        // kMaxVendorFileBytes), so it must not be asked for platforms in this process.
        bool stopsTheLoader = false;
    };

    // The loader's search, as its environment decides it.
    struct VendorSearch {
        Origin origin = Origin::StandardFolder;
        std::string location;             // the folder, file or library
        bool locationMissing = false;     // the folder or file does not exist or is unreadable
        std::vector<VendorEntry> entries; // in name order
        std::vector<std::string> extraLibraries; // OCL_ICD_FILENAMES, loaded as well
    };

    // What loading a driver library showed.
    struct LibraryProbe {
        bool loads = false;
        std::string error;                    // the dynamic linker's message when it does not load
        std::string path;                     // the file the dynamic linker found, when it loads
        bool exportsExtensionAddress = false; // exports clGetExtensionFunctionAddress
        // clIcdGetPlatformIDsKHR is exported, or handed out by clGetExtensionFunctionAddress
        // as the loader asks for it
        bool providesIcdPlatforms = false;
        bool isDriver() const { return exportsExtensionAddress && providesIcdPlatforms; }
        // Set by probeInChild when loading the library ended or stalled the child process
        // ("crashed with signal 11 (Segmentation fault) while loading it", ...); the fields above
        // are then unset. A library that does this would do it to any process that loads it.
        std::string processProblem;
    };

    static constexpr const char* kStandardFolder = "/etc/OpenCL/vendors";
    // A vendor file is one line naming a library: anything longer is no vendor file (the loader
    // fails on very long ones).
    static constexpr std::size_t kMaxVendorFileBytes = 4096;
    // How long probeInChild waits for a library to load, and the doctor for all of them.
    static constexpr int kProbeSeconds = 10;

    // The file the loader was loaded from, or empty when it cannot be told.
    static std::string path();
    // The loader's own name and version ("OpenCL ICD Loader 2.3.1"), or empty when it does not
    // say.
    static std::string version();

    // The drivers the loader is told to load, from OCL_ICD_VENDORS, OPENCL_VENDOR_PATH,
    // OCL_ICD_FILENAMES and the standard folder, by the loader's own rules.
    static VendorSearch vendorSearch();

    // Loads the library as the loader would (this runs its initialisation code) and looks for
    // the entry points every ICD driver offers, asking its clGetExtensionFunctionAddress for
    // clIcdGetPlatformIDsKHR as the loader does. The library stays loaded.
    static LibraryProbe probe(const std::string& library);

    // probe() in a child process that this process waits for at most kProbeSeconds: a library
    // that crashes, ends the process or never returns while it loads (its initialisation code
    // runs as it loads) is reported in processProblem, and this process goes on.
    static LibraryProbe probeInChild(const std::string& library);

    // probe() of several libraries at once, each in a child process of its own, all within one
    // limit of `seconds`: `done` is called with each library's index and findings as they are
    // known (in the order the children end; those still loading at the limit last).
    static void probeInChildren(const std::vector<std::string>& libraries, int seconds,
                                const std::function<void(std::size_t, const LibraryProbe&)>& done);
};

} // namespace raymeter
