/*
 * Produces the output of `raymeter devices` from a DeviceCatalog. format lays the devices out as a
 * padded text table followed by the platforms that offer none. json wraps each device's
 * result-file description with a default flag. run chooses between the two. noDeviceMessage picks
 * the explanation used when the catalog is empty, here and in DeviceChoice.
 */
#include "cli/devices_command.hpp"

#include "host/results/result_file.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <array>
#include <ostream>

namespace raymeter {

std::string DevicesCommand::format(const std::vector<DeviceInfo>& devices,
                                   const std::vector<std::string>& emptyPlatforms) {
    constexpr std::size_t kColumns = 6;
    std::vector<std::array<std::string, kColumns>> rows;
    // The first pass finds each column's widest cell, so the second pass can pad every row to the
    // same width.
    std::array<std::size_t, kColumns> widths{};
    for (const DeviceInfo& info : devices) {
        std::array<std::string, kColumns> row{
            std::to_string(info.index),         TerminalText::escape(info.type),
            TerminalText::escape(info.name),    TerminalText::escape(info.platformName),
            TerminalText::escape(info.version), std::to_string(info.computeUnits) + " CU"};
        for (std::size_t c = 0; c < kColumns; ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
        rows.push_back(std::move(row));
    }
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The two-character mark keeps rows aligned whether or not the device is the default one.
        std::string line = devices[r].isDefault ? "* " : "  ";
        for (std::size_t c = 0; c < kColumns; ++c) {
            const std::string& cell = rows[r][c];
            if (c == 0) {
                // Only the index column is padded in front. With widths[0] = 2, index "3" becomes
                // " 3".
                line.append(widths[c] - cell.size(), ' '); // indices right-aligned
            }
            line += cell;
            if (c + 1 < kColumns) {
                // The other columns are padded after their text, except the last, so lines carry
                // no trailing spaces.
                if (c != 0) {
                    line.append(widths[c] - cell.size(), ' ');
                }
                line += "  ";
            }
        }
        text += line + "\n";
    }
    for (const std::string& platform : emptyPlatforms) {
        text += "  -  platform '" + platform + "' has no devices\n";
    }
    return text;
}

nlohmann::ordered_json DevicesCommand::describe(const DeviceInfo& info) {
    return ResultFile::device(info);
}

std::string DevicesCommand::json(const std::vector<DeviceInfo>& devices) {
    using Json = nlohmann::ordered_json;
    Json list = Json::array();
    for (const DeviceInfo& info : devices) {
        Json entry = describe(info);
        // "default" is added here, not in describe, so result-file entries do not carry it.
        entry["default"] = info.isDefault;
        list.push_back(std::move(entry));
    }
    const Json document{{"schema_version", ResultFile::kSchemaVersion}, {"devices", list}};
    return ResultFile::text(document);
}

std::string DevicesCommand::noDeviceMessage(const DeviceCatalog& catalog) {
    // The report is escaped before the test, and an empty report selects the generic install
    // advice.
    const std::string failed = TerminalText::escape(catalog.failureReport());
    if (failed.empty()) {
        return kNoDeviceMessage;
    }
    // A PoCL failure drops the install advice, since installing a driver is not the remedy.
    if (catalog.poclFailed()) {
        return "no OpenCL device found: " + failed + " ('raymeter doctor' checks the set-up)";
    }
    return std::string(kNoDeviceMessage) + " (" + failed + ")";
}

void DevicesCommand::run(std::ostream& out, bool json) {
    DeviceCatalog catalog;
    // The table is printed before the emptiness check, so the platforms without devices are shown
    // even when the command then fails. JSON output is written only when there is a device.
    if (!json) {
        out << format(catalog.infos(), catalog.emptyPlatforms());
    }
    if (catalog.empty()) {
        throw Failure(noDeviceMessage(catalog));
    }
    if (json) {
        out << TerminalText::jsonWithoutC1(DevicesCommand::json(catalog.infos()));
    }
}

} // namespace raymeter
