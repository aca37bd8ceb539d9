#pragma once

// The link over TCP: a listening socket on 127.0.0.1 and one master connected at a time. RTU frames
// over the raw connection (what a serial device server in transparent mode carries), or Modbus TCP.

#include "link.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mv61q::sim {

class TcpLink final : public Link {
public:
    // Listens on 127.0.0.1:`port` (0: a free port the system picks).
    static std::unique_ptr<TcpLink> Listen(int port, Transport transport, std::string& error);
    ~TcpLink() override;

    // rtu+tcp://127.0.0.1:PORT or tcp://127.0.0.1:PORT, with the port actually listened on.
    std::string Address() const override;
    Transport transport() const override { return transport_; }
    bool Watch(int watch) override;
    bool OnReady(int fd, std::uint32_t events, Engine& engine) override;
    void Write(const Chunk& chunk) override;

private:
    TcpLink(int listener, int port, Transport transport) : listener_(listener), port_(port), transport_(transport) {}
    void Accept(Engine& engine);
    // Reads what the master sent; drops it when it has closed the connection.
    void ReadClient(Engine& engine);
    void Drop(Engine& engine);

    int listener_;
    int port_;
    Transport transport_;
    int watch_ = -1;
    int client_ = -1;
};

} // namespace mv61q::sim
