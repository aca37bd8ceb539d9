#pragma once

// Recording that never holds up the work: records are handed in and the call returns at once; a
// thread of its own writes them to the database. When the database cannot be written (the server
// gone, the disk full, a lock held too long), the records wait in a small local queue file and one
// message says so; they are written, oldest first, as soon as the database takes records again (in
// this run or the next one of any of the programs). A record the database refuses as such (a
// constraint) is set aside in a file of its own with a message, so that it never blocks the others.
//
// Files, in the tool's data folder unless told otherwise: records-queue-<location>.jsonl (one JSON
// record a line), and beside it .refused and .unreadable files for records set aside.

#include "location.h"
#include "records.h"
#include "store.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QThread;

namespace mv61q::records {

struct RecorderOptions {
    QString queuePath;                      // empty: QueueFileFor(location)
    std::chrono::milliseconds retry{5000};  // how soon a database that failed is tried again
    StoreOptions store;
};

// The queue file of a location: in QueueFolder(), named after the location.
QString QueueFileFor(const Location& location);

class Recorder : public QObject {
    Q_OBJECT

public:
    explicit Recorder(Location location, RecorderOptions options = {}, QObject* parent = nullptr);
    // Hands what is still in memory to the database or the queue file, then stops.
    ~Recorder() override;

    // Never waits for the database.
    void Add(Record record);
    // Waits until every record handed in is in the database or the queue file (at most `timeout`);
    // false when some are still only in memory.
    bool Flush(std::chrono::milliseconds timeout);
    // Records waiting in the queue file now.
    int Queued() const;
    const QString& QueuePath() const { return m_queuePath; }
    const Location& location() const { return m_location; }

signals:
    // Emitted from the recorder's own thread: connect with a receiver in the thread that is to be
    // told (a queued call), or with a function that may run on any thread.
    // Once when the database stops taking records, and once when it takes them again.
    void unavailable(const QString& message);
    void available(const QString& message);
    // A record set aside (refused, or neither the database nor the queue file could take it).
    void setAside(const QString& message);

private:
    void StartThread();
    void Loop();
    // Writes to the database, else to the queue file; what neither took comes back.
    std::deque<Record> Process(std::deque<Record> batch, bool stopping);
    bool EnsureStore();
    // Writes the queue file's records; false when the database failed on the way.
    bool Drain();
    // Appends to the queue file; the records it could not keep come back.
    std::deque<Record> Enqueue(std::deque<Record> records);
    void SetAside(const Record& record, const QString& why);
    void Unavailable(const QString& why);

    Location m_location;
    RecorderOptions m_options;
    QString m_queuePath;

    // Shared with the thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    std::deque<Record> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    bool m_holding = false; // records in memory that neither the database nor the queue file took

    // The thread's own.
    std::unique_ptr<Store> m_store;
    bool m_down = false;          // the database failed; told once
    bool m_queueWaiting = false;  // the queue file holds records
    std::chrono::steady_clock::time_point m_nextTry{};
    QThread* m_thread = nullptr; // started by the first record (StartThread, under m_mutex)
};

} // namespace mv61q::records
