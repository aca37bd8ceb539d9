#pragma once

// Where the master's requests come from and the answers go: a pseudo-terminal, a serial device or a TCP
// port. The serve loop watches a link's descriptors in an epoll set and hands it those that are ready.

#include "answer_shaper.h"
#include "engine.h"

#include <cstdint>
#include <string>

namespace mv61q::sim {

class Link {
public:
    virtual ~Link() = default;

    // What a master opens: a device path, or the URL of a TCP port. Printed first on standard output.
    virtual std::string Address() const = 0;
    // How the modules behind it are reached.
    virtual Transport transport() const = 0;
    // Adds its descriptors to the epoll set `watch` (data.fd holds the descriptor). False on failure.
    virtual bool Watch(int watch) = 0;
    // Called once the engine exists: what the link already knows of the master.
    virtual void Start(Engine& /*engine*/) {}
    // One of its descriptors is ready: reads what came into the engine. False when the simulator cannot
    // go on (a serial device that went away).
    virtual bool OnReady(int fd, std::uint32_t events, Engine& engine) = 0;
    virtual void Write(const Chunk& chunk) = 0;
    // After the writes of a round: a serial device follows the module's new line settings.
    virtual void AfterWrites(const Engine& /*engine*/) {}
};

// Writes the whole chunk to `fd` (with send() on a socket, so that a closed connection raises no
// SIGPIPE); logs what could not be written.
void WriteChunk(int fd, const Chunk& chunk, bool socket);

} // namespace mv61q::sim
