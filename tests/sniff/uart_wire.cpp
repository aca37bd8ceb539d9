/*
 * Plays a burst of bytes through a simulated serial line. The bytes first become a vector of line
 * levels, one entry per sender bit, so entry k covers the time from k / rate on; the receiver then
 * walks over it in seconds at its own rate. Equal settings skip the walk.
 */
#include "uart_wire.h"

#include <bitset>
#include <cmath>

namespace mv61q::sniff::test {

namespace {

// 0x07 has three ones, so even parity adds a 1 and odd parity a 0. Any code but 1 counts as even,
// so callers rule out 0 first.
bool ParityBit(std::uint8_t byte, int parity) {
    const bool odd = std::bitset<8>(byte).count() % 2 != 0;
    return parity == 1 ? !odd : odd; // odd parity: the ones, parity bit included, are odd
}

int BitsPerCharacter(const UartSettings& settings) {
    return 1 + 8 + (settings.parity != 0 ? 1 : 0) + settings.stopBits;
}

} // namespace

// Rounded up to whole microseconds: 10 bits at 9600 take 1041.67 and give 1042.
std::chrono::microseconds CharacterTime(const UartSettings& settings) {
    return std::chrono::microseconds{
        static_cast<long long>(std::ceil(BitsPerCharacter(settings) * 1e6 / settings.rate))};
}

std::vector<ReceivedByte> Receive(const Bytes& sent, const UartSettings& sender, const UartSettings& receiver) {
    // The sender's bits, one per bit time; idle (1) before and after.
    std::vector<bool> bits;
    for (std::uint8_t byte : sent) {
        bits.push_back(false);
        for (int i = 0; i < 8; ++i)
            bits.push_back(((byte >> i) & 1) != 0);
        if (sender.parity != 0)
            bits.push_back(ParityBit(byte, sender.parity));
        for (int i = 0; i < sender.stopBits; ++i)
            bits.push_back(true);
    }
    // Here a byte is stamped at the end of its last stop bit; the walk below stamps it in the
    // middle of the first.
    if (sender == receiver) {
        std::vector<ReceivedByte> same;
        const auto character = CharacterTime(sender);
        for (std::size_t i = 0; i < sent.size(); ++i)
            same.push_back({sent[i], character * static_cast<long long>(i + 1)});
        return same;
    }
    const double senderBit = 1.0 / sender.rate;
    const double receiverBit = 1.0 / receiver.rate;
    const double end = static_cast<double>(bits.size()) * senderBit;
    const auto level = [&](double t) {
        if (t < 0 || t >= end)
            return true;
        return static_cast<bool>(bits[static_cast<std::size_t>(t / senderBit)]);
    };
    std::vector<ReceivedByte> received;
    double t = 0;
    while (t < end) {
        // The next low level at or after t: where the receiver sees a start bit.
        double start = t;
        // A line already low at t, as after a failed stop bit, starts the next character right
        // there, not at a bit boundary.
        if (level(start)) {
            std::size_t k = static_cast<std::size_t>(std::ceil(t / senderBit - 1e-9));
            while (k < bits.size() && bits[k])
                ++k;
            if (k >= bits.size())
                break;
            start = static_cast<double>(k) * senderBit;
        }
        // Bit 0 is the start bit. At twice the sender's rate the first data sample falls at 0.75
        // sender bits, still inside the start bit, and reads 0.
        const auto sample = [&](int bit) { return level(start + (bit + 0.5) * receiverBit); };
        std::uint8_t byte = 0;
        for (int i = 0; i < 8; ++i)
            if (sample(1 + i))
                byte = static_cast<std::uint8_t>(byte | 1 << i);
        // Index 9 is the parity bit if there is one, which moves the stop bit to 10. Further stop
        // bits are not checked.
        int next = 9;
        bool error = false;
        if (receiver.parity != 0)
            error = sample(next++) != ParityBit(byte, receiver.parity);
        error = error || !sample(next);
        const double done = start + (next + 0.5) * receiverBit;
        received.push_back({error ? std::uint8_t{0} : byte,
                            std::chrono::microseconds{static_cast<long long>(done * 1e6)}});
        t = done;
    }
    return received;
}

} // namespace mv61q::sniff::test
