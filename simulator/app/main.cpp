// mv61q-sim: the simulated MV61Q on a pseudo-terminal, a serial device or a TCP port. See --help.

#include "control.h"
#include "device_link.h"
#include "engine.h"
#include "log.h"
#include "options.h"
#include "port_pins.h"
#include "settings_store.h"
#include "serial_link.h"
#include "tcp_link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace mv61q::sim {

namespace {

// What the simulator made outside itself, undone when it ends, however it ends.
struct Traces {
    std::string linkPath;
    std::string linkTarget;
    int pin = 0;
    QString pinnedPath;
    QString pinBefore; // the pin the number held before (--replace-pin), put back at the end
    std::optional<ReplacedDevice> deviceBefore; // what it named then

    ~Traces() {
        if (pin != 0) {
            if (deviceBefore && !deviceBefore->MayGiveBack()) {
                LogLine("COM" + std::to_string(pin) + " not given back to " + pinBefore.toStdString() +
                        ": the pseudo-terminal it named has gone (its program has ended)");
                pinBefore.clear();
            }
            const QString problem = RemovePin(pin, pinnedPath, pinBefore);
            if (!problem.isEmpty())
                LogLine("COM" + std::to_string(pin) + " left pinned: " + problem.toStdString());
        }
        if (!linkPath.empty())
            RemoveDeviceLink(linkPath, linkTarget);
    }
};

// Every signal whose default would end the simulator arrives through a descriptor instead, so that it
// ends through the same clean-up as SIGTERM (link and pin removed). SIGUSR1 cycles the power. Faults of
// the program itself (SIGSEGV and the like) cannot be handled that way and keep their default.
int SignalDescriptor() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
                       SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT})
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

timespec Timeout(std::optional<SimTime> wakeup, SimTime now) {
    SimTime wait = std::chrono::seconds{1};
    if (wakeup)
        wait = std::clamp(*wakeup - now, SimTime{0}, wait);
    return {static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000 * 1000)};
}

// Handles the signals that came. Nothing while the simulator goes on; else its exit status.
std::optional<int> TakeSignals(int signals, Engine& engine) {
    signalfd_siginfo info{};
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            engine.PowerCycle(Now());
            continue;
        }
        LogLine(std::string("ending on ") + strsignal(static_cast<int>(info.ssi_signo)));
        return 0;
    }
    return std::nullopt;
}

// Control lines on standard input (--control), carried out as they come; the last one also without a
// line break at the end of input.
class ControlInput {
public:
    explicit ControlInput(bool enabled) : open_(enabled) {}
    int fd() const { return open_ ? STDIN_FILENO : -1; }

    void Read(Engine& engine) {
        char buffer[1024];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            open_ = false;
            if (const auto last = lines_.Finish())
                Carry(*last, engine);
            LogLine("control: end of input");
            return;
        }
        for (const ControlLines::Line& line : lines_.Add({buffer, static_cast<std::size_t>(n)}))
            Carry(line, engine);
    }

private:
    static void Carry(const ControlLines::Line& line, Engine& engine) {
        if (line.tooLong) {
            LogLine("control: a line longer than " + std::to_string(ControlLines::MaxLineBytes) +
                    " bytes dropped, all of it");
            return;
        }
        if (line.text.find_first_not_of(" \t") == std::string::npos)
            return;
        const ControlResult result = ApplyControl(line.text, engine, Now());
        LogLine((result.done ? "control: " : "control refused: ") + result.message);
    }

    bool open_;
    ControlLines lines_;
};

