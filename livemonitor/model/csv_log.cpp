#include "csv_log.h"

#include "csv_format.h"
#include "poll_row.h"
#include "save_target.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv61q::monitor {

namespace {

int LocalOffsetSeconds(std::int64_t timeMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).offsetFromUtc();
}

// Writes all of `text` and hands it to the system at once; false when the system refuses.
bool WriteAll(QFile& file, const std::string& text) {
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
           file.flush();
}

QString Reason(const QFile& file) {
    return QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
}

// Rows go on only under this log's own header: a file that begins otherwise (another program's, or a
// log of an older layout without the status column) would get rows whose columns its header does not
// name. Empty when the rows may go on; a last line without its line break gets one first, so that the
// next row does not join it. Files that cannot be read back are continued as they are.
QString ContinueAfter(QFile& appending) {
    QFile existing(appending.fileName());
    if (appending.isSequential() || appending.size() == 0 || !existing.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = QByteArray::fromStdString(CsvHeader());
    if (existing.readLine(header.size() + 3).trimmed() != header)
        return QCoreApplication::translate("CsvLog", "%1已有其他内容（第一行不是表头 %2），续写的各列会对不上，请另选文件。")
            .arg(appending.fileName(), QString::fromLatin1(header));
    char last = '\n';
    if (existing.seek(existing.size() - 1) && existing.getChar(&last) && last != '\n' && !WriteAll(appending, "\n"))
        return Reason(appending);
    return {};
}

} // namespace

CsvLog::CsvLog(QObject* parent) : QObject(parent) {}

CsvLog::~CsvLog() {
    Stop();
}

QString CsvLog::FileFor(const Options& options, const QString& date) {
    if (!options.dailyFiles)
        return options.path;
    const QFileInfo info(options.path);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("csv") : info.suffix();
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('-') + date + QLatin1Char('.') + suffix);
}

bool CsvLog::Start(const Options& options, QString* error) {
    Stop();
    m_options = options;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    if (!OpenFor(LocalDate(now, LocalOffsetSeconds(now)), error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_running = true;
        m_queue.clear();
    }
    m_worker = std::thread([this] { Run(); });
    return true;
}

void CsvLog::Append(const PollSample& sample) {
    const int offset = LocalOffsetSeconds(sample.timeMs);
    Line line{LocalDate(sample.timeMs, offset), CsvRow(sample, offset) + "\n"};
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void CsvLog::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
    CloseFile();
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool CsvLog::Running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

QString CsvLog::CurrentFile() const {
    std::lock_guard lock(m_mutex);
    return m_openPath;
}

bool CsvLog::OpenFor(const std::string& date, QString* error) {
    auto file = std::make_unique<QFile>(FileFor(m_options, QString::fromStdString(date)));
    // Judged before it is opened: a FIFO would block the open, a device is no log.
    if (const QString why = CheckSaveTarget(file->fileName(), SaveMode::Append); !why.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file->fileName(), why);
        return false;
    }
    if (!file->open(QIODevice::ReadWrite | QIODevice::Append)) {
        if (error)
            *error = Reason(*file);
        return false;
    }
    const bool fresh = file->size() == 0;
    if (fresh && !WriteAll(*file, CsvHeader() + "\n")) {
        if (error)
            *error = Reason(*file);
        return false;
    }
    if (const QString refusal = ContinueAfter(*file); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    m_file = std::move(file);
    std::lock_guard lock(m_mutex);
    m_openDate = date;
    m_openPath = m_file->fileName();
    return true;
}

void CsvLog::CloseFile() {
    m_file.reset();
}

void CsvLog::Fail(const QString& message) {
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_queue.clear();
    }
    CloseFile();
    QMetaObject::invokeMethod(this, [this, message] { emit Failed(message); }, Qt::QueuedConnection);
}

void CsvLog::Run() {
    for (;;) {
        Line line;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and everything queued is written
            line = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::string openDate;
        {
            std::lock_guard lock(m_mutex);
            openDate = m_openDate;
        }
        if (m_options.dailyFiles && line.date != openDate) {
            QString error;
            if (!OpenFor(line.date, &error)) {
                Fail(error);
                return;
            }
        }
        if (!WriteAll(*m_file, line.text)) {
            Fail(Reason(*m_file));
            return;
        }
    }
}

} // namespace mv61q::monitor
