#include "framing.h"

#include "codec.h"
#include "registers.h"

#include <algorithm>

namespace mv61q {

namespace {

// How telling a reason for a skipped frame is; the framer reports the most telling one.
int Weight(AnswerStatus status) {
    switch (status) {
    case AnswerStatus::TooShort:
        return 0;
    case AnswerStatus::BadCrc:
        return 1;
    case AnswerStatus::BadLength:
    case AnswerStatus::OtherFunction:
        return 2;
    case AnswerStatus::EchoMismatch:
    case AnswerStatus::OtherStation:
        return 3;
    default:
        return 4;
    }
}

} // namespace

std::size_t ExpectedAnswerBytes(const Request& request) {
    return request.function == fn::ReadHoldingRegisters ? 5 + 2 * static_cast<std::size_t>(request.count) : 8;
}

std::optional<std::size_t> RequestFrameBytes(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return std::size_t{0};
    switch (data[1]) {
    case fn::ReadHoldingRegisters:
    case fn::WriteSingleRegister:
        return std::size_t{8};
    case fn::WriteMultipleRegisters:
        if (size < 7)
            return std::size_t{0};
        return std::size_t{9} + data[6];
    default:
        return std::nullopt;
    }
}

bool SilenceFrameCounts(const Bytes& frame) {
    return frame.size() >= 3 && CheckCRC(frame, static_cast<int>(frame.size()));
}

AnswerFramer::AnswerFramer(const Request& request) : m_request(request) {}

void AnswerFramer::Skip(AnswerStatus why, std::uint8_t station) {
    if (Weight(why) >= Weight(m_rejection)) {
        m_rejection = why;
        m_rejectedStation = station;
    }
    ++m_start;
    ++m_skipped;
}

std::optional<Answer> AnswerFramer::Add(const std::uint8_t* data, std::size_t size) {
    if (m_done) {
        m_trailing += size;
        return std::nullopt;
    }
    // Taken in pieces, so that what is held stays small however much comes at once.
    for (std::size_t at = 0; at < size;) {
        const std::size_t piece = std::min(size - at, KeptBytes - MaxFrameBytes);
        m_buffer.insert(m_buffer.end(), data + at, data + at + piece);
        at += piece;
        if (auto answer = Scan()) {
            m_trailing += size - at;
            return answer;
        }
        // What is left is the start of a frame not yet complete: shorter than the longest frame.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    return std::nullopt;
}

std::optional<Answer> AnswerFramer::Scan() {
    const std::size_t normalBytes = ExpectedAnswerBytes(m_request);
    while (m_buffer.size() - m_start >= 2) {
        const auto candidate = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start);
        const std::size_t held = m_buffer.size() - m_start;
        const std::uint8_t function = candidate[1];
        const bool exception = function == (m_request.function | 0x80);
        const bool normal = function == m_request.function;
        // A frame of the request's shape, whoever sent it: judged whole once it has come.
        if (!exception && !normal) {
            Skip(AnswerStatus::TooShort, 0);
            continue;
        }
        if (normal && m_request.function == fn::ReadHoldingRegisters && held >= 3 &&
            candidate[2] != 2 * m_request.count) {
            Skip(AnswerStatus::TooShort, 0);
            continue;
        }
        const std::size_t length = exception ? ExceptionAnswerBytes : normalBytes;
        if (held < length)
            return std::nullopt;
        // The CRC first, in place: junk that looks like a frame start is common in a stream of it.
        std::uint8_t crcL = 0;
        std::uint8_t crcH = 0;
        GetCRC(&candidate[0], length, static_cast<int>(length - 2), crcL, crcH);
        if (crcL != candidate[length - 2] || crcH != candidate[length - 1]) {
            Skip(AnswerStatus::BadCrc, 0);
            continue;
        }
        Bytes frame(candidate, candidate + static_cast<std::ptrdiff_t>(length));
        Answer answer = CheckAnswer(m_request, frame);
        if (answer.status == AnswerStatus::Fits || answer.status == AnswerStatus::Exception) {
            m_answerFrame = std::move(frame);
            m_done = true;
            m_trailing = held - length;
            m_buffer.clear();
            m_start = 0;
            return answer;
        }
        Skip(answer.status, answer.station);
    }
    return std::nullopt;
}

} // namespace mv61q
