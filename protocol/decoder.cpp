#include "decoder.h"

#include "codec.h"
#include "lists.h"
#include "registers.h"
#include "request_kind.h"

#include <climits>
#include <cstdlib>

namespace mv61q {

namespace {

enum class Shown : std::uint8_t {
    Temperature, // signed tenths, or the error text
    Tenths,      // signed tenths, no error value
    Integer,     // unsigned 16-bit in decimal
    Selection,   // list position (unsigned 16-bit, or the single low byte)
};

struct Field {
    int kind;
    std::string control;
    int high; // position of the high byte; -1 when the value is the single byte at `low`
    int low;
    Shown shown;
};

// Every field each request kind fills, channels in order 1..8. Single-register answers carry their
// value at positions 3 and 4; eight-register answers carry channel n at 2n+1 and 2n+2.
std::vector<Field> MakeFields() {
    std::vector<Field> fields{
        {kind::ModuleTemperature, "NtcTemp", 3, 4, Shown::Temperature},
        {kind::StationAddress, "fhGPRSaddr", 3, 4, Shown::Integer},
        {kind::ModuleId, "random_ID", 3, 4, Shown::Integer},
        // Line-setting codes: only the low byte counts.
        {kind::BaudCode, "bt", -1, 4, Shown::Selection},
        {kind::StopBitsCode, "usart_stop", -1, 4, Shown::Selection},
        {kind::ParityCode, "usart_PS", -1, 4, Shown::Selection},
    };
    for (int n = 1; n <= reg::Channels; ++n) {
        const std::string number = std::to_string(n);
        const int high = 2 * n + 1;
        const int low = 2 * n + 2;
        fields.push_back({kind::Temperature(n), "CH" + number, 3, 4, Shown::Temperature});
        fields.push_back({kind::AllTemperatures, "CH" + number, high, low, Shown::Temperature});
        fields.push_back({kind::Offset(n), "just" + number, 3, 4, Shown::Tenths});
        fields.push_back({kind::AllOffsets, "just" + number, high, low, Shown::Tenths});
        fields.push_back({kind::Type(n), "Array_type_CH" + number, 3, 4, Shown::Selection});
        // The all-types answer is read by the low byte of each register only.
        fields.push_back({kind::AllTypes, "Array_type_CH" + number, -1, low, Shown::Selection});
    }
    return fields;
}

const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = MakeFields();
    return fields;
}

bool IsExceptionResponse(const Bytes& frame) {
    return frame.size() > 1 && (frame[1] & 0x80) != 0;
}

// The message of a communication reset, when the echo carries the reset code as the value written.
std::vector<FieldUpdate> DecodeCommReset(const Bytes& frame, std::size_t dataEnd) {
    if (dataEnd > 5 && frame[4] == (CommResetCode >> 8) && frame[5] == (CommResetCode & 0xFF))
        return {{"", FieldUpdate::What::Message, std::string(CommResetDoneMessage), -1}};
    return {};
}

} // namespace

bool AcceptResponse(const Bytes& frame) {
    return frame.size() >= 3 && frame.size() <= INT_MAX && CheckCRC(frame, static_cast<int>(frame.size()));
}

std::int16_t byte_to_Integer(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

std::string TemperatureText(int v, std::string_view decimalSymbol) {
    return v == TemperatureError ? std::string(TemperatureErrorText) : TenthsText(v, decimalSymbol);
}

std::vector<FieldUpdate> DecodeResponse(int kind, const Bytes& frame, std::string_view decimalSymbol) {
    if (frame.size() < 3 || IsExceptionResponse(frame))
        return {};
    // The last two bytes are the CRC, never register data.
    const std::size_t dataEnd = frame.size() - 2;
    if (kind == kind::CommReset)
        return DecodeCommReset(frame, dataEnd);

    std::vector<FieldUpdate> updates;
    for (const Field& field : Fields()) {
        if (field.kind != kind || static_cast<std::size_t>(field.low) >= dataEnd)
            continue;
        const std::uint8_t low = frame[field.low];
        const std::uint8_t high = field.high < 0 ? 0 : frame[field.high];
        const int unsignedValue = high << 8 | low;
        switch (field.shown) {
        case Shown::Temperature:
            updates.push_back({field.control, FieldUpdate::What::Text,
                               TemperatureText(byte_to_Integer(high, low), decimalSymbol), -1});
            break;
        case Shown::Tenths:
            updates.push_back({field.control, FieldUpdate::What::Text,
                               TenthsText(byte_to_Integer(high, low), decimalSymbol), -1});
            break;
        case Shown::Integer:
            updates.push_back({field.control, FieldUpdate::What::Text, std::to_string(unsignedValue), -1});
            break;
        case Shown::Selection:
            // A position the list does not have leaves the list as it is.
            if (unsignedValue < ListEntryCount(field.control)) {
                const int index = field.control == "bt" ? ApplyBaudRule(unsignedValue) : unsignedValue;
                updates.push_back({field.control, FieldUpdate::What::Selection, {}, index});
            }
            break;
        }
    }
    return updates;
}

} // namespace mv61q
