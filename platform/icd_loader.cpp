/*
 * Diagnoses how the OpenCL ICD loader will find its drivers. It reports the file of the loader
 * already in the process and the loader's self-reported name and version. It reproduces the
 * loader's search for vendor entries from OPENCL_VENDOR_PATH, OCL_ICD_VENDORS and
 * OCL_ICD_FILENAMES. vendorSearch returns those entries together with where they came from, and
 * probe is then called once per named library to see whether it loads and whether it exports the
 * driver entry points itself. path and version only inspect what is already loaded, while probe
 * leaves every library it opens loaded.
 */
#include "icd_loader.hpp"

#include "opencl.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <dlfcn.h>
#include <link.h>

namespace raymeter {

namespace {

namespace fs = std::filesystem;

// An unset variable and one set to the empty string both give an empty string, so callers treat
// them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Case-sensitive; a suffix longer than the text never matches, and the size test keeps the
// subtraction below from wrapping.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first line of an .icd file, as the loader reads it.
IcdLoader::VendorEntry readVendorFile(const fs::path& file) {
    // The entry starts with only its file set; library takes the first line, and problem stays
    // empty unless the file cannot be opened or that line is empty. Later lines are ignored.
    IcdLoader::VendorEntry entry;
    entry.file = file.string();
    std::ifstream in(file);
    if (!in) {
        entry.problem = "cannot be read";
        return entry;
    }
    std::getline(in, entry.library);
    // A trailing carriage return from a file saved with CRLF endings would otherwise become part
    // of the library name later passed to dlopen.
    if (!entry.library.empty() && entry.library.back() == '\r') {
        entry.library.pop_back();
    }
    if (entry.library.empty()) {
        entry.problem = "is empty: its first line must name the driver library";
    }
    return entry;
}

// Every *.icd file of the folder, in name order. False when the folder cannot be read.
bool readVendorFolder(const fs::path& folder, std::vector<IcdLoader::VendorEntry>& entries) {
    std::error_code error;
    std::vector<fs::path> files;
    // The error code stops iteration at the first failure instead of throwing; a folder that does
    // not exist fails already at construction.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        // An error from this check is also kept in error, which ends the loop and makes the whole
        // folder count as unreadable.
        if (endsWith(file.filename().string(), ".icd") && !it->is_directory(error)) {
            files.push_back(file);
        }
    }
    if (error) {
        return false;
    }
    // Sorted by full path, so within one folder this is byte order of the names: "a.icd" before
    // "b.icd", and "Z.icd" before "a.icd".
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        entries.push_back(readVendorFile(file));
    }
    return true;
}

// A colon-separated list without its empty items.
std::vector<std::string> splitColons(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The <= takes the text after the last colon too. For "a::b:" (size 5): start 0 finds colon 1
    // and keeps "a", start 2 finds colon 2 and keeps nothing, start 3 finds colon 4 and keeps "b",
    // start 5 finds none and keeps nothing, then start 6 ends the loop. Empty text gives no items.
    while (start <= text.size()) {
        std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            colon = text.size();
        }
        if (colon > start) {
            items.push_back(text.substr(start, colon - start));
        }
        start = colon + 1;
    }
    return items;
}

} // namespace

// RTLD_NOLOAD succeeds only when libOpenCL.so.1 is already mapped into the process, so this never
// loads a loader. The result is the path the dynamic linker recorded for it, or empty when it is
// absent or the link map gives no name.
std::string IcdLoader::path() {
    void* handle = dlopen("libOpenCL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return {};
    }
    link_map* map = nullptr;
    std::string file;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        file = map->l_name;
    }
    // Releases the reference taken by the NOLOAD open; the library stays mapped because something
    // else already held it.
    dlclose(handle);
    return file;
}

// Gives "name version", either part alone when the other query fails, or empty when the loader has
// no such query function.
std::string IcdLoader::version() {
    // ocl-icd answers this query through its extension function; other loaders do not.
    using LoaderInfo = cl_int (*)(cl_uint, std::size_t, void*, std::size_t*);
    constexpr cl_uint kVersion = 2;
    constexpr cl_uint kName = 3;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Resolved through whichever loader the program is linked against, so the answer describes
    // that loader.
    void* function = clGetExtensionFunctionAddress("clGetICDLoaderInfoOCLICD");
#pragma GCC diagnostic pop
    if (function == nullptr) {
        return {};
    }
    auto info = reinterpret_cast<LoaderInfo>(function);
    auto text = [info](cl_uint what) {
        // Zero-filled and offered one byte short, so the text always ends in a null even if the
        // loader fills the whole size it is given.
        char value[256] = {};
        if (info(what, sizeof value - 1, value, nullptr) != CL_SUCCESS) {
            return std::string();
        }
        return std::string(value);
    };
    const std::string name = text(kName);
    const std::string number = text(kVersion);
    if (name.empty() || number.empty()) {
        return name + number;
    }
    return name + " " + number;
}

