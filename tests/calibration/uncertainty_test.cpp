// The uncertainty budget, the tolerances of IEC 60584-1 and the decision rule, against figures worked
// by hand (the arithmetic is in the comments; 0.05/√3 = 0.028868 is the resolution term throughout).

#include "uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mv61q::calibration {
namespace {

// Every term of the budget is compared on its own before the total, so a failure names the term
// that moved. The expected terms are already standard uncertainties, after division by k, √n or
// √3.
TEST(UncertaintyBudget, TermsAndExpandedUncertaintyWorkedByHand) {
    // The inputs are filled by position, and the arithmetic shows how they pair up: the first is
    // divided by the second, the third is a step whose half is divided by √3, the fourth is
    // divided by the root of the fifth, and the last two are multiplied.
    struct Case {
        const char* what;
        BudgetInputs inputs;
        double reference, repeatability, stability, expanded;
    };
    // The third input is 0.1 in every row, which lets the loop compare the resolution term with
    // one constant. An absent spread or drift must give a term of zero, not a missing budget.
    const Case cases[] = {
        // 0.30/2 = 0.15; 0.05/√10 = 0.015811; 0.02·0.15/√3 = 0.0017321;
        // √(0.0225 + 0.00083333 + 0.00025 + 0.0000030) = √0.0235863 = 0.153578; U = 0.307157
        {"ice point, ten samples", {0.30, 2.0, 0.1, 0.05, 10, 0.02, 0.15}, 0.15, 0.015811, 0.0017321, 0.307157},
        // 0.1/2 = 0.05; 0.2/√4 = 0.1; no wait: no stability term;
        // √(0.0025 + 0.00083333 + 0.01) = √0.0133333 = 0.115470; U = 0.230940
        {"noisy channel, no wait", {0.1, 2.0, 0.1, 0.2, 4, std::nullopt, 0}, 0.05, 0.1, 0, 0.230940},
        // 0.5/2.58 = 0.193798; one sample: no repeatability term;
        // √(0.0375581 + 0.00083333) = √0.0383914 = 0.195937; U = 0.391873
        {"a certificate with k = 2.58, one sample", {0.5, 2.58, 0.1, std::nullopt, 1, std::nullopt, 0}, 0.193798, 0,
         0, 0.391873},
        // 0.2/2 = 0.1; 0.04/√20 = 0.0089443; |−0.08|·0.5/√3 = 0.023094 (a falling drift counts alike);
        // √(0.01 + 0.00083333 + 0.00008 + 0.00053333) = √0.0114467 = 0.106989; U = 0.213978
        {"falling drift over half a minute", {0.2, 2.0, 0.1, 0.04, 20, -0.08, 0.5}, 0.1, 0.0089443, 0.023094, 0.213978},
    };
    for (const Case& c : cases) {
        const auto budget = ComputeBudget(c.inputs);
        // The lines below dereference the budget, so a missing one has to end the test here.
        ASSERT_TRUE(budget) << c.what;
        // The hand figures are rounded to six or seven decimals, so they can be off by up to
        // 0.0000005; a margin of 1e-6 covers that and little more.
        EXPECT_NEAR(budget->reference, c.reference, 1e-6) << c.what;
        EXPECT_NEAR(budget->resolution, 0.028868, 1e-6) << c.what;
        EXPECT_NEAR(budget->repeatability, c.repeatability, 1e-6) << c.what;
        EXPECT_NEAR(budget->stability, c.stability, 1e-6) << c.what;
        EXPECT_NEAR(budget->expanded, c.expanded, 1e-6) << c.what;
        // The factor is 2 even where the certificate's k is 2.58: that k only brings the reference
        // back to a standard uncertainty, and the result is expanded anew, 2 · 0.195937 ≈
        // 0.391873.
        EXPECT_DOUBLE_EQ(budget->expanded, 2.0 * budget->combined) << c.what;
    }
}

// Each row spoils one field of an otherwise usable set of inputs, so a refusal can only come from
// that field. NaN needs its own row because it compares false with everything and slips through a
// plain "less than zero" check.
TEST(UncertaintyBudget, ImpossibleInputsGiveNoBudget) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BudgetInputs bad[] = {
        {-0.1, 2.0, 0.1, 0.05, 10, 0.0, 0.1},
        {0.1, 0.0, 0.1, 0.05, 10, 0.0, 0.1},
        {0.1, 2.0, 0.1, nan, 10, 0.0, 0.1},
        {0.1, 2.0, 0.1, 0.05, 10, std::numeric_limits<double>::infinity(), 0.1},
        {0.1, 2.0, 0.1, 0.05, 10, 0.0, -1.0},
    };
    for (const BudgetInputs& inputs : bad)
        EXPECT_FALSE(ComputeBudget(inputs));
}

