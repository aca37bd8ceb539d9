/*
 * Maps between the items a caller asks for, the requests that fetch them and the typed reading
 * they end up in. ReadRequests() chooses the requests; once they are answered,
 * ModuleReading::Take() sorts the decoded registers into optional fields. A field that stays empty
 * was not read, and both Line() and ConfigOf() rely on this to refuse an incomplete result.
 */
#include "module_data.h"

#include "registers.h"

#include <algorithm>

namespace mv61q::client {

namespace {

// Station address through parity: one block of six registers, all in the map.
constexpr std::uint16_t SettingsBlockCount = reg::ParityCode - reg::StationAddress + 1;

// Item::All has no quantity of its own and would end up as the module temperature; ReadRequests()
// deals with it before calling this.
Quantity QuantityOf(Item item) {
    switch (item) {
    case Item::Temperatures:
        return Quantity::Temperature;
    case Item::Types:
        return Quantity::Type;
    case Item::Offsets:
        return Quantity::Offset;
    case Item::Station:
        return Quantity::StationAddress;
    case Item::Baud:
        return Quantity::BaudCode;
    case Item::Parity:
        return Quantity::ParityCode;
    case Item::StopBits:
        return Quantity::StopBitsCode;
    case Item::Id:
        return Quantity::ModuleId;
    case Item::ModuleTemperature:
    case Item::All:
        break;
    }
    return Quantity::ModuleTemperature;
}

} // namespace

std::optional<LineCodes> ModuleReading::Line() const {
    if (!baudCode || !parityCode || !stopBitsCode)
        return std::nullopt;
    // LineCodes takes the stop bits before the parity, unlike the order of the check above.
    return LineCodes{*baudCode, *stopBitsCode, *parityCode};
}

// Adds to what is already there, so a reading can be built from several answers, one call each; a
// value that comes twice replaces the earlier one.
void ModuleReading::Take(const std::vector<RegisterValue>& values) {
    const auto channel = [](const RegisterValue& value) { return static_cast<std::size_t>(value.channel - 1); };
    for (const RegisterValue& value : values) {
        switch (value.quantity) {
        case Quantity::Temperature:
            // The first channel to arrive creates the whole array. Channels that do not arrive
            // keep their default value, so a filled field does not prove that all eight were read.
            if (!temperatures)
                temperatures.emplace();
            (*temperatures)[channel(value)] = Temperature::FromRegister(value.raw);
            break;
        case Quantity::Type:
            if (!types)
                types.emplace();
            (*types)[channel(value)] = value.raw;
            break;
        case Quantity::Offset:
            if (!offsets)
                offsets.emplace();
            (*offsets)[channel(value)] = SignedWord(value.raw);
            break;
        case Quantity::StationAddress:
            station = value.raw;
            break;
        case Quantity::BaudCode:
            baudCode = value.raw;
            break;
        case Quantity::ParityCode:
            parityCode = value.raw;
            break;
        case Quantity::StopBitsCode:
            stopBitsCode = value.raw;
            break;
        case Quantity::ModuleId:
            id = value.raw;
            break;
        case Quantity::ModuleTemperature:
            moduleTemperature = Temperature::FromRegister(value.raw);
            break;
        default:
            break;
        }
    }
}

std::vector<Request> ReadRequests(std::uint8_t station, const std::vector<Item>& items) {
    // All wins over whatever else is in the list, since its blocks are requested instead of single
    // items.
    if (std::find(items.begin(), items.end(), Item::All) != items.end())
        return {ReadQuantity(station, Quantity::Temperature), ReadRegisters(station, reg::StationAddress, SettingsBlockCount),
                ReadQuantity(station, Quantity::Offset), ReadQuantity(station, Quantity::Type)};
    std::vector<Request> requests;
    for (Item item : items) {
        Request request = ReadQuantity(station, QuantityOf(item));
        // An item named twice is read once: Types, Station, Types gives two requests, in the order
        // of first mention.
        if (std::find(requests.begin(), requests.end(), request) == requests.end())
            requests.push_back(std::move(request));
    }
    return requests;
}

std::optional<ModuleConfig> ConfigOf(const ModuleReading& reading) {
    const auto line = reading.Line();
    // ModuleConfig has defaults for its fields, so a partial reading must give nothing, or a
    // default would pass for a value read from the module.
    if (!reading.types || !reading.offsets || !reading.station || !line)
        return std::nullopt;
    return ModuleConfig{*reading.types, *reading.offsets, *reading.station, *line};
}

} // namespace mv61q::client
