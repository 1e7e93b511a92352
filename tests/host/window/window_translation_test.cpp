// The window in the user's language: the embedded German translation chosen by the locale,
// the window's menus and dialogs in German with it, and the figures' labels unchanged.
#include "tests/host/window/window_test_support.hpp"

#include "host/bench/result_history.hpp"
#include "host/window/about_dialog.hpp"
#include "host/window/app_delegate.hpp"
#include "host/window/history_dialog.hpp"
#include "host/window/main_window.hpp"
#include "host/window/window_translation.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace raymeter;
using namespace raymeter::test;

namespace {

constexpr int kWaitMs = 30000;

// Every translation a test installed goes again: the other tests see the English window.
class Translated : public ::testing::Test {
  protected:
    void TearDown() override {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

QStringList menuTitles(const MainWindow& window) {
    QStringList titles;
    for (const QAction* action : window.menuBar()->actions()) {
        titles << action->text();
    }
    return titles;
}

ViewController::Dependencies noDevice() {
    return inject([] { return std::shared_ptr<GpuDevice>(); }, "").dependencies;
}

struct LocaleCase {
    const char* locale;
    const char* language; // installed; empty: the window stays English
};

TEST_F(Translated, TheLocaleChoosesTheTranslation) {
    for (const LocaleCase& c :
         {LocaleCase{"de_DE", "de"}, LocaleCase{"de_AT", "de"}, LocaleCase{"de_CH", "de"},
          LocaleCase{"en_US", ""}, LocaleCase{"fr_FR", ""}, LocaleCase{"C", ""}}) {
        SCOPED_TRACE(c.locale);
        const QString language = WindowTranslation::install(*qApp, QLocale(c.locale));
        EXPECT_EQ(language.left(2), QString::fromUtf8(c.language));
        TearDown();
    }
}

TEST_F(Translated, GermanMenusDialogsAndMessages) {
    ASSERT_FALSE(WindowTranslation::install(*qApp, QLocale(QStringLiteral("de_DE"))).isEmpty());
    MainWindow window(noDevice());
    EXPECT_EQ(menuTitles(window), (QStringList{"&Datei", "&Gerät", "&Ansicht", "&Hilfe"}));
    EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("runBenchmarkAction"))->text(),
              "Benchmark &starten …");
    EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("quitAction"))->text(), "&Beenden");
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("avRaysPerSecCaption"))->text(),
              "Durchschnitt:");
    // The figures' labels read as they do in English: scripts and tests read them.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("fpsLabel"))->text(), "FPS: –");
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("gpuNameLabel"))->text(), "none");

    AboutDialog about(AboutDialog::currentFacts(std::nullopt, std::string()));
    EXPECT_EQ(about.windowTitle(), "Über raymeter");
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("aboutText"))
                    ->text()
                    .contains("OpenCL: kein Gerät"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HistoryDialog history{ResultHistory(dir.filePath("results").toStdString())};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history.isLoading(); }, kWaitMs));
    EXPECT_EQ(history.windowTitle(), "Verlauf");
    EXPECT_EQ(history.findChild<QPushButton*>(QStringLiteral("removeButton"))->text(),
              "&Entfernen");

    // Text put into a translated message stays as it is.
    EXPECT_TRUE(AppDelegate::detailedText("clGetPlatformIDs: -1001 %2")
                    .startsWith("Was fehlschlug: clGetPlatformIDs: -1001 %2\n\n"));
}

// Qt's own buttons follow where the system has Qt's German texts (qt6-translations-l10n).
TEST_F(Translated, QtsStandardButtonsFollowWhereInstalled) {
    ASSERT_FALSE(WindowTranslation::install(*qApp, QLocale(QStringLiteral("de_DE"))).isEmpty());
    if (QCoreApplication::translate("QPlatformTheme", "Cancel") == "Cancel") {
        GTEST_SKIP() << "Qt's German translation is not installed";
    }
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
}

} // namespace
