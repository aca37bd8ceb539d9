#pragma once

// A hostile TCP peer for the module client's tests: a server on 127.0.0.1 (a free port), on a thread of
// its own, that answers each request with exactly the bytes its script gives: another unit's answer, a
// header no frame has, junk ahead of an answer, an answer too late, an endless stream. It serves any
// number of connections and closes them all when it goes.

#include "bytes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace mv61q::testing {

class ScriptedPeer {
public:
    // How requests are cut from what comes: by their MBAP header (a Modbus TCP gateway) or by their RTU
    // length (a serial device server).
    enum class Framing { Mbap, Rtu };

    struct Request {
        int connection = 0; // 0 for the first connection accepted
        int index = 0;      // over all connections, from 0
        Bytes bytes;        // the whole request as it came
    };
    struct Reply {
        Bytes bytes;
        std::chrono::milliseconds delay{0}; // sent this much later
        bool endless = false;               // sent again and again, as fast as the connection takes it
    };
    using Script = std::function<Reply(const Request&)>;

    // Runs `script` on the peer's thread for each request.
    ScriptedPeer(Framing framing, Script script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // "tcp://127.0.0.1:PORT" (Mbap) or "rtu+tcp://127.0.0.1:PORT" (Rtu); the port is 0 when it could not
    // listen.
    std::string Url() const;
    // Connections accepted so far.
    int Connections() const { return m_connections; }

private:
    void Serve();

    Framing m_framing;
    Script m_script;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// Bytes of a Modbus TCP gateway's answer: an MBAP header with these fields ahead of `unitAndPdu`.
Bytes Mbap(std::uint16_t transaction, std::uint16_t protocol, std::uint16_t length, const Bytes& unitAndPdu);
// The MBAP answer a gateway gives to an MBAP read request (function 03), every register holding `value`.
Bytes MbapReadAnswer(const Bytes& request, std::uint16_t value);
// The RTU answer to an RTU read request (function 03), every register holding `value`.
Bytes RtuReadAnswer(const Bytes& request, std::uint16_t value);

} // namespace mv61q::testing
