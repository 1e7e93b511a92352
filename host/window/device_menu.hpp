#pragma once

#include "platform/gpu/device_info.hpp"

#include <QActionGroup>
#include <QMenu>

#include <optional>
#include <vector>

namespace raymeter {

// The window's "Device" menu: one checkable entry per OpenCL device, in the order of
// `raymeter devices`, then "All Devices Together" (every device rendering each frame, enabled
// from two devices on; otherwise its tooltip says why), the current one checked. Choosing an
// entry asks for that device, or for all of them.
class DeviceMenu : public QMenu {
    Q_OBJECT

  public:
    explicit DeviceMenu(QWidget* parent = nullptr);

    // Lists the devices; without any, one disabled entry says so.
    void setDevices(const std::vector<DeviceInfo>& devices);
    // Checks the entry at `index`, or none.
    void setCurrent(std::optional<std::size_t> index);
    std::optional<std::size_t> current() const;
    // Checks "All Devices Together" alone.
    void setAllDevicesCurrent();
    bool allDevicesCurrent() const;
    // "All Devices Together", or nullptr without any device.
    QAction* allDevicesAction() const { return allDevices_; }

    static constexpr int kMinSharedDevices = 2;
    static const char* const kAllDevicesText;
    // Why "All Devices Together" is disabled on a machine of `devices` devices.
    static QString allDevicesUnavailableReason(std::size_t devices);

    // The entry text of a device: "0: name (type, platform)".
    static QString entryText(const DeviceInfo& info);

  signals:
    void deviceChosen(std::size_t index);
    void allDevicesChosen();

  private:
    QActionGroup* group_;
    QAction* allDevices_ = nullptr;
};

} // namespace raymeter
