#pragma once

// Where an RTU frame ends when it is known what it is: the length of a request as the module sees it,
// the length of the answer a request gets, and a framer that finds the answer to a request in bytes
// as they arrive, skipping garbage and frames that do not answer it. The module client frames
// answers by this length instead of waiting for silence on the line.

#include "answers.h"
#include "bytes.h"
#include "requests.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mv61q {

inline constexpr std::size_t MinimumAnswerBytes = 5;   // an exception answer
inline constexpr std::size_t ExceptionAnswerBytes = 5; // station, function | 0x80, code, CRC
inline constexpr std::size_t MaxFrameBytes = 256;      // the longest RTU frame

// The length of the answer that fits the request: 5 + 2 × count for a read, 8 for a write.
std::size_t ExpectedAnswerBytes(const Request& request);

// The whole length of the request frame that starts with these bytes, as a slave reads it: 8 for
// functions 0x03 and 0x06, 9 + byte count for 0x10. 0 while too few bytes have come to tell; nothing
// for another function (its length is unknown: only silence ends it).
std::optional<std::size_t> RequestFrameBytes(const std::uint8_t* data, std::size_t size);

// Whether a frame that silence on the line ended is taken at all: three bytes or more, the last two the
// CRC of the others. A master that frames by silence drops anything else without a trace.
bool SilenceFrameCounts(const Bytes& frame);

// Finds the answer to one request in the bytes received after it was sent. A candidate must start
// with the station asked (any station for a request to station 0) and the request's function or its
// exception, have the length that the request's answer has, and carry a correct CRC; bytes before the
// first such frame are skipped one by one, so garbage ahead of the answer does not hide it. What was
// skipped is remembered, so that a request that gets no answer can say what came instead.
// Work is linear in the bytes received (each start is judged once, over at most one frame's length), and
// at most KeptBytes are held however much arrives: a peer streaming junk costs time in proportion to it.
class AnswerFramer {
public:
    // The most bytes held between two calls of Add, and the most taken in at a time.
    static constexpr std::size_t KeptBytes = 4096;

    explicit AnswerFramer(const Request& request);

    // Bytes as they arrive. Returns the answer as soon as one is complete (Fits or Exception), else
    // nothing; once an answer is found, later bytes are only counted.
    std::optional<Answer> Add(const std::uint8_t* data, std::size_t size);
    std::optional<Answer> Add(const Bytes& bytes) { return Add(bytes.data(), bytes.size()); }

    // Why no answer was found so far: the most telling reason among the frames that were skipped
    // (a wrong CRC or a good frame from another station outranks plain garbage), TooShort when
    // nothing frame-like came.
    AnswerStatus Rejection() const { return m_rejection; }
    // The station that sent a good frame that was not the answer (with OtherStation).
    std::uint8_t RejectedStation() const { return m_rejectedStation; }
    // The answer's whole frame, once it has been found.
    const Bytes& AnswerFrame() const { return m_answerFrame; }
    // Bytes skipped before the answer (or so far), and bytes received after it.
    std::size_t SkippedBytes() const { return m_skipped; }
    std::size_t TrailingBytes() const { return m_trailing; }
    bool Done() const { return m_done; }

private:
    std::optional<Answer> Scan();
    void Skip(AnswerStatus why, std::uint8_t station);

    Request m_request;
    Bytes m_buffer;
    Bytes m_answerFrame;
    std::size_t m_start = 0; // where the next candidate starts in m_buffer (skipped bytes go at once)
    AnswerStatus m_rejection = AnswerStatus::TooShort;
    std::uint8_t m_rejectedStation = 0;
    std::size_t m_skipped = 0;
    std::size_t m_trailing = 0;
    bool m_done = false;
};

} // namespace mv61q
