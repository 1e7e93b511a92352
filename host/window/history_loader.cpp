/*
 * Reads the kept result files on a worker thread and turns each into a display-only summary for
 * the history listing. start() creates the loader and a thread, wires them so that the thread
 * quits and both delete themselves once run() emits finished(), and sets a quit hook that cancels
 * and waits. run() lists the history's entries, reads each in listing mode, summarises it with
 * summaryOf(), and emits batches through read() roughly every kBatchMilliseconds, then emits
 * finished(). The shared cancel flag is the only state the worker and other threads both touch.
 */
#include "host/window/history_loader.hpp"

#include "host/results/result_file.hpp"
#include "host/window/display_text.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>

#include <exception>

namespace raymeter {

namespace {

// Copies only the listing's fields, each text cut by DisplayText::bounded; when the bounded
// timestamp does not parse as an ISO date, time stays an invalid QDateTime and the timestamp text
// is what gets displayed.
HistoryLoader::File summaryOf(const std::string& id, const ResultRecord& details) {
    HistoryLoader::File file;
    file.id = QString::fromStdString(id); // a file name: short, and needed whole to remove it
    file.timestamp = DisplayText::bounded(details.timestamp);
    const QDateTime time = QDateTime::fromString(file.timestamp, Qt::ISODate);
    if (time.isValid()) {
        file.time = time.toTimeZone(QTimeZone::utc());
    }
    file.version = DisplayText::bounded(details.raymeterVersion);
    // True only when the recorded source is exactly "window"; any other source, or none, gives
    // false.
    file.window = details.source == "window";
    file.interrupted = details.interrupted;
    for (const ResultRecord::Run& run : details.runs) {
        HistoryLoader::Run row;
        row.device = DisplayText::bounded(run.deviceName);
        row.deviceToolTip =
            DisplayText::bounded(run.deviceName, DisplayText::kMaxToolTipCharacters);
        row.score = run.score;
        row.scoreValid = run.scoreValid;
        row.interrupted = run.interrupted;
        row.validation = DisplayText::bounded(run.validation);
        row.stability = DisplayText::bounded(run.stability);
        file.runs.push_back(std::move(row));
    }
    return file;
}

} // namespace

HistoryLoader::HistoryLoader(ResultHistory history, Cancel cancel, std::optional<int> maxFiles)
    : history_(std::move(history)), cancelled_(std::move(cancel)), maxFiles_(maxFiles) {}

HistoryLoader* HistoryLoader::start(ResultHistory history, Cancel cancel,
                                    std::optional<int> maxFiles) {
    // The loader has no parent, which Qt requires before moveToThread can move it.
    auto* loader = new HistoryLoader(std::move(history), std::move(cancel), maxFiles);
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("historyLoader"));
    loader->moveToThread(thread);
    connect(thread, &QThread::started, loader, &HistoryLoader::run);
    // Chain of teardown: finished() quits the thread's event loop, and the thread's finished
    // signal then schedules both the loader and the thread for deletion.
    connect(loader, &HistoryLoader::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, loader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The program does not end under a reading: it stops after its file, then the program
    // goes on ending.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // quit() alone cannot stop run(), which does not return to the event loop; the flag makes
        // the loop in run() stop before its next file, so wait() returns after at most one more
        // file.
        connect(application, &QCoreApplication::aboutToQuit, thread,
                [thread, cancel = loader->cancelled_] {
                    cancel->store(true);
                    thread->quit();
                    thread->wait();
                });
    }
    // Started once the caller has connected its slots: the thread starts from the event loop.
    QMetaObject::invokeMethod(
        thread, [thread] { thread->start(); }, Qt::QueuedConnection);
    return loader;
}

void HistoryLoader::run() {
    std::vector<ResultHistory::Entry> entries;
    try {
        // A failed listing still emits finished(), without which the thread would never quit and
        // neither object would be deleted.
        entries = history_.entries();
    } catch (const std::exception& e) {
        emit failed(QString::fromStdString(e.what()));
        emit finished();
        return;
    }
    QList<File> batch;
    int unreadable = 0;
    int readable = 0;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    for (const ResultHistory::Entry& entry : entries) {
        // Checked before each file; maxFiles counts readable files only, so with maxFiles 3 and
        // one unreadable file among the first four, four entries are read.
        if (cancelled_->load() || (maxFiles_ && readable >= *maxFiles_)) {
            break;
        }
        try {
            File file = summaryOf(
                entry.id, ResultFile::read(entry.path, entry.id, ResultFile::Reading::kListing));
            file.path = QString::fromStdString(entry.path);
            batch.push_back(std::move(file));
            ++readable;
        } catch (const std::exception&) { // Failure, or a file too large for memory
            ++unreadable;
        }
        // The clock is checked after each file, so one batch can hold many quick files or a single
        // slow one; unreadable is reset with the batch, so each read() reports the failures since
        // the previous one.
        if (sinceBatch.elapsed() >= kBatchMilliseconds) {
            emit read(batch, unreadable);
            batch.clear();
            unreadable = 0;
            sinceBatch.restart();
        }
    }
    // The last partial batch; when it is empty and nothing failed, no read() is emitted and only
    // finished() follows.
    if (!batch.isEmpty() || unreadable > 0) {
        emit read(batch, unreadable);
    }
    emit finished();
}

} // namespace raymeter
