/*
 * Wraps a Qt message box that Alert owns. Setters fill its icon and texts, addButton records
 * buttons in order, and runModal shows the box and reports which of them was clicked.
 */
#include "platform/view/alert.hpp"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace raymeter {

Alert::Alert(QWidget* parent) : box_(std::make_unique<QMessageBox>(parent)) {
    box_->setWindowTitle(QCoreApplication::applicationName());
    box_->setIcon(QMessageBox::Warning);
}

Alert::~Alert() = default;

void Alert::setAlertStyle(Style style) {
    switch (style) {
    case Style::Informational:
        box_->setIcon(QMessageBox::Information);
        break;
    case Style::Warning:
        box_->setIcon(QMessageBox::Warning);
        break;
    case Style::Critical:
        box_->setIcon(QMessageBox::Critical);
        break;
    }
}

void Alert::setMessageText(const QString& text) {
    box_->setText(text);
}

void Alert::setInformativeText(const QString& text) {
    box_->setInformativeText(text);
}

void Alert::setDetailedText(const QString& text) {
    box_->setDetailedText(text);
}

QPushButton* Alert::addButton(const QString& title, std::function<void()> action) {
    QPushButton* button = box_->addButton(title, QMessageBox::ActionRole);
    // The first button added becomes the default one, which answers Return.
    if (buttons_.empty()) {
        box_->setDefaultButton(button);
    }
    buttons_.push_back(button);
    if (action) {
        // The box is the connection's context, so the action is disconnected when the box is
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, box_.get(), std::move(action));
    }
    return button;
}

void Alert::setCancelButton(QPushButton* button) {
    box_->setEscapeButton(button);
}

int Alert::runModal() {
    box_->exec();
    const auto clicked = std::find(buttons_.begin(), buttons_.end(), box_->clickedButton());
    // Returns the clicked button's position in the order of addButton calls, so the second button
    // added gives 1. Anything else gives -1, such as the box closed by Escape with no cancel
    // button set.
    return clicked == buttons_.end() ? -1 : int(clicked - buttons_.begin());
}

} // namespace raymeter
