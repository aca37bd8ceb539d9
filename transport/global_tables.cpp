/*
 * Fills parallel tables of setting texts and line-setting codes, and converts between a baud rate
 * and its code by scanning them. Both lookups parse the text at each index, so they return -1 for
 * any input until InitCodeTables has run.
 */
#include "global_tables.h"

#include <charconv>

namespace mv61q::Global {

std::array<std::string, BaudCount> BaudText;
std::array<std::int16_t, BaudCount> BaudCode{};
std::array<std::string, ParityCount> ParityText;
std::array<std::int16_t, ParityCount> ParityCode{};
std::array<std::string, DataBitCount> DataBitText;
std::array<std::int16_t, DataBitCount> DataBitCode{};
std::array<std::string, StopBitCount> StopBitText;
std::array<std::int16_t, StopBitCount> StopBitCode{};
bool TablesReady = false;

namespace {

// Parses a whole decimal text; anything else is no rate.
bool ParseRate(const std::string& text, std::int32_t& rate) {
    const char* end = text.data() + text.size();
    // Parsing stops at the first character that is no digit, so the end check rejects a text such
    // as "9600x" that from_chars alone would accept.
    const auto [ptr, ec] = std::from_chars(text.data(), end, rate);
    return ec == std::errc() && ptr == end;
}

} // namespace

void InitCodeTables() {
    if (TablesReady)
        return;
    BaudText = {"50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
                "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
    ParityText = {"None", "Even", "Odd", "Mark", "Space"};
    DataBitText = {"5", "6", "7", "8"};
    StopBitText = {"1", "2"};
    for (int i = 0; i < BaudCount; ++i)
        BaudCode[i] = static_cast<std::int16_t>(i);
    // Same order as ParityText: Odd, at index 2, is 0x08. Combined with 8 data bits (3) and two
    // stop bits (4) it gives mode 15.
    ParityCode = {0x00, 0x18, 0x08, 0x28, 0x38};
    DataBitCode = {0, 1, 2, 3};
    StopBitCode = {0, 4};
    TablesReady = true;
}

std::int32_t BaudToCode(std::int32_t rate) {
    for (int i = 0; i < BaudCount; ++i) {
        std::int32_t tableRate = 0;
        if (ParseRate(BaudText[i], tableRate) && tableRate == rate)
            return BaudCode[i];
    }
    return -1;
}

std::int32_t CodeToBaud(std::int32_t code) {
    for (int i = 0; i < BaudCount; ++i) {
        std::int32_t tableRate = 0;
        // Code 12 matches index 12, whose text "9600" yields 9600.
        if (BaudCode[i] == code && ParseRate(BaudText[i], tableRate))
            return tableRate;
    }
    return -1;
}

} // namespace mv61q::Global
