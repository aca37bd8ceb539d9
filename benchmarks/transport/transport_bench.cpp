// Port object on the real serial layer against a pseudo-terminal: CPU time while the port sits
// open and idle, frame-end latency over request/answer exchanges, and allocations made by the poll.
// Prints figures; it asserts nothing.
//
//   transport_bench [--idle-seconds S] [--exchanges N]     (defaults: 10 s, 1000 exchanges)

#include "ccomm.h"
#include "pty_pair.h"
#include "qt_serial_library.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// Gate for the counter below. The timer slots in main switch it on and off around the poll, and
// the OnComm handler closes it for its own work. Both variables are atomic because operator new
// can be entered from any thread.
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};

} // namespace

// Replaces the global operator new for the whole program, so Qt's C++ allocations inside the poll
// can count too, not just those of the port object. Direct malloc calls are not counted.
void* operator new(std::size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Has to match the malloc above: the default operator delete must not be given this memory. free
// accepts null, so deleting a null pointer is fine.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace mv61q;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Passes every call on and notes when a read last brought bytes: the tick that saw them.
class RecordingLibrary final : public SerialLibrary {
public:
    // Keeps a reference, so the inner library must outlive this object; main declares it first for
    // that reason.
    explicit RecordingLibrary(SerialLibrary& inner) : m_inner(inner) {}
    // Stays at the clock's epoch until the first read that brings bytes.
    Clock::time_point lastBytesSeen{};
    // Counts every sio_read call, empty ones included. main takes the difference between two
    // readings as the number of polls.
    long reads = 0;

    int sio_open(int p) override { return m_inner.sio_open(p); }
    int sio_close(int p) override { return m_inner.sio_close(p); }
    int sio_ioctl(int p, int b, int m) override { return m_inner.sio_ioctl(p, b, m); }
    int sio_flowctrl(int p, int m) override { return m_inner.sio_flowctrl(p, m); }
    int sio_DTR(int p, int s) override { return m_inner.sio_DTR(p, s); }
    int sio_RTS(int p, int s) override { return m_inner.sio_RTS(p, s); }
    int sio_getbaud(int p) override { return m_inner.sio_getbaud(p); }
    int sio_read(int p, std::uint8_t* buf, int len) override {
        ++reads;
        const int n = m_inner.sio_read(p, buf, len);
        // Zero and negative results leave the stamp alone, so it still belongs to the last tick
        // that received something.
        if (n > 0)
            lastBytesSeen = Clock::now();
        return n;
    }
    int sio_write(int p, const std::uint8_t* buf, int len) override { return m_inner.sio_write(p, buf, len); }
    int sio_GetWriteTimeouts(int p, std::int32_t& t) override { return m_inner.sio_GetWriteTimeouts(p, t); }
    int sio_SetWriteTimeouts(int p, std::int32_t t) override { return m_inner.sio_SetWriteTimeouts(p, t); }

private:
    SerialLibrary& m_inner;
};

// Takes the samples by value because it sorts them. The empty case has to return first: front()
// would be undefined and size() - 1 would wrap around.
void PrintSpread(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    // Truncates to the rank at or below the quantile, without interpolation. With 1000 samples the
    // median is index 499 (0.5 * 999 = 499.5) and p99 is index 989.
    const auto at = [&](double q) { return values[static_cast<std::size_t>(q * (values.size() - 1))]; };
    std::printf("%-44s min %6.1f  median %6.1f  p99 %6.1f  max %6.1f ms\n", what, values.front(), at(0.5),
                at(0.99), values.back());
}

} // namespace

