#pragma once

// One Modbus RTU request in, at most one answer out: the slave side of functions 0x03, 0x06 and 0x10
// over the module's registers, with the exception answers a Modbus slave gives.

#include "bytes.h"
#include "module.h"
#include "sim_time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mv61q::sim {

// How the line settings under which a frame arrived fit the module. A frame at another speed is noise to
// the module; one at the factory settings reaches it only while its reset window is open.
enum class LineFit { Mismatch, DefaultsOnly, Match };

enum class Addressing { ForThisModule, TooShort, BadCrc, OtherStation };

// Whether a received frame is a request for a module at `stationAddress`: at least address, function and
// CRC, a correct CRC, and the module's own address or the broadcast address 0.
Addressing Classify(const Bytes& frame, std::uint16_t stationAddress);

struct Handling {
    std::optional<Bytes> answer; // complete frame with CRC; nothing when the module stays silent
    std::string note;            // for the log: why it stays silent, or what the request did
};

// Carries out one received frame on the module. Answers carry the module's own station address, also
// for requests to address 0, so that the master learns which module answered.
Handling HandleRequest(Module& module, const Bytes& frame, LineFit fit, SimTime now);

} // namespace mv61q::sim
