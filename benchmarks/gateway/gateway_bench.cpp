// mv61q-gateway at plant scale, side by side with collectd: LINES simulated modules' lines over TCP
// (mv61q-sim --stations 1-STATIONS --tcp) polled by the gateway at one interval, the same number of lines
// over Modbus TCP (--modbus-tcp) polled by collectd's modbus plugin at the same interval and published
// by its mqtt plugin, both to one mosquitto broker, in one run. Prints, over the measured minutes:
//   the gateway's CPU (share of one core) and resident memory at the start and the end;
//   the time from a poll's answer (the state's "time") to its message reaching a subscriber, median
//   and 99th percentile;
//   CPU per 1,000 station polls of each, and their ratio; the line counts of both configurations.
//
//   gateway_bench [--minutes N] [--lines N] [--stations N] [--interval-ms N] [--no-collectd]

#include "gateway_fixture.h"
#include "line_test_support.h"
#include "test_environment.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace mv61q::testing;
using mv61q::sim::test::ChildProcess;
using mv61q::sim::test::SimProcess;

// With these defaults 8 × 32 = 256 station polls fall due each second, so ten minutes come to
// 153,600 for each side. The gateway's and collectd's configurations are both built from the same
// values, so changing one changes both loads alike.
struct Options {
    double minutes = 10;
    int lines = 8;
    int stations = 32;
    int intervalMs = 1000;
    bool collectd = true;
};

// Reads the VmRSS line of the process's status in /proc; stol skips the padding and stops before
// the unit. The result is -1 when the process is gone or the line is absent.
long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Counts the lines whose first character after spaces and tabs is not '#', so an indented comment
// is left out and a closing tag such as "</Host>" counts as a line.
int ConfigLines(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#')
            ++count;
    }
    return count;
}

// Counts and latencies, from the broker's side.
class Listener {
public:
    // The callbacks and the user pointer are in place before the network thread starts. From
    // mosquitto_loop_start on, Take runs on that thread while Run reads the results from the main
    // one, hence the mutex and the atomics.
    explicit Listener(int port) {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
            static_cast<Listener*>(self)->Take(message);
        });
        // Subscribing on connection rather than once after mosquitto_connect also covers a
        // reconnection: the session is a clean one, so the broker forgets the subscriptions when
        // the connection drops.
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void*, int) {
            mosquitto_subscribe(mosq, nullptr, "mv61q/#", 1);
            mosquitto_subscribe(mosq, nullptr, "collectd/#", 1);
        });
        mosquitto_connect(m_mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_mosq);
    }
    // The order matters: without force, mosquitto_loop_stop waits for the network thread, which
    // ends only after the disconnect. The client is destroyed last, when no callback can still use
    // this object.
    ~Listener() {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    // Switches only the collecting of latencies. The message counters run from the first
    // connection, so a caller that wants a period takes the difference of two readings.
    void Measure(bool on) {
        const std::lock_guard lock(m_mutex);
        m_measuring = on;
    }
    // Returns a copy made under the lock, because the network thread may be appending to the
    // vector.
    std::vector<double> Latencies() const {
        const std::lock_guard lock(m_mutex);
        return m_latencies;
    }
    long long CollectdValues() const { return m_collectd; }
    long long States() const { return m_states; }

private:
    void Take(const mosquitto_message* message) {
        // The arrival time is taken before the topic and payload are looked at, so parsing and
        // waiting for the lock do not add to the latency.
        const auto now = QDateTime::currentMSecsSinceEpoch();
        const std::string topic = message->topic;
        if (topic.rfind("collectd/", 0) == 0) {
            ++m_collectd;
            return;
        }
        // The length test comes first because size() - 6 would wrap round for a shorter topic and
        // compare would throw.
        if (topic.size() < 6 || topic.compare(topic.size() - 6, 6, "/state") != 0)
            return;
        ++m_states;
        // The payload is bytes with a length, so the string is built from both rather than up to a
        // terminating zero.
        const std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
        const auto at = payload.find("\"time\":\"");
        if (at == std::string::npos)
            return;
        // The key with its quotes is 8 characters long, so the value starts at at + 8. The 29
        // characters taken are 10 of date, the T, 12 of time with milliseconds and 6 of a numeric
        // UTC offset. Text that does not parse gives an invalid time and adds no latency.
        const QDateTime time = QDateTime::fromString(QString::fromStdString(payload.substr(at + 8, 29)), Qt::ISODateWithMs);
        const std::lock_guard lock(m_mutex);
        if (m_measuring && time.isValid())
            m_latencies.push_back(static_cast<double>(now - time.toMSecsSinceEpoch()));
    }

    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    bool m_measuring = false;
    std::vector<double> m_latencies;
    std::atomic<long long> m_collectd{0};
    std::atomic<long long> m_states{0};
};

