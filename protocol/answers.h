#pragma once

// Reading the module's answers: whether a received frame answers a given request (same station,
// same function or its exception, a length and byte count that fit what was asked), and the values
// it carries, register by register, with the quantity and channel each belongs to.

#include "bytes.h"
#include "register_map.h"
#include "requests.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace mv61q {

enum class AnswerStatus : std::uint8_t {
    Fits,          // the answer to the request; `registers` holds what a read returned
    Exception,     // the module refused the request with `exceptionCode`
    TooShort,      // fewer bytes than any answer has
    BadCrc,        // the last two bytes are not the CRC of the others
    OtherStation,  // a good frame from another station than the one asked
    OtherFunction, // a good frame for another function
    BadLength,     // a good frame whose length or byte count does not fit the registers asked for
    EchoMismatch,  // a write's echo that names other registers or values than were written
};

struct Answer {
    AnswerStatus status = AnswerStatus::TooShort;
    std::uint8_t station = 0;       // the station that answered (for a good frame)
    std::uint8_t exceptionCode = 0; // with AnswerStatus::Exception
    std::vector<std::uint16_t> registers;

    bool Fits() const { return status == AnswerStatus::Fits; }
};

// Checks one whole received frame against the request it is taken for. A request to station 0 takes
// an answer from any station (the module answers with its own address).
Answer CheckAnswer(const Request& request, const Bytes& frame);

// One register of an answer with its meaning.
struct RegisterValue {
    Quantity quantity;
    int channel; // 1..8 for the per-channel quantities, 0 for the others
    std::uint16_t raw;
    bool operator==(const RegisterValue&) const = default;
};

// The registers of a fitting read answer with their quantities, in register order. Registers the map
// does not know are left out.
std::vector<RegisterValue> ValuesOf(const Request& request, const Answer& answer);

// Modbus exception codes the module uses, and the standard names of codes 1..11 ("illegal function",
// "illegal data address", "illegal data value", ...); empty for others.
namespace exception {
inline constexpr std::uint8_t IllegalFunction = 0x01;
inline constexpr std::uint8_t IllegalDataAddress = 0x02;
inline constexpr std::uint8_t IllegalDataValue = 0x03;
} // namespace exception
std::string_view ExceptionName(std::uint8_t code);

// An exception answer: address, function | 0x80, code, CRC.
Bytes ExceptionAnswer(std::uint8_t station, std::uint8_t function, std::uint8_t code);

} // namespace mv61q
