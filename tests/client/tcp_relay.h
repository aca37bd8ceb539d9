#pragma once

// Stand-ins for what sits between a TCP client and a serial line, running on a thread of their own so
// that tests may block while a client (or a child process) talks through them:
// - Raw: a serial device server in transparent mode; bytes pass both ways unchanged (RTU over TCP).
// - Gateway: a Modbus TCP gateway; each MBAP request becomes an RTU frame on the line, the RTU answer
//   (framed by its length) goes back with the request's MBAP header, and a line that stays silent for a
//   second gets exception 0x0B (gateway target device failed to respond), as gateways answer.
// The line side is a serial device (the simulated module's pseudo-terminal) at 9600 8N1.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QThread;

namespace mv61q::testing {

class TcpRelay {
public:
    enum class Mode { Raw, Gateway };

    TcpRelay(const QString& devicePath, Mode mode);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // 0 when the relay could not listen or open the device.
    std::uint16_t port() const { return m_port; }
    // "rtu+tcp://127.0.0.1:PORT" (Raw) or "tcp://127.0.0.1:PORT" (Gateway).
    std::string Url() const;

private:
    class Worker;
    Mode m_mode;
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr; // lives on m_thread
    std::uint16_t m_port = 0;
};

// A TCP port on 127.0.0.1 that refuses connections for as long as this lives: bound, never listening, so
// that no other program can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace mv61q::testing
