#include "host/window/device_menu.hpp"

namespace raymeter {

DeviceMenu::DeviceMenu(QWidget* parent)
    : QMenu(QStringLiteral("&Device"), parent), group_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("deviceMenu"));
    // The window checks the entry of the device in use, whatever the user clicked.
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

QString DeviceMenu::entryText(const DeviceInfo& info) {
    return QString::number(info.index) + QStringLiteral(": ") + QString::fromStdString(info.name) +
           QStringLiteral(" (") + QString::fromStdString(info.type) + QStringLiteral(", ") +
           QString::fromStdString(info.platformName) + QStringLiteral(")");
}

void DeviceMenu::setDevices(const std::vector<DeviceInfo>& devices) {
    clear(); // deletes the old actions, which leaves the group empty
    if (devices.empty()) {
        addAction(QStringLiteral("No OpenCL device"))->setEnabled(false);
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
}

void DeviceMenu::setCurrent(std::optional<std::size_t> index) {
    for (QAction* action : group_->actions()) {
        action->setChecked(index && action->data().toULongLong() == *index);
    }
}

std::optional<std::size_t> DeviceMenu::current() const {
    if (const QAction* checked = group_->checkedAction()) {
        return std::size_t(checked->data().toULongLong());
    }
    return std::nullopt;
}

} // namespace raymeter