TEST(Tolerance, ClassesOfIec60584ByTypeAndTemperature) {
    struct Case {
        ToleranceRule rule;
        char type;
        double celsius;
        std::optional<double> tolerance;
    };
    const ToleranceRule class1{ToleranceClass::Class1, std::nullopt};
    // A default rule has to mean class 2 with no fixed tolerance: the rows that use it expect
    // class 2 figures, so they pin the default as well.
    const ToleranceRule class2{};
    const ToleranceRule class3{ToleranceClass::Class3, std::nullopt};
    // Rows sit on both sides of the points where the answer changes. For type K in class 2 the
    // proportional part overtakes 2.5 at 2.5/0.0075 ≈ 333.3 °C, and 1200 °C still has a tolerance
    // while 1201 °C has none.
    const Case cases[] = {
        {class2, 'K', 0, 2.5},       // the larger of 2.5 and 0.0075·0
        {class2, 'K', 333, 2.5},     // 0.0075·333 = 2.4975
        {class2, 'k', 500, 3.75},    // 0.0075·500; the letter in either case
        {class2, 'N', 1200, 9.0},
        {class2, 'K', 1201, std::nullopt}, // beyond the class's range: no tolerance given
        {class2, 'K', -41, std::nullopt},
        {class2, 'J', 750, 5.625},
        {class2, 'J', 800, std::nullopt},
        {class2, 'E', 900, 6.75},
        {class2, 'T', 100, 1.0},
        {class2, 'T', 200, 1.5},
        {class2, 'R', 1000, 2.5},    // 0.0025·1000
        {class2, 'B', 500, std::nullopt},
        {class2, 'B', 1000, 2.5},
        {class1, 'T', 100, 0.5},
        {class1, 'T', 200, 0.8},
        {class1, 'K', 800, 3.2},
        {class1, 'S', 1000, 1.0},
        {class1, 'S', 1200, 1.3},    // 1 + 0.003·(1200 − 1100)
        {class1, 'B', 1000, std::nullopt},
        {class3, 'N', -200, 3.0},    // 0.015·200
        {class3, 'T', -50, 1.0},
        {class3, 'B', 700, 4.0},
        {class3, 'B', 1000, 5.0},
        {class3, 'J', 0, std::nullopt},
        {class2, '?', 0, std::nullopt},
        {{std::nullopt, 1.2}, '?', 5000, 1.2}, // a fixed tolerance holds for any type and temperature
        {{std::nullopt, std::nullopt}, 'K', 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto tolerance = Tolerance(c.rule, c.type, c.celsius);
        // Whether there is a tolerance is settled first; after this line both sides are present or
        // both are absent, so the branch below can dereference the two.
        ASSERT_EQ(tolerance.has_value(), c.tolerance.has_value()) << c.type << " at " << c.celsius;
        if (tolerance) {
            EXPECT_NEAR(*tolerance, *c.tolerance, 1e-9) << c.type << " at " << c.celsius;
        }
    }
}

TEST(DecisionRule, GuardBandOfTheExpandedUncertainty) {
    struct Case {
        std::optional<double> error;
        double expanded;
        std::optional<double> tolerance;
        Verdict verdict;
        bool inside;
    };
    // With T the tolerance and U the expanded uncertainty, |error| + U ≤ T passes, |error| − U > T
    // fails, and what lies between is conditional. Equality goes to the milder verdict on both
    // limits, and binary rounding must not tip it. The last column compares |error| with T alone,
    // so a conditional verdict can come with either value.
    const Case cases[] = {
        {0.3, 0.31, 2.5, Verdict::Pass, true},
        {-2.2, 0.3, 2.5, Verdict::Pass, true},              // 2.2 + 0.3 = 2.5: on the limit passes
        {25.0 - 22.8, 0.3, 2.5, Verdict::Pass, true},       // 2.1999999999999993 in binary: the same
        {2.3, 0.3, 2.5, Verdict::Conditional, true},        // 2.6 > 2.5 but 2.3 within
        {-2.7, 0.3, 2.5, Verdict::Conditional, false},      // outside, but 2.4 ≤ 2.5
        {2.8, 0.3, 2.5, Verdict::Conditional, false},       // 2.5 is not beyond 2.5
        {2.9, 0.3, 2.5, Verdict::Fail, false},
        {-4.0, 0.3, 2.5, Verdict::Fail, false},
        {std::nullopt, 0.3, 2.5, Verdict::NotJudged, false}, // nothing confirmed
        {0.1, 0.3, std::nullopt, Verdict::NotJudged, false}, // no tolerance for this type here
    };
    for (const Case& c : cases) {
        const Decision decision = Decide(c.error, c.expanded, c.tolerance);
        // The −999 only gives the failure message something to print when there is no error;
        // Decide gets the empty optional itself.
        EXPECT_EQ(decision.verdict, c.verdict) << c.error.value_or(-999) << " ± " << c.expanded;
        EXPECT_EQ(decision.insideTolerance, c.inside) << c.error.value_or(-999) << " ± " << c.expanded;
    }
    EXPECT_EQ(VerdictKey(Verdict::Conditional), "conditional");
}

} // namespace
} // namespace mv61q::calibration
