#pragma once

#include "platform/gpu/device_info.hpp"

#include <QActionGroup>
#include <QMenu>

#include <optional>
#include <vector>

namespace raymeter {

// The window's "Device" menu: one checkable entry per OpenCL device, in the order of
// `raymeter devices`, the current one checked. Choosing an entry asks for that device.
class DeviceMenu : public QMenu {
    Q_OBJECT

  public:
    explicit DeviceMenu(QWidget* parent = nullptr);

    // Lists the devices; without any, one disabled entry says so.
    void setDevices(const std::vector<DeviceInfo>& devices);
    // Checks the entry at `index`, or none.
    void setCurrent(std::optional<std::size_t> index);
    std::optional<std::size_t> current() const;

    // The entry text of a device: "0: name (type, platform)".
    static QString entryText(const DeviceInfo& info);

  signals:
    void deviceChosen(std::size_t index);

  private:
    QActionGroup* group_;
};

} // namespace raymeter
