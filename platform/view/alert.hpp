#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QPushButton;
class QWidget;

namespace raymeter {

// A modal message box with buttons that run actions.
class Alert {
  public:
    enum class Style { Informational, Warning, Critical };

    explicit Alert(QWidget* parent = nullptr);
    ~Alert();
    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    void setAlertStyle(Style style);
    void setMessageText(const QString& text);
    void setInformativeText(const QString& text);
    // Shown behind the box's "Show Details..." button.
    void setDetailedText(const QString& text);

    // Adds a button after the ones added before. The first button added is the default one,
    // which the Return key presses. A click ends the modal loop and then runs the action.
    QPushButton* addButton(const QString& title, std::function<void()> action = {});
    // The button that Escape presses and that closing the box (Alt+F4, the window manager)
    // counts as clicked.
    void setCancelButton(QPushButton* button);
    // The buttons in the order they were added.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

    // Shows the alert and blocks until a button ends it. Returns the index of the clicked
    // button (the cancel button's when Escape or a close ended it), or -1 when the box was
    // ended otherwise.
    int runModal();

    QMessageBox& messageBox() { return *box_; }

  private:
    std::unique_ptr<QMessageBox> box_;
    std::vector<QPushButton*> buttons_;
};

} // namespace raymeter
