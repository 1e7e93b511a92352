#pragma once

#include "host/bench/result_history.hpp"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace raymeter {

// Reads the kept runs for File > History on a thread of its own, newest first, and hands them
// over in batches as they are read, so the window never waits for the files. Of each file it
// keeps only what the listing shows (no timeline, no thumbnail), with every name cut for
// display: a long run or a long name costs the listing no more than a short one.
class HistoryLoader : public QObject {
    Q_OBJECT

  public:
    struct Run {
        QString device;        // for display (DisplayText::bounded)
        QString deviceToolTip; // the name in full up to the tooltip's bound
        std::optional<double> score;
        bool scoreValid = true;
        bool interrupted = false;
        QString validation;
        QString stability;
    };
    struct File {
        QString id;
        QString path;      // the file's path, whole
        QDateTime time;    // UTC; invalid when the file's timestamp is not one
        QString timestamp; // the file's text, for display when it is not a time
        QString version;
        bool window = false; // a run of the window's
        bool interrupted = false;
        std::vector<Run> runs;
    };
    // How long the reader collects files before it hands a batch over, in milliseconds.
    static constexpr int kBatchMilliseconds = 100;

    using Cancel = std::shared_ptr<std::atomic<bool>>;
    // Starts reading `history` on a new thread; setting `cancel` (from any thread) ends the
    // reading after the file being read. The loader's signals arrive in the thread of the
    // objects they are connected to; connect them before control returns to the event loop.
    // The thread and the loader delete themselves when the reading ends: keep no pointer to
    // the loader beyond the connections.
    // With `maxFiles`, the reading ends after that many readable files (the newest).
    static HistoryLoader* start(ResultHistory history, Cancel cancel,
                                std::optional<int> maxFiles = std::nullopt);

  signals:
    // Files read since the last batch, newest first, and how many could not be read.
    void read(const QList<raymeter::HistoryLoader::File>& files, int unreadable);
    // The folder could not be listed.
    void failed(const QString& message);
    // The reading has ended (also after cancel() or failed()).
    void finished();

  private:
    HistoryLoader(ResultHistory history, Cancel cancel, std::optional<int> maxFiles);
    void run();

    ResultHistory history_;
    Cancel cancelled_;
    std::optional<int> maxFiles_;
};

} // namespace raymeter
