#include "answer_shaper.h"

#include "codec.h"

#include <algorithm>

namespace mv61q::sim {

AnswerShaper::AnswerShaper(const Faults& faults, std::uint32_t seed) : faults_(faults), random_(seed) {}

Bytes AnswerShaper::Noise(std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random_() & 0xFF);
    return bytes;
}

Shaped AnswerShaper::Shape(Bytes answer, SimTime ready, SimTime notBefore, const LineCodes& line,
                           const Wrap& wrap) {
    Shaped shaped;
    std::vector<std::string> notes;
    ++answers_;
    if (faults_.answerAs && answer.size() >= 3) {
        answer.resize(answer.size() - 2);
        answer[0] = *faults_.answerAs;
        answer = WithCrc(std::move(answer));
        notes.push_back("as station " + std::to_string(*faults_.answerAs));
    }
    if (faults_.badCrc && answer.size() >= 2) {
        answer[answer.size() - 2] ^= 0xFF;
        notes.push_back("bad CRC");
    }
    if (wrap) {
        auto wrapped = wrap(answer);
        if (!wrapped) {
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
    const auto joinNotes = [&notes] {
        std::string text;
        for (const auto& note : notes)
            text += (text.empty() ? "" : ", ") + note;
        return text;
    };
    if (faults_.dropEvery > 0 && answers_ % faults_.dropEvery == 0) {
        notes.insert(notes.begin(), "dropped " + GetHEXString(answer));
        shaped.note = joinNotes();
        return shaped;
    }
    shaped.note = joinNotes();

    const std::size_t burstSize =
        faults_.splitBytes > 0 ? faults_.splitBytes : std::max<std::size_t>(answer.size(), 1);
    const std::size_t bursts = (answer.size() + burstSize - 1) / burstSize;
    const SimTime character = CharacterTime(line);
    SimTime at = std::max(ready + faults_.turnaround + faults_.delay, notBefore);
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
