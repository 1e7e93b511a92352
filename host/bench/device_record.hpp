#pragma once

#include "platform/gpu/device_info.hpp"

#include <nlohmann/json.hpp>

namespace raymeter {

// A device's stable fields as JSON: what `raymeter devices --json` lists and what each run
// of a result file records.
class DeviceRecord {
  public:
    static nlohmann::ordered_json json(const DeviceInfo& info);
};

} // namespace raymeter
