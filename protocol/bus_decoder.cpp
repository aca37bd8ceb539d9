/*
 * Turns timed bytes into bus events. Add, Idle and Finish feed the stream or close it, and Scan
 * works on the front of m_buffer: Judge chooses a frame, a wait or a skip, and Take or SkipByte
 * then removes the judged bytes from m_buffer and m_times together, which must stay the same
 * length. Requests are parked in m_waiting until an answer, a damaged answer, a repeat, overflow
 * or a timeout ends them, so how a frame is read depends on the frames taken before it. Events
 * gather in m_events, and each of the three public calls hands them over through Drain.
 */
#include "bus_decoder.h"

#include "answers.h"
#include "codec.h"
#include "framing.h"

#include <algorithm>

namespace mv61q {

namespace {

// Bytes are judged in slices of this size, so that one huge read never holds more than this and a frame.
constexpr std::size_t Slice = 512;

bool CrcFits(const std::uint8_t* data, std::size_t length) {
    // Keeps length - 2 from wrapping below zero. For an 8-byte frame the CRC is compared with
    // bytes 6 and 7, low byte first.
    if (length < 3)
        return false;
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    GetCRC(data, length, static_cast<int>(length - 2), low, high);
    return data[length - 2] == low && data[length - 1] == high;
}

bool IsStation(std::uint8_t byte) {
    return byte >= FirstStation && byte <= LastStation;
}

bool IsModuleFunction(std::uint8_t function) {
    return function == fn::ReadHoldingRegisters || function == fn::WriteSingleRegister ||
           function == fn::WriteMultipleRegisters;
}

// High byte first: 0x01 0x2C gives 300. The caller makes sure that both bytes are there.
std::uint16_t Word(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

} // namespace

std::optional<Request> ParseRequestFrame(const Bytes& frame) {
    // Eight bytes is the shortest request, so the fields up to frame[6] can be read before the
    // exact length is checked. Station 0 passes, since a broadcast is a request too.
    if (frame.size() < 8 || frame[0] > LastStation || !CrcFits(frame.data(), frame.size()))
        return std::nullopt;
    Request request;
    request.frame = frame;
    request.station = frame[0];
    request.function = frame[1];
    request.first = WordAt(frame, 2);
    switch (frame[1]) {
    case fn::ReadHoldingRegisters:
        request.count = WordAt(frame, 4);
        if (frame.size() != 8 || request.count < 1 || request.count > MaxReadCount)
            return std::nullopt;
        break;
    case fn::WriteSingleRegister:
        if (frame.size() != 8)
            return std::nullopt;
        request.count = 1;
        request.values = {WordAt(frame, 4)};
        break;
    case fn::WriteMultipleRegisters:
        request.count = WordAt(frame, 4);
        // Count, byte count and size must all agree: 2 registers need frame[6] = 4 and 13 bytes,
        // which are 7 before the values, 4 of values and 2 of CRC.
        if (request.count < 1 || request.count > MaxWriteCount || frame[6] != 2 * request.count ||
            frame.size() != 9 + std::size_t{frame[6]})
            return std::nullopt;
        for (std::size_t i = 0; i < request.count; ++i)
            request.values.push_back(WordAt(frame, 7 + 2 * i));
        break;
    default:
        return std::nullopt;
    }
    return request;
}

std::vector<RegisterValue> WrittenValues(const Request& request) {
    // The values mean what a read of the same registers would return.
    Request read = request;
    // ValuesOf explains read answers, so the copy poses as a read; first and count stay as they
    // were, which keeps each value with its register.
    read.function = fn::ReadHoldingRegisters;
    Answer answer;
    answer.status = AnswerStatus::Fits;
    answer.registers = request.values;
    return ValuesOf(read, answer);
}

BusDecoder::BusDecoder(BusDecoderOptions options)
    : m_options(options), m_characterTime(CharacterTime(options.line)), m_silence(FrameSilence(options.line)) {}

std::vector<BusEvent> BusDecoder::Drain() {
    std::vector<BusEvent> events;
    // The swap leaves m_events empty, so an event is handed out once.
    events.swap(m_events);
    return events;
}

std::vector<BusEvent> BusDecoder::Add(const std::uint8_t* data, std::size_t size, BusTime now) {
    // A time earlier than the last arrival is raised to it, because the silence and delay sums
    // need times that never run backwards.
    now = std::max(now, m_lastArrival);
    BusTime previous = m_times.empty() ? m_lastArrival : m_times.back();
    for (std::size_t from = 0; from < size; from += Slice) {
        const std::size_t to = std::min(size, from + Slice);
        for (std::size_t i = from; i < to; ++i) {
            // The bytes before the last came one character time apart, and never before earlier ones.
            const auto behind = static_cast<BusTime::rep>(size - 1 - i);
            // With a character time of 1 ms, three bytes read at 10 ms get 8, 9 and 10 ms. If the
            // byte before them came at 9.5 ms, they get 9.5, 9.5 and 10 ms.
            previous = std::max(previous, now - behind * m_characterTime);
            m_buffer.push_back(data[i]);
            m_times.push_back(previous);
        }
        // Judging after each slice removes finished bytes before the next slice is added; an
        // incomplete frame stays for it.
        Scan(false);
    }
    m_bytesRead += size;
    // An empty read moves this too, and Idle counts the quiet time from here, so a caller with
    // nothing read should call Idle instead.
    m_lastArrival = now;
    return Drain();
}

std::vector<BusEvent> BusDecoder::Idle(BusTime now) {
    // A final scan never waits, so it empties the buffer and the steps below can run in the same
    // call.
    if (!m_buffer.empty() && now - m_lastArrival >= m_options.answerTimeout)
        Scan(true);
    // While bytes are pending no request is timed out, as they may be the start of its answer.
    if (m_buffer.empty()) {
        if (now - m_lastArrival >= m_silence)
            FlushNoise();
        // Requests are queued in the order they ended, so the loop can stop at the first one not
        // yet due.
        while (!m_waiting.empty() && now - m_waiting.front().requestEnd >= m_options.answerTimeout) {
            End(std::move(m_waiting.front()), Outcome::NoAnswer);
            m_waiting.pop_front();
        }
    }
    return Drain();
}

std::vector<BusEvent> BusDecoder::Finish(BusTime now) {
    // Pending bytes are judged before the requests are closed, since they may still answer one.
    Scan(true);
    FlushNoise();
    while (!m_waiting.empty()) {
        // With a timeout of 1 s, a request that ended at 10.0 s is CaptureEnded if listening stops
        // at 10.4 s, and NoAnswer from 11.0 s on.
        const bool due = now - m_waiting.front().requestEnd >= m_options.answerTimeout;
        End(std::move(m_waiting.front()), due ? Outcome::NoAnswer : Outcome::CaptureEnded);
        m_waiting.pop_front();
    }
    return Drain();
}

// Runs until the buffer is empty or Judge wants more bytes. Each turn either removes bytes or
// flushes gathered noise; after a flush m_noiseLength is 0, so the same frame cannot be sent round
// again for that reason.
void BusDecoder::Scan(bool final) {
    while (!m_buffer.empty()) {
        Candidate taken{Role::Request, 0, 0};
        const Verdict verdict = Judge(final, taken);
        if (verdict == Verdict::Wait)
            return;
        if (verdict == Verdict::Skip) {
            SkipByte();
            continue;
        }
        if (m_noiseLength != 0) {
            // The noise before the frame is told first; it may end a request that the frame was judged to
            // answer (the noise was that request's damaged answer), so the frame is judged again.
            FlushNoise();
            continue;
        }
        // Only a frame directly behind another good frame counts for timing. This has to come
        // before Take, because Cut overwrites m_lastJudged, from which the silence is measured.
        if (m_afterFrame)
            CountTiming(SilenceBefore(0));
        Take(taken);
    }
    if (final)
        FlushNoise();
}

// The first valid candidate wins. An incomplete one earlier in the order makes the decoder wait
// even when a later one is already whole, so the order in CandidatesAt decides how ambiguous bytes
// are read.
BusDecoder::Verdict BusDecoder::Judge(bool final, Candidate& taken) const {
    std::vector<Candidate> candidates;
    CandidatesAt(0, candidates);
    const std::size_t have = m_buffer.size();
    for (const Candidate& candidate : candidates) {
        if (candidate.length == 0 || candidate.length > have) {
            // In a final scan the missing bytes will not come, so the candidate is dropped and the
            // next one tried.
            if (final)
                continue;
            // Not whole yet: worth waiting for, unless a good frame already starts inside it.
            const std::size_t span = candidate.length == 0 ? MaxFrameBytes : candidate.length;
            // The search starts at 1 because position 0 is the candidate's own start. With 12
            // bytes here of a 25-byte answer, starts 1 to 11 are tried.
            if (GoodFrameWithin(1, std::min(have, span)))
                continue;
            return Verdict::Wait;
        }
        if (Valid(0, candidate)) {
            taken = candidate;
            return Verdict::Take;
        }
    }
    return Verdict::Skip;
}

void BusDecoder::CandidatesAt(std::size_t at, std::vector<Candidate>& out) const {
    // The position must lie inside the buffer, because b[0] is read without a check.
    const std::size_t n = m_buffer.size() - at;
    const std::uint8_t* b = m_buffer.data() + at;
    const auto undetermined = [&](Role role, std::size_t waiting = 0) { out.push_back({role, 0, waiting}); };
    // One byte cannot tell the roles apart, so a single undetermined entry stands for all of them;
    // Judge looks only at its length of 0.
    if (n < 2) {
        if (b[0] <= LastStation)
            undetermined(Role::Request);
        return;
    }
    // An answer to a request still waiting, oldest first.
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        const Request& request = m_waiting[i].request;
        if (request.station == 0 ? !IsStation(b[0]) : b[0] != request.station)
            continue;
        if (b[1] == request.function) {
            // The byte count is the third byte, and without it a read's answer cannot be told from
            // something else.
            if (request.IsRead() && n < 3) {
                undetermined(Role::Answer, i);
                continue;
            }
            // A read of 10 registers is answered with a byte count of 20; with another count the
            // bytes cannot answer this request, and the next one is tried.
            if (request.IsRead() && b[2] != 2 * request.count)
                continue;
            out.push_back({Role::Answer, ExpectedAnswerBytes(request), i});
        } else if (b[1] == (request.function | 0x80)) {
            out.push_back({Role::Exception, ExceptionAnswerBytes, i});
        }
    }
    // A request.
    if (b[0] <= LastStation) {
        switch (b[1]) {
        case fn::ReadHoldingRegisters:
            // The register count sits in bytes 4 and 5. Checking it as soon as it is there rejects
            // an impossible request without waiting for all 8 bytes.
            if (n < 6)
                undetermined(Role::Request);
            else if (const auto count = Word(b + 4); count >= 1 && count <= MaxReadCount)
                out.push_back({Role::Request, 8, 0});
            break;
        case fn::WriteSingleRegister:
            out.push_back({Role::Request, 8, 0});
            break;
        case fn::WriteMultipleRegisters:
            // Byte 6 has to confirm the count: 3 registers need b[6] = 6, which makes a frame of
            // 15 bytes.
            if (n < 7)
                undetermined(Role::Request);
            else if (const auto count = Word(b + 4); count >= 1 && count <= MaxWriteCount && b[6] == 2 * count)
                out.push_back({Role::Request, 9 + std::size_t{b[6]}, 0});
            break;
        default:
            break;
        }
    }
    // An answer to a request that was not seen (listening began after it, or it was damaged).
    if (IsStation(b[0])) {
        // A single-register write has no branch here: its echo has the same layout as its request,
        // so the request case above takes it.
        if (b[1] == fn::ReadHoldingRegisters) {
            // Without a request the length rests on the byte count alone: 8 means 4 registers and
            // 13 bytes, with 3 bytes before the values and 2 of CRC after them.
            if (n < 3)
                undetermined(Role::Unpaired);
            else if (b[2] >= 2 && b[2] <= 2 * MaxReadCount && b[2] % 2 == 0)
                out.push_back({Role::Unpaired, 5 + std::size_t{b[2]}, 0});
        } else if (b[1] == fn::WriteMultipleRegisters) {
            // This acknowledgement repeats the first register and the count but carries no values,
            // hence the fixed 8 bytes.
            if (n < 6)
                undetermined(Role::Unpaired);
            else if (const auto count = Word(b + 4); count >= 1 && count <= MaxWriteCount)
                out.push_back({Role::Unpaired, 8, 0});
        } else if ((b[1] & 0x80) != 0 && IsModuleFunction(b[1] & 0x7F)) {
            out.push_back({Role::Unpaired, ExceptionAnswerBytes, 0});
        }
    }
}

// The candidate must have a known length and lie wholly in the buffer, which both callers check
// first. The CRC is tested before the bytes are copied, so most wrong guesses cost no allocation.
bool BusDecoder::Valid(std::size_t at, const Candidate& candidate) const {
    const std::uint8_t* b = m_buffer.data() + at;
    if (!CrcFits(b, candidate.length))
        return false;
    const Bytes frame(b, b + candidate.length);
    switch (candidate.role) {
    case Role::Answer:
        return CheckAnswer(m_waiting[candidate.waiting].request, frame).status == AnswerStatus::Fits;
    case Role::Exception:
        return CheckAnswer(m_waiting[candidate.waiting].request, frame).status == AnswerStatus::Exception;
    case Role::Request:
        return ParseRequestFrame(frame).has_value();
    // There is no request to compare with; the CRC and the shape tests in CandidatesAt are the
    // whole check.
    case Role::Unpaired:
        return true;
    }
    return false;
}

// Only the start of the frame has to lie between from and to; its end may lie beyond, as long as
// the buffer holds it.
bool BusDecoder::GoodFrameWithin(std::size_t from, std::size_t to) const {
    std::vector<Candidate> candidates;
    for (std::size_t at = from; at < to; ++at) {
        candidates.clear();
        CandidatesAt(at, candidates);
        for (const Candidate& candidate : candidates)
            if (candidate.length != 0 && at + candidate.length <= m_buffer.size() && Valid(at, candidate))
                return true;
    }
    return false;
}

bool BusDecoder::SilenceBefore(std::size_t at) const {
    if (at == 0 && !m_anyJudged)
        return true;
    const BusTime before = at == 0 ? m_lastJudged : m_times[at - 1];
    // Times mark the end of a byte, so one character time is taken off the gap. With 1 ms
    // characters and a silence of 3.5 ms, bytes at 10 and 14.5 ms are just far enough apart.
    return m_times[at] - before - m_characterTime >= m_silence;
}

// Expects a length from 1 up to the buffer's size. The times are read before the erase, and
// m_lastJudged moves to the frame's end so that the next silence is measured from there.
SeenFrame BusDecoder::Cut(std::size_t length) {
    SeenFrame frame;
    const auto end = m_buffer.begin() + static_cast<std::ptrdiff_t>(length);
    frame.bytes.assign(m_buffer.begin(), end);
    frame.start = m_times.front() - m_characterTime;
    frame.end = m_times[length - 1];
    m_lastJudged = frame.end;
    m_anyJudged = true;
    m_afterFrame = true;
    m_seenFrame = true;
    ++m_goodFrames;
    m_buffer.erase(m_buffer.begin(), end);
    m_times.erase(m_times.begin(), m_times.begin() + static_cast<std::ptrdiff_t>(length));
    return frame;
}

void BusDecoder::Take(const Candidate& candidate) {
    const std::size_t waiting = candidate.waiting;
    switch (candidate.role) {
    case Role::Answer:
    case Role::Exception:
        return TakeAnswer(waiting, Cut(candidate.length), candidate.role == Role::Exception);
    case Role::Request:
        return TakeRequest(Cut(candidate.length));
    case Role::Unpaired:
        return TakeUnpaired(Cut(candidate.length));
    }
}

void BusDecoder::TakeAnswer(std::size_t index, SeenFrame frame, bool exception) {
    // Ending the older requests first brings the answered one to the front and reports them ahead
    // of it.
    EndOlder(index);
    Exchange exchange = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Valid kept only the status, so the frame is checked again for its station, registers and
    // exception code.
    const Answer answer = CheckAnswer(exchange.request, frame.bytes);
    exchange.outcome = exception ? Outcome::Refused : Outcome::Answered;
    exchange.answeredBy = answer.station;
    exchange.exceptionCode = answer.exceptionCode;
    // The frame's start is an estimate and can fall before the request's end when both came in one
    // burst; the delay is then 0.
    exchange.answerDelay = std::max(BusTime{0}, frame.start - exchange.requestEnd);
    if (exchange.IsRead() && !exception) {
        exchange.registers = answer.registers;
        exchange.values = ValuesOf(exchange.request, answer);
    }
    // The frame is moved last, because its bytes and start are used above.
    exchange.answer = std::move(frame);
    BusEvent event;
    event.kind = BusEvent::Kind::Exchange;
    event.exchange = std::move(exchange);
    m_events.push_back(std::move(event));
}

void BusDecoder::TakeRequest(SeenFrame frame) {
    std::optional<Request> request = ParseRequestFrame(frame.bytes);
    if (!request)
        return; // Valid() parsed it already
    // A master sends a request again only after it gave up on the first copy (and on all before it).
    for (std::size_t i = m_waiting.size(); i-- > 0;) {
        if (m_waiting[i].request.frame == request->frame) {
            EndOlder(i);
            End(std::move(m_waiting.front()), Outcome::NoAnswer);
            m_waiting.pop_front();
            break;
        }
    }
    Exchange exchange;
    exchange.requestStart = frame.start;
    exchange.requestEnd = frame.end;
    // A write's values are known from the request itself, so they are kept whatever its outcome.
    // They are worked out before the request is moved away below.
    if (!request->IsRead())
        exchange.values = WrittenValues(*request);
    exchange.request = std::move(*request);
    m_waiting.push_back(std::move(exchange));
    // Caps the queue when answers never come: a ninth request pushes out the oldest.
    if (m_waiting.size() > MaxWaiting) {
        End(std::move(m_waiting.front()), Outcome::NoAnswer);
        m_waiting.pop_front();
    }
}

void BusDecoder::TakeUnpaired(SeenFrame frame) {
    BusEvent event;
    event.kind = BusEvent::Kind::UnpairedAnswer;
    event.station = frame.bytes[0];
    event.function = frame.bytes[1];
    event.length = frame.bytes.size();
    // The loop stops ahead of the CRC: a 9-byte answer gives registers at 3 and 5, and 7 is
    // already too far. A write's acknowledgement sets neither field.
    if ((event.function & 0x80) != 0)
        event.exceptionCode = frame.bytes[2];
    else if (event.function == fn::ReadHoldingRegisters)
        for (std::size_t i = 3; i + 3 < frame.bytes.size(); i += 2)
            event.registers.push_back(WordAt(frame.bytes, i));
    event.frame = std::move(frame);
    m_events.push_back(std::move(event));
}

void BusDecoder::SkipByte() {
    if (m_noiseLength == 0) {
        m_noise.bytes.clear();
        m_noise.start = m_times.front() - m_characterTime;
    }
    // Long noise keeps only its first bytes, while m_noiseLength goes on counting all of them.
    if (m_noise.bytes.size() < MaxFrameBytes)
        m_noise.bytes.push_back(m_buffer.front());
    ++m_noiseLength;
    m_noise.end = m_times.front();
    m_lastJudged = m_times.front();
    m_anyJudged = true;
    m_afterFrame = false;
    m_buffer.erase(m_buffer.begin());
    m_times.erase(m_times.begin());
    // Noise is told in pieces split where the line was silent: a damaged frame apart from what follows it.
    if (!m_buffer.empty() && SilenceBefore(0))
        FlushNoise();
}

void BusDecoder::FlushNoise() {
    if (m_noiseLength == 0)
        return;
    const Bytes& b = m_noise.bytes;
    BusEvent event;
    event.length = m_noiseLength;
    m_noiseLength = 0;
    // Before the first good frame the noise is probably the tail of a frame already under way, so
    // it is not matched to a request.
    if (m_seenFrame && b.size() >= 2) {
        // The start of an answer to a request still waiting: that answer came damaged.
        for (std::size_t i = 0; i < m_waiting.size(); ++i) {
            const Request& request = m_waiting[i].request;
            const bool station = request.station == 0 ? IsStation(b[0]) : b[0] == request.station;
            // Dropping the top bit lets a damaged exception match its request as well: 0x83 counts
            // as 0x03.
            if (!station || (b[1] & 0x7F) != request.function)
                continue;
            // The oldest matching request takes the damage, and those before it end without an
            // answer, as with a good one.
            EndOlder(i);
            Exchange exchange = std::move(m_waiting.front());
            m_waiting.pop_front();
            exchange.outcome = Outcome::Damaged;
            exchange.answeredBy = b[0];
            exchange.answerDelay = std::max(BusTime{0}, m_noise.start - exchange.requestEnd);
            exchange.answer = m_noise;
            event.kind = BusEvent::Kind::Exchange;
            event.exchange = std::move(exchange);
            m_events.push_back(std::move(event));
            return;
        }
    }
    // Shorter pieces, or ones with an unfamiliar address or function, are told as plain noise.
    const bool frameStart = b.size() >= 4 && b[0] <= LastStation && IsModuleFunction(b[1] & 0x7F);
    event.kind = m_seenFrame && frameStart ? BusEvent::Kind::DamagedFrame : BusEvent::Kind::Noise;
    event.beforeFirstFrame = !m_seenFrame;
    event.station = b[0];
    event.function = b.size() >= 2 ? b[1] : 0;
    event.frame = m_noise;
    m_events.push_back(std::move(event));
}

void BusDecoder::CountTiming(bool silenceBefore) {
    ++m_judged;
    if (!silenceBefore)
        ++m_glued;
    // Told when a quarter or more are glued: of 16 frames, 4 glued are enough (4 * 4 = 16), 3 are
    // not (12).
    if (m_timingTold || m_judged < TimingSample || m_glued * 4 < m_judged)
        return;
    m_timingTold = true;
    BusEvent event;
    event.kind = BusEvent::Kind::CoarseTiming;
    // The frame has not been taken yet, so the front time belongs to its first byte.
    event.frame.start = event.frame.end = m_times.front();
    event.glued = m_glued;
    event.judged = m_judged;
    m_events.push_back(std::move(event));
}

// The index must not exceed the number waiting, since the front is popped without a check.
void BusDecoder::EndOlder(std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        End(std::move(m_waiting.front()), Outcome::NoAnswer);
        m_waiting.pop_front();
    }
}

void BusDecoder::End(Exchange exchange, Outcome outcome) {
    // Callers pass NoAnswer for any station; silence after a broadcast is turned into its own
    // outcome here.
    if (outcome == Outcome::NoAnswer && exchange.request.station == 0)
        outcome = Outcome::Broadcast;
    exchange.outcome = outcome;
    BusEvent event;
    event.kind = BusEvent::Kind::Exchange;
    event.exchange = std::move(exchange);
    m_events.push_back(std::move(event));
}

} // namespace mv61q
