#include "benchmark_result_dialog.hpp"

#include "failure.hpp"
#include "output_file.hpp"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace raymeter {

namespace {

QLabel* addLabel(QVBoxLayout* layout, const QString& name, const QString& text) {
    auto* label = new QLabel(text);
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
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(view);
    return view;
}

QFileDialog* fileDialog(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(parent, title, QString(),
                                   QStringLiteral("raymeter results (*.json);;All files (*)"));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

} // namespace

BenchmarkResultDialog::BenchmarkResultDialog(Result result, Comparer comparer, QWidget* parent)
    : QDialog(parent), result_(std::move(result)), comparer_(std::move(comparer)) {
    setObjectName(QStringLiteral("benchmarkResultDialog"));
    setWindowTitle(QStringLiteral("Benchmark result"));
    auto* layout = new QVBoxLayout(this);

    addLabel(layout, QStringLiteral("deviceLabel"), result_.device);
    scoreLabel_ = addLabel(layout, QStringLiteral("scoreLabel"), result_.score);
    QFont big = scoreLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    scoreLabel_->setFont(big);
    stabilityLabel_ = addLabel(layout, QStringLiteral("stabilityLabel"), result_.stability);
    validationLabel_ = addLabel(layout, QStringLiteral("validationLabel"), result_.validation);
    if (!result_.note.isEmpty()) {
        addLabel(layout, QStringLiteral("noteLabel"), result_.note);
    }
    summaryView_ = addText(layout, QStringLiteral("summaryView"), result_.summaryText);
    comparisonView_ = addText(layout, QStringLiteral("comparisonView"), QString());
    comparisonView_->hide();
    statusLabel_ = addLabel(layout, QStringLiteral("statusLabel"), QString());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    saveButton_ = buttons->addButton(QStringLiteral("Save JSON..."), QDialogButtonBox::ActionRole);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    compareButton_ =
        buttons->addButton(QStringLiteral("Compare With..."), QDialogButtonBox::ActionRole);
    compareButton_->setObjectName(QStringLiteral("compareButton"));
    compareButton_->setEnabled(bool(comparer_));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &BenchmarkResultDialog::chooseSaveFile);
    connect(compareButton_, &QPushButton::clicked, this, &BenchmarkResultDialog::chooseBaseline);
    layout->addWidget(buttons);
    resize(720, 560);
}

void BenchmarkResultDialog::chooseSaveFile() {
    QFileDialog* dialog = fileDialog(this, QStringLiteral("Save result"), QFileDialog::AcceptSave);
    connect(dialog, &QFileDialog::fileSelected, this, &BenchmarkResultDialog::saveTo);
    dialog->open();
}

void BenchmarkResultDialog::chooseBaseline() {
    QFileDialog* dialog =
        fileDialog(this, QStringLiteral("Compare with a saved result"), QFileDialog::AcceptOpen);
    connect(dialog, &QFileDialog::fileSelected, this, &BenchmarkResultDialog::compareWith);
    dialog->open();
}

bool BenchmarkResultDialog::saveTo(const QString& path) {
    try {
        OutputFile file(path.toStdString());
        file.commit(result_.json);
    } catch (const std::exception& e) {
        statusLabel_->setText(
            QStringLiteral("Not saved: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    statusLabel_->setText(QStringLiteral("Saved to %1").arg(path));
    return true;
}

bool BenchmarkResultDialog::compareWith(const QString& path) {
    if (!comparer_) {
        return false;
    }
    try {
        const std::string report = comparer_(path.toStdString(), result_.json);
        comparisonView_->setPlainText(QString::fromStdString(report));
        comparisonView_->show();
    } catch (const Failure& e) {
        statusLabel_->setText(
            QStringLiteral("Cannot compare: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    statusLabel_->setText(QStringLiteral("Compared with %1").arg(path));
    return true;
}

} // namespace raymeter