// Takes its own copy to sort and rounds the rank down, without interpolating: of 200 values, p =
// 0.99 gives 0.99 × 199 = 197.01, so index 197. An empty series gives -1, which no division by
// zero or bad index can follow.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double GoodPolls(int metricsPort) {
    // Sum of mv61q_polls_total minus the failures, over every station.
    const std::string metrics = Scrape(metricsPort);
    double polls = 0;
    std::istringstream in(metrics);
    std::string line;
    while (std::getline(in, line)) {
        // The brace in the prefix keeps out the HELP and TYPE lines and any longer metric name.
        // The value is what follows the last space: a station with 100 polls and 3 failures adds
        // 97.
        const bool total = line.rfind("mv61q_polls_total{", 0) == 0;
        const bool failed = line.rfind("mv61q_poll_failures_total{", 0) == 0;
        if (total || failed)
            polls += (total ? 1 : -1) * std::stod(line.substr(line.rfind(' ') + 1));
    }
    return polls;
}

// Each register is defined once as a Data block, then named again under every station of every
// line. With 8 lines of 32 stations the Host blocks alone take 8 × (5 + 32 × 12) = 3,112 lines,
// which is what ConfigLines later sets against the gateway's few.
std::string CollectdConfig(const Options& options, const std::string& folder, int brokerPort,
                           const std::vector<std::string>& urls) {
    std::ostringstream out;
    // Intervals are written in seconds; dividing by 1000.0 keeps the fraction, so 250 ms becomes
    // 0.25.
    out << "# collectd polling the same modules over Modbus TCP and publishing to the same broker.\n"
        << "Hostname \"bench\"\nFQDNLookup false\nInterval " << options.intervalMs / 1000.0 << "\n"
        << "BaseDir \"" << folder << "\"\nPIDFile \"" << folder << "/collectd.pid\"\n"
        << "PluginDir \"/usr/lib/collectd\"\nTypesDB \"/usr/share/collectd/types.db\"\n"
        << "LoadPlugin modbus\nLoadPlugin mqtt\n<Plugin modbus>\n";
    // Every register typed by hand: eight temperatures (0x0028..0x002F) and the module's (0x0020),
    // in tenths of a degree.
    for (int channel = 1; channel <= 9; ++channel) {
        // Channels 1 to 8 map to registers 0x28 to 0x2F and the ninth to 0x20. The stream writes
        // them in decimal, as 40 to 47 and 32.
        out << "  <Data \"t" << channel << "\">\n    RegisterBase " << (channel <= 8 ? 0x28 + channel - 1 : 0x20)
            << "\n    RegisterType Int16\n    RegisterCmd ReadHolding\n    Type \"temperature\"\n    Instance \""
            << (channel <= 8 ? "ch" + std::to_string(channel) : std::string("module")) << "\"\n    Scale 0.1\n  </Data>\n";
    }
    for (std::size_t line = 0; line < urls.size(); ++line) {
        // Only the port is taken from the simulator's URL, as the text after its last colon; the
        // address is written as the loopback one.
        const std::string port = urls[line].substr(urls[line].rfind(':') + 1);
        out << "  <Host \"line" << line + 1 << "\">\n    Address \"127.0.0.1\"\n    Port \"" << port
            << "\"\n    Interval " << options.intervalMs / 1000.0 << "\n";
        for (int station = 1; station <= options.stations; ++station) {
            out << "    <Slave " << station << ">\n      Instance \"station" << station << "\"\n";
            // Nine values are collected for each station; Run divides the count of collectd's
            // messages by the same 9 to get station polls.
            for (int channel = 1; channel <= 9; ++channel)
                out << "      Collect \"t" << channel << "\"\n";
            out << "    </Slave>\n";
        }
        out << "  </Host>\n";
    }
    // The prefix must stay "collectd": the listener subscribes to that topic tree and tells these
    // messages from the gateway's by it.
    out << "</Plugin>\n<Plugin mqtt>\n  <Publish \"broker\">\n    Host \"127.0.0.1\"\n    Port " << brokerPort
        << "\n    ClientId \"collectd-bench\"\n    QoS 1\n    Prefix \"collectd\"\n  </Publish>\n</Plugin>\n";
    return out.str();
}

