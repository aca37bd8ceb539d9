#pragma once

// Decoding a Modbus RTU line that is only listened to: bytes in, with the time they were read; frames,
// request/answer pairs and what they mean out. Nobody says who speaks, so every frame is found by its
// length and CRC: a request's length follows from its function, an answer's from the request it answers
// (or from its byte count). At each position the decoder tries, in this order, an answer to a request
// still waiting (oldest first), a request, an answer to a request it never saw; a candidate that has not
// wholly come is waited for unless a good frame already starts inside it. Bytes no candidate takes are
// skipped one at a time, so a good frame behind noise is always found. Silence between bytes is only a
// hint (it splits noise for the report and shows when the adapter's timing is too coarse): readers on a
// busy machine, and USB adapters, deliver bytes late and in bursts. Time is passed in; nothing here waits.

#include "answers.h"
#include "bytes.h"
#include "line_codes.h"
#include "requests.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace mv61q {

// Microseconds since any fixed point of a steady clock.
using BusTime = std::chrono::microseconds;

// A frame as it came: its bytes and when they came.
struct SeenFrame {
    Bytes bytes;
    BusTime start{}; // when its first byte began (estimated from when it was read)
    BusTime end{};   // when its last byte had come
};

enum class Outcome : std::uint8_t {
    Answered,     // a read answered, a write acknowledged
    Refused,      // an exception answer
    NoAnswer,     // nothing came (a later request was answered, or the line stayed quiet)
    Damaged,      // an answer came with a wrong CRC or bytes missing
    Broadcast,    // a request to station 0 that no module answered (none has to)
    CaptureEnded, // listening ended before an answer was due
};

// One request and what became of it.
struct Exchange {
    Request request;      // as read from the line
    BusTime requestStart{};
    BusTime requestEnd{};
    Outcome outcome = Outcome::NoAnswer;
    std::optional<SeenFrame> answer;   // Answered, Refused, Damaged
    std::uint8_t answeredBy = 0;       // the station in the answer (differs from the request's for station 0)
    std::uint8_t exceptionCode = 0;    // Refused
    std::vector<std::uint16_t> registers; // a read's registers as they came
    // What the registers mean: a read's answer, a write's values (whatever became of it). Registers the
    // map does not know are left out here (`registers` and `request.values` still hold them).
    std::vector<RegisterValue> values;
    std::optional<BusTime> answerDelay; // from the request's last byte to the answer's first

    bool IsRead() const { return request.IsRead(); }
};

struct BusEvent {
    enum class Kind : std::uint8_t {
        Exchange,       // `exchange`
        UnpairedAnswer, // an answer to a request not seen: `frame`, `station`, `function`, `registers` or `exceptionCode`
        DamagedFrame,   // bytes with a frame's start but no good CRC, no answer to a waiting request: `frame`, `station`, `function`
        Noise,          // bytes that are no frame: `frame` (the first MaxFrameBytes), `length`
        CoarseTiming,   // frames come glued: `glued` of `judged` had no silence before them (once)
    };
    Kind kind = Kind::Noise;
    std::optional<Exchange> exchange;
    SeenFrame frame;
    std::size_t length = 0; // bytes in all (a long noise keeps only its first bytes in `frame`)
    std::uint8_t station = 0;
    std::uint8_t function = 0;
    std::uint8_t exceptionCode = 0;
    std::vector<std::uint16_t> registers;
    bool beforeFirstFrame = false; // Noise: came before any whole frame (listening began mid-frame)
    int glued = 0;
    int judged = 0;

    BusTime Time() const { return exchange ? exchange->requestStart : frame.start; }
};

struct BusDecoderOptions {
    LineCodes line;       // the rate gives the character time and the silence between frames
    // A request still waiting this long after its last byte, with the line quiet, got no answer; bytes of
    // a frame not yet whole are given up after the line stayed quiet this long.
    BusTime answerTimeout{1'000'000};
};

