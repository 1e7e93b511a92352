#include "host/window/device_menu.hpp"

#include "host/window/display_text.hpp"

namespace raymeter {

const char* const DeviceMenu::kAllDevicesText =
    QT_TRANSLATE_NOOP("raymeter::DeviceMenu", "&All Devices Together");

QString DeviceMenu::allDevicesUnavailableReason(std::size_t devices) {
    return tr("Needs at least %1 OpenCL devices; this machine has %2.")
        .arg(kMinSharedDevices)
        .arg(devices);
}

DeviceMenu::DeviceMenu(QWidget* parent)
    : QMenu(tr("&Device"), parent), group_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("deviceMenu"));
    // The window checks the entry of the device in use, whatever the user clicked.
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    setToolTipsVisible(true); // why an entry is disabled
}

QString DeviceMenu::entryText(const DeviceInfo& info) {
    // A driver's names, shortened, with '&' shown as it is. The first ten entries are chosen
    // from the keyboard by their digit.
    const QString mnemonic = info.index >= 0 && info.index < 10 ? QStringLiteral("&") : QString();
    return mnemonic + QString::number(info.index) + QStringLiteral(": ") +
           DisplayText::menuEntry(DisplayText::bounded(info.name)) + QStringLiteral(" (") +
           DisplayText::menuEntry(DisplayText::bounded(info.type)) + QStringLiteral(", ") +
           DisplayText::menuEntry(DisplayText::bounded(info.platformName)) + QStringLiteral(")");
}

void DeviceMenu::setDevices(const std::vector<DeviceInfo>& devices) {
    clear(); // deletes the old actions, which leaves the group empty
    allDevices_ = nullptr;
    if (devices.empty()) {
        addAction(tr("No OpenCL device"))->setEnabled(false);
        return;
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        QAction* action = addAction(entryText(devices[i]));
        action->setCheckable(true);
        action->setData(QVariant::fromValue<qulonglong>(i));
        group_->addAction(action);
        // Choosing the current device again re-creates its renderer too.
        connect(action, &QAction::triggered, this, [this, i] { emit deviceChosen(i); });
    }
    addSeparator();
    allDevices_ = addAction(tr(kAllDevicesText));
    allDevices_->setObjectName(QStringLiteral("allDevicesAction"));
    allDevices_->setCheckable(true);
    const bool enough = devices.size() >= std::size_t(kMinSharedDevices);
    allDevices_->setEnabled(enough);
    allDevices_->setToolTip(enough ? tr("Every device renders a band of each frame")
                                   : allDevicesUnavailableReason(devices.size()));
    allDevices_->setStatusTip(allDevices_->toolTip());
    // Outside the group: its entries are devices by index. Choosing it again starts afresh.
    connect(allDevices_, &QAction::triggered, this, [this] { emit allDevicesChosen(); });
}

void DeviceMenu::setCurrent(std::optional<std::size_t> index) {
    for (QAction* action : group_->actions()) {
        action->setChecked(index && action->data().toULongLong() == *index);
    }
    if (allDevices_) {
        allDevices_->setChecked(false);
    }
}

void DeviceMenu::setAllDevicesCurrent() {
    setCurrent(std::nullopt);
    if (allDevices_) {
        allDevices_->setChecked(true);
    }
}

bool DeviceMenu::allDevicesCurrent() const {
    return allDevices_ && allDevices_->isChecked();
}

std::optional<std::size_t> DeviceMenu::current() const {
    if (const QAction* checked = group_->checkedAction()) {
        return std::size_t(checked->data().toULongLong());
    }
    return std::nullopt;
}

} // namespace raymeter
