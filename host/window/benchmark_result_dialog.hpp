#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "host/window/history_loader.hpp"

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QDate;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace raymeter {

// The end of a benchmark run in the window: the score, the stability and validation verdicts,
// the full summary as `raymeter bench` prints it, and buttons to save the result file and to
// compare it with a saved one (the kept runs of the history first, then any file), and the
// result card to save as PNG or copy.
class BenchmarkResultDialog : public QDialog {
    Q_OBJECT

  public:
    struct Result {
        QString device;
        QString score;         // "1.234 Mrays/s", or why there is none
        QString interval;      // the score's 95% interval; empty without one
        QString stability;     // the stability verdict line
        QString validation;    // the validation verdict line
        QString note;          // interrupted, too short...; empty when nothing to say
        QString summaryText;   // the summary, as `raymeter bench` prints it
        std::string json;      // the result file's text
        std::string historyId; // the run's id in the history; empty when it was not kept
    };
    // Compares the result file at `baselinePath` with this run's result file text: returns
    // the report `raymeter compare` prints. Throws Failure when the baseline cannot be used.
    using Comparer =
        std::function<std::string(const std::string& baselinePath, const std::string& json)>;

    explicit BenchmarkResultDialog(Result result, Comparer comparer, QWidget* parent = nullptr);
    ~BenchmarkResultDialog() override;

    // What the buttons do once a file is chosen. Both say how it went in the dialog and
    // return whether it worked.
    bool saveTo(const QString& path);
    bool compareWith(const QString& path);
    bool saveImageTo(const QString& path);
    void copyImage();

    // The result card of this run (ResultCard).
    QImage cardImage() const;
    // Compare With...'s menu: the newest kept runs (this one left out), then "Other File...".
    // Rebuilt each time it opens; the kept runs are read off the window's thread
    // (HistoryLoader) and appear as they are read, "Other File..." at once.
    QMenu* baselineMenu() const { return baselineMenu_; }
    void fillBaselineMenu();
    // Whether the menu's kept runs are still being read.
    bool isReadingBaselines() const { return readingBaselines_; }

    // The name Save JSON... and Save Image... suggest: "raymeter-DEVICE-DATE.SUFFIX", the
    // device name reduced to letters, digits, '.', '_' and single '-' (at most kMaxNameDevice
    // of them), the date in ISO form.
    static constexpr int kMaxNameDevice = 48;
    static QString suggestedFileName(const QString& device, const QDate& date,
                                     const QString& suffix = QStringLiteral("json"));

    const Result& result() const { return result_; }
    QLabel* scoreLabel() const { return scoreLabel_; }
    QLabel* stabilityLabel() const { return stabilityLabel_; }
    QLabel* validationLabel() const { return validationLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPlainTextEdit* summaryView() const { return summaryView_; }
    QPlainTextEdit* comparisonView() const { return comparisonView_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* compareButton() const { return compareButton_; }
    QPushButton* saveImageButton() const { return saveImageButton_; }
    QPushButton* copyImageButton() const { return copyImageButton_; }

    // How many kept runs Compare With... offers.
    static constexpr int kBaselineChoices = 10;

  private:
    void chooseSaveFile();
    void chooseBaseline();
    void chooseImageFile();
    void addBaselines(const QList<HistoryLoader::File>& files);
    void finishBaselines();

    Result result_;
    Comparer comparer_;
    QLabel* scoreLabel_;
    QLabel* stabilityLabel_;
    QLabel* validationLabel_;
    QLabel* statusLabel_;
    QPlainTextEdit* summaryView_;
    QPlainTextEdit* comparisonView_;
    QPushButton* saveButton_;
    QPushButton* compareButton_;
    QPushButton* saveImageButton_;
    QPushButton* copyImageButton_;
    QMenu* baselineMenu_;
    // The menu's reading of the kept runs: its place holder ("Reading the kept runs..."), how
    // many it offered, and the reading under way.
    QAction* baselinePlaceholder_ = nullptr;
    int baselinesOffered_ = 0;
    bool readingBaselines_ = false;
    HistoryLoader::Cancel baselineCancel_;
    std::uint64_t baselineGeneration_ = 0;
};

} // namespace raymeter
