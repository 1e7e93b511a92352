/*
 * Shows a finished run's result, already turned into texts by the caller, in a scrolling column
 * above a row of buttons. It can save the result JSON, save or copy a rendered result card, and
 * compare the run against a kept run or a saved file through the given comparer. The compare menu
 * is refilled on each show by a HistoryLoader; a generation counter and a shared atomic cancel
 * flag make sure that only the newest read updates the menu. Failures are reported in the status
 * label rather than in message boxes.
 */
#include "host/window/benchmark_result_dialog.hpp"

#include "host/bench/result_history.hpp"
#include "host/exports/result_card.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/number_text.hpp"
#include "host/window/display_text.hpp"
#include "host/window/window_fit.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>

#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextOption>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

namespace raymeter {

namespace {

// The preferred size, shrunk to the screen it opens on.
constexpr QSize kPreferredSize(720, 560);

// Every label is plain, selectable and wrapped, so long device names and messages neither render
// as markup nor widen the dialog.
QLabel* addLabel(QVBoxLayout* layout, const QString& name, const QString& text) {
    auto* label = new QLabel;
    // Device names, paths and driver messages are not markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

QPlainTextEdit* addText(QVBoxLayout* layout, const QString& name, const QString& text) {
    auto* view = new QPlainTextEdit(text);
    view->setObjectName(name);
    view->setReadOnly(true);
    // Long lines wrap at the view's width: nothing is cut off or needs scrolling sideways.
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Wrapping anywhere as a fallback breaks long unbroken tokens such as paths or hashes that
    // have no word boundary.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(view);
    return view;
}

QFileDialog* fileDialog(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                        const QString& suffix = QStringLiteral("json")) {
    // Only the suffix "png" picks the image filter; any other suffix gets the result-file filter.
    // The translation context matches the dialog's own tr() calls.
    auto* dialog = new QFileDialog(
        parent, title, QString(),
        suffix == QStringLiteral("png")
            ? QCoreApplication::translate("raymeter::BenchmarkResultDialog",
                                          "PNG images (*.png);;All files (*)")
            : QCoreApplication::translate("raymeter::BenchmarkResultDialog",
                                          "raymeter results (*.json);;All files (*)"));
    dialog->setAcceptMode(mode);
    // A save may name a new file, while an open must pick an existing one.
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(suffix);
    // Each file dialog deletes itself on close, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

} // namespace

BenchmarkResultDialog::BenchmarkResultDialog(Result result, Comparer comparer, QWidget* parent)
    : QDialog(parent), result_(std::move(result)), comparer_(std::move(comparer)) {
    setObjectName(QStringLiteral("benchmarkResultDialog"));
    setWindowTitle(tr("Benchmark result"));
    // The results scroll above the buttons, which stay in view on any screen.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("resultScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the horizontal scroll bar off, the wrapping labels and views take the viewport's width
    // instead of forcing sideways scrolling.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* contents = new QWidget;
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(contents);
    outer->addWidget(scroll, 1);

    QLabel* device =
        addLabel(layout, QStringLiteral("deviceLabel"), DisplayText::bounded(result_.device));
    device->setToolTip(DisplayText::toolTip(result_.device));
    scoreLabel_ = addLabel(layout, QStringLiteral("scoreLabel"), result_.score);
    QFont big = scoreLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    scoreLabel_->setFont(big);
    // The interval and note labels exist only when their texts are non-empty, so no blank rows
    // appear.
    if (!result_.interval.isEmpty()) {
        addLabel(layout, QStringLiteral("intervalLabel"), result_.interval);
    }
    stabilityLabel_ = addLabel(layout, QStringLiteral("stabilityLabel"), result_.stability);
    validationLabel_ = addLabel(layout, QStringLiteral("validationLabel"), result_.validation);
    if (!result_.note.isEmpty()) {
        addLabel(layout, QStringLiteral("noteLabel"), result_.note);
    }
    summaryView_ = addText(layout, QStringLiteral("summaryView"), result_.summaryText);
    summaryView_->setAccessibleName(tr("Summary"));
    // The comparison view stays hidden until `compareWith` fills it.
    comparisonView_ = addText(layout, QStringLiteral("comparisonView"), QString());
    comparisonView_->setAccessibleName(tr("Comparison"));
    comparisonView_->hide();
    // The status label goes in the outer layout, outside the scroll area, so messages stay in view
    // next to the buttons.
    statusLabel_ = addLabel(outer, QStringLiteral("statusLabel"), QString());
    statusLabel_->setAccessibleName(tr("Status"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    saveButton_ = buttons->addButton(tr("&Save JSON..."), QDialogButtonBox::ActionRole);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setAccessibleDescription(tr("Saves the run as a raymeter result file (JSON)"));
    compareButton_ = buttons->addButton(tr("Co&mpare With..."), QDialogButtonBox::ActionRole);
    compareButton_->setObjectName(QStringLiteral("compareButton"));
    compareButton_->setAccessibleDescription(
        tr("Compares this run with a kept run or a saved result file"));
    // Without a comparer, Compare stays disabled and `compareWith` returns false.
    compareButton_->setEnabled(bool(comparer_));
    baselineMenu_ = new QMenu(this);
    baselineMenu_->setObjectName(QStringLiteral("baselineMenu"));
    // The menu is rebuilt every time it is about to show, so runs kept since the last showing
    // appear.
    connect(baselineMenu_, &QMenu::aboutToShow, this, &BenchmarkResultDialog::fillBaselineMenu);
    compareButton_->setMenu(baselineMenu_);
    saveImageButton_ = buttons->addButton(tr("Save &Image..."), QDialogButtonBox::ActionRole);
    saveImageButton_->setObjectName(QStringLiteral("saveImageButton"));
    saveImageButton_->setAccessibleDescription(tr("Saves the result card as a PNG picture"));
    copyImageButton_ = buttons->addButton(tr("Cop&y Image"), QDialogButtonBox::ActionRole);
    copyImageButton_->setObjectName(QStringLiteral("copyImageButton"));
    copyImageButton_->setAccessibleDescription(tr("Puts the result card on the clipboard"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &BenchmarkResultDialog::chooseSaveFile);
    connect(saveImageButton_, &QPushButton::clicked, this, &BenchmarkResultDialog::chooseImageFile);
    connect(copyImageButton_, &QPushButton::clicked, this, &BenchmarkResultDialog::copyImage);
    outer->addWidget(buttons);
    WindowFit::fitDialog(*this, kPreferredSize);
}

// Keeps letters, digits, underscores and dots that follow a letter or digit, and turns each other
// run of characters into one hyphen. For example, "GPU 15.0.6 (x)" becomes "GPU-15.0.6-x", giving
// "raymeter-GPU-15.0.6-x-" followed by the ISO date and the suffix.
QString BenchmarkResultDialog::suggestedFileName(const QString& device, const QDate& date,
                                                 const QString& suffix) {
    QString name;
    for (const QChar c : device) {
        const auto alphanumeric = [](QChar x) {
            return (x >= u'a' && x <= u'z') || (x >= u'A' && x <= u'Z') || (x >= u'0' && x <= u'9');
        };
        // A dot only between letters or digits: "15.0.6" stays, "../" goes.
        const bool plain = alphanumeric(c) || c == u'_' ||
                           (c == u'.' && !name.isEmpty() && alphanumeric(name.back()));
        if (plain) {
            name += c;
        } else if (!name.isEmpty() && !name.endsWith(u'-')) {
            name += u'-';
        }
        // The length is checked after each append, so the device part never exceeds kMaxNameDevice
        // characters.
        if (name.size() >= kMaxNameDevice) {
            break;
        }
    }
    // Trailing hyphens and dots are cut, including those left when the cap cuts the name mid-run.
    while (name.endsWith(u'-') || name.endsWith(u'.')) {
        name.chop(1);
    }
    if (name.isEmpty()) {
        name = QStringLiteral("device");
    }
    return QStringLiteral("raymeter-%1-%2.%3").arg(name, date.toString(Qt::ISODate), suffix);
}

void BenchmarkResultDialog::chooseSaveFile() {
    QFileDialog* dialog = fileDialog(this, tr("Save result"), QFileDialog::AcceptSave);
    dialog->selectFile(suggestedFileName(result_.device, QDate::currentDate()));
    connect(dialog, &QFileDialog::fileSelected, this, &BenchmarkResultDialog::saveTo);
    dialog->open();
}

void BenchmarkResultDialog::chooseBaseline() {
    QFileDialog* dialog =
        fileDialog(this, tr("Compare with a saved result"), QFileDialog::AcceptOpen);
    connect(dialog, &QFileDialog::fileSelected, this, &BenchmarkResultDialog::compareWith);
    dialog->open();
}

void BenchmarkResultDialog::chooseImageFile() {
    QFileDialog* dialog = fileDialog(this, tr("Save the result card"), QFileDialog::AcceptSave,
                                     QStringLiteral("png"));
    dialog->selectFile(
        suggestedFileName(result_.device, QDate::currentDate(), QStringLiteral("png")));
    connect(dialog, &QFileDialog::fileSelected, this, &BenchmarkResultDialog::saveImageTo);
    dialog->open();
}

BenchmarkResultDialog::~BenchmarkResultDialog() {
    if (baselineCancel_) {
        // Setting the shared flag stops the loader; the connections to this dialog go with it.
        baselineCancel_->store(true); // the reader ends after its file; its signals go nowhere
    }
}

void BenchmarkResultDialog::fillBaselineMenu() {
    // A read still running from an earlier showing is told to stop before a new one starts.
    if (baselineCancel_) {
        baselineCancel_->store(true);
    }
    // Handlers compare their captured generation with this counter, so batches from an older read
    // cannot add entries to the rebuilt menu.
    const std::uint64_t generation = ++baselineGeneration_;
    baselineMenu_->clear();
    baselinesOffered_ = 0;
    // The placeholder marks where the entries go: each kept run is inserted before it, above the
    // separator and "Other File...".
    baselinePlaceholder_ = baselineMenu_->addAction(tr("Reading the kept runs..."));
    baselinePlaceholder_->setEnabled(false);
    baselineMenu_->addSeparator();
    connect(baselineMenu_->addAction(tr("Other File...")), &QAction::triggered, this,
            &BenchmarkResultDialog::chooseBaseline);
    std::optional<ResultHistory> history;
    try {
        // The standard history may throw Failure when it has no folder; the menu then offers only
        // "Other File...".
        history = ResultHistory::standard();
    } catch (const Failure&) {
        // No history folder: only files can be chosen.
    }
    if (!history) {
        finishBaselines();
        return;
    }
    readingBaselines_ = true;
    baselineCancel_ = std::make_shared<std::atomic<bool>>(false);
    // This run is among the newest: one more than offered.
    HistoryLoader* loader =
        HistoryLoader::start(std::move(*history), baselineCancel_, kBaselineChoices + 1);
    connect(loader, &HistoryLoader::read, this,
            [this, generation](const QList<HistoryLoader::File>& files, int) {
                if (generation == baselineGeneration_) {
                    addBaselines(files);
                }
            });
    connect(loader, &HistoryLoader::finished, this, [this, generation] {
        if (generation == baselineGeneration_) {
            finishBaselines();
        }
    });
}

void BenchmarkResultDialog::addBaselines(const QList<HistoryLoader::File>& files) {
    for (const HistoryLoader::File& file : files) {
        // This run's own history entry is never offered as a baseline against itself.
        if (file.id.toStdString() == result_.historyId) {
            continue;
        }
        // Offering stops at kBaselineChoices, whatever later batches bring.
        if (baselinesOffered_ == kBaselineChoices) {
            break;
        }
        QString text = file.id;
        for (const HistoryLoader::Run& run : file.runs) {
            // An entry shows the file's id, then for each of its runs the device and its score to
            // three decimals, or "no score".
            text += QStringLiteral("  ") + DisplayText::menuEntry(run.device) +
                    QStringLiteral("  ") +
                    (run.score
                         ? QString::fromStdString(NumberText::fixed(*run.score, 3)) + tr(" Mrays/s")
                         : tr("no score"));
        }
        auto* action = new QAction(text, baselineMenu_);
        baselineMenu_->insertAction(baselinePlaceholder_, action);
        const QString path = file.path;
        // The path is captured by value, so the action stays valid after `files` is gone.
        connect(action, &QAction::triggered, this, [this, path] { compareWith(path); });
        ++baselinesOffered_;
    }
}

void BenchmarkResultDialog::finishBaselines() {
    readingBaselines_ = false;
    // With no entries, the placeholder becomes a message; otherwise it is removed and deleted
    // later, as it may be in use by the menu.
    if (baselinesOffered_ == 0) {
        baselinePlaceholder_->setText(tr("No other kept runs"));
    } else {
        baselineMenu_->removeAction(baselinePlaceholder_);
        baselinePlaceholder_->deleteLater();
        baselinePlaceholder_ = nullptr;
    }
}

QImage BenchmarkResultDialog::cardImage() const {
    // The card is drawn from the run's JSON parsed back, so it shows what a saved file holds; a
    // parse failure throws into the callers' catch.
    const ResultRecord details = ResultFile::parse(result_.json, "this run");
    return ResultCard::render(details, details.runs.front());
}

bool BenchmarkResultDialog::saveImageTo(const QString& path) {
    try {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The PNG is encoded in memory first, so an encoding failure throws before any file is
        // opened.
        if (!cardImage().save(&buffer, "PNG")) {
            throw Failure("the image could not be encoded");
        }
        OutputFile file(path.toStdString());
        file.commit(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception& e) {
        statusLabel_->setText(tr("Not saved: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    statusLabel_->setText(tr("Image saved to %1").arg(path));
    return true;
}

void BenchmarkResultDialog::copyImage() {
    try {
        // A failure to parse or render lands in the catch below and is shown in the status label.
        QGuiApplication::clipboard()->setImage(cardImage());
        statusLabel_->setText(tr("The result card is on the clipboard"));
    } catch (const std::exception& e) {
        statusLabel_->setText(tr("Not copied: %1").arg(QString::fromStdString(e.what())));
    }
}

bool BenchmarkResultDialog::saveTo(const QString& path) {
    try {
        OutputFile file(path.toStdString());
        // The JSON is written exactly as held, the same text that `compareWith` passes to the
        // comparer.
        file.commit(result_.json);
    } catch (const std::exception& e) {
        statusLabel_->setText(tr("Not saved: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    statusLabel_->setText(tr("Saved to %1").arg(path));
    return true;
}

bool BenchmarkResultDialog::compareWith(const QString& path) {
    if (!comparer_) {
        return false;
    }
    try {
        // The comparer gets the chosen path and this run's JSON text; a Failure, such as no device
        // run in common, is shown in the status label.
        const std::string report = comparer_(path.toStdString(), result_.json);
        comparisonView_->setPlainText(QString::fromStdString(report));
        comparisonView_->show();
    } catch (const Failure& e) {
        statusLabel_->setText(tr("Cannot compare: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    statusLabel_->setText(tr("Compared with %1").arg(path));
    return true;
}

} // namespace raymeter
