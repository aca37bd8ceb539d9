/*
 * Works out the uncertainty of a measured error and whether the error meets a tolerance.
 * ComputeBudget combines the sources of uncertainty into one expanded figure, Tolerance finds the
 * limit, fixed or by thermocouple class and temperature, and Decide weighs the error against both.
 * The functions share no state; the caller carries the results from one to the next. Figures that
 * are negative where they may not be, or not finite, give an empty result instead of a number.
 */
#include "uncertainty.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace mv61q::calibration {

namespace {

bool Finite(double value) {
    return std::isfinite(value) && value >= 0;
}

// One line of the tolerance table of IEC 60584-1: within [from, to] °C the tolerance is the larger
// of `fixed` and `factor`·|t|, plus `rise`·(t − riseFrom) above riseFrom (types R and S, class 1).
struct ToleranceLine {
    // Each letter is a type of its own that shares the line: "KN" serves K and N.
    std::string_view types;
    ToleranceClass tolerance;
    double from, to;
    double fixed, factor;
    double riseFrom = 0, rise = 0;
};

// Tolerance takes the first line that fits, so where ranges touch the earlier one is used; both
// agree there, as for R at 1100 °C, where the rise is still 0. A pair without a line, such as J in
// class 3, has no tolerance.
constexpr std::array<ToleranceLine, 16> ToleranceTable{{
    {"T", ToleranceClass::Class1, -40, 350, 0.5, 0.004},
    {"EJ", ToleranceClass::Class1, -40, 750, 1.5, 0.004},
    {"E", ToleranceClass::Class1, 750, 800, 1.5, 0.004},
    {"KN", ToleranceClass::Class1, -40, 1000, 1.5, 0.004},
    {"RS", ToleranceClass::Class1, 0, 1100, 1.0, 0},
    {"RS", ToleranceClass::Class1, 1100, 1600, 1.0, 0, 1100, 0.003},
    {"T", ToleranceClass::Class2, -40, 350, 1.0, 0.0075},
    {"EJ", ToleranceClass::Class2, -40, 750, 2.5, 0.0075},
    {"E", ToleranceClass::Class2, 750, 900, 2.5, 0.0075},
    {"KN", ToleranceClass::Class2, -40, 1200, 2.5, 0.0075},
    {"RS", ToleranceClass::Class2, 0, 1600, 1.5, 0.0025},
    {"B", ToleranceClass::Class2, 600, 1700, 1.5, 0.0025},
    {"T", ToleranceClass::Class3, -200, 40, 1.0, 0.015},
    {"E", ToleranceClass::Class3, -200, 40, 2.5, 0.015},
    {"KN", ToleranceClass::Class3, -200, 40, 2.5, 0.015},
    {"B", ToleranceClass::Class3, 600, 1700, 4.0, 0.005},
}};

} // namespace

std::optional<UncertaintyBudget> ComputeBudget(const BudgetInputs& inputs) {
    // referenceK is a divisor, so it must be above 0. The drift may be negative, as its sign is
    // only a direction.
    if (!Finite(inputs.referenceU) || !std::isfinite(inputs.referenceK) || inputs.referenceK <= 0 ||
        !Finite(inputs.resolution) || !Finite(inputs.samplingMinutes) || (inputs.stdDev && !Finite(*inputs.stdDev)) ||
        (inputs.driftPerMinute && !std::isfinite(*inputs.driftPerMinute)))
        return std::nullopt;
    UncertaintyBudget budget;
    // The reference's U is an expanded uncertainty; dividing by its k gives the standard one: 0.10
    // with k = 2 becomes 0.05.
    budget.reference = inputs.referenceU / inputs.referenceK;
    // Rounding to a step leaves an error anywhere within half a step either way, a rectangular
    // distribution, hence the root of 3: a step of 0.1 gives about 0.029.
    budget.resolution = inputs.resolution / 2.0 / std::sqrt(3.0);
    // This is the uncertainty of the mean, not of one reading: a spread of 0.12 over 36 samples
    // gives 0.02.
    if (inputs.stdDev && inputs.samples >= 2)
        budget.repeatability = *inputs.stdDev / std::sqrt(static_cast<double>(inputs.samples));
    // The whole drift during sampling is taken as a rectangular half-width: 0.1 °C per minute over
    // 2 minutes gives about 0.115.
    if (inputs.driftPerMinute)
        budget.stability = std::fabs(*inputs.driftPerMinute) * inputs.samplingMinutes / std::sqrt(3.0);
    // Independent terms add as squares, so the largest dominates: 0.05, 0.029, 0.02 and 0.115
    // combine to about 0.13.
    budget.combined = std::sqrt(budget.reference * budget.reference + budget.resolution * budget.resolution +
                                budget.repeatability * budget.repeatability + budget.stability * budget.stability);
    budget.expanded = budget.k * budget.combined;
    return budget;
}