// The loop: due answers out, then wait for the line, a signal, a control line or the next due time. The
// link's descriptors sit in an epoll set, which ppoll watches beside the others with a microsecond timeout.
int Serve(Engine& engine, Link& link, int signals, ControlInput& control) {
    const int watch = epoll_create1(EPOLL_CLOEXEC);
    if (watch < 0 || !link.Watch(watch)) {
        LogLine(std::string("epoll: ") + std::strerror(errno));
        return 1;
    }
    for (;;) {
        const SimTime now = Now();
        engine.Advance(now);
        for (const Chunk& chunk : engine.TakeDue(now)) {
            if (!chunk.log.empty())
                LogLine(chunk.log);
            link.Write(chunk);
        }
        link.AfterWrites(engine);

        std::array<pollfd, 3> fds{{{signals, POLLIN, 0}, {watch, POLLIN, 0}, {control.fd(), POLLIN, 0}}};
        const timespec timeout = Timeout(engine.NextWakeup(), now);
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            close(watch);
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            if (const auto status = TakeSignals(signals, engine)) {
                close(watch);
                return *status;
            }
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
            control.Read(engine);
        std::array<epoll_event, 4> events{};
        const int ready = (fds[1].revents & POLLIN) ? epoll_wait(watch, events.data(), events.size(), 0) : 0;
        for (int i = 0; i < ready; ++i) {
            if (!link.OnReady(events[i].data.fd, events[i].events, engine)) {
                close(watch);
                return 1;
            }
        }
    }
}

std::unique_ptr<Link> OpenLink(const Options& options, std::string& error) {
    if (options.tcpPort)
        return TcpLink::Listen(*options.tcpPort, Transport::RtuOverTcp, error);
    if (options.modbusTcpPort)
        return TcpLink::Listen(*options.modbusTcpPort, Transport::ModbusTcp, error);
    return SerialLink::Open(options.device, options.module.line, error);
}

std::string DescribeModules(const Engine& engine) {
    std::string text = engine.modules().size() == 1 ? "module at " : "modules at ";
    for (const Module& module : engine.modules())
        text += "station " + std::to_string(module.ActiveAddress()) + " (ID " + std::to_string(module.Id()) + "), ";
    return text + DescribeLine(engine.module().ActiveLine());
}

int Run(Options options) {
    const pid_t parent = getppid();
    const int signals = SignalDescriptor();
    if (signals < 0) {
        std::fprintf(stderr, "mv61q-sim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    if (options.exitWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    const std::uint32_t seed = options.seed ? *options.seed : std::random_device{}();

    std::string error;
    const auto link = OpenLink(options, error);
    if (!link) {
        std::fprintf(stderr, "mv61q-sim: %s\n", error.c_str());
        return 1;
    }
    Traces traces;
    if (!options.link.empty()) {
        if (!MakeDeviceLink(options.link, link->Address(), error)) {
            std::fprintf(stderr, "mv61q-sim: %s\n", error.c_str());
            return 1;
        }
        traces.linkPath = options.link;
        traces.linkTarget = link->Address();
    }
    if (options.pin) {
        SetSettingsAppName(QStringLiteral("mv61q")); // the tool's store, not one of our own
        const QString pinned = QString::fromStdString(options.link.empty() ? link->Address() : options.link);
        const PinResult result = WritePin(*options.pin, pinned, options.replacePin);
        if (!result.ok()) {
            std::fprintf(stderr, "mv61q-sim: %s%s\n", result.message.toStdString().c_str(),
                         result.error == PinError::Taken ? " (--replace-pin takes it over until the simulator ends)"
                                                         : "");
            return 1;
        }
        traces.pin = *options.pin;
        traces.pinnedPath = pinned;
        traces.pinBefore = result.replaced;
        if (!result.replaced.isEmpty() && result.replaced != pinned)
            traces.deviceBefore.emplace(result.replaced.toStdString());
    }

    std::printf("%s\n", link->Address().c_str());
    std::fflush(stdout);
    std::string started = "mv61q-sim on " + link->Address();
    if (!options.link.empty())
        started += ", linked as " + options.link;
    if (options.pin)
        started += ", pinned as COM" + std::to_string(*options.pin);
    Engine engine(ModuleSetups(options, seed), options.faults, Now(), LogLine, link->transport());
    link->Start(engine);
    LogLine(started + "; " + DescribeModules(engine) + ", seed " + std::to_string(seed));
    ControlInput control(options.control);
    const int status = Serve(engine, *link, signals, control);
    if (options.faults.random.Enabled())
        LogLine(engine.shaper().InjectedSummary());
    close(signals);
    return status;
}

} // namespace

} // namespace mv61q::sim

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = mv61q::sim::ParseOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "mv61q-sim: %s\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(mv61q::sim::HelpText().c_str(), stdout);
        return 0;
    }
    return mv61q::sim::Run(*parsed.options);
}
