#include "recorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

namespace mv61q::records {

namespace {

using Clock = std::chrono::steady_clock;

// How long the thread waits for another program that holds the queue file.
constexpr int QueueLockWaitMs = 5000;

QByteArray Line(const Record& record) {
    return QJsonDocument(ToJson(record)).toJson(QJsonDocument::Compact) + '\n';
}

bool AppendLines(const QString& path, const QByteArray& lines, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    const qint64 before = file.size();
    if (file.write(lines) != lines.size() || !file.flush()) {
        error = file.errorString();
        file.resize(before); // a line cut short by a full disk is taken back: the file stays whole lines
        return false;
    }
    return true;
}

} // namespace

QString QueueFileFor(const Location& location) {
    const QByteArray hash = QCryptographicHash::hash(location.Describe().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QueueFolder() + QStringLiteral("/records-queue-%1.jsonl").arg(QString::fromLatin1(hash.left(16)));
}

Recorder::Recorder(Location location, RecorderOptions options, QObject* parent)
    : QObject(parent), m_location(std::move(location)), m_options(std::move(options)) {
    m_queuePath = m_options.queuePath.isEmpty() ? QueueFileFor(m_location) : m_options.queuePath;
    // Records left waiting by an earlier run are written as soon as the database takes them.
    m_queueWaiting = QFileInfo(m_queuePath).size() > 0;
    // The thread starts with the first record, or now for those waiting: a short command that records
    // nothing (mv61q-cli read) does not pay for it.
    if (m_queueWaiting) {
        std::lock_guard lock(m_mutex);
        StartThread();
    }
}

void Recorder::StartThread() {
    if (m_thread)
        return;
    m_thread = QThread::create([this] { Loop(); });
    m_thread->start();
}

Recorder::~Recorder() {
    if (!m_thread)
        return; // nothing was ever handed in
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread->wait();
    delete m_thread;
}

void Recorder::Add(Record record) {
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(record));
        StartThread();
    }
    m_wake.notify_all();
}

bool Recorder::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_settled.wait_for(lock, timeout, [this] { return m_pending.empty() && !m_busy; });
}

int Recorder::Queued() const {
    QFile file(m_queuePath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

void Recorder::Loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto wanted = [this] {
            const bool due = Clock::now() >= m_nextTry;
            return m_stop || (!m_pending.empty() && (!m_holding || due)) || (m_queueWaiting && due);
        };
        if (m_queueWaiting || m_holding)
            m_wake.wait_until(lock, std::max(m_nextTry, Clock::now() + std::chrono::milliseconds(10)), wanted);
        else
            m_wake.wait(lock, wanted);
        std::deque<Record> batch;
        batch.swap(m_pending);
        const bool stopping = m_stop;
        if (batch.empty() && stopping)
            break;
        m_busy = true;
        lock.unlock();
        std::deque<Record> kept = Process(std::move(batch), stopping);
        if (stopping) {
            for (const Record& record : kept)
                SetAside(record, QStringLiteral("neither the records nor the queue file could take it"));
            kept.clear();
        }
        lock.lock();
        // Neither the database nor the queue file took these: held in memory and tried again later.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            m_pending.push_front(std::move(*it));
        m_holding = !kept.empty();
        if (m_holding)
            m_nextTry = Clock::now() + m_options.retry;
        m_busy = false;
        if (m_pending.empty())
            m_settled.notify_all();
        if (stopping && m_pending.empty())
            break;
    }
    m_store.reset(); // the connection belongs to this thread
    m_settled.notify_all();
}

bool Recorder::EnsureStore() {
    if (m_store && !m_store->StillThere())
        m_store.reset();
    if (m_store)
        return true;
    if (m_down && Clock::now() < m_nextTry)
        return false;
    QString error;
    m_store = Store::Open(m_location, error, m_options.store);
    if (!m_store) {
        Unavailable(error);
        return false;
    }
    return true;
}

