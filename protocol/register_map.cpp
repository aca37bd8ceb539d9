/*
 * Walks the RegisterMap table in both directions: from a quantity and channel to a register
 * address, and from an address back to its block and index.
 */
#include "register_map.h"

namespace mv61q {

const RegisterBlock& BlockOf(Quantity quantity) {
    for (const RegisterBlock& block : RegisterMap)
        if (block.quantity == quantity)
            return block;
    return RegisterMap.front(); // unreachable: every quantity has a block
}

std::optional<std::uint16_t> RegisterOf(Quantity quantity, int channel) {
    const RegisterBlock& block = BlockOf(quantity);
    const int index = IsPerChannel(quantity) ? channel - 1 : 0;
    if (index < 0 || index >= block.count)
        return std::nullopt;
    return static_cast<std::uint16_t>(block.first + index);
}

std::optional<RegisterPlace> PlaceOf(std::uint16_t reg) {
    // Channel 3's temperature register, 0x002A, gives 0x2A - 0x28 = 2; the lower-bound test keeps
    // that index from going negative.
    for (const RegisterBlock& block : RegisterMap)
        if (reg >= block.first && reg - block.first < block.count)
            return RegisterPlace{&block, reg - block.first};
    return std::nullopt;
}

} // namespace mv61q
