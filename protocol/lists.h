#pragma once

// The window's drop-down lists whose positions travel as register values: how many entries each
// has, and the baud-rate list's rule that its entry 8 ("43000", which the module cannot use)
// always turns into entry 5 ("9600").

#include <string_view>

namespace mv61q {

inline constexpr int BaudListEntries = 12;    // bt
inline constexpr int StopBitsListEntries = 3; // usart_stop
inline constexpr int ParityListEntries = 3;   // usart_PS
inline constexpr int TypeListEntries = 8;     // Array_type_CH1..8: K J R S T E B N

inline constexpr int BaudUnusableEntry = 8;
inline constexpr int BaudFallbackEntry = 5;

// Entry count of the list with this objectName; 0 when the name is not one of these lists.
constexpr int ListEntryCount(std::string_view control) {
    if (control == "bt")
        return BaudListEntries;
    if (control == "usart_stop")
        return StopBitsListEntries;
    if (control == "usart_PS")
        return ParityListEntries;
    if (control.starts_with("Array_type_CH"))
        return TypeListEntries;
    return 0;
}

// The baud list's rule, for a user's choice and a decoded position alike.
constexpr int ApplyBaudRule(int index) {
    return index == BaudUnusableEntry ? BaudFallbackEntry : index;
}

} // namespace mv61q
