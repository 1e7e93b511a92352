// Text from drivers, files and paths is shown as it is in every label, tooltip, legend, title
// and status line of the window and its dialogs: never as markup.
#include "tests/host/window/window_test_support.hpp"

#include "host/window/benchmark_flow.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/main_window.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QLegendMarker>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace raymeter;
using namespace raymeter::test;

namespace {

const QString kImage = QStringLiteral("<img src=\"file:///tmp/x.png\" width=300>");
// No '/' in it: it also names a file.
const QString kBig = QStringLiteral("<font color=red size=7>big");

QString shownFromRichText(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Every text of `root` and its children a user reads: (what it holds, what it shows).
std::vector<std::pair<QString, QString>> readTexts(const QWidget* root) {
    std::vector<std::pair<QString, QString>> texts;
    const auto rich = [&](const QString& html) {
        texts.emplace_back(html, shownFromRichText(html));
    };
    const auto guessed = [&](const QString& text) {
        if (!text.isEmpty()) {
            texts.emplace_back(text, Qt::mightBeRichText(text) ? shownFromRichText(text) : text);
        }
    };
    QList<const QWidget*> widgets = root->findChildren<const QWidget*>();
    widgets << root;
    for (const QWidget* widget : widgets) {
        guessed(widget->toolTip()); // tooltips: rich text when Qt guesses so
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            switch (label->textFormat()) {
            case Qt::PlainText:
                texts.emplace_back(label->text(), label->text());
                break;
            case Qt::RichText:
                rich(label->text());
                break;
            default:
                guessed(label->text());
            }
        }
        if (const auto* view = qobject_cast<const QChartView*>(widget)) {
            const QChart* chart = view->chart();
            rich(chart->title());
            for (QLegendMarker* marker : chart->legend()->markers()) {
                rich(marker->label());
            }
            for (const QAbstractAxis* axis : chart->axes()) {
                rich(axis->titleText());
            }
        }
    }
    return texts;
}

// The part of a hostile text that is not markup: found in every text that holds it, however
// escaped, and shown only where the markup is shown as text.
QString markerOf(const QString& hostile) {
    return hostile == kImage ? QStringLiteral("x.png") : QStringLiteral("size=7");
}

// Every text of `root` that holds `hostile` (as it is or escaped) shows it as it is; returns
// how many do.
int placesShowing(const QWidget* root, const QString& hostile) {
    int places = 0;
    for (const auto& [held, shown] : readTexts(root)) {
        if (held.contains(markerOf(hostile))) {
            EXPECT_TRUE(shown.contains(hostile))
                << "holds: " << held.toStdString() << "\nshows: " << shown.toStdString();
            ++places;
        }
    }
    return places;
}

TEST(WindowText, ADriversDeviceNameIsPlainInTheWindowAndTheProgressDialog) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    DeviceInfo info = sharedDevice()->info();
    info.name = kImage.toStdString();
    const std::shared_ptr<GpuDevice> marked = GpuDevice::create(sharedDevice()->clDevice(), info);
    Injected injected = inject([marked] { return marked; }, kPatternKernel);
    injected.dependencies.now = {};
    MainWindow window(injected.dependencies);
    EXPECT_GE(placesShowing(&window, kImage), 2); // the name label and its tooltip

    // "Validating the images of NAME...", and later "Measuring on NAME": one kind of label.
    ASSERT_TRUE(window.benchmarkFlow()->run(5.0));
    const QProgressDialog* progress = window.benchmarkFlow()->progressDialog();
    ASSERT_TRUE(progress);
    EXPECT_GE(placesShowing(progress, kImage), 1);
    window.benchmarkFlow()->abandon();
    window.benchmarkFlow()->waitForValidation();

    // A warning's detail (a driver's message, a path) is shown as it is too.
    window.openDocument(QStringLiteral("/nonexistent/") + kBig + QStringLiteral(".md"));
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("warningBox"));
    ASSERT_TRUE(box);
    EXPECT_EQ(placesShowing(box, kBig), 1);
}

TEST(WindowText, TheResultDialogShowsDevicesAndPathsAsTheyAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BenchmarkResultDialog::Result result;
    result.device = kImage;
    result.score = QStringLiteral("1.000 Mrays/s");
    result.summaryText = kImage;
    result.json = "{}";
    BenchmarkResultDialog dialog(
        result, [](const std::string&, const std::string&) { return std::string("same\n"); });
    EXPECT_GE(placesShowing(&dialog, kImage), 2); // the device label and its tooltip

    const QString path = QDir(dir.path()).filePath(kBig + QStringLiteral(".json"));
    ASSERT_TRUE(dialog.compareWith(path));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith("Compared with "));
    EXPECT_EQ(placesShowing(&dialog, kBig), 1);
    ASSERT_TRUE(dialog.saveTo(path));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith("Saved to "));
    EXPECT_EQ(placesShowing(&dialog, kBig), 1);
}

} // namespace
