/*
 * Gathers incoming bytes in one frame in progress and moves each ended frame to a queue, stamped
 * with the time from which it may be handed on. Add first decides whether the gap before the new
 * bytes ended the old frame, then cuts the read into pieces by request length. Take makes the same
 * silence test, so a frame of unknown length comes out when it is called at or after Deadline.
 */
#include "frame_assembler.h"

#include "framing.h"

#include <algorithm>
#include <array>

namespace mv61q::sim {

namespace {

// RequestFrameBytes tells a request's length from its first seven bytes.
constexpr std::size_t LengthHeader = 7;

} // namespace

void FrameAssembler::Close(SimTime endsAt) {
    current_.endsAt = endsAt;
    ended_.push_back(std::move(current_));
    current_ = ReceivedFrame{};
}

void FrameAssembler::EndFrame() {
    if (!current_.bytes.empty())
        Close(lastByte_ + silence_);
}

// Held and new bytes are joined into one header, so a request split over several reads is still
// measured. With 3 bytes of an 8-byte request held and 10 more read, it returns 5 and true.
std::pair<std::size_t, bool> FrameAssembler::Piece(const std::uint8_t* data, std::size_t size) const {
    std::array<std::uint8_t, LengthHeader> header{};
    const std::size_t have = std::min(current_.bytes.size(), LengthHeader);
    std::copy_n(current_.bytes.begin(), have, header.begin());
    const std::size_t added = std::min(size, LengthHeader - have);
    std::copy_n(data, added, header.begin() + static_cast<std::ptrdiff_t>(have));
    const auto length = RequestFrameBytes(header.data(), have + added);
    if (!length || *length <= current_.bytes.size() || *length - current_.bytes.size() > size)
        return {size, false};
    return {*length - current_.bytes.size(), true};
}

void FrameAssembler::Append(const std::uint8_t* data, std::size_t size, const Seen& seen) {
    if (current_.bytes.empty())
        current_.seen = seen;
    const std::size_t room = MaxFrame - current_.bytes.size();
    current_.bytes.insert(current_.bytes.end(), data, data + std::min(size, room));
    current_.overflow = current_.overflow || size > room;
}

void FrameAssembler::Add(const std::uint8_t* data, std::size_t size, SimTime now, const Seen& seen,
                         SimTime silence, const EarlierBytes& earlier) {
    if (size == 0)
        return;
    // Must come before the two assignments below: the old gap is judged by the old time and
    // silence.
    if (!current_.bytes.empty() && now - lastByte_ >= silence_)
        Close(lastByte_ + silence_);
    lastByte_ = now;
    silence_ = silence;
    for (std::size_t done = 0; done < size;) {
        const auto [take, complete] = Piece(data + done, size - done);
        // Two 8-byte requests with an earlier count of 16: the first ends at 8 and counts as
        // earlier, the second ends at 16 and does not, unless everyFrame is set.
        done += take;
        // Only the last of the requests that came before a change can be at the new settings.
        const bool writtenEarlier = earlier.everyFrame ? done <= earlier.count : complete && done < earlier.count;
        Append(data + done - take, take, writtenEarlier ? earlier.seen : seen);
        current_.beforeChange = current_.beforeChange || writtenEarlier;
        if (complete)
            Close(atLength_ ? now : now + silence);
    }
}

std::optional<SimTime> FrameAssembler::Deadline() const {
    if (!ended_.empty())
        return ended_.front().endsAt;
    if (current_.bytes.empty())
        return std::nullopt;
    return lastByte_ + silence_;
}

std::optional<ReceivedFrame> FrameAssembler::Take(SimTime now) {
    if (ended_.empty() && !current_.bytes.empty() && now - lastByte_ >= silence_)
        Close(lastByte_ + silence_);
    if (ended_.empty() || ended_.front().endsAt > now)
        return std::nullopt;
    ReceivedFrame frame = std::move(ended_.front());
    ended_.pop_front();
    return frame;
}

// The last byte's time may stay stale, as it is read only while a frame is in progress.
void FrameAssembler::Discard() {
    ended_.clear();
    current_ = ReceivedFrame{};
}

} // namespace mv61q::sim