int main(int argc, char** argv) {
    testing::UseTemporaryConfigHome();
    QCoreApplication app(argc, argv);
    int idleSeconds = 10;
    int exchanges = 1000;
    // Reads name/value pairs. A last option without a value is ignored, an unknown name is skipped
    // together with its value, and negative or non-numeric values become 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--exchanges") == 0)
            exchanges = std::max(0, std::atoi(argv[i + 1]));
    }

    testing::PtyPair pty;
    if (!pty.Ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    constexpr int port = 1;
    // Has to come before the probe and OpenComm, which know the pseudo-terminal by its port number
    // alone.
    testing::PinPort(port, pty.SlavePath());

    // Locals are destroyed in reverse order, so comm goes before the timer, clock and library it
    // was given.
    QtSerialLibrary real;
    RecordingLibrary lib(real);
    SteadyTickClock tick;
    QTimer timer;
    cComm comm(lib, tick);
    // Slots run in the order they were connected: count allocations from just before the poll to
    // just after it (the listeners' own work is left out below).
    QObject::connect(&timer, &QTimer::timeout, [] { g_countAllocations = true; });
    comm.InitObject(&timer);
    QObject::connect(&timer, &QTimer::timeout, [] { g_countAllocations = false; });
    // 0. The probe the window runs at start-up, over this machine's devices and the pin.
    std::vector<std::int32_t> found;
    const auto probeStart = Clock::now();
    const std::int32_t foundCount = comm.GetComPortList(found);
    const double probeMs = Ms(Clock::now() - probeStart);

    if (comm.OpenComm(port, 9600, 0, 0) != cComm::Opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(pty.SlavePath()));
        return 1;
    }

    // 1. Idle.
    const long readsBeforeIdle = lib.reads;
    const long allocationsBefore = g_allocations.load();
    const double cpuBefore = testing::ProcessCpuSeconds();
    const auto idleStart = Clock::now();
    // The event loop must run here, since the poll hangs on the timer; a plain sleep would measure
    // a port nobody polls.
    testing::RunEventsFor(idleSeconds * 1000);
    const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double idleCpu = testing::ProcessCpuSeconds() - cpuBefore;

    // 2. Exchanges: the far end answers every 8-byte request with 7 bytes at once, after a delay that
    // walks through 0..49 ms so that answers land at every point between two poll ticks.
    const Bytes request = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
    const Bytes answer = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
    Clock::time_point answerWritten{};
    std::size_t requestBytes = 0;
    int answers = 0;
    QTimer answerDelay;
    answerDelay.setSingleShot(true);
    // Coarse timers may be off by about 5 %, which would blur delays that differ by a single
    // millisecond.
    answerDelay.setTimerType(Qt::PreciseTimer);
    QObject::connect(&answerDelay, &QTimer::timeout, [&] {
        pty.Send(answer);
        // Stamped once Send has returned, so the latency does not include the write itself.
        answerWritten = Clock::now();
    });
    QSocketNotifier farEnd(pty.MasterFd(), QSocketNotifier::Read);
    QObject::connect(&farEnd, &QSocketNotifier::activated, [&] {
        std::uint8_t chunk[256];
        const ssize_t n = ::read(pty.MasterFd(), chunk, sizeof chunk);
        // A request may arrive in pieces, say 3 bytes and then 5, so the bytes are added up until
        // 8 are there. A failed read adds nothing.
        requestBytes += n > 0 ? static_cast<std::size_t>(n) : 0;
        if (requestBytes >= request.size()) {
            requestBytes = 0;
            // 17 and 50 share no factor, so the delays run 0, 17, 34, 1, 18, 35, 2 and so on, and
            // use each value from 0 to 49 once in 50 exchanges.
            answerDelay.start((answers++ * 17) % 50);
        }
    });

    std::vector<double> fromLastByte, fromSeeingTick;
    fromLastByte.reserve(static_cast<std::size_t>(exchanges));
    fromSeeingTick.reserve(static_cast<std::size_t>(exchanges));
    int done = 0, wrongFrames = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] {
        // Pauses counting while this listener works and later restores the earlier state. Setting
        // it to true instead would start counting outside the poll if the signal ever came from
        // there.
        const bool counting = g_countAllocations.exchange(false);
        const auto now = Clock::now();
        fromLastByte.push_back(Ms(now - answerWritten));
        fromSeeingTick.push_back(Ms(now - lib.lastBytesSeen));
        wrongFrames += comm.GetData() != answer ? 1 : 0;
        // Each answer triggers the next request, so one exchange is under way at a time. If an
        // answer is lost, the chain stops and done stays below exchanges.
        if (++done < exchanges)
            comm.SendData(request);
        g_countAllocations = counting;
    });
    const auto exchangeStart = Clock::now();
    if (exchanges > 0) {
        comm.SendData(request);
        testing::RunEventsUntil([&] { return done >= exchanges; }, exchanges * 2000);
    }
    const double exchangeWall = std::chrono::duration<double>(Clock::now() - exchangeStart).count();
    // Covers the idle phase as well as the exchanges, the same span as the allocation difference
    // printed below.
    const long polls = lib.reads - readsBeforeIdle;

    std::printf("transport benchmark: cComm on the Qt serial layer, pseudo-terminal %s\n",
                qPrintable(pty.SlavePath()));
    std::printf("%-44s %.1f ms, %d ports found\n", "port probe 1..100", probeMs, foundCount);
    std::printf("%-44s %.2f s wall, %.4f s CPU = %.3f %% of one core (goal < 0.5 %%)\n",
                "idle with the port open", idleWall, idleCpu,
                idleWall > 0 ? 100.0 * idleCpu / idleWall : 0.0);
    std::printf("%-44s %d of %d in %.1f s, %d wrong frames\n", "exchanges", done, exchanges, exchangeWall,
                wrongFrames);
    PrintSpread("frame end after the tick that saw the bytes", fromSeeingTick);
    PrintSpread("frame end after the far end wrote the answer", fromLastByte);
    std::printf("%-44s %ld allocations in %ld polls\n", "allocations inside the poll",
                g_allocations.load() - allocationsBefore, polls);
    return 0;
}
