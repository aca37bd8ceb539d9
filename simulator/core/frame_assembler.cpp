#include "frame_assembler.h"

#include <algorithm>

namespace mv61q::sim {

void FrameAssembler::Close() {
    ended_.push_back(std::move(current_));
    current_ = ReceivedFrame{{}, LineFit::Match, false};
}

void FrameAssembler::Add(const std::uint8_t* data, std::size_t size, SimTime now, LineFit fit,
                         SimTime silence) {
    if (size == 0)
        return;
    if (!current_.bytes.empty() && now - lastByte_ >= silence_)
        Close();
    const std::size_t room = MaxFrame - current_.bytes.size();
    current_.bytes.insert(current_.bytes.end(), data, data + std::min(size, room));
    current_.overflow = current_.overflow || size > room;
    current_.fit = std::min(current_.fit, fit);
    lastByte_ = now;
    silence_ = silence;
}

std::optional<SimTime> FrameAssembler::Deadline() const {
    if (current_.bytes.empty())
        return std::nullopt;
    return lastByte_ + silence_;
}

std::optional<ReceivedFrame> FrameAssembler::Take(SimTime now) {
    if (ended_.empty() && !current_.bytes.empty() && now - lastByte_ >= silence_)
        Close();
    if (ended_.empty())
        return std::nullopt;
    ReceivedFrame frame = std::move(ended_.front());
    ended_.pop_front();
    return frame;
}

void FrameAssembler::Discard() {
    ended_.clear();
    current_ = ReceivedFrame{{}, LineFit::Match, false};
}

} // namespace mv61q::sim
