#pragma once

// The live monitor's CSV log, written while the polls come. Rows are formatted on the caller's thread
// (a few hundred nanoseconds) and written by a thread of the log's own, which flushes each row to the
// system as soon as it is written, so a crash of the program or a pulled cable loses nothing already
// shown; the caller's thread never waits for the disk. With daily files the date of each row (local
// time) picks its file, name-YYYY-MM-DD.csv beside the chosen name. An existing log is appended to,
// never overwritten; a new one starts with the header; a file that does not begin with the header is
// refused untouched. A file that cannot be opened or written (no
// permission, disk full) stops the log and is reported once with the system's reason.

#include "poll_sample.h"

#include <QObject>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mv61q::monitor {

class CsvLog : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString path;
        bool dailyFiles = false;
    };

    explicit CsvLog(QObject* parent = nullptr);
    ~CsvLog() override; // writes what is queued, then stops

    // Opens the file for the first row at once, so that a path that cannot be written is refused
    // here with its reason in `error`. A log already running is stopped first.
    bool Start(const Options& options, QString* error);
    void Append(const PollSample& sample);
    // Writes what is queued and closes the file.
    void Stop();
    bool Running() const;
    // The file rows go to now.
    QString CurrentFile() const;

    // The file for a row of `date` ("2026-12-13") under these options.
    static QString FileFor(const Options& options, const QString& date);

signals:
    // The log stopped because writing failed; `message` names the file and the system's reason.
    void Failed(const QString& message);

private:
    struct Line {
        std::string date; // picks the file with daily files
        std::string text;
    };

    void Run();
    bool OpenFor(const std::string& date, QString* error);
    void CloseFile();
    void Fail(const QString& message);

    Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Line> m_queue;
    bool m_stopping = false;
    bool m_running = false;
    std::thread m_worker;
    // Owned by the worker once it runs.
    std::unique_ptr<QFile> m_file;
    std::string m_openDate;
    QString m_openPath;
};

} // namespace mv61q::monitor
