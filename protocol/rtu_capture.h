#pragma once

// A capture file of the frames heard on a line, in the classic pcap format that Wireshark and tshark
// read: each frame is a UDP datagram in a raw IPv4 packet, requests from the master to port 502 and
// answers back from port 502, so that `tshark -d udp.port==502,mbrtu` decodes them as Modbus RTU (CRC
// included). Bytes that are no good frame go from a third address to port 502, where tshark shows them
// as malformed. Pure byte building; the caller writes the file.

#include "bytes.h"

#include <cstdint>

namespace mv61q {

inline constexpr std::uint16_t CaptureModbusPort = 502;

enum class CaptureDirection : std::uint8_t { ToModule, FromModule, Unknown };

// The file's header (24 bytes): microsecond times, raw IP packets.
Bytes CaptureFileHeader();

// True when `header` (the first bytes of an existing file) is a header this writer wrote, so that records
// may be appended to it.
bool IsCaptureFileHeader(const Bytes& header);

// One record: the frame at `microsecondsSinceEpoch` (UTC), as a datagram in the given direction.
// `sequence` numbers the packets (the IPv4 identification field).
Bytes CaptureRecord(const Bytes& frame, std::int64_t microsecondsSinceEpoch, CaptureDirection direction,
                    std::uint16_t sequence);

} // namespace mv61q
