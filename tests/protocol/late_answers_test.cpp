// Which late answers could pass for the answer to a later request, and the check sent before it.

#include "framing.h"
#include "late_answers.h"
#include "register_map.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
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
    // A late answer is feared when it could come from the station asked next, with the same
    // function code. Another count does not help, because an exception answer has the same length
    // whatever was asked. Station 0 is a broadcast and counts as a match on either side. The same
    // request again is exempt, since its late answer tells what is being asked for.
    const std::vector<Case> cases = {
        {"another register", ReadQuantity(1, Quantity::ModuleId), ReadQuantity(1, Quantity::Temperature, 1), true},
        {"another count: an exception fits both", ReadQuantity(1, Quantity::Temperature),
         ReadQuantity(1, Quantity::Temperature, 1), true},
        {"a broadcast before", ReadQuantity(0, Quantity::ModuleId), ReadQuantity(3, Quantity::ModuleId), true},
        {"a broadcast after", ReadQuantity(1, Quantity::Temperature), ReadQuantity(0, Quantity::Offset), true},
        {"the same request again", ReadQuantity(1, Quantity::ModuleId), ReadQuantity(1, Quantity::ModuleId), false},
        {"another station", ReadQuantity(2, Quantity::ModuleId), ReadQuantity(1, Quantity::Temperature, 1), false},
        {"another function", ReadQuantity(1, Quantity::Offset, 1), WriteQuantity(1, Quantity::Offset, 5, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MistakableForLater(c.timedOut, c.next), c.mistakable) << c.what;
}

TEST(LateAnswers, TheChecksAnswerDiffersInLengthFromEveryAnswerInDoubt) {
    const Request next = ReadQuantity(1, Quantity::ModuleId); // answer of 7 bytes
    // A read answer of n registers takes 5 + 2n bytes. The next request asks for one register, 7
    // bytes; the third list adds 9 and 11, so a check there needs a count other than 1, 2 and 3.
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

// What is still feared after a sequence of requests given up, sent and answered.
TEST(LateAnswers, RemembersWhatMayStillBeAnsweredAndNothingElse) {
    // These three reads fetch eight registers each, so their answers all have 21 bytes and the
    // length cannot tell them apart. The write has another function code.
    const Request temperatures = ReadQuantity(1, Quantity::Temperature);
    const Request offsets = ReadQuantity(1, Quantity::Offset);
    const Request types = ReadQuantity(1, Quantity::Type);
    const Request write = WriteQuantity(1, Quantity::Type, 2, 1);
    enum class Step { GaveUp, Sent, Answered, CameLate };
    struct Case {
        const char* what;
        std::vector<std::pair<Step, Request>> steps;
        Request next;
        bool checked;
    };
    // An answer from the station settles what was given up before that request was sent, unless
    // the answer may belong to an earlier copy of it. After write, types, write, one echo can be
    // the first write's, so the answer to types may still come; a second echo settles that. A
    // write sent meanwhile ends the exemption of the same read, whose late answer would tell the
    // state before the write.
    const std::vector<Case> cases = {
        {"another read of that shape", {{Step::GaveUp, temperatures}}, offsets, true},
        {"the same read again", {{Step::GaveUp, temperatures}}, temperatures, false},
        {"a write after it", {{Step::GaveUp, temperatures}}, write, false},
        {"the same read after a write went out",
         {{Step::GaveUp, temperatures}, {Step::Sent, write}}, temperatures, true},
        {"the station answered a later request",
         {{Step::GaveUp, temperatures}, {Step::Answered, types}}, offsets, false},
        {"another station answered", {{Step::GaveUp, temperatures}, {Step::Answered, ReadQuantity(2, Quantity::Type)}},
         offsets, true},
        {"a repeated write took its first copy's echo: the read between may still be answered",
         {{Step::GaveUp, write}, {Step::GaveUp, types}, {Step::Answered, write}}, offsets, true},
        {"the answer given up on came after all", {{Step::GaveUp, temperatures}, {Step::CameLate, temperatures}},
         offsets, false},
        {"the first of two given up came late", {{Step::GaveUp, temperatures}, {Step::GaveUp, types},
                                                 {Step::CameLate, temperatures}},
         offsets, true},
        {"the repeated write's own echo came too", {{Step::GaveUp, write}, {Step::GaveUp, types},
                                                    {Step::Answered, write}, {Step::Answered, write}},
         offsets, false},
    };
    for (const Case& c : cases) {
        // A new memory for each case, so nothing feared is carried over to the next.
        LateAnswers late;
        for (const auto& [step, request] : c.steps) {
            if (step == Step::GaveUp)
                late.GaveUp(request);
            else if (step == Step::Sent)
                late.Sent(request);
            else if (step == Step::Answered)
                late.Answered(request, request.station);
            else
                late.CameLate(request, request.station);
        }
        const std::optional<Request> check = late.CheckBefore(c.next);
        EXPECT_EQ(check.has_value(), c.checked) << c.what;
        if (check) {
            // A check is of use if its answer cannot be confused with the one to the request it
            // precedes, so the lengths must differ.
            EXPECT_NE(ExpectedAnswerBytes(*check), ExpectedAnswerBytes(c.next)) << c.what;
        }
    }
}

} // namespace
} // namespace mv61q
