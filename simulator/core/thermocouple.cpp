#include "thermocouple.h"

#include "registers.h"
#include "values.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mv61q::sim {

namespace {

// Mean sensitivity in microvolts per degree over the lower few hundred degrees of K, J, R, S, T, E, B, N:
// a straight-line model is enough to show how the type changes the reading.
constexpr std::array<double, TypeLetters.size()> MicrovoltsPerDegree{41.0, 54.0, 9.0, 8.5, 46.0, 70.0, 2.5, 32.0};

} // namespace

std::int16_t ThermocoupleTenths(double hotC, double coldC, std::uint16_t wiredType, std::uint16_t configuredType,
                                bool reversed) {
    const auto range = RangeOfType(configuredType);
    if (wiredType >= MicrovoltsPerDegree.size() || !range || !std::isfinite(hotC) || !std::isfinite(coldC))
        return TemperatureError;
    const double microvolts = (reversed ? -1.0 : 1.0) * MicrovoltsPerDegree[wiredType] * (hotC - coldC);
    const double readC = coldC + microvolts / MicrovoltsPerDegree[configuredType];
    if (readC < range->minC || readC > range->maxC)
        return TemperatureError;
    return CelsiusToTenths(readC).value_or(TemperatureError);
}

std::int16_t ApplyOffset(std::int16_t readingTenths, std::int16_t offsetTenths) {
    if (readingTenths == TemperatureError)
        return TemperatureError;
    const int sum = std::clamp(readingTenths + offsetTenths, -32768, 32767);
    return static_cast<std::int16_t>(sum);
}

} // namespace mv61q::sim
