#pragma once

// Modbus TCP's framing: a seven-byte MBAP header (transaction id, protocol id 0, the length of what
// follows it counting the unit id, unit id) ahead of each PDU. Shared by the module client (answers from
// a gateway) and the simulated module (requests from a master): both split a byte stream into frames by
// the same rules, and turn an RTU frame into an MBAP frame and back.

#include "bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mv61q {

inline constexpr std::size_t MbapHeaderBytes = 7;      // transaction, protocol, length (2 each), unit
inline constexpr std::size_t MbapMaxLengthField = 254; // the unit id and the longest PDU (253 bytes)

struct MbapFrame {
    std::uint16_t transaction = 0;
    Bytes unitAndPdu; // the RTU frame without its CRC
};

// The MBAP frame that carries an RTU frame (its station as the unit id, its CRC left off).
Bytes MbapFrameOf(std::uint16_t transaction, const Bytes& rtuFrame);
// The RTU frame an MBAP frame stands for: the unit id as station, the CRC added.
Bytes RtuFrameOf(const MbapFrame& frame);

// Splits a Modbus TCP byte stream into frames as the bytes arrive. A header whose protocol id is not 0,
// or whose length field no Modbus frame has (under 2, over 254), means that the stream has lost its
// footing: nothing after it can be told apart, so the reader stops there (Broken) until Clear.
class MbapReader {
public:
    void Add(const std::uint8_t* data, std::size_t size);
    // The oldest whole frame, if any (nothing once broken).
    std::optional<MbapFrame> Take();
    bool Broken() const { return m_broken; }
    // The header that broke the stream, as "protocol id 1, length 0", for messages; empty when not broken.
    const std::string& BrokenHeader() const { return m_brokenHeader; }
    // Bytes received and not yet taken.
    std::size_t Held() const { return m_buffer.size() - m_start; }
    // Drops what is held and starts again at the next byte.
    void Clear();

private:
    Bytes m_buffer;
    std::size_t m_start = 0; // the first byte not yet taken
    bool m_broken = false;
    std::string m_brokenHeader;
};

} // namespace mv61q
