/*
 * A single thread serves a loopback listener and its connections, all non-blocking, in a poll
 * loop. Received bytes gather in `in` and are cut into whole requests; the script is called for
 * each, and its reply waits in `later` until due, then moves to `out` to be sent. The constructor
 * starts the thread once the port is known, and the destructor stops and joins it before closing
 * the listener. The stop flag and the connection count are atomic because both threads use them.
 * The functions at the end build frames for scripts to return.
 */
#include "scripted_peer.h"

#include "codec.h"
#include "framing.h"
#include "mbap_framing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <vector>

namespace mv61q::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Belongs to the serving thread. It has no destructor that closes `fd`, so Serve closes it before
// dropping an entry.
struct Connection {
    int fd = -1;
    int index = 0;
    Bytes in;
    Bytes out;
    Bytes endless; // refills `out` whenever it has gone
    // Due time and reply, in order of request; a short delay may overtake an earlier, longer one.
    std::vector<std::pair<Clock::time_point, ScriptedPeer::Reply>> later;
};

// The length of the first whole request in `bytes`, or 0 while it has not all come.
std::size_t RequestLength(ScriptedPeer::Framing framing, const Bytes& bytes) {
    if (framing == ScriptedPeer::Framing::Mbap) {
        if (bytes.size() < MbapHeaderBytes)
            return 0;
        // The length field counts from the unit id, the last byte of the seven-byte header: a read
        // request with length 6 is 7 - 1 + 6 = 12 bytes.
        const std::size_t total = MbapHeaderBytes - 1 + WordAt(bytes, 4);
        return bytes.size() >= total ? total : 0;
    }
    const auto length = RequestFrameBytes(bytes.data(), bytes.size());
    if (!length)
        return bytes.size(); // a function the framer does not know: all that came
    // A length of 0 is handled as a frame still incomplete. Empty input gives 0 on every path,
    // which ends the cutting loop in Serve.
    return *length != 0 && bytes.size() >= *length ? *length : 0;
}

// The byte count has one byte, so `count` may be at most 127; 8 registers give 16 and a PDU of 18
// bytes.
Bytes ReadPdu(std::uint16_t count, std::uint16_t value) {
    Bytes pdu{0x03, static_cast<std::uint8_t>(2 * count)};
    for (std::uint16_t i = 0; i < count; ++i)
        AppendWord(pdu, value);
    return pdu;
}

} // namespace

ScriptedPeer::ScriptedPeer(Framing framing, Script script) : m_framing(framing), m_script(std::move(script)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0 for the system to choose, and getsockname reads it back. On failure no
    // thread starts and m_port stays 0.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    m_stop = true;
    // The thread still polls the listener until it ends, so the join comes before the close.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string ScriptedPeer::Url() const {
    return (m_framing == Framing::Mbap ? "tcp://127.0.0.1:" : "rtu+tcp://127.0.0.1:") +
           std::to_string(m_port);
}

void ScriptedPeer::Serve() {
    std::list<Connection> connections;
    int requests = 0;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        ::poll(fds.data(), fds.size(), 10); // short: delayed replies and the stop are looked at between
        for (int fd; (fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            connections.push_back({fd, m_connections++, {}, {}, {}, {}});
        for (auto c = connections.begin(); c != connections.end();) {
            bool open = true;
            std::uint8_t buffer[4096];
            // Reads until nothing is left. A result of 0 means that the other side closed, and
            // requests still in `in` are then not answered.
            for (;;) {
                const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    c->in.insert(c->in.end(), buffer, buffer + n);
                    continue;
                }
                open = n < 0 &&
                       (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); // else closed or reset
                break;
            }
            for (std::size_t length; open && (length = RequestLength(m_framing, c->in)) != 0;) {
                Request request{c->index, requests++,
                                Bytes(c->in.begin(), c->in.begin() + static_cast<std::ptrdiff_t>(length))};
                c->in.erase(c->in.begin(), c->in.begin() + static_cast<std::ptrdiff_t>(length));
                c->later.emplace_back(Clock::now(), m_script(request));
                // The delay is known only once the script has returned, so it is added to the time
                // stored with the reply.
                c->later.back().first += c->later.back().second.delay;
            }
            const auto now = Clock::now();
            for (auto reply = c->later.begin(); reply != c->later.end();) {
                if (reply->first > now) {
                    ++reply;
                    continue;
                }
                c->out.insert(c->out.end(), reply->second.bytes.begin(), reply->second.bytes.end());
                if (reply->second.endless)
                    c->endless = reply->second.bytes;
                reply = c->later.erase(reply);
            }
            // An endless reply refills `out` each time it empties, so this loop ends when the
            // socket takes no more or fails. MSG_NOSIGNAL keeps a closed connection from raising
            // SIGPIPE, which would end the test process.
            while (open && !c->out.empty()) {
                const ssize_t sent = ::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0) {
                    open = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
                    break;
                }
                c->out.erase(c->out.begin(), c->out.begin() + sent);
                if (c->out.empty())
                    c->out = c->endless;
            }
            if (open) {
                ++c;
                continue;
            }
            ::close(c->fd);
            c = connections.erase(c);
        }
    }
    for (const Connection& c : connections)
        ::close(c.fd);
}

// `length` is written as given, not computed, so a script can send a header that does not match
// its frame.
Bytes Mbap(std::uint16_t transaction, std::uint16_t protocol, std::uint16_t length, const Bytes& unitAndPdu) {
    Bytes frame;
    AppendWord(frame, transaction);
    AppendWord(frame, protocol);
    AppendWord(frame, length);
    frame.insert(frame.end(), unitAndPdu.begin(), unitAndPdu.end());
    return frame;
}

Bytes MbapReadAnswer(const Bytes& request, std::uint16_t value) {
    Bytes unitAndPdu{request[6]};
    // The register count follows seven header bytes, the function and a two-byte address, at
    // offset 10. For 8 registers the length field becomes 1 + 2 + 16 = 19.
    const Bytes pdu = ReadPdu(WordAt(request, 10), value);
    unitAndPdu.insert(unitAndPdu.end(), pdu.begin(), pdu.end());
    return Mbap(WordAt(request, 0), 0, static_cast<std::uint16_t>(unitAndPdu.size()), unitAndPdu);
}

Bytes RtuReadAnswer(const Bytes& request, std::uint16_t value) {
    Bytes frame{request[0]};
    const Bytes pdu = ReadPdu(WordAt(request, 4), value);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    // The CRC covers everything before it, so it goes on last.
    AppendCrc(frame);
    return frame;
}

} // namespace mv61q::testing
