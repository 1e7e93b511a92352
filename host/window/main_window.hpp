#pragma once

#include "view_controller.hpp"

#include <QMainWindow>

#include <memory>

namespace Ui {
class MainWindow;
}

namespace raymeter {

// The benchmark's window, built from main_window.ui: a ViewController as the central widget
// with the preview area and the four labels. The controller's outlets are connected and its
// set-up has run when the constructor returns.
class MainWindow : public QMainWindow, public ViewController::DependencySource {
    Q_OBJECT

  public:
    explicit MainWindow(
        ViewController::Dependencies dependencies = ViewController::Dependencies::system(),
        QWidget* parent = nullptr);
    ~MainWindow() override;

    ViewController* controller() const;

    ViewController::Dependencies controllerDependencies() const override { return dependencies_; }

  private:
    ViewController::Dependencies dependencies_;
    std::unique_ptr<Ui::MainWindow> ui_;
};

} // namespace raymeter
