/*
 * Turns one answer into a list of timed writes, applying the configured faults and at most one
 * drawn at random. Shape works in a fixed order: changes to the RTU frame, the caller's wrap,
 * added bytes, split and delay, dropping, and last the cutting into chunks. random_ fills noise
 * bytes, while faultRandom_ decides whether a fault is drawn, which one and how large it is.
 * DrawFault only picks a kind; it is counted once it has been applied.
 */
#include "answer_shaper.h"

#include "codec.h"

#include <algorithm>

namespace mv61q::sim {

namespace {

constexpr std::size_t MaxGarbageBytes = 6;

} // namespace

AnswerShaper::AnswerShaper(const Faults& faults, std::uint32_t seed)
    : faults_(faults), random_(seed), faultRandom_(seed ^ 0xFA017u) {}

std::optional<FaultKind> AnswerShaper::DrawFault() {
    if (!faults_.random.Enabled())
        return std::nullopt;
    // The draw lies in [0, 100), so a percent of 100 hits every time and 25 hits one answer in
    // four on average.
    if (std::uniform_real_distribution<double>(0.0, 100.0)(faultRandom_) >= faults_.random.percent)
        return std::nullopt;
    // The kinds whose bit is set are equally likely: a mask of 0b1001 leaves Drop and BadCrc, each
    // with an even chance.
    std::vector<FaultKind> kinds;
    for (std::size_t kind = 0; kind < FaultKinds; ++kind)
        if (faults_.random.kinds & (1u << kind))
            kinds.push_back(static_cast<FaultKind>(kind));
    return kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(faultRandom_)];
}

std::string AnswerShaper::InjectedSummary() const {
    std::string text = "faults injected:";
    long long total = 0;
    for (std::size_t kind = 0; kind < FaultKinds; ++kind) {
        text += std::string(kind == 0 ? " " : ", ") + FaultKindNames[kind] + " " + std::to_string(injected_[kind]);
        total += injected_[kind];
    }
    return text + ", total " + std::to_string(total);
}

Bytes AnswerShaper::Noise(std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random_() & 0xFF);
    return bytes;
}

