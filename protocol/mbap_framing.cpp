/*
 * Converts between RTU and MBAP frames and cuts a TCP byte stream into MBAP frames. Add appends to
 * a buffer and Take moves m_start past one frame per call, so callers repeat Take until it returns
 * nothing.
 */
#include "mbap_framing.h"

#include "codec.h"

#include <string>

namespace mv61q {

Bytes MbapFrameOf(std::uint16_t transaction, const Bytes& rtuFrame) {
    Bytes frame;
    AppendWord(frame, transaction);
    AppendWord(frame, 0);
    // Below two bytes there is no CRC to leave off, and the unsigned subtraction would wrap.
    const std::size_t carried = rtuFrame.size() < 2 ? 0 : rtuFrame.size() - 2;
    AppendWord(frame, static_cast<std::uint16_t>(carried));
    frame.insert(frame.end(), rtuFrame.begin(), rtuFrame.begin() + static_cast<std::ptrdiff_t>(carried));
    return frame;
}

Bytes RtuFrameOf(const MbapFrame& frame) {
    Bytes rtu = frame.unitAndPdu;
    AppendCrc(rtu);
    return rtu;
}

void MbapReader::Add(const std::uint8_t* data, std::size_t size) {
    if (m_broken)
        return;
    // Taken frames are dropped from the front only now and then, so that taking stays linear.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // At least half the buffer is dropped here, so the bytes moved never outnumber those
        // discarded.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

std::optional<MbapFrame> MbapReader::Take() {
    if (m_broken || Held() < MbapHeaderBytes)
        return std::nullopt;
    const std::uint16_t protocol = WordAt(m_buffer, m_start + 2);
    const std::size_t length = WordAt(m_buffer, m_start + 4);
    // Checked before waiting for the body, so a bad length cannot hold the reader up.
    if (protocol != 0 || length < 2 || length > MbapMaxLengthField) {
        m_broken = true;
        m_brokenHeader = "protocol id " + std::to_string(protocol) + ", length " + std::to_string(length);
        return std::nullopt;
    }
    // The length field counts the unit id, which the seven header bytes include too: length 6
    // gives 7 - 1 + 6 = 12 bytes.
    const std::size_t total = MbapHeaderBytes - 1 + length;
    if (Held() < total)
        return std::nullopt;
    const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start);
    MbapFrame frame{WordAt(m_buffer, m_start),
                    Bytes(begin + MbapHeaderBytes - 1, begin + static_cast<std::ptrdiff_t>(total))};
    m_start += total;
    return frame;
}

void MbapReader::Clear() {
    m_buffer.clear();
    m_start = 0;
    m_broken = false;
    m_brokenHeader.clear();
}

} // namespace mv61q
