#pragma once

// The response decoder: which received frames count as answers, and what an answer changes in the
// window for the request kind in force. The window applies the updates in order, so the decoding
// is tested without widgets.

#include "bytes.h"
#include "values.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv61q {

struct FieldUpdate {
    enum class What : std::uint8_t {
        Text,      // `control` gets `text`
        Selection, // list `control` selects entry `index`, as if the user had chosen it
        Message,   // a message box shows `text` (OK button, no icon); `control` is empty
    };
    std::string control;
    What what = What::Text;
    std::string text;
    int index = -1;
    bool operator==(const FieldUpdate&) const = default;
};

// Text shown when a temperature register reports a failed sensor.
inline constexpr std::string_view TemperatureErrorText = "错误";
inline constexpr std::string_view CommResetDoneMessage = "复位成功";

// True when the bytes are a frame worth decoding and logging: at least three bytes whose last two
// are the CRC of the others.
bool AcceptResponse(const Bytes& frame);

// The signed 16-bit value of a register, high byte first on the wire.
std::int16_t byte_to_Integer(std::uint8_t high, std::uint8_t low);


// As TenthsText, but the sensor-error value -2048 shows as "错误".
std::string TemperatureText(int v, std::string_view decimalSymbol);

// The updates an accepted frame brings under request kind `kind`. A field is read only from the
// frame's data bytes (before its CRC); a field lying beyond them gives no update, so its control
// keeps its waiting state. A Modbus exception response (function code with its top bit set), kind
// 0, -1 and unknown kinds give no updates.
std::vector<FieldUpdate> DecodeResponse(int kind, const Bytes& frame, std::string_view decimalSymbol);

} // namespace mv61q