Shaped AnswerShaper::Shape(Bytes answer, SimTime ready, SimTime notBefore, const LineCodes& line,
                           const Wrap& wrap, std::optional<FaultKind> fault) {
    Shaped shaped;
    std::vector<std::string> notes;
    ++answers_;
    // A drawn fault that fits this answer is counted once, when applied.
    bool applied = false;
    // Asking also marks the fault as applied, so the size checks in the conditions below must come
    // first; an answer too short for the fault is then not counted.
    const auto drawn = [&](FaultKind kind) { return fault == kind && (applied = true); };
    if (answer.size() >= 3 && drawn(FaultKind::OtherStation)) {
        // The last two bytes are the old CRC. They are cut off and computed anew, so that the
        // frame is valid and only its station is wrong. Station 5 becomes 6, and 247 wraps to 1.
        answer.resize(answer.size() - 2);
        answer[0] = static_cast<std::uint8_t>(answer[0] % 247 + 1); // the next station, never 0
        answer = WithCrc(std::move(answer));
        notes.push_back("random fault: as station " + std::to_string(answer[0]));
    }
    if (answer.size() >= 2 && drawn(FaultKind::BadCrc)) {
        answer[answer.size() - 2] ^= 0x5A;
        notes.push_back("random fault: bad CRC");
    }
    if (faults_.answerAs && answer.size() >= 3) {
        answer.resize(answer.size() - 2);
        answer[0] = *faults_.answerAs;
        answer = WithCrc(std::move(answer));
        notes.push_back("as station " + std::to_string(*faults_.answerAs));
    }
    if (faults_.badCrc && answer.size() >= 2) {
        // The mask differs from the one of the random fault, so the two together still leave a
        // wrong byte (0x5A ^ 0xFF = 0xA5) instead of cancelling out.
        answer[answer.size() - 2] ^= 0xFF;
        notes.push_back("bad CRC");
    }
    if (wrap) {
        auto wrapped = wrap(answer);
        // The wrap refused the frame, so nothing is sent; a fault already applied to it still
        // counts.
        if (!wrapped) {
            if (applied)
                Count(*fault);
            shaped.note = "not passed on: " + (notes.empty() ? std::string("not a valid frame") : notes.back());
            return shaped;
        }
        answer = std::move(*wrapped);
    }
    if (faults_.strayBytes > 0) {
        const Bytes stray = Noise(faults_.strayBytes);
        answer.insert(answer.end(), stray.begin(), stray.end());
        notes.push_back(std::to_string(faults_.strayBytes) + " stray bytes");
    }
    if (drawn(FaultKind::Garbage)) {
        std::uniform_int_distribution<std::size_t> size(1, MaxGarbageBytes);
        const Bytes before = Noise(size(faultRandom_));
        const Bytes after = Noise(size(faultRandom_));
        answer.insert(answer.begin(), before.begin(), before.end());
        answer.insert(answer.end(), after.begin(), after.end());
        notes.push_back("random fault: " + std::to_string(before.size()) + " garbage bytes before, " +
                        std::to_string(after.size()) + " after");
    }
    std::size_t splitBytes = faults_.splitBytes;
    if (answer.size() >= 2 && drawn(FaultKind::Split)) {
        // Between 1 and size - 1, so that at least two bursts come out and none is empty.
        splitBytes = std::uniform_int_distribution<std::size_t>(1, answer.size() - 1)(faultRandom_);
        notes.push_back("random fault: split after " + std::to_string(splitBytes) + " bytes");
    }
    SimTime delay = faults_.delay;
    if (drawn(FaultKind::Late)) {
        delay += faults_.random.lateDelay;
        notes.push_back("random fault: late");
    }
    // Covers the kinds tested so far. Drop is tested only afterwards and counts itself, and as a
    // drawn fault has one kind, nothing is counted twice.
    if (applied)
        Count(*fault);
    const auto joinNotes = [&notes] {
        std::string text;
        for (const auto& note : notes)
            text += (text.empty() ? "" : ", ") + note;
        return text;
    };
    if (drawn(FaultKind::Drop)) {
        Count(FaultKind::Drop);
        notes.insert(notes.begin(), "random fault: dropped " + GetHEXString(answer));
        shaped.note = joinNotes();
        return shaped;
    }
    // answers_ grows with each call, so answers lost to a random drop or a refused wrap count too;
    // with dropEvery 3 the 3rd, 6th and 9th are dropped.
    if (faults_.dropEvery > 0 && answers_ % faults_.dropEvery == 0) {
        notes.insert(notes.begin(), "dropped " + GetHEXString(answer));
        shaped.note = joinNotes();
        return shaped;
    }
    shaped.note = joinNotes();

    // The same size is used for each burst: 8 bytes split by 3 give (8 + 2) / 3 = 3 bursts of 3, 3
    // and 2 bytes. The minimum of 1 avoids a division by zero for an empty answer.
    const std::size_t burstSize = splitBytes > 0 ? splitBytes : std::max<std::size_t>(answer.size(), 1);
    const std::size_t bursts = (answer.size() + burstSize - 1) / burstSize;
    const SimTime character = CharacterTime(line);
    // An answer may not start before the output queued ahead of it, however short its own delay
    // is.
    SimTime at = std::max(ready + faults_.turnaround + delay, notBefore);
    for (std::size_t first = 0, burst = 1; first < answer.size(); first += burstSize, ++burst) {
        const Bytes piece(answer.begin() + static_cast<std::ptrdiff_t>(first),
                          answer.begin() +
                              static_cast<std::ptrdiff_t>(std::min(first + burstSize, answer.size())));
        std::string log = "TX " + GetHEXString(piece);
        if (bursts > 1)
            log += " (burst " + std::to_string(burst) + " of " + std::to_string(bursts) + ")";
        if (burst == 1 && !shaped.note.empty())
            log += " [" + shaped.note + "]";
        if (faults_.pace) {
            for (std::size_t i = 0; i < piece.size(); ++i) {
                // Time moves on before the byte is queued, because a receiver has a byte only when
                // its whole character has passed.
                at += character;
                shaped.chunks.push_back({at, {piece[i]}, i == 0 ? log : std::string{}});
            }
        } else {
            shaped.chunks.push_back({at, piece, log});
        }
        at += faults_.splitGap;
    }
    if (!shaped.chunks.empty())
        shaped.chunks.back().endsAnswer = true;
    return shaped;
}

} // namespace mv61q::sim