class BusDecoder {
public:
    // Requests remembered while they wait for their answers; an older one gets none.
    static constexpr std::size_t MaxWaiting = 8;
    // Frames judged before timing is called coarse, and the share of them glued that makes it so (1 in 4).
    static constexpr int TimingSample = 16;

    explicit BusDecoder(BusDecoderOptions options = {});

    // Bytes read at `now` (the time of the last of them; the ones before it came a character time apart).
    std::vector<BusEvent> Add(const std::uint8_t* data, std::size_t size, BusTime now);
    std::vector<BusEvent> Add(const Bytes& bytes, BusTime now) { return Add(bytes.data(), bytes.size(), now); }
    // Nothing came up to `now`: requests waiting too long get no answer; a frame not whole is given up.
    std::vector<BusEvent> Idle(BusTime now);
    // Listening ends at `now`: everything still open is told.
    std::vector<BusEvent> Finish(BusTime now);

    const BusDecoderOptions& options() const { return m_options; }
    // Bytes read so far, and bytes not yet judged (at most a frame and a read's worth).
    std::uint64_t BytesRead() const { return m_bytesRead; }
    std::size_t Pending() const { return m_buffer.size(); }
    // Good frames found so far (requests and answers, paired or not).
    std::uint64_t GoodFrames() const { return m_goodFrames; }

private:
    enum class Role : std::uint8_t { Answer, Exception, Request, Unpaired };
    struct Candidate {
        Role role;
        std::size_t length;
        std::size_t waiting; // index into m_waiting for Answer and Exception
    };
    enum class Verdict : std::uint8_t { Take, Wait, Skip };

    void Scan(bool final);
    Verdict Judge(bool final, Candidate& taken) const;
    // The candidates at `at`, in order of preference; a length of 0 where too few bytes came to tell it.
    void CandidatesAt(std::size_t at, std::vector<Candidate>& out) const;
    bool Valid(std::size_t at, const Candidate& candidate) const;
    bool GoodFrameWithin(std::size_t from, std::size_t to) const;

    void Take(const Candidate& candidate);
    void TakeAnswer(std::size_t index, SeenFrame frame, bool exception);
    void TakeRequest(SeenFrame frame);
    void TakeUnpaired(SeenFrame frame);
    void SkipByte();
    void FlushNoise();
    void CountTiming(bool silenceBefore);
    // Ends the waiting requests before `index` with no answer.
    void EndOlder(std::size_t index);
    void End(Exchange exchange, Outcome outcome);
    SeenFrame Cut(std::size_t length);
    bool SilenceBefore(std::size_t at) const;
    std::vector<BusEvent> Drain();

    BusDecoderOptions m_options;
    BusTime m_characterTime;
    BusTime m_silence;

    Bytes m_buffer;              // bytes not yet judged
    std::vector<BusTime> m_times; // when each came
    BusTime m_lastArrival{};
    BusTime m_lastJudged{};       // when the last byte judged came
    bool m_anyJudged = false;
    bool m_afterFrame = false;    // the last byte judged ended a good frame

    std::deque<Exchange> m_waiting; // requests waiting for their answers, oldest first
    SeenFrame m_noise;            // noise being gathered (its first MaxFrameBytes bytes)
    std::size_t m_noiseLength = 0;
    bool m_seenFrame = false;

    int m_judged = 0;
    int m_glued = 0;
    bool m_timingTold = false;

    std::uint64_t m_bytesRead = 0;
    std::uint64_t m_goodFrames = 0;
    std::vector<BusEvent> m_events;
};

// A request frame as a module reads it, when it is one (a known function, a length and a byte count that
// fit, a good CRC): nothing otherwise.
std::optional<Request> ParseRequestFrame(const Bytes& frame);

// What a write request's values mean, register by register (registers the map does not know left out).
std::vector<RegisterValue> WrittenValues(const Request& request);

} // namespace mv61q
