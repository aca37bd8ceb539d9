/*
 * Turns decoded line events, requests and register values into one-line English text. EventText
 * picks the wording by event kind and hands a request with its outcome to ExchangeText. Wherever
 * registers are named, the text comes from RegistersText, which splits the range with GroupsOf,
 * names each run with GroupName and formats the words with RegisterValueText. ValuesText first
 * gathers scattered values into consecutive runs and then takes the same path. The functions keep
 * no state between calls.
 */
#include "bus_text.h"

#include "codec.h"
#include "values.h"

#include <algorithm>
#include <cstdio>

namespace mv61q {

namespace {

// The format must hold exactly one conversion for a double. The longest result here, a 64-bit
// count divided by 1000 with one decimal, still fits in 32 characters.
std::string Format(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "0x", four digits and the terminator take 7 of the 8 characters.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// A quantity's name in words: "module temperature", "stop bits".
std::string Words(Quantity quantity) {
    std::string name(BlockOf(quantity).name);
    std::replace(name.begin(), name.end(), '-', ' ');
    return name;
}

// One group of registers: a run of one block of the map (the channels of a quantity, say), or a run of
// registers the map does not know.
struct Group {
    // Empty for a run of registers the map does not know.
    std::optional<Quantity> quantity;
    // Counted from 1; stays 0 when the quantity is empty.
    int firstChannel = 0;
    std::uint16_t firstRegister = 0;
    std::size_t count = 0;
};

// Walks the range register by register and either lengthens the last group or opens a new one, so
// groups come out in register order and their counts add up to `count`. A count of 0 gives no
// groups.
std::vector<Group> GroupsOf(std::uint16_t first, std::uint16_t count) {
    std::vector<Group> groups;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto reg = static_cast<std::uint16_t>(first + i);
        // The sum is taken in 32 bits, so running past 0xFFFF is noticed. With first 0xFFFF and
        // count 2, the second step is 0x10000: `reg` wraps to 0, but it is treated as unknown
        // instead of being looked up as register 0.
        const auto place = first + i <= 0xFFFF ? PlaceOf(reg) : std::nullopt;
        Group* last = groups.empty() ? nullptr : &groups.back();
        // A known register joins only a group of its own quantity, and an unknown one only a group
        // without a quantity. Two neighbouring blocks of the map therefore never merge, even when
        // their registers follow each other.
        const bool extends =
            last != nullptr && static_cast<std::uint32_t>(last->firstRegister) + last->count == first + i &&
            (place ? last->quantity == place->block->quantity : !last->quantity.has_value());
        if (extends) {
            ++last->count;
            continue;
        }
        Group group;
        group.firstRegister = reg;
        group.count = 1;
        if (place) {
            group.quantity = place->block->quantity;
            // The index within the block counts from 0, channels from 1.
            group.firstChannel = place->index + 1;
        }
        groups.push_back(group);
    }
    return groups;
}

// Unknown runs are named by address: three registers from 0x0024 give "registers 0x0024–0x0026".
// Per-channel runs get a plural and a channel range: four from channel 3 end at 3 + 4 - 1, so
// "CH3–CH6". A quantity that is not per channel is named without any number.
std::string GroupName(const Group& group) {
    if (!group.quantity) {
        const std::string name = group.count == 1 ? "register " : "registers ";
        return name + Hex4(group.firstRegister) +
               (group.count == 1 ? "" : "–" + Hex4(static_cast<std::uint16_t>(group.firstRegister + group.count - 1)));
    }
    if (!IsPerChannel(*group.quantity))
        return Words(*group.quantity);
    const std::string channels = "CH" + std::to_string(group.firstChannel);
    if (group.count == 1)
        return Words(*group.quantity) + " " + channels;
    return Words(*group.quantity) + "s " + channels + "–CH" + std::to_string(group.firstChannel + group.count - 1);
}

// The separator is added only once some text exists, so there is none at the start or the end, and
// no parts give an empty text.
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// A request to station 0 names no station, so the number of the one that answered is shown when
// there is one. For a damaged answer that number is not shown, and the text falls through to the
// broadcast wording.
std::string StationText(const Exchange& exchange) {
    const Request& request = exchange.request;
    if (request.station != 0)
        return "station " + std::to_string(request.station);
    if (exchange.answeredBy != 0 && exchange.outcome != Outcome::Damaged)
        return "station 0 (answered by " + std::to_string(exchange.answeredBy) + ")";
    return "station 0 (broadcast)";
}

// Gives "name (exception 2)" when the code has a name and plain "exception 2" when it has none;
// the two tests of the name must agree or the brackets would not close.
std::string ExceptionText(std::uint8_t code) {
    const std::string_view name = ExceptionName(code);
    return (name.empty() ? std::string("exception") : std::string(name) + " (exception") + " " +
           std::to_string(code) + (name.empty() ? "" : ")");
}

// `length` is the full length to report and may differ from the number of bytes held. At most 32
// bytes are printed, and the ellipsis depends on `length`: 40 bytes show as 32 pairs, " …" and
// "(40 bytes)".
std::string BytesText(const Bytes& bytes, std::size_t length) {
    constexpr std::size_t Shown = 32;
    std::string text = GetHEXString(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                            std::min(bytes.size(), Shown))));
    if (length > Shown)
        text += " …";
    return text + " (" + std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
}

