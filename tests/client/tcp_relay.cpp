/*
 * Bridges a TCP client and a serial device on a thread of its own, either passing bytes through
 * unchanged or translating Modbus TCP to RTU and back. When translating, a request loses its MBAP
 * header and gains a CRC on the way to the line, and its answer returns under the saved header.
 * One request's header, fields and framer are held at a time. The port class at the end binds an
 * address without listening on it.
 */
#include "tcp_relay.h"

#include "codec.h"
#include "framing.h"
#include "requests.h"

#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv61q::testing {

// Once moved, its slots run on the relay's thread alone, so the members they share need no lock.
class TcpRelay::Worker : public QObject {
public:
    Worker(const QString& devicePath, Mode mode)
        : m_mode(mode), m_serial(*new QSerialPort(this)), m_server(*new QTcpServer(this)), m_silence(*new QTimer(this)) {
        m_serial.setPortName(devicePath);
    }

    // On the relay's thread.
    void Start() {
        if (!m_serial.open(QIODevice::ReadWrite))
            return;
        m_serial.setBaudRate(9600);
        m_serial.setDataBits(QSerialPort::Data8);
        m_serial.setParity(QSerialPort::NoParity);
        m_serial.setStopBits(QSerialPort::OneStop);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return;
        m_silence.setSingleShot(true);
        m_silence.setInterval(1000);
        QObject::connect(&m_silence, &QTimer::timeout, this, [this] { AnswerGatewayTimeout(); });
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
        QObject::connect(&m_serial, &QSerialPort::readyRead, this, [this] { FromLine(); });
        port = m_server.serverPort();
    }

    // Set last in Start, so it stays 0 when the device does not open or the server cannot listen.
    std::uint16_t port = 0;

private:
    void Accept() {
        while (QTcpSocket* next = m_server.nextPendingConnection()) {
            if (m_client != nullptr)
                m_client->deleteLater(); // one client at a time, as a device server port
            m_client = next;
            m_fromClient.clear();
            QObject::connect(next, &QTcpSocket::readyRead, this, [this, next] {
                // A replaced socket lives until its deferred deletion and may still signal; its
                // bytes must not trigger a read for the new client.
                if (next == m_client)
                    FromClient();
            });
        }
    }

    void FromClient() {
        const QByteArray data = m_client->readAll();
        if (m_mode == Mode::Raw) {
            m_serial.write(data);
            return;
        }
        // TCP keeps no message bounds: a request may come in pieces or several in one read, so
        // bytes gather here until a whole one can be cut off.
        m_fromClient += data;
        // MBAP: transaction (2), protocol (2), length (2) counting unit + PDU, unit (1), PDU.
        while (m_fromClient.size() >= 7) {
            const int length = (static_cast<unsigned char>(m_fromClient[4]) << 8) | static_cast<unsigned char>(m_fromClient[5]);
            if (length < 2 || m_fromClient.size() < 6 + length)
                return;
            // A register read has length 6 (unit, function, two words), which makes 12 bytes in
            // all.
            const QByteArray adu = m_fromClient.left(6 + length);
            m_fromClient.remove(0, 6 + length);
            ForwardRequest(adu);
        }
    }

    void ForwardRequest(const QByteArray& adu) {
        m_header = adu.left(7);
        Bytes frame(adu.begin() + 6, adu.end()); // unit, then the PDU
        AppendCrc(frame);
        m_request = RequestOf(frame);
        m_framer.reset();
        if (m_request)
            m_framer.emplace(*m_request);
        // Drops what the line delivered earlier, so that it cannot be framed as this request's
        // answer.
        m_serial.readAll();
        m_serial.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        m_silence.start();
    }

