#include "mbap.h"

#include "codec.h"

namespace mv61q::sim {

namespace {

constexpr std::size_t HeaderBytes = 7;   // transaction, protocol, length (2 each), unit
constexpr std::size_t MaxLengthField = 254; // unit id and the longest PDU (253 bytes)

} // namespace

void MbapAssembler::Add(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<MbapRequest> MbapAssembler::Take() {
    if (buffer_.size() < HeaderBytes)
        return std::nullopt;
    const std::uint16_t protocol = WordAt(buffer_, 2);
    const std::size_t length = WordAt(buffer_, 4);
    if (protocol != 0 || length < 2 || length > MaxLengthField) {
        discarded_ += buffer_.size();
        buffer_.clear();
        return std::nullopt;
    }
    const std::size_t total = HeaderBytes - 1 + length;
    if (buffer_.size() < total)
        return std::nullopt;
    MbapRequest request{WordAt(buffer_, 0), Bytes(buffer_.begin() + HeaderBytes - 1,
                                                  buffer_.begin() + static_cast<std::ptrdiff_t>(total))};
    AppendCrc(request.rtu);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    return request;
}

std::size_t MbapAssembler::TakeDiscarded() {
    const std::size_t discarded = discarded_;
    discarded_ = 0;
    return discarded;
}

std::optional<Bytes> MbapAnswer(std::uint16_t transaction, const Bytes& rtuAnswer) {
    if (rtuAnswer.size() < 3 || !CheckCRC(rtuAnswer, static_cast<int>(rtuAnswer.size())))
        return std::nullopt;
    Bytes frame;
    AppendWord(frame, transaction);
    AppendWord(frame, 0);
    AppendWord(frame, static_cast<std::uint16_t>(rtuAnswer.size() - 2));
    frame.insert(frame.end(), rtuAnswer.begin(), rtuAnswer.end() - 2);
    return frame;
}

} // namespace mv61q::sim
