#include "records_backends.h"

#include "postgres_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace mv61q::testing {

namespace {

QTemporaryDir& Scratch() {
    static QTemporaryDir folder;
    return folder;
}

class SqliteBackend : public RecordsBackend {
public:
    std::optional<records::Location> Fresh(QString&) override {
        return records::Location::SqliteFile(QStringLiteral("%1/db-%2/records.sqlite").arg(ScratchFolder()).arg(++m_count));
    }
    // The folder of the file goes away and a plain file takes its name, so nothing can be created there.
    bool TakeAway(const records::Location& location) override {
        const QString folder = QFileInfo(location.path).absolutePath();
        if (!QDir().rename(folder, folder + QStringLiteral(".away")))
            return false;
        QFile blocker(folder);
        return blocker.open(QIODevice::WriteOnly);
    }
    bool BringBack(const records::Location& location) override {
        const QString folder = QFileInfo(location.path).absolutePath();
        return QFile::remove(folder) && QDir().rename(folder + QStringLiteral(".away"), folder);
    }

private:
    int m_count = 0;
};

class PostgresBackend : public RecordsBackend {
public:
    std::optional<records::Location> Fresh(QString& why) override {
        if (!m_server)
            m_server = std::make_unique<PostgresServer>();
        if (!m_server->Available()) {
            why = m_server->Why();
            return std::nullopt;
        }
        const QString url = m_server->NewDatabase(QStringLiteral("records_%1").arg(++m_count));
        const records::ParsedLocation parsed = records::ParseLocation(url);
        if (!parsed.location)
            why = QStringLiteral("no database: ") + parsed.error + url;
        return parsed.location;
    }
    void Shutdown() { m_server.reset(); }
    bool TakeAway(const records::Location&) override { return m_server->Stop(); }
    bool BringBack(const records::Location&) override { return m_server->Start(); }

private:
    std::unique_ptr<PostgresServer> m_server;
    int m_count = 0;
};

PostgresBackend& Postgres() {
    static PostgresBackend postgres;
    return postgres;
}

} // namespace

RecordsBackend& Backend(const std::string& name) {
    static SqliteBackend sqlite;
    if (name == "postgres")
        return Postgres();
    return sqlite;
}

void StopBackends() {
    Postgres().Shutdown();
}

QString ScratchFolder() {
    return Scratch().path();
}

} // namespace mv61q::testing
