#include "pty_pair.h"

#include "open_failure.h"
#include "settings_store.h"

#include <QElapsedTimer>
#include <QSettings>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace mv61q::testing {

// A pseudo-terminal's number is given again as soon as the last one of that number closed, while the
// test that had that one open may still hold its lock file (until it notices the loss): the device would
// be taken. A number that a running program's lock names is passed over (kept open until another is found).
PtyPair::PtyPair() {
    std::vector<int> passedOver;
    for (int attempt = 0; attempt < 16 && m_master < 0; ++attempt) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0)
            break;
        const char* name = nullptr;
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (name = ::ptsname(master)) == nullptr) {
            ::close(master);
            break;
        }
        const QString path = QString::fromLocal8Bit(name);
        if (LockHolderPid(path) != 0 && attempt + 1 < 16) {
            passedOver.push_back(master);
            continue;
        }
        m_master = master;
        m_slavePath = path;
    }
    for (int other : passedOver)
        ::close(other);
}

PtyPair::~PtyPair() {
    CloseMaster();
}

void PtyPair::CloseMaster() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PtyPair::Send(const Bytes& bytes) {
    std::size_t done = 0;
    QElapsedTimer waited;
    waited.start();
    while (m_master >= 0 && done < bytes.size() && waited.elapsed() < 5000) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // write() may take only a part: if 60 of 100 bytes are accepted, done becomes 60 and
            // the next pass offers the last 40.
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd out{m_master, POLLOUT, 0};
            ::poll(&out, 1, 10);
        }
    }
    return done == bytes.size();
}

// May return more than count, since one read takes up to 4096 bytes, and returns fewer on timeout
// or error. With timeoutMs 0 it returns empty without reading.
Bytes PtyPair::Receive(std::size_t count, int timeoutMs) {
    Bytes got;
    QElapsedTimer waited;
    waited.start();
    while (m_master >= 0 && got.size() < count) {
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0)
            break;
        pollfd in{m_master, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0)
            got.insert(got.end(), chunk, chunk + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // EIO: the tool's side is not open
    }
    return got;
}

Bytes PtyPair::ReceiveAvailable() {
    Bytes got;
    std::uint8_t chunk[4096];
    ssize_t n = 0;
    while (m_master >= 0 && (n = ::read(m_master, chunk, sizeof chunk)) > 0)
        got.insert(got.end(), chunk, chunk + n);
    return got;
}

void PinPort(int number, const QString& devicePath) {
    auto settings = OpenSettings();
    settings->setValue(QStringLiteral("Ports/COM%1").arg(number), devicePath);
    // Writes the pin to storage now, so settings opened afterwards find it.
    settings->sync();
}

void UnpinPort(int number) {
    auto settings = OpenSettings();
    settings->remove(QStringLiteral("Ports/COM%1").arg(number));
    settings->sync();
}

} // namespace mv61q::testing
