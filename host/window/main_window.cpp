#include "main_window.hpp"

#include "ui_main_window.h"

namespace raymeter {

MainWindow::MainWindow(ViewController::Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), dependencies_(std::move(dependencies)),
      ui_(std::make_unique<Ui::MainWindow>()) {
    ui_->setupUi(this); // builds the controller through its decoding initialiser
    ui_->viewController->connectOutlets();
    ui_->viewController->viewDidLoad();
}

MainWindow::~MainWindow() = default;

ViewController* MainWindow::controller() const {
    return ui_->viewController;
}

} // namespace raymeter
