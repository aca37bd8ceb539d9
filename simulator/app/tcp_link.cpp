/*
 * Carries the link's bytes over a loopback TCP connection, with the listener and the connection
 * both non-blocking. Listen opens the socket, Watch adds it to an epoll set, and OnReady then
 * sends each wakeup either to accepting or to reading. What is read goes to the engine with the
 * current time, and Write sends a chunk to whoever is connected. client_ is -1 while nobody is.
 * Watch has to run before a connection is accepted, because Accept adds the new socket to the same
 * epoll set through watch_.
 */
#include "tcp_link.h"

#include "log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv61q::sim {

namespace {

std::string PeerName(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

std::unique_ptr<TcpLink> TcpLink::Listen(int port, Transport transport, std::string& error) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    const int yes = 1;
    // Lets the simulator bind the same port again right after a restart, while connections of the
    // previous run still linger in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    // getsockname overwrites address with what was really bound, so a requested port 0 becomes the
    // port the system picked. The chain stops at the first failure, and the message is built
    // before close, which could change errno.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(listener);
        return nullptr;
    }
    return std::unique_ptr<TcpLink>(new TcpLink(listener, ntohs(address.sin_port), transport));
}

TcpLink::~TcpLink() {
    if (client_ >= 0)
        close(client_);
    close(listener_);
}

std::string TcpLink::Address() const {
    return std::string(transport_ == Transport::ModbusTcp ? "tcp" : "rtu+tcp") + "://127.0.0.1:" +
           std::to_string(port_);
}

bool TcpLink::Watch(int watch) {
    watch_ = watch;
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = listener_;
    return epoll_ctl(watch, EPOLL_CTL_ADD, listener_, &interest) == 0;
}

void TcpLink::Accept(Engine& engine) {
    // One wakeup may stand for several waiting connections; the loop takes them until accept4 has
    // no more to give.
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int connection =
            accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0)
            return;
        if (client_ >= 0)
            ReadClient(engine); // the master before may have gone just now: its leaving is waiting to be read
        // Tested again because ReadClient sets client_ back to -1 when it finds the old connection
        // closed; the newcomer then takes its place.
        if (client_ >= 0) {
            // One master at a time, as on a serial line; a second one learns it at once.
            LogLine("refused a second master from " + PeerName(peer) + ": one is connected");
            close(connection);
            continue;
        }
        const int yes = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes); // answers leave as they are due
        epoll_event interest{};
        interest.events = EPOLLIN | EPOLLRDHUP;
        interest.data.fd = connection;
        if (epoll_ctl(watch_, EPOLL_CTL_ADD, connection, &interest) != 0) {
            LogLine(std::string("cannot watch a connection: ") + std::strerror(errno));
            close(connection);
            continue;
        }
        // Set only once epoll watches the connection, so a failure above leaves the link free for
        // the next master.
        client_ = connection;
        LogLine("a master connected from " + PeerName(peer));
    }
}

// The socket leaves the epoll set while its descriptor is still open, and client_ is cleared
// before the engine discards the output meant for this master.
void TcpLink::Drop(Engine& engine) {
    epoll_ctl(watch_, EPOLL_CTL_DEL, client_, nullptr);
    close(client_);
    client_ = -1;
    engine.Disconnected(Now());
}

bool TcpLink::OnReady(int fd, std::uint32_t /*events*/, Engine& engine) {
    if (fd == listener_)
        Accept(engine);
    else if (fd == client_)
        ReadClient(engine);
    return true;
}

void TcpLink::ReadClient(Engine& engine) {
    std::uint8_t buffer[4096];
    for (;;) {
        // A result of 0 is an orderly close by the peer; it falls through to Drop together with
        // the errors not handled below.
        const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
        if (n > 0) {
            engine.Receive(buffer, static_cast<std::size_t>(n), Now());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        Drop(engine); // closed by the master, or reset
        return;
    }
}

void TcpLink::Write(const Chunk& chunk) {
    if (client_ < 0) {
        LogLine(std::to_string(chunk.bytes.size()) + " bytes not sent: no master is connected");
        return;
    }
    WriteChunk(client_, chunk, true);
}

} // namespace mv61q::sim
