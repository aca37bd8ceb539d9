/*
 * Lays out pcap bytes by hand: a fixed 24-byte file header, then for each frame a 16-byte record
 * header, a 20-byte IPv4 header, an 8-byte UDP header and the frame itself. The pcap fields are
 * little-endian and go through Little16 and Little32, while the network headers are big-endian and
 * go through AppendWord.
 */
#include "rtu_capture.h"

#include <algorithm>
#include <array>

namespace mv61q {

namespace {

// Readers take the file's byte order and time unit from this number: stored low byte first, it
// begins the file with D4 C3 B2 A1.
constexpr std::uint32_t MagicMicroseconds = 0xA1B2C3D4;
constexpr std::uint32_t LinkTypeRawIp = 101;
constexpr std::uint32_t SnapLength = 65535;

// 10.0.0.1 is the master, 10.0.0.2 the modules; bytes of no known direction come from 10.0.0.3.
constexpr std::array<std::uint8_t, 4> MasterAddress{10, 0, 0, 1};
constexpr std::array<std::uint8_t, 4> ModuleAddress{10, 0, 0, 2};
constexpr std::array<std::uint8_t, 4> UnknownAddress{10, 0, 0, 3};
constexpr std::uint16_t MasterPort = 49152;
constexpr std::uint16_t UnknownPort = 49153;

void Little32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Little16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Address(Bytes& out, const std::array<std::uint8_t, 4>& address) {
    out.insert(out.end(), address.begin(), address.end());
}

// One's-complement sum of big-endian 16-bit words, with carries above bit 15 folded back in. An
// odd last byte would be left out; the IPv4 header it is used on has 20.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

} // namespace

Bytes CaptureFileHeader() {
    Bytes header;
    Little32(header, MagicMicroseconds);
    Little16(header, 2); // version 2.4
    Little16(header, 4);
    Little32(header, 0); // times in UTC
    Little32(header, 0);
    Little32(header, SnapLength);
    Little32(header, LinkTypeRawIp);
    return header;
}

bool IsCaptureFileHeader(const Bytes& header) {
    const Bytes ours = CaptureFileHeader();
    // The size test must come first, since std::equal reads 24 bytes from header; an empty or
    // cut-off file therefore gives false.
    return header.size() >= ours.size() && std::equal(ours.begin(), ours.end(), header.begin());
}

Bytes CaptureRecord(const Bytes& frame, std::int64_t microsecondsSinceEpoch, CaptureDirection direction,
                    std::uint16_t sequence) {
    const bool fromModule = direction == CaptureDirection::FromModule;
    const auto& source = fromModule ? ModuleAddress : direction == CaptureDirection::ToModule ? MasterAddress
                                                                                               : UnknownAddress;
    const auto& destination = fromModule ? MasterAddress : ModuleAddress;
    const std::uint16_t sourcePort = fromModule ? CaptureModbusPort
                                                : direction == CaptureDirection::ToModule ? MasterPort : UnknownPort;
    const std::uint16_t destinationPort = fromModule ? MasterPort : CaptureModbusPort;

    // An 8-byte request gives lengths 16 and 36. Both fields are 16 bits wide, so a frame may have
    // at most 65507 bytes.
    const auto udpLength = static_cast<std::uint16_t>(8 + frame.size());
    const auto ipLength = static_cast<std::uint16_t>(20 + udpLength);
    Bytes packet;
    packet.reserve(ipLength);
    packet.insert(packet.end(), {0x45, 0x00});
    AppendWord(packet, ipLength);
    AppendWord(packet, sequence);
    packet.insert(packet.end(), {0x40, 0x00, 64, 17, 0x00, 0x00}); // don't fragment, TTL, UDP, checksum
    Address(packet, source);
    Address(packet, destination);
    // Summed while bytes 10 and 11 are still zero, then stored there. An 8-byte request with
    // sequence 0 sums to 0xD938 and stores 0x26C7.
    const std::uint16_t checksum = InternetChecksum(packet.data(), 20);
    packet[10] = static_cast<std::uint8_t>(checksum >> 8);
    packet[11] = static_cast<std::uint8_t>(checksum);
    AppendWord(packet, sourcePort);
    AppendWord(packet, destinationPort);
    AppendWord(packet, udpLength);
    AppendWord(packet, 0); // no UDP checksum (allowed over IPv4)
    packet.insert(packet.end(), frame.begin(), frame.end());

    // Times before 1970 become 0, as the seconds field is unsigned; 1500000 splits into 1 s and
    // 500000 µs.
    const std::int64_t micros = std::max<std::int64_t>(0, microsecondsSinceEpoch);
    Bytes record;
    record.reserve(16 + packet.size());
    Little32(record, static_cast<std::uint32_t>(micros / 1000000));
    Little32(record, static_cast<std::uint32_t>(micros % 1000000));
    // Captured length and original length are equal because no packet is cut short.
    Little32(record, static_cast<std::uint32_t>(packet.size()));
    Little32(record, static_cast<std::uint32_t>(packet.size()));
    record.insert(record.end(), packet.begin(), packet.end());
    return record;
}

} // namespace mv61q
