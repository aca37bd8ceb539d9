/*
 * Converts between hex text and bytes, and computes, checks and appends the Modbus CRC-16.
 * CompleteFrame joins both halves: it parses the text and then adds the CRC low byte first, the
 * order CheckCRC expects.
 */
#include "codec.h"

#include <algorithm>

namespace mv61q {

namespace {

// Removes spaces only; a tab stays and makes the piece that holds it fail to parse. The result is
// a view into the caller's text.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The limit is tested after every digit, so `value` cannot overflow however long the piece is.
// "1FF" goes 1, 31, 511 and is refused, while "0001" gives 1.
std::optional<std::uint8_t> ParseHexByte(std::string_view piece) {
    if (piece.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 255)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString, std::string_view delimiter) {
    // An empty delimiter would be found at `start` without moving on, so the loop could not split
    // the text.
    if (delimiter.empty())
        return std::nullopt;
    const std::string_view text = TrimBlanks(inHexString);
    Bytes bytes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        // Two delimiters in a row, one at the end of the text, or an empty text give an empty
        // piece, which refuses the whole input.
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto value = ParseHexByte(piece);
        if (!value)
            return std::nullopt;
        bytes.push_back(*value);
        if (end == std::string_view::npos)
            break;
        start = end + delimiter.size();
    }
    return bytes;
}

std::string GetHEXString(const Bytes& bData) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bData.size() * 3);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i != 0)
            text.push_back(' ');
        text.push_back(digits[bData[i] >> 4]);
        text.push_back(digits[bData[i] & 0x0F]);
    }
    return text;
}

void GetCRC(const std::uint8_t* data, std::size_t size, int count, std::uint8_t& crcL, std::uint8_t& crcH) {
    unsigned crc = 0xFFFF;
    // The sign is tested before the cast, since a negative count would become a huge size. With no
    // bytes the CRC stays 0xFFFF.
    const std::size_t n = count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), size);
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The CRC runs low bit first: each step shifts right and applies the polynomial when the
        // bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
    }
    crcL = static_cast<std::uint8_t>(crc & 0xFF);
    crcH = static_cast<std::uint8_t>(crc >> 8);
}

void GetCRC(const Bytes& data, int count, std::uint8_t& crcL, std::uint8_t& crcH) {
    GetCRC(data.data(), data.size(), count, crcL, crcH);
}

bool CheckCRC(const Bytes& data, int count) {
    // A negative count fails the first test and so never reaches the cast. For 8 bytes the CRC
    // covers bytes 0 to 5 and is compared with bytes 6 and 7.
    if (count < 3 || static_cast<std::size_t>(count) > data.size())
        return false;
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    GetCRC(data, count - 2, crcL, crcH);
    return crcL == data[count - 2] && crcH == data[count - 1];
}

std::optional<Bytes> CompleteFrame(std::string_view commandText) {
    auto bytes = GetByteArrForHexString(commandText, " ");
    if (!bytes)
        return std::nullopt;
    AppendCrc(*bytes);
    return bytes;
}

void AppendCrc(Bytes& frame) {
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    // Must be computed before the first push, or the CRC would cover its own low byte.
    GetCRC(frame.data(), frame.size(), static_cast<int>(frame.size()), crcL, crcH);
    frame.push_back(crcL);
    frame.push_back(crcH);
}

Bytes WithCrc(Bytes frame) {
    AppendCrc(frame);
    return frame;
}

} // namespace mv61q
