#include "thermocouple.h"

#include "registers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mv61q::sim {

namespace {

struct TypeTraits {
    double microvoltsPerDegree; // mean sensitivity over the lower few hundred degrees
    double minC;
    double maxC;
};

// K, J, R, S, T, E, B, N: a straight-line model is enough to show how the type changes the reading.
constexpr std::array<TypeTraits, ThermocoupleTypes> Traits{{
    {41.0, -200.0, 1372.0},
    {54.0, -210.0, 1200.0},
    {9.0, -50.0, 1768.0},
    {8.5, -50.0, 1768.0},
    {46.0, -200.0, 400.0},
    {70.0, -200.0, 1000.0},
    {2.5, 0.0, 1820.0},
    {32.0, -200.0, 1300.0},
}};

} // namespace

std::int16_t ThermocoupleTenths(double hotC, double coldC, std::uint16_t wiredType,
                                std::uint16_t configuredType) {
    if (wiredType >= ThermocoupleTypes || configuredType >= ThermocoupleTypes || !std::isfinite(hotC) ||
        !std::isfinite(coldC))
        return TemperatureError;
    const TypeTraits& wired = Traits[wiredType];
    const TypeTraits& configured = Traits[configuredType];
    const double microvolts = wired.microvoltsPerDegree * (hotC - coldC);
    const double readC = coldC + microvolts / configured.microvoltsPerDegree;
    if (readC < configured.minC || readC > configured.maxC)
        return TemperatureError;
    return static_cast<std::int16_t>(std::lround(readC * 10.0));
}

std::int16_t ApplyOffset(std::int16_t readingTenths, std::int16_t offsetTenths) {
    if (readingTenths == TemperatureError)
        return TemperatureError;
    const int sum = std::clamp(readingTenths + offsetTenths, -32768, 32767);
    return static_cast<std::int16_t>(sum);
}

} // namespace mv61q::sim
