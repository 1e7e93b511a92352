#include "cli/doctor_command.hpp"

#include "cli/doctor_report.hpp"
#include "host/bench/energy_sensors.hpp"
#include "host/render/kernel_options.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/icd_loader.hpp"
#include "platform/os/device_nodes.hpp"
#include "platform/os/energy_meter.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/system_root.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace raymeter {

namespace {

constexpr const char* kCpuPackage = "pocl-opencl-icd";
constexpr const char* kAnyGpuPackage =
    "your GPU's OpenCL driver (mesa-opencl-icd for AMD and other Mesa GPUs, intel-opencl-icd "
    "for Intel GPUs, nvidia-opencl-icd from non-free for NVIDIA)";
// A small frame is enough to see the kernel run end to end.
constexpr int kCheckWidth = 64;
constexpr int kCheckHeight = 36;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The Debian package that brings OpenCL to the GPUs a kernel driver drives.
struct GpuPackage {
    std::string_view driver;
    const char* package;
};
constexpr GpuPackage kGpuPackages[] = {
    {"amdgpu", "mesa-opencl-icd (Mesa's OpenCL for amdgpu GPUs)"},
    {"radeon", "mesa-opencl-icd (Mesa's OpenCL for radeon GPUs)"},
    {"nouveau", "mesa-opencl-icd (Mesa's OpenCL for nouveau GPUs)"},
    {"i915", "intel-opencl-icd (Intel's OpenCL for its GPUs)"},
    {"xe", "intel-opencl-icd (Intel's OpenCL for its GPUs)"},
    {"nvidia", "nvidia-opencl-icd (from non-free, matching the NVIDIA driver)"},
    {"nvidia-drm", "nvidia-opencl-icd (from non-free, matching the NVIDIA driver)"},
};

// The Debian package that ships a driver library, by the start of its file name.
struct LibraryPackage {
    std::string_view prefix;
    const char* package;
};
constexpr LibraryPackage kLibraryPackages[] = {
    {"libpocl", "pocl-opencl-icd"},
    {"libMesaOpenCL", "mesa-opencl-icd"},
    {"libRusticlOpenCL", "mesa-opencl-icd"},
    {"libigdrcl", "intel-opencl-icd"},
    {"libnvidia-opencl", "nvidia-opencl-icd"},
    {"libamdocl", "rocm-opencl-icd"},
};

std::string gpuPackageFor(const std::string& driver) {
    for (const GpuPackage& known : kGpuPackages) {
        if (known.driver == driver) {
            return known.package;
        }
    }
    return kAnyGpuPackage;
}

std::string installHint(const std::string& gpuPackage) {
    return "install an OpenCL driver: " + std::string(kCpuPackage) + " for the CPU, or " +
           gpuPackage + " (sudo apt-get install PACKAGE)";
}

std::string originText(const IcdLoader::VendorSearch& search) {
    switch (search.origin) {
    case IcdLoader::Origin::StandardFolder:
        return "vendor folder " + search.location;
    case IcdLoader::Origin::VendorPath:
        return "vendor folder " + search.location + " (from OPENCL_VENDOR_PATH)";
    case IcdLoader::Origin::EnvFolder:
        return "vendor folder " + search.location + " (from OCL_ICD_VENDORS)";
    case IcdLoader::Origin::EnvFile:
        return "vendor file " + search.location + " (from OCL_ICD_VENDORS)";
    case IcdLoader::Origin::EnvLibrary:
        return "driver library " + quoted(search.location) + " (from OCL_ICD_VENDORS)";
    }
    return search.location;
}

// The Debian package that ships a known driver library, or empty.
std::string packageOfLibrary(const std::string& library) {
    const std::string name = library.substr(library.find_last_of('/') + 1);
    for (const LibraryPackage& known : kLibraryPackages) {
        if (name.starts_with(known.prefix)) {
            return known.package;
        }
    }
    return {};
}

// What to do about a vendor file whose library is missing or is no driver.
std::string vendorFileFix(const IcdLoader::VendorEntry& entry, const std::string& what) {
    if (entry.file.empty()) {
        return "point OCL_ICD_VENDORS at " + what + ", or unset it";
    }
    const std::string package = packageOfLibrary(entry.library);
    const std::string reinstall =
        package.empty()
            ? "reinstall the package that installed " + entry.file + " (dpkg -S " + entry.file +
                  " names it)"
            : "reinstall " + package + " (sudo apt-get install --reinstall " + package + ")";
    return reinstall + ", or delete the file if it belongs to no driver you use";
}

// What the vendor checks found.
struct VendorFindings {
    int drivers = 0; // entries that name a working driver library
    // The findings that forbid using the ICD loader in this process: a vendor file it would hang
    // or fail on, a library that crashes, ends or stalls the process that loads it.
    std::vector<std::string> stoppers;
};

// One entry of the loader's driver list: a vendor file (or OCL_ICD_VENDORS, or
// OCL_ICD_FILENAMES) and the library it names, as the findings name it.
struct VendorSubject {
    IcdLoader::VendorEntry entry;
    std::string subject;
};

std::vector<VendorSubject> vendorSubjects(const IcdLoader::VendorSearch& search) {
    std::vector<VendorSubject> subjects;
    for (const IcdLoader::VendorEntry& entry : search.entries) {
        subjects.push_back({entry, entry.file.empty()
                                       ? "OCL_ICD_VENDORS (neither a folder nor an .icd file, "
                                         "so read as a driver library)"
                                       : "vendor file " + entry.file});
    }
    for (const std::string& library : search.extraLibraries) {
        subjects.push_back({IcdLoader::VendorEntry{"", library, "", false}, "OCL_ICD_FILENAMES"});
    }
    return subjects;
}

// The line on where the loader looks for its drivers.
void reportVendorLocation(DoctorReport& report, const IcdLoader::VendorSearch& search,
                          const std::string& gpuPackage) {
    const std::string where = originText(search);
    if (search.locationMissing) {
        report.fail(where + ": does not exist or cannot be read",
                    search.origin == IcdLoader::Origin::StandardFolder ||
                            search.origin == IcdLoader::Origin::VendorPath
                        ? installHint(gpuPackage)
                        : "point OCL_ICD_VENDORS at an existing folder or .icd file, or unset "
                          "it to use " +
                              std::string(IcdLoader::kStandardFolder));
    } else if (search.entries.empty()) {
        report.fail(where + ": no .icd file, so the loader has no driver to load",
                    installHint(gpuPackage));
    } else if (search.origin != IcdLoader::Origin::EnvLibrary) {
        report.ok(where + ": " + std::to_string(search.entries.size()) + " vendor file" +
                  (search.entries.size() == 1 ? "" : "s"));
    }
}

// The vendor findings, printed as each is known. A broken vendor file beside a working driver
// only costs the loader a skipped entry: a warning. Without any working driver it is why
// nothing runs: such a problem waits until a driver is found (a warning then) or every library
// has been looked at (a failure). What stops the loader itself (a file it hangs on, a library
// that crashes the process) always fails.
class VendorReport {
  public:
    enum class Kind { Ok, Driver, Warn, Fail, Problem };

