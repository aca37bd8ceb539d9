/*
 * Translates a checked answer into a list of plain updates for named controls, and an exception
 * code into words. FieldsOfAnswer splits the answer into register values and passes each through
 * FieldOf, which picks the control and the form of its content by quantity. Nothing here touches a
 * widget, and an answer that does not fit yields an empty list.
 */
#include "answer_fields.h"

#include "button_commands.h"
#include "registers.h"
#include "values.h"

#include <QCoreApplication>

#include <cstdio>

namespace mv61q {

namespace {

// The index of -1 marks an update that selects nothing.
FieldUpdate Text(std::string control, std::string text) {
    return {std::move(control), FieldUpdate::What::Text, std::move(text), -1};
}

FieldUpdate Selection(std::string control, int index) {
    return {std::move(control), FieldUpdate::What::Selection, {}, index};
}

// 0x0103 gives 3: the high byte is ignored.
int LowByte(std::uint16_t word) {
    return word & 0xFF;
}

// The box or list of one register value, with what it shows.
std::optional<FieldUpdate> FieldOf(const RegisterValue& value, bool wholeBlock, std::string_view decimalSymbol) {
    // Temperatures and offsets are signed tenths, so 0xFF9C reads as -100, or ten degrees below
    // zero. Addresses, ids and codes use the raw word instead.
    const std::int16_t signedValue = SignedWord(value.raw);
    switch (value.quantity) {
    case Quantity::Temperature:
        return Text(ChannelControl(value.quantity, value.channel), TemperatureText(signedValue, decimalSymbol));
    case Quantity::ModuleTemperature:
        return Text("NtcTemp", TemperatureText(signedValue, decimalSymbol));
    case Quantity::Offset:
        // Offsets have no open-circuit value: -2048 is -204.8.
        return Text(ChannelControl(value.quantity, value.channel), TenthsText(signedValue, decimalSymbol));
    case Quantity::StationAddress:
        return Text("fhGPRSaddr", std::to_string(value.raw));
    case Quantity::ModuleId:
        return Text("random_ID", std::to_string(value.raw));
    case Quantity::Type:
        // The register 0x0102 selects entry 2 after a read of all channels, but asks for entry 258
        // after a read of one.
        return Selection(ChannelControl(value.quantity, value.channel), wholeBlock ? LowByte(value.raw) : value.raw);
    case Quantity::BaudCode:
        return Selection("bt", LowByte(value.raw));
    case Quantity::StopBitsCode:
        return Selection("usart_stop", LowByte(value.raw));
    case Quantity::ParityCode:
        return Selection("usart_PS", LowByte(value.raw));
    // These have no control that shows a value, so their registers add no update.
    case Quantity::Probe:
    case Quantity::Restart:
    case Quantity::CommReset:
        break;
    }
    return std::nullopt;
}

} // namespace

// The error value is compared in tenths, before any formatting, so it can never appear as a
// number.
std::string TemperatureText(int tenths, std::string_view decimalSymbol) {
    return tenths == TemperatureError ? std::string(TemperatureErrorText) : TenthsText(tenths, decimalSymbol);
}

std::vector<FieldUpdate> FieldsOfAnswer(const Request& request, const Answer& answer,
                                        std::string_view decimalSymbol) {
    std::vector<FieldUpdate> updates;
    if (!answer.Fits())
        return updates;
    // A fitting echo of the reset carries the value written: the reset code.
    if (request == CommResetRequest(request.station)) {
        updates.push_back({"", FieldUpdate::What::Message, std::string(CommResetDoneMessage), -1});
        return updates;
    }
    // The request decides this, since a single value does not tell how many registers were read
    // with it.
    const bool wholeBlock = request.count > 1;
    for (const RegisterValue& value : ValuesOf(request, answer))
        if (auto field = FieldOf(value, wholeBlock, decimalSymbol))
            updates.push_back(std::move(*field));
    return updates;
}

// The literals are only marked for translation here and looked up when the text is built, so the
// language in force at the call applies. The context string must be the same in both places, or
// the lookup falls back to the source text.
std::string RefusalWords(std::uint8_t exceptionCode) {
    const char* reason = QT_TRANSLATE_NOOP("mv61q::frmMain", "异常");
    switch (exceptionCode) {
    case exception::IllegalFunction:
        reason = QT_TRANSLATE_NOOP("mv61q::frmMain", "非法功能");
        break;
    case exception::IllegalDataAddress:
        reason = QT_TRANSLATE_NOOP("mv61q::frmMain", "非法数据地址");
        break;
    case exception::IllegalDataValue:
        reason = QT_TRANSLATE_NOOP("mv61q::frmMain", "非法数据值");
        break;
    default:
        break;
    }
    // Two hexadecimal digits are the most an 8-bit code needs; 0x0B keeps the general word and
    // ends in "(0B)".
    char code[8];
    std::snprintf(code, sizeof code, "%02X", exceptionCode);
    const auto words = [](const char* text) { return QCoreApplication::translate("mv61q::frmMain", text).toStdString(); };
    return words(QT_TRANSLATE_NOOP("mv61q::frmMain", "模块拒绝: ")) + words(reason) + " (" + code + ")";
}

} // namespace mv61q