// Builds station, request and outcome in that order. The values of a read are passed on only when
// it was answered; otherwise the empty vector makes RegistersText give names alone. A write
// already carries its values in the request.
std::string ExchangeText(const Exchange& exchange) {
    const Request& request = exchange.request;
    std::string text = StationText(exchange) + " ";
    const bool answered = exchange.outcome == Outcome::Answered;
    if (request.IsRead())
        text += "read " + RegistersText(request.first, request.count, answered ? exchange.registers
                                                                                : std::vector<std::uint16_t>{});
    else
        text += RequestText(request);
    // Starts with a blank so that it can follow "(answer" or "(acknowledged" directly, and is
    // empty when no delay was measured.
    const std::string delay = exchange.answerDelay ? " in " + MillisecondsText(*exchange.answerDelay) : "";
    switch (exchange.outcome) {
    case Outcome::Answered:
        return text + (request.IsRead() ? " (answer" + delay + ")" : " (acknowledged" + delay + ")");
    case Outcome::Refused:
        return text + ": refused: " + ExceptionText(exchange.exceptionCode) + (delay.empty() ? "" : " (answer" + delay + ")");
    case Outcome::NoAnswer:
        return text + ": no answer";
    // This outcome needs `exchange.answer` to be set, since its bytes are read without a test.
    case Outcome::Damaged:
        return text + ": the answer came damaged (CRC error): " +
               BytesText(exchange.answer->bytes, exchange.answer->bytes.size());
    case Outcome::Broadcast:
        return text + ": no answer (none expected)";
    case Outcome::CaptureEnded:
        return text + ": listening ended before an answer";
    }
    return text;
}

} // namespace

// Temperatures and offsets are signed tenths: 0xFFF1 is -15 and reads "-1.5". Codes without a
// known meaning keep their number in the text, so nothing read from the line is lost.
std::string RegisterValueText(Quantity quantity, std::uint16_t raw) {
    const std::int16_t signedRaw = SignedWord(raw);
    switch (quantity) {
    case Quantity::Temperature:
    case Quantity::ModuleTemperature: {
        const Temperature temperature = Temperature::FromRegister(raw);
        // The open state is tested first, so its register word is not printed as a temperature.
        return temperature.IsOpen() ? "open" : Format("%.1f", signedRaw / 10.0);
    }
    case Quantity::Offset:
        return Format("%.1f", signedRaw / 10.0);
    case Quantity::Type: {
        const auto letter = TypeLetterOfCode(raw);
        return letter ? std::string(1, *letter) : "?" + std::to_string(raw);
    }
    case Quantity::BaudCode: {
        const auto rate = BaudRateOfCode(raw);
        return rate ? std::to_string(*rate) : "code " + std::to_string(raw);
    }
    case Quantity::ParityCode: {
        const std::string_view name = ParityName(raw);
        return name.empty() ? "code " + std::to_string(raw) : std::string(name);
    }
    case Quantity::StopBitsCode: {
        const std::string_view name = StopBitsName(raw);
        return name.empty() ? "code " + std::to_string(raw) : std::string(name);
    }
    case Quantity::Restart:
    case Quantity::CommReset:
        return Hex4(raw);
    // These are plain numbers and leave the switch for the decimal text at the end.
    case Quantity::Probe:
    case Quantity::StationAddress:
    case Quantity::ModuleId:
        break;
    }
    return std::to_string(raw);
}

// `at` is the position in `raw` of the current group's first register, so values and names stay in
// step only if `raw` starts at `first` and has one word per register. A shorter `raw` ends the
// values early without reading past it.
std::string RegistersText(std::uint16_t first, std::uint16_t count, const std::vector<std::uint16_t>& raw) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (const Group& group : GroupsOf(first, count)) {
        std::string part = GroupName(group);
        if (!raw.empty()) {
            std::vector<std::string> values;
            for (std::size_t i = 0; i < group.count && at + i < raw.size(); ++i)
                values.push_back(group.quantity ? RegisterValueText(*group.quantity, raw[at + i])
                                                : std::to_string(raw[at + i]));
            // A single quantity reads as "module temperature 25.0"; channels and unknown registers
            // take a colon before their list of values.
            part += (group.quantity && !IsPerChannel(*group.quantity) ? " " : ": ") + Joined(values, " ");
        }
        // Must advance by the whole group even if fewer values were printed, or later groups would
        // take the wrong words.
        at += group.count;
        parts.push_back(std::move(part));
    }
    return Joined(parts, raw.empty() ? ", " : "; ");
}

