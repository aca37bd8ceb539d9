/*
 * Converts between MBAP and RTU frames, and when the reader reports a broken stream, drops what it
 * holds and keeps the byte count until TakeDiscarded collects it.
 */
#include "mbap.h"

#include "codec.h"

namespace mv61q::sim {

std::optional<MbapRequest> MbapAssembler::Take() {
    std::optional<MbapFrame> frame = reader_.Take();
    if (reader_.Broken()) {
        // Counted before Clear, which would leave nothing to count.
        discarded_ += reader_.Held();
        reader_.Clear();
        return std::nullopt;
    }
    if (!frame)
        return std::nullopt;
    return MbapRequest{frame->transaction, RtuFrameOf(*frame)};
}

std::size_t MbapAssembler::TakeDiscarded() {
    const std::size_t discarded = discarded_;
    discarded_ = 0;
    return discarded;
}

std::optional<Bytes> MbapAnswer(std::uint16_t transaction, const Bytes& rtuAnswer) {
    if (rtuAnswer.size() < 3 || !CheckCRC(rtuAnswer, static_cast<int>(rtuAnswer.size())))
        return std::nullopt;
    return MbapFrameOf(transaction, rtuAnswer);
}

} // namespace mv61q::sim
