/*
 * Tries line settings one after another, each with a fresh decoder, and decides from the decoder's
 * counts when to stop. The caller feeds bytes through Add and asks Judge, which changes nothing
 * itself; on Next the caller must call Advance. Advance discards the decoder and any events not
 * yet taken.
 */
#include "line_search.h"

namespace mv61q {

std::vector<LineCodes> SearchPlan(const std::vector<int>& rates, std::uint16_t stopBits) {
    std::vector<LineCodes> plan;
    for (int rate : rates) {
        const auto code = BaudCodeOfRate(rate);
        // A rate without a code is skipped, so the plan may come out shorter than three entries
        // per rate, or empty.
        if (!code)
            continue;
        for (std::uint16_t parity : {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{1}})
            plan.push_back({*code, stopBits, parity});
    }
    return plan;
}

LineSearch::LineSearch(std::vector<LineCodes> plan, BusTime now, SearchLimits limits)
    : m_plan(std::move(plan)), m_limits(limits) {
    if (m_plan.empty())
        m_plan.push_back(DefaultLine);
    Begin(now);
}

void LineSearch::Begin(BusTime now) {
    ++m_tries;
    m_since = now;
    BusDecoderOptions options;
    options.line = Current();
    m_decoder = BusDecoder(options);
    m_events.clear();
    m_pairs = 0;
}

void LineSearch::Add(const std::uint8_t* data, std::size_t size, BusTime now) {
    for (BusEvent& event : m_decoder.Add(data, size, now)) {
        if (event.kind == BusEvent::Kind::Exchange &&
            (event.exchange->outcome == Outcome::Answered || event.exchange->outcome == Outcome::Refused))
            ++m_pairs;
        m_events.push_back(std::move(event));
    }
}

LineSearch::Step LineSearch::Judge(BusTime now) {
    if (m_pairs >= 1 || m_decoder.GoodFrames() >= 3)
        return Step::Found;
    const BusTime listened = now - m_since;
    if (m_decoder.GoodFrames() == 0) {
        // With the default limits, 40 bytes of noise end the try at 1.5 s, while 10 bytes keep it
        // listening until 3 s.
        if (listened >= m_limits.dwell && m_decoder.BytesRead() >= m_limits.enoughBytes)
            return Step::Next;
        return listened >= m_limits.quiet ? Step::Next : Step::Listen;
    }
    return listened >= m_limits.longest ? Step::Next : Step::Listen;
}

const LineCodes& LineSearch::Advance(BusTime now) {
    m_at = (m_at + 1) % m_plan.size();
    Begin(now);
    return Current();
}

std::vector<BusEvent> LineSearch::TakeEvents() {
    std::vector<BusEvent> events;
    // The swap empties m_events, so a second call returns only newer events.
    events.swap(m_events);
    return events;
}

} // namespace mv61q