    explicit VendorReport(DoctorReport& report) : report_(report) {}

    void add(Kind kind, const std::string& text, const std::string& fix = {}) {
        switch (kind) {
        case Kind::Ok:
            report_.ok(text);
            break;
        case Kind::Driver:
            report_.ok(text);
            if (++findings_.drivers == 1) {
                for (const auto& [problem, problemFix] : waiting_) {
                    warnSkipped(problem, problemFix);
                }
                waiting_.clear();
            }
            break;
        case Kind::Warn:
            report_.warn(text, fix);
            break;
        case Kind::Fail:
            report_.fail(text, fix);
            findings_.stoppers.push_back(text);
            break;
        case Kind::Problem:
            if (findings_.drivers > 0) {
                warnSkipped(text, fix);
            } else {
                waiting_.emplace_back(text, fix);
            }
            break;
        }
    }

    // Every library has been looked at: the problems still waiting are why nothing runs.
    VendorFindings finish() {
        for (const auto& [problem, fix] : waiting_) {
            report_.fail(problem, fix);
        }
        waiting_.clear();
        return findings_;
    }

  private:
    void warnSkipped(const std::string& text, const std::string& fix) {
        report_.warn(text, fix + " (the loader skips it and uses the other drivers)");
    }

    DoctorReport& report_;
    VendorFindings findings_;
    std::vector<std::pair<std::string, std::string>> waiting_;
};

// The finding on a library that was loaded in a child process.
void reportProbe(VendorReport& vendors, const VendorSubject& subject,
                 const IcdLoader::LibraryProbe& probe) {
    using Kind = VendorReport::Kind;
    const IcdLoader::VendorEntry& entry = subject.entry;
    const std::string names = subject.subject + " names " + quoted(entry.library);
    if (!probe.processProblem.empty()) {
        vendors.add(Kind::Fail, names + ", which " + probe.processProblem,
                    "the driver library is broken: " +
                        vendorFileFix(entry, "an installed driver library"));
        return;
    }
    if (!probe.loads) {
        vendors.add(Kind::Problem, names + ", which does not load: " + probe.error,
                    "the driver library is missing or broken: " +
                        vendorFileFix(entry, "an installed driver library"));
        return;
    }
    const std::string found =
        probe.path.empty() || probe.path == entry.library ? "" : " (" + probe.path + ")";
    if (probe.isDriver()) {
        vendors.add(Kind::Driver, names + found + ": loads and offers the ICD entry points");
        return;
    }
    std::vector<std::string> missing;
    if (!probe.exportsExtensionAddress) {
        missing.emplace_back("clGetExtensionFunctionAddress");
    }
    if (!probe.providesIcdPlatforms) {
        missing.emplace_back("clIcdGetPlatformIDsKHR");
    }
    const std::string list = missing.size() > 1 ? missing[0] + " nor " + missing[1] : missing[0];
    vendors.add(Kind::Problem,
                names + found + ", which loads but is not an OpenCL driver (it offers " +
                    (missing.size() > 1 ? "neither " : "no ") + list + ")",
                "the first line of a vendor file must name an OpenCL ICD driver library; " +
                    vendorFileFix(entry, "a folder of .icd files naming driver libraries"));
}

// Checks the loader's driver list: the folder or file, then each library, each loaded in a
// child process of its own (loading runs the library's code), all at once within one limit.
VendorFindings checkVendors(DoctorReport& report, const std::string& gpuPackage) {
    using Kind = VendorReport::Kind;
    const IcdLoader::VendorSearch search = IcdLoader::vendorSearch();
    reportVendorLocation(report, search, gpuPackage);
    VendorReport vendors(report);
    // What is known without loading anything: a vendor file's own problem, a library that an
    // earlier file names too (the loader asks the library for its platforms once per file).
    const std::vector<VendorSubject> subjects = vendorSubjects(search);
    std::map<std::string, std::string> firstNaming; // library -> the first file naming it
    std::vector<const VendorSubject*> probed;
    for (const VendorSubject& subject : subjects) {
        const IcdLoader::VendorEntry& entry = subject.entry;
        if (!entry.problem.empty()) {
            vendors.add(entry.stopsTheLoader ? Kind::Fail : Kind::Problem,
                        subject.subject + " " + entry.problem,
                        vendorFileFix(entry, "a folder of .icd files naming driver libraries"));
        } else if (const auto seen = firstNaming.find(entry.library); seen != firstNaming.end()) {
            vendors.add(Kind::Warn,
                        subject.subject + " names " + quoted(entry.library) + ", as " +
                            seen->second +
                            " does: its devices are listed once (raymeter skips a platform it "
                            "has already seen)",
                        "delete one of the two files");
        } else {
            firstNaming.emplace(entry.library, subject.subject);
            probed.push_back(&subject);
        }
    }
    std::vector<std::string> libraries;
    for (const VendorSubject* subject : probed) {
        libraries.push_back(subject->entry.library);
    }
    IcdLoader::probeInChildren(libraries, IcdLoader::kProbeSeconds,
                               [&](std::size_t i, const IcdLoader::LibraryProbe& probe) {
                                   reportProbe(vendors, *probed[i], probe);
                               });
    return vendors.finish();
}

std::string platformText(cl_platform_id platform, cl_platform_info what) {
    std::size_t size = 0;
    if (clGetPlatformInfo(platform, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return "?";
    }
    std::string text(size, '\0');
    if (clGetPlatformInfo(platform, what, size, text.data(), nullptr) != CL_SUCCESS) {
        return "?";
    }
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Lists the platforms and how many devices each has. Returns the number of platforms.
std::size_t checkPlatforms(DoctorReport& report, int drivers, const std::string& gpuPackage) {
    cl_uint count = 0;
    const cl_int code = clGetPlatformIDs(0, nullptr, &count);
    if (code != CL_SUCCESS || count == 0) {
        const std::string reason =
            code != CL_SUCCESS ? " (clGetPlatformIDs: " + ClError::codeName(code) + ")" : "";
        report.fail("the loader finds no OpenCL platform" + reason,
                    drivers == 0 ? "fix the vendor findings above, or " + installHint(gpuPackage)
                                 : "a driver library loads but offers no platform: reinstall it, "
                                   "or run with OCL_ICD_DEBUG=3 to see why the loader drops it");
        return 0;
    }
    std::vector<cl_platform_id> platforms(count);
    if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) {
        report.fail("the loader lists no OpenCL platform", installHint(gpuPackage));
        return 0;
    }
    for (cl_platform_id platform : platforms) {
        const std::string name = platformText(platform, CL_PLATFORM_NAME);
        const std::string about = "platform " + quoted(name) + " (" +
                                  platformText(platform, CL_PLATFORM_VENDOR) + ", " +
                                  platformText(platform, CL_PLATFORM_VERSION) + ")";
        cl_uint devices = 0;
        const cl_int devicesCode =
            clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices);
        if (devicesCode == CL_DEVICE_NOT_FOUND || (devicesCode == CL_SUCCESS && devices == 0)) {
            // Mesa's rusticl offers no device unless RUSTICL_ENABLE names its drivers.
            const char* enabled = std::getenv("RUSTICL_ENABLE");
            const bool rusticlOff = name == "rusticl" && (!enabled || !*enabled);
            report.warn(about + ": no device",
                        rusticlOff ? "rusticl offers only the drivers RUSTICL_ENABLE names (for "
                                     "example RUSTICL_ENABLE=radeonsi for an AMD GPU, or "
                                     "RUSTICL_ENABLE=swrast for the llvmpipe CPU device)"
                                   : "the driver finds no hardware it supports, or cannot open "
                                     "its device node (see the device nodes below)");
        } else if (devicesCode != CL_SUCCESS) {
            report.warn(about + ": its devices cannot be listed (clGetDeviceIDs: " +
                            ClError::codeName(devicesCode) + ")",
                        "reinstall the platform's driver");
        } else {
            report.ok(about + ": " + std::to_string(devices) + " device" +
                      (devices == 1 ? "" : "s"));
        }
    }
    return platforms.size();
}

void checkDeviceNodes(DoctorReport& report, const std::vector<DeviceNodes::Node>& nodes,
                      bool hasGpuDevice, const std::string& gpuDriver) {
    if (nodes.empty()) {
        report.warn("no GPU device node (/dev/dri/renderD*, /dev/kfd, /dev/nvidia*): no GPU "
                    "driver is loaded, so only a CPU device can run",
                    "to measure a GPU, install and load its kernel driver");
        return;
    }
    for (const DeviceNodes::Node& node : nodes) {
        const std::string driver = node.driver.empty() ? "" : " (driver " + node.driver + ")";
        if (node.accessible) {
            report.ok("device node " + node.path + driver + ": this user can open it");
        } else if (!node.inGroup) {
            report.fail("device node " + node.path + driver +
                            ": this user cannot open it and is not in its group " +
                            quoted(node.group),
                        "sudo usermod -aG " + node.group + " \"$USER\", then log out and in again");
        } else {
            report.fail("device node " + node.path + driver +
                            ": this user cannot open it, although in its group " +
                            quoted(node.group),
                        "check the node's permissions (ls -l " + node.path + ")");
        }
    }
    if (!hasGpuDevice) {
        report.warn("a GPU driver is loaded" + (gpuDriver.empty() ? "" : " (" + gpuDriver + ")") +
                        " but no OpenCL platform offers a GPU",
                    "install " + gpuPackageFor(gpuDriver));
    }
}

// Compiles the kernel on the device, with the device's own build options, and renders one small
// frame. Empty when it works, else what failed.
std::string renderCheck(const cl::Device& device, const DeviceInfo& info, double& buildMs) {
    try {
        auto gpu = GpuDevice::create(device, info);
        auto built =
            OffscreenRenderer::build(gpu, src, KernelAbi::kEntry, KernelOptions::forDevice(info));
        if (!built.renderer) {
            return "the kernel does not build: " + built.error;
        }
        buildMs = built.milliseconds;
        built.renderer->setTarget(kCheckWidth, kCheckHeight, PixelFormat::RGBA32Float);
        built.renderer->render(1.0f, 1);
        const std::vector<std::byte> texels = built.renderer->readPixels();
        std::vector<float> values(texels.size() / sizeof(float));
        std::memcpy(values.data(), texels.data(), values.size() * sizeof(float));
        if (values.empty() ||
            !std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
            return "the frame it renders holds values that are not finite numbers";
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string deviceText(const DeviceInfo& info) {
    return "device " + std::to_string(info.index) + " " + quoted(info.name) + " (" + info.type +
           ", " + info.platformName + ")";
}

std::string milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

// The first line of a message: build logs run long.
std::string firstLines(const std::string& text, std::size_t lines) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < lines && end != std::string::npos; ++n) {
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end);
}

// The kernel driver of the first GPU node, which tells which OpenCL package fits it.
std::string gpuDriverOf(const std::vector<DeviceNodes::Node>& nodes) {
    for (const DeviceNodes::Node& node : nodes) {
        if (!node.driver.empty()) {
            return node.driver;
        }
        if (node.path.find("/nvidia") != std::string::npos) {
            return "nvidia";
        }
    }
    return {};
}

// A vendor finding stops the loader: it is not asked anything, and nothing runs.
void reportStoppedLoader(DoctorReport& report, const std::string& loader,
                         const std::vector<std::string>& stoppers) {
    if (!loader.empty()) {
        report.ok("OpenCL ICD loader " + loader);
    }
    report.fail("the OpenCL platforms are not listed: the ICD loader would read every vendor "
                "file and load its library in this process, and " +
                    std::to_string(stoppers.size()) +
                    (stoppers.size() == 1 ? " of them (above) crashes, hangs or ends"
                                          : " of them (above) crash, hang or end") +
                    " it",
                "fix or remove the vendor files named above (OCL_ICD_VENDORS can point at "
                "a folder holding only the good ones)");
}

// The catalog's devices, one line each. Returns whether one of them is a GPU.
bool reportDevices(DoctorReport& report, const DeviceCatalog& catalog) {
    bool hasGpu = false;
    for (const DeviceInfo& info : catalog.infos()) {
        hasGpu = hasGpu || info.type == "GPU";
        report.ok(deviceText(info) + ": " + info.version + ", driver " + info.driverVersion + ", " +
                  std::to_string(info.computeUnits) + " compute units" +
                  (info.isDefault ? ", the default device" : ""));
    }
    return hasGpu;
}

// Which sensor `bench` would read each device's energy from, or why it reads none and, where
// a permission is missing, how to allow it.
void checkEnergy(DoctorReport& report, const DeviceCatalog& catalog) {
    for (const DeviceInfo& info : catalog.infos()) {
        const EnergyMeter meter =
            EnergyMeter::open(EnergySensors::deviceOf(info).target, SystemRoot::path());
        const std::string what = deviceText(info) + ": energy ";
        if (meter.available()) {
            report.ok(what + "read from " + meter.domain() + ", " + meter.resolution());
            continue;
        }
        const std::string& why = meter.unavailable();
        const std::size_t fix = why.rfind("; ");
        if (why.rfind("no permission", 0) == 0 && fix != std::string::npos) {
            report.warn(what + "not measured: " + why.substr(0, fix), why.substr(fix + 2));
        } else {
            report.warn(what + "not measured: " + why);
        }
    }
}

// Renders on the default device first, then on the others until one renders; says which.
int findRenderingDevice(DoctorReport& report, const DeviceCatalog& catalog, std::ostream& out) {
    std::vector<std::size_t> order;
    const std::size_t first = catalog.defaultIndex().value_or(0);
    order.push_back(first);
    for (std::size_t i = 0; i < catalog.infos().size(); ++i) {
        if (i != first) {
            order.push_back(i);
        }
    }
    for (std::size_t i : order) {
        const DeviceInfo& info = catalog.infos()[i];
        double buildMs = 0.0;
        const std::string problem = renderCheck(catalog.devices()[i], info, buildMs);
        if (!problem.empty()) {
            report.fail(deviceText(info) + ": " + firstLines(problem, 8),
                        info.isDefault ? "update or reinstall the device's driver; meanwhile "
                                         "another device may work (see below)"
                                       : "update or reinstall the device's driver");
            continue;
        }
        report.ok(deviceText(info) + ": compiles the kernel (" + milliseconds(buildMs) +
                  " ms) and renders a frame");
        if (!info.isDefault) {
            out << "doctor: raymeter runs with --device " << info.index << '\n';
        } else {
            out << "doctor: raymeter runs on the default device\n";
        }
        return kExitSuccess;
    }
    out << "doctor: no device can run raymeter\n";
    return kExitFailure;
}

} // namespace

int DoctorCommand::run(std::ostream& out) {
    DoctorReport report(out);
    const std::vector<DeviceNodes::Node> nodes = DeviceNodes::scan();
    const std::string gpuDriver = gpuDriverOf(nodes);
    const std::string gpuPackage = gpuPackageFor(gpuDriver);

    out << "doctor: checking a vendor file loads the driver library it names, as the ICD loader "
           "does: each in a process of its own, all at once, for at most "
        << IcdLoader::kProbeSeconds << " s in all" << std::endl;
    const std::string loader = IcdLoader::path();
    if (loader.empty()) {
        report.warn("the OpenCL ICD loader (libOpenCL.so.1) cannot be located",
                    "sudo apt-get install --reinstall ocl-icd-libopencl1");
    }
    // The vendor files first: asking the loader anything (even its version) makes it load
    // every driver library in this process.
    const VendorFindings vendors = checkVendors(report, gpuPackage);
    if (!vendors.stoppers.empty()) {
        reportStoppedLoader(report, loader, vendors.stoppers);
        checkDeviceNodes(report, nodes, false, gpuDriver);
        out << "doctor: no device can run raymeter\n";
        return kExitFailure;
    }
    if (!loader.empty()) {
        const std::string version = IcdLoader::version();
        report.ok("OpenCL ICD loader " + loader + (version.empty() ? "" : " (" + version + ")"));
    }
    checkPlatforms(report, vendors.drivers, gpuPackage);

    const DeviceCatalog catalog;
    const bool hasGpu = reportDevices(report, catalog);
    checkDeviceNodes(report, nodes, hasGpu, gpuDriver);
    checkEnergy(report, catalog);
    if (catalog.empty()) {
        report.fail("no OpenCL device to render on", installHint(gpuPackage));
        out << "doctor: no device can run raymeter\n";
        return kExitFailure;
    }
    return findRenderingDevice(report, catalog, out);
}

} // namespace raymeter
