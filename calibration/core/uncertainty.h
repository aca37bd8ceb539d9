#pragma once

// The uncertainty of a channel's calibration by comparison, the tolerance it is judged against, and
// the decision that follows. Every figure is in °C.
//
// The budget (each term a standard uncertainty, combined in quadrature, expanded with k = 2):
//   reference      the reference standard's certificate: U_ref / k_ref (normal);
//   resolution     the module shows 0.1 °C: half a step as the half-width of a rectangular
//                  distribution, 0.05 / √3;
//   repeatability  the standard deviation of the mean of the samples, s / √n;
//   stability      the drift seen at the end of the wait, carried over the time the samples took:
//                  the whole change |drift| · t as the half-width of a rectangular distribution,
//                  |drift| · t / √3 (conservative: the mean is off by half the change at most).
//
// The decision rule is simple acceptance with the expanded uncertainty as a guard band:
//   pass         |e| + U ≤ T   the error lies within the tolerance even at the far end of its interval;
//   fail         |e| − U > T   the error lies beyond the tolerance even at the near end of its interval;
//   conditional  otherwise     the interval e ± U straddles a tolerance limit: neither can be stated at
//                              the 95 % level. (Inside the tolerance is told apart from outside it,
//                              so a certificate can say "conditional, inside" or "conditional, outside".)
// A channel without an error (nothing confirmed) or without a tolerance is not judged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv61q::calibration {

inline constexpr double CoverageFactor = 2.0;
inline constexpr double ModuleResolution = 0.1; // °C, one step of the module's readings

struct BudgetInputs {
    double referenceU = 0;        // the reference's expanded uncertainty, from its certificate
    double referenceK = 2.0;      // the coverage factor its certificate states
    double resolution = ModuleResolution;
    std::optional<double> stdDev; // of the samples (nothing with fewer than two: no repeatability term)
    std::size_t samples = 0;
    std::optional<double> driftPerMinute; // at the end of the wait (nothing without a wait)
    double samplingMinutes = 0;           // from the first sample to the last
};

struct UncertaintyBudget {
    double reference = 0;     // standard uncertainties, °C
    double resolution = 0;
    double repeatability = 0;
    double stability = 0;
    double combined = 0;      // in quadrature
    double k = CoverageFactor;
    double expanded = 0;      // U = k · combined
};

// Nothing for impossible inputs (a negative or non-finite figure, k ≤ 0).
std::optional<UncertaintyBudget> ComputeBudget(const BudgetInputs& inputs);

// The thermocouple tolerance classes of IEC 60584-1.
enum class ToleranceClass : std::uint8_t { Class1 = 1, Class2 = 2, Class3 = 3 };

// How a channel's tolerance is given: a class of IEC 60584-1 (for the channel's thermocouple type,
// at the temperature of the calibration), or a fixed ± figure in °C.
struct ToleranceRule {
    std::optional<ToleranceClass> thermocoupleClass = ToleranceClass::Class2;
    std::optional<double> fixed; // used when no class is given
};

// The ± tolerance: of the class for type letter ('K', 'J', ...) at `celsius`, or the fixed figure.
// Nothing when the class does not cover this type at this temperature (IEC 60584-1 gives no
// tolerance there) or the type is unknown.
std::optional<double> Tolerance(const ToleranceRule& rule, char typeLetter, double celsius);
// "class 2 of IEC 60584-1".
std::string_view ToleranceClassName(ToleranceClass tolerance);
// The rule as a certificate names it: "class 2 of IEC 60584-1" or "±1.00 °C".
std::string ToleranceRuleText(const ToleranceRule& rule);

enum class Verdict : std::uint8_t { Pass, Conditional, Fail, NotJudged };
std::string_view VerdictKey(Verdict verdict); // "pass", "conditional", "fail", "not judged"

struct Decision {
    Verdict verdict = Verdict::NotJudged;
    bool insideTolerance = false; // |e| ≤ T, to tell a conditional result inside from one outside
};

// The decision for an error `error` with expanded uncertainty `expanded` against ± `tolerance`.
Decision Decide(std::optional<double> error, double expanded, std::optional<double> tolerance);

// The rule as a certificate names it.
inline constexpr std::string_view DecisionRuleText =
    "simple acceptance with guard band U (k = 2): pass when |error| + U <= tolerance; fail when "
    "|error| - U > tolerance; otherwise conditional (the interval error ± U straddles a tolerance limit)";

} // namespace mv61q::calibration
