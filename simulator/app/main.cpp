// mv61q-sim: the simulated MV61Q on a pseudo-terminal or a serial device. See --help.

#include "device_link.h"
#include "engine.h"
#include "options.h"
#include "port_pin.h"
#include "serial_end.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <random>
#include <sys/prctl.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace mv61q::sim {

namespace {

SimTime Now() {
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now().time_since_epoch());
}

// One line on standard error, with the local time to the millisecond, written in one piece.
void LogLine(const std::string& text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::array<char, 32> stamp{};
    const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%H:%M:%S", &local);
    std::snprintf(stamp.data() + length, stamp.size() - length, ".%03ld ", now.tv_nsec / 1000000);
    const std::string line = stamp.data() + text + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// What the simulator made outside itself, undone when it ends.
struct Traces {
    std::string linkPath;
    std::string linkTarget;
    int pin = 0;
    std::string pinnedPath;

    ~Traces() {
        if (pin != 0)
            UnpinPort(pin, pinnedPath);
        if (!linkPath.empty())
            RemoveDeviceLink(linkPath, linkTarget);
    }
};

int SignalDescriptor() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

void WriteChunk(const SerialEnd& line, const Chunk& chunk) {
    std::size_t done = 0;
    while (done < chunk.bytes.size()) {
        const ssize_t n = write(line.fd(), chunk.bytes.data() + done, chunk.bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            LogLine("write failed, " + std::to_string(chunk.bytes.size() - done) +
                    " bytes not sent: " + (n < 0 ? std::strerror(errno) : "nothing written"));
            return;
        }
    }
}

timespec Timeout(std::optional<SimTime> wakeup, SimTime now) {
    SimTime wait = std::chrono::seconds{1};
    if (wakeup)
        wait = std::clamp(*wakeup - now, SimTime{0}, wait);
    return {static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000 * 1000)};
}

// Reads everything the line holds. False when the line is gone.
bool ReadLine(SerialEnd& line, Engine& engine) {
    for (;;) {
        const SerialEnd::Read read = line.ReadSome();
        switch (read.kind) {
        case SerialEnd::Read::Kind::Data:
            if (line.isPseudoTerminal() && !line.ReportsChanges())
                engine.Receive(read.data, read.size, Now(), line.Observe());
            else
                engine.Receive(read.data, read.size, Now());
            break;
        case SerialEnd::Read::Kind::MasterChanged: {
            // What waits behind the report came before we saw it; some of it may be older than the change,
            // and all of it when the master has closed the line since (its settings are restored then). A
            // master that drops its unsent output (as Qt's RTU client does before each request, having
            // given up on the last) is taken the same way: it has moved on from what came before.
            const bool closed = !line.MasterPresent();
            const auto seen = line.Observe();
            const Bytes waiting = line.TakeWaiting();
            const SimTime now = Now();
            if (closed)
                engine.MasterClosed(waiting.size(), now);
            else
                engine.LineChanged(seen, waiting.size(), now);
            engine.Receive(waiting.data(), waiting.size(), now);
            break;
        }
        case SerialEnd::Read::Kind::Nothing:
            return true;
        case SerialEnd::Read::Kind::Gone:
            return false;
        }
    }
}

// Watches the line through an epoll set. On a pseudo-terminal edge-triggered: while no master holds the
// slave open its master side reports a hang-up at every look; edge-triggered that is reported once, and
// the next master's first settings change or bytes wake us at once (looking again on a timer instead
// would answer a master up to that interval late).
int WatchLine(const SerialEnd& line) {
    const int watch = epoll_create1(EPOLL_CLOEXEC);
    epoll_event interest{};
    interest.events = EPOLLIN | EPOLLPRI | (line.isPseudoTerminal() ? EPOLLET : 0u);
    interest.data.fd = line.fd();
    if (watch >= 0 && epoll_ctl(watch, EPOLL_CTL_ADD, line.fd(), &interest) != 0) {
        close(watch);
        return -1;
    }
    return watch;
}