std::optional<double> Tolerance(const ToleranceRule& rule, char typeLetter, double celsius) {
    // A class takes precedence: `fixed` is used only when no class is set.
    if (!rule.thermocoupleClass) {
        if (rule.fixed && Finite(*rule.fixed))
            return rule.fixed;
        return std::nullopt;
    }
    if (!std::isfinite(celsius))
        return std::nullopt;
    // The cast matters because toupper is undefined for a negative char.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(typeLetter)));
    for (const ToleranceLine& line : ToleranceTable) {
        if (line.tolerance != *rule.thermocoupleClass || line.types.find(letter) == std::string_view::npos)
            continue;
        if (celsius < line.from || celsius > line.to)
            continue;
        const double rise = celsius > line.riseFrom ? line.rise * (celsius - line.riseFrom) : 0.0;
        // K in class 2 gets 2.5 at 200 °C, where the factor gives only 1.5, and 4.5 at 600 °C. S
        // in class 1 at 1300 °C gets 1.0 + 0.003 · 200 = 1.6.
        return std::max(line.fixed, line.factor * std::fabs(celsius)) + rise;
    }
    return std::nullopt;
}

std::string_view ToleranceClassName(ToleranceClass tolerance) {
    switch (tolerance) {
    case ToleranceClass::Class1:
        return "class 1 of IEC 60584-1";
    case ToleranceClass::Class2:
        return "class 2 of IEC 60584-1";
    case ToleranceClass::Class3:
        return "class 3 of IEC 60584-1";
    }
    return "";
}

std::string ToleranceRuleText(const ToleranceRule& rule) {
    if (rule.thermocoupleClass)
        return std::string(ToleranceClassName(*rule.thermocoupleClass));
    if (!rule.fixed)
        return "none";
    char text[32];
    std::snprintf(text, sizeof text, "\u00b1%.2f \u00b0C", *rule.fixed);
    return text;
}

std::string_view VerdictKey(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Conditional:
        return "conditional";
    case Verdict::Fail:
        return "fail";
    case Verdict::NotJudged:
        return "not judged";
    }
    return "";
}

Decision Decide(std::optional<double> error, double expanded, std::optional<double> tolerance) {
    if (!error || !tolerance || !std::isfinite(*error) || !Finite(expanded) || !Finite(*tolerance))
        return {};
    // A hair of slack for figures that are equal on paper but not in binary (errors in steps of 0.1).
    constexpr double Slack = 1e-9;
    const double size = std::fabs(*error);
    Decision decision;
    decision.insideTolerance = size <= *tolerance + Slack;
    // With tolerance 1.5 and uncertainty 0.4, an error of 1.0 passes (1.4) and 2.0 fails (1.6).
    // Both 1.3 and 1.7 are conditional, and insideTolerance tells them apart.
    if (size + expanded <= *tolerance + Slack)
        decision.verdict = Verdict::Pass;
    else if (size - expanded > *tolerance + Slack)
        decision.verdict = Verdict::Fail;
    else
        decision.verdict = Verdict::Conditional;
    return decision;
}

} // namespace mv61q::calibration
