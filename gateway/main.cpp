// mv61q-gateway: the modules of a plant into MQTT, Home Assistant and Prometheus. See --help.

#include "config.h"
#include "gateway.h"
#include "qt_tcp_link.h"
#include "settings_store.h"
#include "signals.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace mv61q::gateway;

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;   // could not start (an address taken, say)
constexpr int ExitBadConfig = 2; // bad arguments or a configuration refused

const char* Help() {
    return R"(Usage: mv61q-gateway --config FILE
       mv61q-gateway --check-config FILE

Polls MV61Q modules on serial lines and TCP links, as a configuration file says, and publishes what
they read to an MQTT broker (with Home Assistant discovery) and as Prometheus metrics. Runs until
SIGTERM or SIGINT (then it publishes itself and every module offline and leaves the broker cleanly);
SIGHUP reads the configuration again (a file that is refused leaves the running one as it is). Logs one
line per event on standard error.

  --config FILE         run with this configuration (YAML)
  --check-config FILE   check the configuration and print what would be polled; exit 0 when it is
                        good, 2 with the line and the reason when it is not
  -h, --help            show this text
  --version             show the version

The MQTT password is never given on the command line or in the configuration: it comes from the file
that password_file names (readable by its owner and group only) or from the environment variable
MV61Q_MQTT_PASSWORD. The manual page mv61q-gateway(1) describes the configuration.

Exit status: 0 stopped by a signal (or a good --check-config), 1 could not start, 2 bad arguments or
configuration.
)";
}

// Returns the exit code as well as printing, so that main can report and leave in one statement.
int Usage(const std::string& text) {
    std::fprintf(stderr, "mv61q-gateway: %s (see --help)\n", text.c_str());
    return ExitBadConfig;
}

// Used at the start and again at each reload, so both read the file and the environment by the
// same rules. The lookup gives null for a variable that is not set, as getenv does.
LoadedConfig Load(const std::string& path) {
    return LoadConfig(path, [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

} // namespace

int main(int argc, char** argv) {
    std::string configPath;
    bool checkOnly = false;
    // Arguments are taken from left to right and the first that decides ends the run: "--help
    // --bogus" shows the help and exits 0, "--bogus --help" exits 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(Help(), stdout);
            return ExitDone;
        }
        if (arg == "--version") {
            std::printf("mv61q-gateway %s\n", MV61Q_VERSION);
            return ExitDone;
        }
        if (arg == "--config" || arg == "--check-config") {
            if (i + 1 >= argc)
                return Usage(arg + " needs a FILE");
            // Both options share configPath, so a second FILE is refused whichever option brings
            // it. An empty FILE leaves the path empty and is reported below as missing.
            if (!configPath.empty())
                return Usage("give one configuration");
            // Stepping i here takes FILE out of the loop; otherwise the next round would refuse it
            // as an unknown argument.
            configPath = argv[++i];
            checkOnly = arg == "--check-config";
            continue;
        }
        return Usage("unknown argument '" + arg + "'");
    }
    if (configPath.empty())
        return Usage("--config FILE is missing");

    // Made only after the arguments are good, and before the gateway's Qt objects, which need it
    // to exist. As locals are destroyed in reverse order, it also outlives them.
    QCoreApplication app(argc, argv);
    mv61q::tcplink::UseQtTcpLinks();
    QCoreApplication::setApplicationName(QStringLiteral("mv61q-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MV61Q_VERSION));
    // The window's settings store, so that COMn means what it means in the window.
    mv61q::SetSettingsAppName(QStringLiteral("mv61q"));

    const LoadedConfig loaded = Load(configPath);
    if (!loaded.config) {
        std::fprintf(stderr, "mv61q-gateway: %s\n", loaded.error.c_str());
        return ExitBadConfig;
    }
    // Load has already refused a bad file, so only the description is left to print. No Gateway is
    // made on this path.
    if (checkOnly) {
        std::fputs(DescribeConfig(*loaded.config).c_str(), stdout);
        return ExitDone;
    }

    ProcessSignals processSignals;
    Gateway gateway;
    QString error;
    if (!gateway.Start(*loaded.config, error)) {
        LogLine(error);
        return ExitFailed;
    }
    // The handlers hold main's locals by reference, which stay alive until exec() has returned.
    // Stop comes before quit, so that the gateway ends its work before the event loop is told to
    // leave.
    QObject::connect(&processSignals, &ProcessSignals::stopRequested, &app, [&] {
        LogLine(QStringLiteral("stopping"));
        gateway.Stop();
        QCoreApplication::quit();
    });
    // Reads the same path again. An empty refusal means the new configuration was applied; the
    // "cannot apply it: " prefix keeps the text non-empty when Apply fails without giving a
    // reason.
    QObject::connect(&processSignals, &ProcessSignals::reloadRequested, &app, [&] {
        const LoadedConfig reloaded = Load(configPath);
        QString refusal;
        if (!reloaded.config)
            refusal = QString::fromStdString(reloaded.error);
        else if (!gateway.Apply(*reloaded.config, refusal))
            refusal = QStringLiteral("cannot apply it: ") + refusal;
        if (!refusal.isEmpty())
            LogLine(QStringLiteral("reload refused, the running configuration stays: ") + refusal);
    });
    // quit() makes exec() return 0, the same value as ExitDone.
    return QCoreApplication::exec();
}