// Each pass takes at least one value, so the loop ends. A run may cover several quantities,
// because RegistersText splits it again by the map.
std::string ValuesText(const std::vector<RegisterValue>& values) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < values.size();) {
        // A run of consecutive registers.
        const std::uint16_t first = RegisterOf(values[at].quantity, std::max(values[at].channel, 1)).value_or(0);
        std::vector<std::uint16_t> raw{values[at].raw};
        std::size_t next = at + 1;
        for (; next < values.size(); ++next) {
            const auto reg = RegisterOf(values[next].quantity, std::max(values[next].channel, 1));
            // The next value must sit right behind those gathered: with first 10 and two words in
            // `raw`, only register 12 continues the run. A value without a register also ends it.
            if (!reg || *reg != first + raw.size())
                break;
            raw.push_back(values[next].raw);
        }
        parts.push_back(RegistersText(first, static_cast<std::uint16_t>(raw.size()), raw));
        at = next;
    }
    return Joined(parts, "; ");
}

std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Answered:
        return "answered";
    case Outcome::Refused:
        return "refused";
    case Outcome::NoAnswer:
        return "no answer";
    case Outcome::Damaged:
        return "damaged";
    case Outcome::Broadcast:
        return "broadcast";
    case Outcome::CaptureEnded:
        return "capture ended";
    }
    return {};
}

// For a write the register count comes from the values themselves, so each named register has its
// value.
std::string RequestText(const Request& request) {
    if (request.IsRead())
        return "read " + RegistersText(request.first, request.count);
    return "wrote " + RegistersText(request.first, static_cast<std::uint16_t>(request.values.size()), request.values);
}

// The count is in thousandths of a millisecond: 4200 gives "4.2 ms".
std::string MillisecondsText(BusTime time) {
    return Format("%.1f", static_cast<double>(time.count()) / 1000.0) + " ms";
}

// An Exchange event must have its `exchange` set, since it is read without a test.
std::string EventText(const BusEvent& event) {
    switch (event.kind) {
    case BusEvent::Kind::Exchange:
        return ExchangeText(*event.exchange);
    case BusEvent::Kind::UnpairedAnswer: {
        const std::string station = "station " + std::to_string(event.station);
        // In Modbus the top bit of the function byte marks an exception answer: 0x83 is a refusal
        // of function 3. The mask gives back the function that was asked.
        if ((event.function & 0x80) != 0)
            return station + " refused a request not seen (function " + std::to_string(event.function & 0x7F) +
                   "): " + ExceptionText(event.exceptionCode);
        // An answer to a read holds the words but not their first register. Without the request
        // they cannot be matched to the map, so they are shown as bare decimals.
        if (event.function == fn::ReadHoldingRegisters) {
            std::vector<std::string> words;
            for (std::uint16_t word : event.registers)
                words.push_back(std::to_string(word));
            return station + " answered a read not seen: " + std::to_string(event.registers.size()) +
                   " registers: " + Joined(words, " ");
        }
        return station + " acknowledged a write not seen: " +
               RegistersText(WordAt(event.frame.bytes, 2), WordAt(event.frame.bytes, 4));
    }
    // The function is masked so that a damaged exception frame shows the number of the request's
    // function.
    case BusEvent::Kind::DamagedFrame:
        return "damaged frame naming station " + std::to_string(event.station) + ", function " +
               std::to_string(event.function & 0x7F) + " (CRC error): " + BytesText(event.frame.bytes, event.length);
    case BusEvent::Kind::Noise:
        return std::string(event.beforeFirstFrame ? "bytes before the first whole frame (listening began mid-frame): "
                                                  : "noise: ") +
               BytesText(event.frame.bytes, event.length);
    case BusEvent::Kind::CoarseTiming:
        return "frames arrive glued (" + std::to_string(event.glued) + " of " + std::to_string(event.judged) +
               " without silence before them): the adapter delivers bytes late and in bursts, as a USB adapter "
               "does with its latency timer (often 16 ms), so silence cannot tell where frames end; they are "
               "still found by their length and CRC";
    }
    return {};
}

} // namespace mv61q
