/*
 * Sends one chunk to a descriptor, resuming after each partial write: if 6 of 10 bytes leave, the
 * next call starts at offset 6 with 4 left.
 */
#include "link.h"

#include "log.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace mv61q::sim {

void WriteChunk(int fd, const Chunk& chunk, bool socket) {
    std::size_t done = 0;
    while (done < chunk.bytes.size()) {
        const std::uint8_t* from = chunk.bytes.data() + done;
        const std::size_t left = chunk.bytes.size() - done;
        const ssize_t n = socket ? send(fd, from, left, MSG_NOSIGNAL) : write(fd, from, left);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full buffer on a non-blocking descriptor (EAGAIN) also ends here; the rest is
            // dropped.
            LogLine("write failed, " + std::to_string(left) +
                    " bytes not sent: " + (n < 0 ? std::strerror(errno) : "nothing written"));
            return;
        }
    }
}

} // namespace mv61q::sim