int Serve(Engine& engine, SerialEnd& line, int signals) {
    LineCodes deviceLine = engine.module().ActiveLine();
    const int watch = WatchLine(line);
    if (watch < 0) {
        LogLine(std::string("epoll: ") + std::strerror(errno));
        return 1;
    }
    bool masterPresent = !line.isPseudoTerminal() || line.MasterPresent();
    for (;;) {
        SimTime now = Now();
        engine.Advance(now);
        for (const Chunk& chunk : engine.TakeDue(now)) {
            if (!chunk.log.empty())
                LogLine(chunk.log);
            WriteChunk(line, chunk);
        }
        if (!line.isPseudoTerminal() && !engine.HasQueuedOutput() &&
            engine.module().ActiveLine() != deviceLine) {
            deviceLine = engine.module().ActiveLine();
            if (!line.Configure(deviceLine))
                LogLine("cannot set " + line.path() + " to " + DescribeLine(deviceLine) + ": " +
                        std::strerror(errno));
        }

        std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {watch, POLLIN, 0}}};
        const timespec timeout = Timeout(engine.NextWakeup(), now);
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            close(watch);
            return 1;
        }

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    engine.PowerCycle(Now());
                    continue;
                }
                LogLine(std::string("ending on ") + strsignal(static_cast<int>(info.ssi_signo)));
                close(watch);
                return 0;
            }
        }
        epoll_event event{};
        if (!(fds[1].revents & POLLIN) || epoll_wait(watch, &event, 1, 0) != 1)
            continue;
        const bool readable = ReadLine(line, engine);
        if (!line.isPseudoTerminal()) {
            if (readable && !(event.events & (EPOLLHUP | EPOLLERR)))
                continue;
            LogLine(line.path() + " is gone");
            close(watch);
            return 1;
        }
        const bool present = readable && line.MasterPresent();
        if (present == masterPresent)
            continue;
        masterPresent = present;
        if (present) {
            LogLine("a master opened " + line.path());
            continue;
        }
        LogLine("the master closed " + line.path());
        if (const std::size_t dropped = engine.DropQueuedOutput())
            LogLine(std::to_string(dropped) + " bytes not sent");
    }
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
    options.module.seed = seed;

    std::string error;
    const auto line = options.device.empty()
                          ? SerialEnd::OpenPseudoTerminal(options.module.line, error)
                          : SerialEnd::OpenDevice(options.device, options.module.line, error);
    if (!line) {
        std::fprintf(stderr, "mv61q-sim: %s\n", error.c_str());
        return 1;
    }
    Traces traces;
    if (!options.link.empty()) {
        if (!MakeDeviceLink(options.link, line->path(), error)) {
            std::fprintf(stderr, "mv61q-sim: %s\n", error.c_str());
            return 1;
        }
        traces.linkPath = options.link;
        traces.linkTarget = line->path();
    }
    if (options.pin) {
        const std::string pinned = options.link.empty() ? line->path() : options.link;
        if (!PinPort(*options.pin, pinned, error)) {
            std::fprintf(stderr, "mv61q-sim: %s\n", error.c_str());
            return 1;
        }
        traces.pin = *options.pin;
        traces.pinnedPath = pinned;
    }

    std::printf("%s\n", line->path().c_str());
    std::fflush(stdout);
    std::string started = "mv61q-sim on " + line->path();
    if (!options.link.empty())
        started += ", linked as " + options.link;
    if (options.pin)
        started += ", pinned as COM" + std::to_string(*options.pin);
    Engine engine(options.module, options.faults, Now(), LogLine);
    if (line->isPseudoTerminal())
        engine.LineChanged(line->Observe(), 0, Now()); // the settings before the first change is reported
    LogLine(started + "; module at station " + std::to_string(options.module.address) + ", " +
            DescribeLine(options.module.line) + ", ID " + std::to_string(engine.module().Id()) + ", seed " +
            std::to_string(seed));
    const int status = Serve(engine, *line, signals);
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