// Follows the cases of OCL_ICD_VENDORS. Unset or empty means the vendor folder
// (OPENCL_VENDOR_PATH, else kStandardFolder), and a directory replaces that folder. A name ending
// in .icd is one vendor file, and anything else is taken as a driver library itself.
// OCL_ICD_FILENAMES is added in every case.
IcdLoader::VendorSearch IcdLoader::vendorSearch() {
    VendorSearch search;
    const std::string vendorPath = environment("OPENCL_VENDOR_PATH");
    const std::string folder = vendorPath.empty() ? kStandardFolder : vendorPath;
    const std::string vendors = environment("OCL_ICD_VENDORS");
    // Shared by the checks below; with it, is_directory and is_regular_file answer false on
    // failure instead of throwing.
    std::error_code error;
    if (vendors.empty()) {
        search.origin = vendorPath.empty() ? Origin::StandardFolder : Origin::VendorPath;
        search.location = folder;
        search.locationMissing = !readVendorFolder(folder, search.entries);
    } else if (fs::is_directory(vendors, error)) {
        search.origin = Origin::EnvFolder;
        search.location = vendors;
        search.locationMissing = !readVendorFolder(vendors, search.entries);
    } else if (endsWith(vendors, ".icd")) {
        // A bare file name is looked for in the vendor folder first.
        search.origin = Origin::EnvFile;
        search.location = vendors;
        // Only a name without a slash is tried in the folder. For example,
        // OCL_ICD_VENDORS=intel.icd becomes folder/intel.icd when that file exists; otherwise the
        // bare name is checked relative to the working directory.
        if (vendors.find('/') == std::string::npos) {
            const fs::path inFolder = fs::path(folder) / vendors;
            if (fs::is_regular_file(inFolder, error)) {
                search.location = inFolder.string();
            }
        }
        if (fs::is_regular_file(search.location, error)) {
            search.entries.push_back(readVendorFile(search.location));
        } else {
            search.locationMissing = true;
        }
    } else {
        search.origin = Origin::EnvLibrary;
        search.location = vendors;
        // An entry with no .icd file behind it, naming the variable's value directly as the driver
        // library.
        search.entries.push_back(VendorEntry{"", vendors, ""});
    }
    // Libraries listed in OCL_ICD_FILENAMES come on top of whatever entries were found; empty
    // items from doubled or trailing colons are dropped.
    search.extraLibraries = splitColons(environment("OCL_ICD_FILENAMES"));
    return search;
}

// When dlopen fails, loads stays false and error holds the dlerror text. Otherwise, path is the
// resolved file, and the two flags tell whether the library itself (not a dependency) exports
// clGetExtensionFunctionAddress, and whether clIcdGetPlatformIDsKHR is reachable directly or
// through that function.
IcdLoader::LibraryProbe IcdLoader::probe(const std::string& library) {
    LibraryProbe probe;
    // Clears any pending error so that the dlerror after a failed dlopen reports this call's
    // failure.
    dlerror();
    // Never closed: a driver may not survive being unloaded, and the loader holds it too.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        probe.error = message ? message : "unknown error";
        return probe;
    }
    probe.loads = true;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        probe.path = map->l_name;
    }
    // dlsym also searches the library's dependencies: only the library's own symbols count
    // (a library that merely links the loader is no driver).
    auto own = [handle, map](const char* name) -> void* {
        void* symbol = dlsym(handle, name);
        Dl_info where{};
        // dladdr gives the base of the object that defines the symbol; only when that equals this
        // library's link-map l_addr is the symbol counted as the library's own.
        const bool inLibrary = symbol != nullptr && map != nullptr && dladdr(symbol, &where) != 0 &&
                               where.dli_fbase == reinterpret_cast<void*>(map->l_addr);
        return inLibrary ? symbol : nullptr;
    };
    using ExtensionAddress = void* (*)(const char*);
    void* extensionAddress = own("clGetExtensionFunctionAddress");
    probe.exportsExtensionAddress = extensionAddress != nullptr;
    // Either the library exports the ICD platform query itself, or its own extension lookup
    // returns it; that lookup is called only when it belongs to the library.
    probe.providesIcdPlatforms =
        own("clIcdGetPlatformIDsKHR") != nullptr ||
        (extensionAddress != nullptr &&
         reinterpret_cast<ExtensionAddress>(extensionAddress)("clIcdGetPlatformIDsKHR") != nullptr);
    return probe;
}

} // namespace raymeter
