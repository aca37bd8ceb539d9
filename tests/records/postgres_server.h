#pragma once

// A PostgreSQL server of the test's own: initdb in a throw-away folder, listening only on a Unix
// socket in that folder, stopped and removed at the end. PostgreSQL refuses to run as root, so as
// root the server runs as the system user "postgres". Nothing is started where the server binaries
// are missing (Available() is false and Why() says so). A watchdog stops the server and removes its
// folder should the test program be killed before it could.

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace mv61q::testing {

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();

    bool Available() const { return m_running; }
    const QString& Why() const { return m_why; }
    QString SocketFolder() const { return m_folder ? m_folder->path() : QString(); }
    static QString User() { return QStringLiteral("mv61q"); }
    // postgresql://mv61q@/NAME?host=FOLDER, after creating the database NAME.
    QString NewDatabase(const QString& name);

    // The server going away and coming back (same data).
    bool Stop();
    bool Start();

private:
    bool Run(const QStringList& command, QString* output = nullptr);

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_bin;
    bool m_running = false;
    QString m_why;
};

} // namespace mv61q::testing