void Recorder::Unavailable(const QString& why) {
    m_store.reset();
    m_nextTry = Clock::now() + m_options.retry;
    if (m_down)
        return;
    m_down = true;
    emit unavailable(QStringLiteral("the records cannot be written (%1); the work goes on, and the records wait in %2 "
                                    "until they can be written")
                         .arg(why, m_queuePath));
}

std::deque<Record> Recorder::Process(std::deque<Record> batch, bool stopping) {
    // Ending with the database down: no more tries of it; what is left goes to the queue file.
    if (!(stopping && m_down) && EnsureStore() && (!m_queueWaiting || Drain())) {
        while (!batch.empty()) {
            const QString error = m_store->Put(batch.front());
            if (error.isEmpty()) {
                batch.pop_front();
                continue;
            }
            if (m_store->RefusedRecord()) {
                SetAside(batch.front(), error);
                batch.pop_front();
                continue;
            }
            Unavailable(error);
            break;
        }
        if (batch.empty() && m_down) {
            m_down = false;
            emit available(QStringLiteral("the records at %1 are written again").arg(m_location.Describe()));
        }
    }
    return Enqueue(std::move(batch));
}

std::deque<Record> Recorder::Enqueue(std::deque<Record> records) {
    if (records.empty())
        return records;
    QDir().mkpath(QFileInfo(m_queuePath).absolutePath());
    QLockFile lock(m_queuePath + QStringLiteral(".lock"));
    if (!lock.tryLock(QueueLockWaitMs))
        return records;
    QByteArray lines;
    for (const Record& record : records)
        lines += Line(record);
    QString error;
    if (!AppendLines(m_queuePath, lines, error)) {
        Unavailable(QStringLiteral("the queue file cannot be written either: %1").arg(error));
        return records;
    }
    m_queueWaiting = true;
    return {};
}

bool Recorder::Drain() {
    QLockFile lock(m_queuePath + QStringLiteral(".lock"));
    if (!lock.tryLock(QueueLockWaitMs)) {
        m_nextTry = Clock::now() + m_options.retry; // another program drains it now
        return false;
    }
    QFile file(m_queuePath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_queueWaiting = false;
        return true; // nothing waits
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    qsizetype done = 0;
    bool ok = true;
    for (; done < lines.size(); ++done) {
        const QByteArray& line = lines[done];
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        const std::optional<Record> record = FromJson(json);
        if (!record) {
            // A line cut short (a program killed mid-write) or not ours: kept aside, never dropped.
            QString error;
            AppendLines(m_queuePath + QStringLiteral(".unreadable"), line + '\n', error);
            emit setAside(QStringLiteral("a line of %1 is not a record; it was moved to %1.unreadable").arg(m_queuePath));
            continue;
        }
        const QString error = m_store->Put(*record);
        if (error.isEmpty())
            continue;
        if (m_store->RefusedRecord()) {
            SetAside(*record, error);
            continue;
        }
        Unavailable(error);
        ok = false;
        break;
    }
    // What is left (from the failing record on) stays; the file is replaced whole.
    QByteArray rest;
    for (qsizetype i = done; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            rest += lines[i] + '\n';
    if (rest.isEmpty()) {
        QFile::remove(m_queuePath);
        m_queueWaiting = false;
        return ok;
    }
    QSaveFile save(m_queuePath);
    if (!save.open(QIODevice::WriteOnly) || save.write(rest) != rest.size() || !save.commit()) {
        ok = false; // the old file stays whole: its records are written again (once, by their uid)
        m_nextTry = Clock::now() + m_options.retry;
    }
    return ok;
}

void Recorder::SetAside(const Record& record, const QString& why) {
    QString error;
    const QString path = m_queuePath + QStringLiteral(".refused");
    const bool kept = AppendLines(path, Line(record), error);
    emit setAside(kept ? QStringLiteral("a record was refused by the records database (%1); it was kept in %2").arg(why, path)
                       : QStringLiteral("a record could not be kept anywhere (%1; %2: %3)").arg(why, path, error));
}

} // namespace mv61q::records