    // What the request asks, for the framer: functions 03, 06 and 16.
    static std::optional<Request> RequestOf(const Bytes& frame) {
        if (frame.size() < 8)
            return std::nullopt;
        const auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]); };
        switch (frame[1]) {
        case 0x03:
            return ReadRegisters(frame[0], word(2), word(4));
        case 0x06:
            return WriteRegister(frame[0], word(2), word(4));
        case 0x10: {
            std::vector<std::uint16_t> values;
            // Values start after unit, function, first register, count and byte count; the bound
            // keeps the CRC out. With one value the frame has 11 bytes: 7 passes (10 < 11), 9 does
            // not.
            for (std::size_t at = 7; at + 3 < frame.size(); at += 2)
                values.push_back(word(at));
            return WriteRegisters(frame[0], word(2), values);
        }
        default:
            // Such a request still goes to the line, but without a framer its answer is dropped
            // and the silence timer sends nothing.
            return std::nullopt;
        }
    }

    void FromLine() {
        const QByteArray data = m_serial.readAll();
        if (m_client == nullptr)
            return;
        if (m_mode == Mode::Raw) {
            m_client->write(data);
            return;
        }
        // Empty once a reply has gone out, so bytes that come after a time-out are not sent to the
        // client.
        if (!m_framer)
            return;
        Bytes bytes(data.begin(), data.end());
        if (const auto answer = m_framer->Add(bytes)) {
            if (answer->Fits())
                Reply(m_request->IsRead() ? ReadAnswer(*answer) : EchoOf(*m_request));
            else
                Reply({answer->station, static_cast<std::uint8_t>(m_request->function | 0x80), answer->exceptionCode});
        }
    }

    static Bytes ReadAnswer(const Answer& answer) {
        Bytes pdu{answer.station, 0x03, static_cast<std::uint8_t>(2 * answer.registers.size())};
        for (std::uint16_t value : answer.registers) {
            pdu.push_back(static_cast<std::uint8_t>(value >> 8));
            pdu.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
        return pdu;
    }

    static Bytes EchoOf(const Request& request) {
        // Unit, function, register, then the value (06) or the count (16): a write's answer
        // without its CRC.
        return Bytes(request.frame.begin(), request.frame.begin() + 6);
    }

    // frame: unit, function, data (no CRC).
    void Reply(const Bytes& frame) {
        m_silence.stop();
        m_framer.reset();
        // Transaction and protocol return as the client sent them, but the length is counted anew:
        // 7 for an answer of two registers.
        QByteArray adu = m_header.left(4);
        const int length = static_cast<int>(frame.size());
        adu.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
        adu.append(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
        if (m_client != nullptr)
            m_client->write(adu);
    }

    void AnswerGatewayTimeout() {
        if (!m_request)
            return;
        Reply({m_request->station, static_cast<std::uint8_t>(m_request->function | 0x80), 0x0B});
    }

    Mode m_mode;
    QSerialPort& m_serial; // children, so that they move to the relay's thread with the worker
    QTcpServer& m_server;
    QTimer& m_silence;
    QTcpSocket* m_client = nullptr;
    QByteArray m_fromClient;
    QByteArray m_header;
    std::optional<Request> m_request;
    std::optional<AnswerFramer> m_framer;
};

TcpRelay::TcpRelay(const QString& devicePath, Mode mode) : m_mode(mode), m_thread(std::make_unique<QThread>()) {
    m_worker = new Worker(devicePath, mode);
    m_worker->moveToThread(m_thread.get());
    // The worker has no parent; deleting it as its thread finishes also closes its port and
    // sockets there.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_worker->Start();
            // Written on the relay's thread while the constructor is blocked, so the port is
            // known, without a race, when it returns.
            m_port = m_worker->port;
        },
        Qt::BlockingQueuedConnection);
}

TcpRelay::~TcpRelay() {
    m_thread->quit();
    // A QThread must not be destroyed while it still runs.
    m_thread->wait();
}

RefusingPort::RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system pick a free one, which getsockname reads back. Without a
    // listen call connections are refused, and the open socket keeps the number taken.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string TcpRelay::Url() const {
    return (m_mode == Mode::Raw ? "rtu+tcp://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(m_port);
}

} // namespace mv61q::testing
