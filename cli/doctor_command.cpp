#include "cli/doctor_command.hpp"

#include "cli/doctor_report.hpp"
#include "host/render/kernel_options.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/icd_loader.hpp"
#include "platform/os/device_nodes.hpp"
#include "platform/os/failure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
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

// The Debian package that brings OpenCL to the GPU a kernel driver drives.
std::string gpuPackageFor(const std::string& driver) {
    if (driver == "amdgpu" || driver == "radeon" || driver == "nouveau") {
        return "mesa-opencl-icd (Mesa's OpenCL for " + driver + " GPUs)";
    }
    if (driver == "i915" || driver == "xe") {
        return "intel-opencl-icd (Intel's OpenCL for its GPUs)";
    }
    if (driver == "nvidia" || driver == "nvidia-drm") {
        return "nvidia-opencl-icd (from non-free, matching the NVIDIA driver)";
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
    struct Known {
        const char* prefix;
        const char* package;
    };
    static constexpr Known kKnown[] = {
        {"libpocl", "pocl-opencl-icd"},
        {"libMesaOpenCL", "mesa-opencl-icd"},
        {"libRusticlOpenCL", "mesa-opencl-icd"},
        {"libigdrcl", "intel-opencl-icd"},
        {"libnvidia-opencl", "nvidia-opencl-icd"},
        {"libamdocl", "rocm-opencl-icd"},
    };
    const std::string name = library.substr(library.find_last_of('/') + 1);
    for (const Known& known : kKnown) {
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

// Checks the loader's driver list: the folder or file, then each library, each loaded in a
// child process of its own (loading runs the library's code).
VendorFindings checkVendors(DoctorReport& report, const std::string& gpuPackage) {
    const IcdLoader::VendorSearch search = IcdLoader::vendorSearch();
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
    VendorFindings findings;
    // A broken vendor file beside a working driver only costs the loader a skipped entry: a
    // warning. Without any working driver it is why nothing runs. What stops the loader itself
    // (a file it hangs on, a library that crashes the process) always fails. The lines are
    // printed once every entry has been looked at, in their order.
    enum class Kind { Ok, Warn, Fail, Problem };
    struct Line {
        Kind kind;
        std::string text;
        std::string fix;
    };
    std::vector<Line> lines;
    std::map<std::string, std::string> firstNaming; // library -> the first file naming it
    std::map<std::string, IcdLoader::LibraryProbe> probes;
    auto checkLibrary = [&](const IcdLoader::VendorEntry& entry, const std::string& subject) {
        if (!entry.problem.empty()) {
            lines.push_back(
                {entry.stopsTheLoader ? Kind::Fail : Kind::Problem, subject + " " + entry.problem,
                 vendorFileFix(entry, "a folder of .icd files naming driver libraries")});
            if (entry.stopsTheLoader) {
                findings.stoppers.push_back(subject + " " + entry.problem);
            }
            return;
        }
        const std::string names = subject + " names " + quoted(entry.library);
        if (const auto seen = firstNaming.find(entry.library); seen != firstNaming.end()) {
            // The loader asks the library for its platforms once per file that names it.
            lines.push_back({Kind::Warn,
                             names + ", as " + seen->second +
                                 " does: its devices are listed once (raymeter skips a "
                                 "platform it has already seen)",
                             "delete one of the two files"});
            return;
        }
        firstNaming.emplace(entry.library, subject);
        const IcdLoader::LibraryProbe probe =
            probes.emplace(entry.library, IcdLoader::probeInChild(entry.library)).first->second;
        if (!probe.processProblem.empty()) {
            lines.push_back({Kind::Fail, names + ", which " + probe.processProblem,
                             "the driver library is broken: " +
                                 vendorFileFix(entry, "an installed driver library")});
            findings.stoppers.push_back(names + ", which " + probe.processProblem);
            return;
        }
        if (!probe.loads) {
            lines.push_back({Kind::Problem, names + ", which does not load: " + probe.error,
                             "the driver library is missing or broken: " +
                                 vendorFileFix(entry, "an installed driver library")});
            return;
        }
        const std::string found =
            probe.path.empty() || probe.path == entry.library ? "" : " (" + probe.path + ")";
        if (!probe.isDriver()) {
            std::vector<std::string> missing;
            if (!probe.exportsExtensionAddress) {
                missing.emplace_back("clGetExtensionFunctionAddress");
            }
            if (!probe.providesIcdPlatforms) {
                missing.emplace_back("clIcdGetPlatformIDsKHR");
            }
            std::string list = missing[0];
            if (missing.size() > 1) {
                list += " nor " + missing[1];
            }
            lines.push_back(
                {Kind::Problem,
                 names + found + ", which loads but is not an OpenCL driver (it offers " +
                     (missing.size() > 1 ? "neither " : "no ") + list + ")",
                 "the first line of a vendor file must name an OpenCL ICD driver library; " +
                     vendorFileFix(entry, "a folder of .icd files naming driver libraries")});
            return;
        }
        ++findings.drivers;
        lines.push_back({Kind::Ok, names + found + ": loads and offers the ICD entry points", ""});
    };
    for (const IcdLoader::VendorEntry& entry : search.entries) {
        checkLibrary(entry, entry.file.empty()
                                ? "OCL_ICD_VENDORS (neither a folder nor an .icd file, so read "
                                  "as a driver library)"
                                : "vendor file " + entry.file);
    }
    for (const std::string& library : search.extraLibraries) {
        checkLibrary(IcdLoader::VendorEntry{"", library, "", false}, "OCL_ICD_FILENAMES");
    }
    for (const Line& line : lines) {
        switch (line.kind) {
        case Kind::Ok:
            report.ok(line.text);
            break;
        case Kind::Warn:
            report.warn(line.text, line.fix);
            break;
        case Kind::Problem:
            if (findings.drivers > 0) {
                report.warn(line.text,
                            line.fix + " (the loader skips it and uses the other drivers)");
            } else {
                report.fail(line.text, line.fix);
            }
            break;
        case Kind::Fail:
            report.fail(line.text, line.fix);
            break;
        }
    }
    return findings;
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

} // namespace

int DoctorCommand::run(std::ostream& out) {
    DoctorReport report(out);
    const std::vector<DeviceNodes::Node> nodes = DeviceNodes::scan();
    // The kernel driver of the first GPU node tells which OpenCL package fits it.
    std::string gpuDriver;
    for (const DeviceNodes::Node& node : nodes) {
        if (gpuDriver.empty() && !node.driver.empty()) {
            gpuDriver = node.driver;
        } else if (gpuDriver.empty() && node.path.find("/nvidia") != std::string::npos) {
            gpuDriver = "nvidia";
        }
    }
    const std::string gpuPackage = gpuPackageFor(gpuDriver);

    out << "doctor: checking a vendor file loads the driver library it names, as the ICD loader "
           "does: each in a process of its own, for at most "
        << IcdLoader::kProbeSeconds << " s\n";
    const std::string loader = IcdLoader::path();
    if (loader.empty()) {
        report.warn("the OpenCL ICD loader (libOpenCL.so.1) cannot be located",
                    "sudo apt-get install --reinstall ocl-icd-libopencl1");
    }
    // The vendor files first: asking the loader anything (even its version) makes it load
    // every driver library in this process.
    const VendorFindings vendors = checkVendors(report, gpuPackage);
    if (!vendors.stoppers.empty()) {
        if (!loader.empty()) {
            report.ok("OpenCL ICD loader " + loader);
        }
        report.fail("the OpenCL platforms are not listed: the ICD loader would read every vendor "
                    "file and load its library in this process, and " +
                        std::to_string(vendors.stoppers.size()) +
                        (vendors.stoppers.size() == 1 ? " of them (above) crashes, hangs or ends"
                                                      : " of them (above) crash, hang or end") +
                        " it",
                    "fix or remove the vendor files named above (OCL_ICD_VENDORS can point at "
                    "a folder holding only the good ones)");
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
    bool hasGpu = false;
    for (const DeviceInfo& info : catalog.infos()) {
        hasGpu = hasGpu || info.type == "GPU";
        report.ok(deviceText(info) + ": " + info.version + ", driver " + info.driverVersion + ", " +
                  std::to_string(info.computeUnits) + " compute units" +
                  (info.isDefault ? ", the default device" : ""));
    }
    checkDeviceNodes(report, nodes, hasGpu, gpuDriver);

    if (catalog.empty()) {
        report.fail("no OpenCL device to render on", installHint(gpuPackage));
        out << "doctor: no device can run raymeter\n";
        return kExitFailure;
    }
    // The default device first, then the others until one renders.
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

} // namespace raymeter
