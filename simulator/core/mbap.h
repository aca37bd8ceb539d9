#pragma once

// Modbus TCP requests for the simulated module (framing in protocol's mbap_framing.h): each request
// becomes the RTU frame the module reads (the unit id as its station, the CRC added) and each RTU answer
// goes back as an MBAP frame.

#include "bytes.h"
#include "mbap_framing.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mv61q::sim {

struct MbapRequest {
    std::uint16_t transaction = 0;
    Bytes rtu; // unit id, PDU, CRC
};

class MbapAssembler {
public:
    // Bytes as they come from the connection.
    void Add(const std::uint8_t* data, std::size_t size) { reader_.Add(data, size); }
    // The oldest whole request, if any.
    std::optional<MbapRequest> Take();
    // Bytes thrown away since the last call because they were no MBAP frame (another protocol id, or a
    // length no Modbus PDU has): the stream has lost its footing, so everything held is dropped.
    std::size_t TakeDiscarded();
    void Discard() { reader_.Clear(); }

private:
    MbapReader reader_;
    std::size_t discarded_ = 0;
};

// The MBAP frame of an RTU answer, without its CRC. Nothing when the CRC is wrong: a gateway passes no
// corrupted answer on.
std::optional<Bytes> MbapAnswer(std::uint16_t transaction, const Bytes& rtuAnswer);

} // namespace mv61q::sim
