#pragma once

// Command text and RTU frame codec: hex text <-> bytes, Modbus CRC-16, frame completion.

#include "bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv61q {

// Command text -> bytes. The text is trimmed of blanks at both ends, split at every `delimiter`
// and each piece read as a hex byte (one or two digits in practice, either case, value 0..255).
// Returns nothing when any piece is empty, not hexadecimal or above 255: never a partial result.
std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString, std::string_view delimiter = " ");

// Bytes -> hex text: two upper-case digits per byte, one blank between bytes.
std::string GetHEXString(const Bytes& bData);

// Modbus CRC-16 (polynomial 0xA001, start 0xFFFF) over the first `count` bytes.
// A count of 0 or less processes no byte; a count above the data size is clamped to it.
void GetCRC(const std::uint8_t* data, std::size_t size, int count, std::uint8_t& crcL, std::uint8_t& crcH);
void GetCRC(const Bytes& data, int count, std::uint8_t& crcL, std::uint8_t& crcH);

// True when the last two of the first `count` bytes are the CRC (low byte first) of the bytes before them.
// Fewer than three bytes (or a count beyond the data) is False.
bool CheckCRC(const Bytes& data, int count);

// Command text -> complete frame: its bytes, then the CRC low byte, then the CRC high byte.
std::optional<Bytes> CompleteFrame(std::string_view commandText);

// Appends the CRC of the whole frame (low byte, then high byte).
void AppendCrc(Bytes& frame);
Bytes WithCrc(Bytes frame);

} // namespace mv61q
