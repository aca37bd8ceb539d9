#include "postgres_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace mv61q::testing {

namespace {

constexpr int CommandLimitMs = 120000; // a bound for a hang, not a measure

bool AsRoot() {
    return ::geteuid() == 0;
}

} // namespace

PostgresServer::PostgresServer() {
    for (const QString& version : {QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("17")}) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
            m_bin = bin;
            break;
        }
    }
    if (m_bin.isEmpty()) {
        m_why = QStringLiteral("the PostgreSQL server is not installed (Debian: postgresql-15; scripts/setup-debian.sh "
                               "installs it)");
        return;
    }
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mv61q-pg-XXXXXX"));
    if (!m_folder->isValid()) {
        m_why = QStringLiteral("no throw-away folder");
        return;
    }
    QString output;
    if (AsRoot() && !Run({QStringLiteral("chown"), QStringLiteral("postgres"), m_folder->path()}, &output)) {
        m_why = QStringLiteral("cannot hand the folder to the user postgres: ") + output;
        return;
    }
    if (!Run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_folder->path() + QStringLiteral("/data"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), User(), QStringLiteral("--no-sync")},
             &output)) {
        m_why = QStringLiteral("initdb failed: ") + output;
        return;
    }
    m_running = Start();
    if (!m_running) {
        m_why = QStringLiteral("the server did not start; see %1/log").arg(m_folder->path());
        return;
    }
    // A test program killed before its end (a time-out, a closed pipe) cannot stop the server itself:
    // a watchdog stops it and removes the folder once this process is gone.
    const QString stop = QStringLiteral("%1%2/pg_ctl -D '%3/data' -m immediate -w stop")
                             .arg(AsRoot() ? QStringLiteral("runuser -u postgres -- ") : QString(), m_bin, m_folder->path());
    QProcess::startDetached(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; rm -rf '%3'")
                                 .arg(::getpid())
                                 .arg(stop, m_folder->path())});
}

PostgresServer::~PostgresServer() {
    if (m_running)
        Stop();
    if (m_folder && AsRoot())
        Run({QStringLiteral("chown"), QStringLiteral("-R"), QStringLiteral("root"), m_folder->path()});
}

bool PostgresServer::Run(const QStringList& command, QString* output) {
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    if (AsRoot() && program != QLatin1String("chown")) {
        arguments = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_folder ? m_folder->path() : QDir::tempPath());
    process.start(program, arguments);
    const bool ended = process.waitForFinished(CommandLimitMs);
    if (!ended)
        process.kill();
    if (output != nullptr)
        *output = QString::fromLocal8Bit(process.readAll());
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PostgresServer::Start() {
    // -F: no fsync, a test's data need not survive a power cut.
    m_running = Run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_folder->path() + QStringLiteral("/data"),
                     QStringLiteral("-o"),
                     QStringLiteral("-F -k %1 -c listen_addresses=''").arg(m_folder->path()), QStringLiteral("-l"),
                     m_folder->path() + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"),
                     QStringLiteral("120"), QStringLiteral("start")});
    return m_running;
}

bool PostgresServer::Stop() {
    const bool stopped = Run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                              m_folder->path() + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"),
                              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("stop")});
    if (stopped)
        m_running = false;
    return stopped;
}

QString PostgresServer::NewDatabase(const QString& name) {
    QString output;
    if (!Run({m_bin + QStringLiteral("/../bin/createdb"), QStringLiteral("-h"), m_folder->path(), QStringLiteral("-U"),
              User(), name},
             &output))
        return {};
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(User(), name, m_folder->path());
}

} // namespace mv61q::testing
