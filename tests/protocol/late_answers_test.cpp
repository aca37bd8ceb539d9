// Which late answers could pass for the answer to a later request, and the check sent before it.

#include "framing.h"
#include "late_answers.h"
#include "register_map.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <vector>

namespace mv61q {
namespace {

TEST(LateAnswers, MistakableOnlyForAnotherRequestOfTheSameStationAndFunction) {
    struct Case {
        const char* what;
        Request timedOut;
        Request next;
        bool mistakable;
    };
    const std::vector<Case> cases = {
        {"another register", ReadQuantity(1, Quantity::ModuleId), ReadQuantity(1, Quantity::Temperature, 1), true},
        {"another count: an exception fits both", ReadQuantity(1, Quantity::Temperature),
         ReadQuantity(1, Quantity::Temperature, 1), true},
        {"a broadcast before", ReadQuantity(0, Quantity::ModuleId), ReadQuantity(3, Quantity::ModuleId), true},
        {"the same request again", ReadQuantity(1, Quantity::ModuleId), ReadQuantity(1, Quantity::ModuleId), false},
        {"another station", ReadQuantity(2, Quantity::ModuleId), ReadQuantity(1, Quantity::Temperature, 1), false},
        {"another function", ReadQuantity(1, Quantity::Offset, 1), WriteQuantity(1, Quantity::Offset, 5, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MistakableForLater(c.timedOut, c.next), c.mistakable) << c.what;
}

TEST(LateAnswers, TheChecksAnswerDiffersInLengthFromEveryAnswerInDoubt) {
    const Request next = ReadQuantity(1, Quantity::ModuleId); // answer of 7 bytes
    const std::vector<std::vector<Request>> doubts = {
        {},
        {ReadQuantity(1, Quantity::Temperature, 1)},
        {ReadRegisters(1, reg::StationAddress, 2), ReadRegisters(1, reg::StationAddress, 3)},
    };
    for (const auto& unanswered : doubts) {
        const Request check = CheckBeforeRequest(next, unanswered);
        EXPECT_EQ(check.first, reg::StationAddress);
        EXPECT_NE(ExpectedAnswerBytes(check), ExpectedAnswerBytes(next));
        for (const Request& old : unanswered)
            EXPECT_NE(ExpectedAnswerBytes(check), ExpectedAnswerBytes(old)) << old.count;
    }
}

} // namespace
} // namespace mv61q
