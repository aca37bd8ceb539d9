#pragma once

// Request kinds: the number the window records before it sends a request, telling the decoder
// how to read the next answer. The values are fixed by the tool's behaviour, not free to renumber.

namespace mv61q::kind {

inline constexpr int Scan = -1;        // a port scan runs: the window's own decoding stays out of the way
inline constexpr int Write = 0;        // every write and the restart: answers are only logged
inline constexpr int Temperature1 = 2; // channels 1..4: 2..5
inline constexpr int AllTemperatures = 6;
inline constexpr int CommReset = 7;
inline constexpr int ModuleTemperature = 8;
inline constexpr int StationAddress = 9;
inline constexpr int BaudCode = 10;
inline constexpr int Temperature5 = 11; // channels 5..8: 11..14
inline constexpr int ModuleId = 15;
inline constexpr int Type1 = 20; // channels 1..8: 20..27
inline constexpr int AllTypes = 28;
inline constexpr int Offset1 = 31; // channels 1..8: 31..38
inline constexpr int AllOffsets = 39;
inline constexpr int StopBitsCode = 50;
inline constexpr int ParityCode = 51;

// Per-channel kinds, channel 1..8.
constexpr int Temperature(int channel) {
    return channel <= 4 ? Temperature1 + channel - 1 : Temperature5 + channel - 5;
}
constexpr int Type(int channel) {
    return Type1 + channel - 1;
}
constexpr int Offset(int channel) {
    return Offset1 + channel - 1;
}

} // namespace mv61q::kind
