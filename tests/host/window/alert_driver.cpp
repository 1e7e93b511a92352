// Preloaded into the raymeter binary by the end-to-end tests. When the application's alert
// comes up, it writes what the alert shows to the file named by RAYMETER_TEST_ALERT_REPORT and
// answers it as RAYMETER_TEST_ALERT_ANSWER says ("quit", "return", "escape", "close" or
// "fix"). Addresses the
// program opens are recorded in the same file instead of being opened.
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

void report(const QString& line) {
    QFile file(qEnvironmentVariable("RAYMETER_TEST_ALERT_REPORT"));
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(line.toUtf8() + '\n');
    }
}

class AlertDriver : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (answered_ || !box || !box->isVisible()) {
            return;
        }
        answered_ = true;
        QList<QPushButton*> buttons;
        for (QAbstractButton* button : box->buttons()) {
            auto* push = qobject_cast<QPushButton*>(button);
            if (push && box->buttonRole(button) == QMessageBox::ActionRole &&
                !push->text().contains("Details")) {
                buttons.push_back(push);
            }
        }
        std::sort(buttons.begin(), buttons.end(), [box](QPushButton* a, QPushButton* b) {
            return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
        });
        QStringList titles;
        for (QPushButton* button : buttons) {
            titles.push_back(button->text());
        }
        report("icon=" + QString::number(int(box->icon())));
        report("text=" + box->text());
        report("informative=" + box->informativeText());
        report("buttons=" + titles.join('|'));
        report("default=" + (box->defaultButton() ? box->defaultButton()->text() : QString()));

        const QString answer = qEnvironmentVariable("RAYMETER_TEST_ALERT_ANSWER");
        if (answer == "return" || answer == "escape") {
            QKeyEvent press(QEvent::KeyPress, answer == "return" ? Qt::Key_Return : Qt::Key_Escape,
                            Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        } else if (answer == "close") {
            box->close(); // as Alt+F4 or the window manager's close button
        } else {
            const QString title = answer == "fix" ? "Fix this error" : "Quit";
            for (QPushButton* button : buttons) {
                if (button->text() == title) {
                    button->click();
                }
            }
        }
        report("still running");
    }

  public slots:
    void openUrl(const QUrl& url) { report("url=" + url.toString()); }

  private:
    bool answered_ = false;
};

void start() {
    auto* driver = new AlertDriver(QCoreApplication::instance());
    QDesktopServices::setUrlHandler("https", driver, "openUrl");
    QDesktopServices::setUrlHandler("http", driver, "openUrl");
    auto* timer = new QTimer(driver);
    QObject::connect(timer, &QTimer::timeout, driver, &AlertDriver::poll);
    timer->start(50);
}

void onApplicationCreated() {
    // Called while the application object is being built: start once its loop runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &start, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(onApplicationCreated)

#include "alert_driver.moc"
