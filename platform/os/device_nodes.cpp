/*
 * Lists GPU device files under a /dev-like root: the render nodes in dri, kfd, and the top-level
 * nvidia entries that are not directories. For each one it records whether this process may read
 * and write it, its owning group, and whether the process is in that group. Render nodes also get
 * their kernel driver name from sysfs. Files that cannot be stat'd are left out.
 */
#include "platform/os/device_nodes.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace raymeter {

namespace {

namespace fs = std::filesystem;

std::string groupName(gid_t gid) {
    // A group missing from the group database is shown by its number.
    if (const group* entry = getgrgid(gid); entry != nullptr && entry->gr_name != nullptr) {
        return entry->gr_name;
    }
    return std::to_string(gid);
}

bool processInGroup(gid_t gid) {
    // The effective group is checked first because the supplementary list need not contain it.
    if (getegid() == gid) {
        return true;
    }
    // A zero-size call returns the number of supplementary groups, and the second call fills the
    // list; a count of zero or a failure counts as not a member.
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.end();
}

// The kernel driver of a DRM render node, from sysfs.
std::string drmDriver(const std::string& nodeName) {
    std::error_code error;
    // Always read from the live /sys, whatever devRoot the scan was given; an error gives an empty
    // name.
    const fs::path link = fs::read_symlink("/sys/class/drm/" + nodeName + "/device/driver", error);
    return error ? std::string() : link.filename().string();
}

void add(const fs::path& file, std::vector<DeviceNodes::Node>& nodes) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
        return;
    }
    DeviceNodes::Node node;
    node.path = file.string();
    // access checks with the real user and group IDs, not the effective ones.
    node.accessible = access(file.c_str(), R_OK | W_OK) == 0;
    node.group = groupName(info.st_gid);
    node.inGroup = processInGroup(info.st_gid);
    if (file.filename().string().starts_with("renderD")) {
        node.driver = drmDriver(file.filename().string());
    }
    nodes.push_back(std::move(node));
}

// Files of `folder` whose names start with `prefix`, in name order.
std::vector<fs::path> matching(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<DeviceNodes::Node> DeviceNodes::scan(const std::string& devRoot) {
    std::vector<Node> nodes;
    const fs::path root(devRoot);
    for (const fs::path& file : matching(root / "dri", "renderD")) {
        add(file, nodes);
    }
    std::error_code error;
    if (fs::exists(root / "kfd", error)) {
        add(root / "kfd", nodes);
    }
    for (const fs::path& file : matching(root, "nvidia")) {
        // Subdirectories matching the prefix are skipped; only files become nodes.
        if (!fs::is_directory(file, error)) {
            add(file, nodes);
        }
    }
    return nodes;
}

} // namespace raymeter