// Locals are destroyed in reverse order, so collectd and the gateway go before the simulators they
// poll, and the listener before the broker.
int Run(const Options& options) {
    Broker broker({});
    Listener listener(broker.port());
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> gatewayUrls;
    std::vector<std::string> modbusUrls;
    const std::string stations = "1-" + std::to_string(options.stations);
    for (int line = 0; line < options.lines; ++line) {
        // Port 0 leaves the choice to the simulator; the address it took is read back through
        // devicePath().
        sims.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--stations", stations, "--tcp", "0", "--exit-with-parent"}));
        gatewayUrls.push_back(sims.back()->devicePath());
        if (options.collectd) {
            // Collectd gets simulators of its own, so the two pollers never compete for one line.
            // The defaults thus start 16 simulator processes.
            sims.push_back(std::make_unique<SimProcess>(
                std::vector<std::string>{"--stations", stations, "--modbus-tcp", "0", "--exit-with-parent"}));
            modbusUrls.push_back(sims.back()->devicePath());
        }
    }
    const int metricsPort = FreePort();
    std::string config = "gateway: bench\n" + MqttSection(broker) + "prometheus:\n  listen: 127.0.0.1:" +
                         std::to_string(metricsPort) + "\nlines:\n";
    for (std::size_t line = 0; line < gatewayUrls.size(); ++line)
        config += "  - port: " + gatewayUrls[line] + "\n    name: line" + std::to_string(line + 1) +
                  "\n    stations: " + stations + "\n    interval: " + std::to_string(options.intervalMs) + "ms\n";
    GatewayProcess gateway(config);

    // Stays null with --no-collectd; the later tests of this pointer leave out its figures.
    std::unique_ptr<ChildProcess> collectd;
    std::string collectdConfig;
    if (options.collectd) {
        const std::string folder = MakeFolder("collectd");
        collectdConfig = CollectdConfig(options, folder, broker.port(), modbusUrls);
        WriteFile(folder + "/collectd.conf", collectdConfig);
        // The -f option keeps collectd in the foreground, so the process started here is the one
        // that polls and its pid gives the right CPU time.
        collectd = std::make_unique<ChildProcess>(std::vector<std::string>{"collectd", "-f", "-C", folder + "/collectd.conf"},
                                                  folder + "/collectd.log");
    }

    std::printf("%d lines x %d stations, every %d ms, for %.1f minutes%s\n", options.lines, options.stations,
                options.intervalMs, options.minutes, options.collectd ? "; collectd side by side" : "");
    // Warm-up: every station read once (ID, types, offsets), the broker's sessions settled.
    std::this_thread::sleep_for(std::chrono::seconds{15});
    // Gives seconds, which the formulas below count on: 100 × CPU / elapsed is a percentage of one
    // core.
    const auto cpu = [](pid_t pid) { return static_cast<double>(mv61q::sim::test::CpuTime(pid).count()) / 1000.0; };
    // The starting values are taken after the warm-up, so the cost of starting and of first reads
    // is subtracted from the results.
    const double gatewayCpu0 = cpu(gateway.pid());
    const double collectdCpu0 = collectd ? cpu(collectd->pid()) : 0;
    const long rss0 = RssKiB(gateway.pid());
    const double polls0 = GoodPolls(metricsPort);
    const long long collectdValues0 = listener.CollectdValues();
    const auto start = std::chrono::steady_clock::now();
    listener.Measure(true);
    const auto end = start + std::chrono::milliseconds{static_cast<long long>(options.minutes * 60000)};
    while (std::chrono::steady_clock::now() < end) {
        // The last sleep is cut to what remains: 1.5 minutes prints at about 60 s and 90 s. The
        // type is spelled out because std::min needs both durations to be of one type.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::seconds{60},
                                                                                  end - std::chrono::steady_clock::now()));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The CPU share is the average since measuring began, not that of the last minute.
        std::printf("  %.0f s: gateway %.1f %% of a core, %ld KiB resident\n", seconds,
                    100 * (cpu(gateway.pid()) - gatewayCpu0) / seconds, RssKiB(gateway.pid()));
        std::fflush(stdout);
    }
    listener.Measure(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read before the closing scrape, so that answering it is not charged to the gateway's CPU
    // time.
    const double gatewayCpu = cpu(gateway.pid()) - gatewayCpu0;
    const double collectdCpu = collectd ? cpu(collectd->pid()) - collectdCpu0 : 0;
    const long rss1 = RssKiB(gateway.pid());
    const double polls = GoodPolls(metricsPort) - polls0;
    const double collectdPolls = static_cast<double>(listener.CollectdValues() - collectdValues0) / 9;
    const std::vector<double> latencies = listener.Latencies();
    // For 600 s with the defaults: 600 × 8 × 32 × 1000 / 1000 = 153,600 polls due.
    const double expected = seconds * options.lines * options.stations * 1000.0 / options.intervalMs;

    std::printf("gateway: CPU %.2f %% of one core (goal < 5 %%); resident memory %ld KiB at the start, %ld KiB at the "
                "end (goal: flat)\n",
                100 * gatewayCpu / seconds, rss0, rss1);
    std::printf("gateway: %.0f station polls answered of %.0f due (%.1f %%)\n", polls, expected, 100 * polls / expected);
    std::printf("answer to subscriber: median %.0f ms, p99 %.0f ms over %zu messages (goal p99 < 50 ms; 1 ms "
                "resolution)\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), latencies.size());
    // The first 1000 turns seconds into milliseconds, the last scales to a thousand polls: 12 s
    // over 153,600 polls is 78.1 ms. The floor of 1 avoids dividing by zero when nothing was
    // answered.
    std::printf("gateway: %.1f ms CPU per 1,000 station polls\n", 1000 * gatewayCpu / std::max(polls, 1.0) * 1000);
    if (collectd) {
        std::printf("collectd: %.0f station polls (9 values each) of %.0f due; CPU %.2f %% of one core; %.1f ms CPU per "
                    "1,000 station polls\n",
                    collectdPolls, expected, 100 * collectdCpu / seconds, 1000 * collectdCpu / std::max(collectdPolls, 1.0) * 1000);
        std::printf("ratio gateway/collectd per station poll: %.2f (goal <= 0.5)\n",
                    (gatewayCpu / std::max(polls, 1.0)) / (collectdCpu / std::max(collectdPolls, 1.0)));
        std::printf("configuration lines (without comments and blank lines): gateway %d, collectd %d (every register "
                    "typed)\n",
                    ConfigLines(config), ConfigLines(collectdConfig));
    }
    // The gateway is stopped and waited for while the broker and simulators still run.
    gateway.Signal(SIGTERM);
    gateway.Wait();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    UseTemporaryConfigHome();
    QCoreApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read a value as
        // an option. A missing value exits with 2 before any process is started.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--minutes")
            options.minutes = std::stod(next());
        else if (arg == "--lines")
            options.lines = std::stoi(next());
        else if (arg == "--stations")
            options.stations = std::stoi(next());
        else if (arg == "--interval-ms")
            options.intervalMs = std::stoi(next());
        else if (arg == "--no-collectd")
            options.collectd = false;
        else {
            std::fprintf(stderr, "usage: gateway_bench [--minutes N] [--lines N] [--stations N] [--interval-ms N] "
                                 "[--no-collectd]\n");
            return 2;
        }
    }
    // By the time Run returns, its child processes and the listener have been destroyed, so the
    // test directory is removed after them.
    const int status = Run(options);
    mv61q::sim::test::RemoveTestDirectory();
    return status;
}
