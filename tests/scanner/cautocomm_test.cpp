// The scanner's state machine on the scripted fake library, in virtual time: which tries it makes,
// their time-outs, what counts as an answer and how it is reported, and the scanner's lifetime.
#include "cautocomm.h"
#include "codec.h"
#include "global_tables.h"
#include "scan_rig.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace mv61q {
namespace {

using testing::ProbeFrame;
using testing::ScanEvent;
using testing::ScanRig;
using Texts = std::vector<std::string>;

std::string Start(int port, int rate) {
    return "StartDetect(" + std::to_string(port) + "," + std::to_string(rate) + ")";
}
std::string End(int port, int rate, bool ok) {
    return "EndDetect(" + std::to_string(port) + "," + std::to_string(rate) + "," + (ok ? "OK" : "timeout") +
           ")";
}

// One failed try per port, at 300, for the ports from..16.
void AppendPortsLeftAtOnce(Texts& texts, int from) {
    for (int port = from; port <= cAutoComm::LastPort; ++port) {
        texts.push_back(Start(port, 300));
        texts.push_back(End(port, 300, false));
    }
}

// A station-1 answer to the probe: five registers.
Bytes ModuleAnswer() {
    return *CompleteFrame("01 03 0A 00 01 00 02 00 03 00 04 00 05");
}

TEST(ProbeTimeout, ByFrameLengthAndRate) {
    struct Case {
        std::size_t bytes;
        std::int32_t rate;
        std::int32_t ms;
    };
    // The 8-byte probe at the rates of the list; exact results; ties (101.5, 112.5) to the even
    // neighbour; no rate gives the minimum instead of a division by zero.
    const Case cases[] = {{8, 300, 1200},   {8, 600, 600}, {8, 1200, 300},    {8, 2400, 150}, {8, 4800, 100},
                          {8, 115200, 100}, {1, 150, 300}, {203, 90000, 102}, {1, 400, 112},  {8, 0, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(ProbeTimeoutMs(c.bytes, c.rate), c.ms) << c.bytes << " bytes at " << c.rate;
}

TEST(ScannerBind, InitCommClosesThePortAndParksTheTimer) {
    ScanRig rig;
    ASSERT_EQ(rig.comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
    rig.scanner->Timer().setInterval(50);
    rig.scanner->Timer().start();
    rig.Bind();
    EXPECT_FALSE(rig.comm.PortOpen());
    EXPECT_FALSE(rig.scanner->Timer().isActive());
    EXPECT_EQ(rig.scanner->Timer().interval(), 300);
    EXPECT_EQ(rig.scanner->ScanState(), cAutoComm::Bound);
    EXPECT_EQ(rig.scanner->ComPort(), 0);
    EXPECT_EQ(rig.scanner->BaudIndex(), -1);
}

// Ports that do not open are left after their first try; the pairs come 10 ms apart, the first try
// 300 ms after the start.
TEST(ScannerNoAnswer, PortsThatDoNotOpenAreLeftAtOnce) {
    struct Case {
        const char* name;
        std::set<int> openable;
        std::map<std::string, int> failures;
    };
    const Case cases[] = {
        {"no port at all", {}, {}},
        {"line settings refused",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {{"sio_ioctl", sio::IoError}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        rig.lib.openable = c.openable;
        rig.lib.results = c.failures;
        rig.Start();
        rig.Run();

        Texts expected;
        AppendPortsLeftAtOnce(expected, 1);
        expected.push_back("AllOK");
        EXPECT_EQ(rig.Texts(), expected);
        ASSERT_EQ(rig.events.size(), expected.size());
        for (std::size_t i = 0; i < rig.events.size(); ++i)
            EXPECT_EQ(rig.events[i].atMs, 300 + static_cast<std::int64_t>(i / 2) * 10) << rig.events[i].text;

        EXPECT_TRUE(rig.lib.writes.empty());
        EXPECT_FALSE(rig.scanner->Timer().isActive());
        EXPECT_EQ(rig.scanner->ComPort(), 17);
        EXPECT_EQ(rig.scanner->BaudIndex(), -1);
        EXPECT_EQ(rig.scanner->Baudrate(), 0);
    }
}

// A port that opens and never answers: every rate with a line code is tried with its time-out; the
// rate without one (56000) is skipped on its own and 57600 and 115200 are still tried.
TEST(ScannerNoAnswer, SilentPortIsTriedAtEveryRateWithALineCode) {
    ScanRig rig;
    rig.lib.openable = {1};
    rig.Start();
    rig.Run();

    const std::map<int, int> timeoutByRate{{300, 1200}, {600, 600},   {1200, 300},  {2400, 150},
                                           {4800, 100}, {9600, 100},  {19200, 100}, {38400, 100},
                                           {56000, 0},  {57600, 100}, {115200, 100}};
    Texts expected;
    for (std::int32_t rate : cAutoComm::BaudList()) {
        expected.push_back(Start(1, rate));
        expected.push_back(End(1, rate, false));
    }
    AppendPortsLeftAtOnce(expected, 2);
    expected.push_back("AllOK");
    ASSERT_EQ(rig.Texts(), expected);

    std::int64_t nextStart = 300;
    for (std::size_t i = 0; i < 2 * cAutoComm::BaudList().size(); i += 2) {
        const std::int32_t rate = cAutoComm::BaudList()[i / 2];
        EXPECT_EQ(rig.events[i].atMs, nextStart) << rate;
        EXPECT_EQ(rig.events[i + 1].atMs - rig.events[i].atMs, timeoutByRate.at(rate)) << rate;
        nextStart = rig.events[i + 1].atMs + 10;
    }

    // Every try that opened wrote the probe once, at 8N1 and its own rate.
    ASSERT_EQ(rig.lib.writes.size(), 10u);
    Texts ioctls;
    for (const std::string& call : rig.lib.calls)
        if (call.rfind("sio_ioctl", 0) == 0)
            ioctls.push_back(call);
    Texts expectedIoctls;
    for (std::int32_t rate : cAutoComm::BaudList())
        if (rate != 56000)
            expectedIoctls.push_back("sio_ioctl(1," + std::to_string(Global::BaudToCode(rate)) + ",3)");
    EXPECT_EQ(ioctls, expectedIoctls);
    for (const auto& write : rig.lib.writes)
        EXPECT_EQ(write.bytes, ProbeFrame());
    EXPECT_FALSE(rig.lib.PortState(1).open);
    EXPECT_FALSE(rig.scanner->Timer().isActive());
}

// Any bytes are an answer, reported with the try they came in, 300 ms after the port object
// announced them, in one tick: RecvData, EndDetect(OK), AllOK.
TEST(ScannerAnswer, FirstAnsweringTryEndsTheScan) {
    struct Case {
        const char* name;
        int port;
        std::int32_t rate;
        Bytes answer;
    };
    const Case cases[] = {
        {"full answer on the second port", 2, 1200, ModuleAnswer()},
        {"a single stray byte", 1, 300, {0x7F}},
        {"a fast rate, announced after the time-out", 1, 19200, ModuleAnswer()},
        {"a rate beyond the one without a line code", 1, 57600, ModuleAnswer()},
        {"the last rate", 1, 115200, ModuleAnswer()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        rig.lib.openable = {1, 2};
        rig.ModuleAt(c.port, c.rate, c.answer);
        rig.Start();
        rig.Run();

        const Texts texts = rig.Texts();
        ASSERT_GE(texts.size(), 4u);
        const Texts last(texts.end() - 4, texts.end());
        EXPECT_EQ(last, (Texts{Start(c.port, c.rate), "RecvData(" + GetHEXString(c.answer) + ")",
                               End(c.port, c.rate, true), "AllOK"}));
        const auto& e = rig.events;
        const std::size_t n = e.size();
        EXPECT_EQ(e[n - 3].atMs, e[n - 1].atMs);
        ASSERT_FALSE(rig.time.onCommAt.empty());
        EXPECT_EQ(e[n - 3].atMs, rig.time.onCommAt.back() + 300);
        // No earlier try was reported as answered.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), End(c.port, c.rate, true)), 1);

        EXPECT_EQ(rig.scanner->ComPort(), c.port);
        EXPECT_EQ(rig.scanner->Baudrate(), c.rate);
        EXPECT_FALSE(rig.lib.PortState(c.port).open);
        EXPECT_FALSE(rig.scanner->Timer().isActive());
        EXPECT_EQ(rig.scanner->Timer().interval(), 300);
    }
}

TEST(ScannerAnswer, ContinueGoesOnWithTheNextRateOfThePort) {
    ScanRig rig;
    rig.continueScan = true;
    rig.ModuleAt(1, 1200, ModuleAnswer());
    rig.Start();
    rig.Run();

    const Texts texts = rig.Texts();
    const auto answered = std::find(texts.begin(), texts.end(), End(1, 1200, true));
    ASSERT_NE(answered, texts.end());
    ASSERT_NE(answered + 1, texts.end());
    EXPECT_EQ(*(answered + 1), Start(1, 2400));
    const auto i = static_cast<std::size_t>(answered - texts.begin());
    EXPECT_EQ(rig.events[i + 1].atMs - rig.events[i].atMs, 10);
    EXPECT_EQ(texts.back(), "AllOK");
}

// OnComm moves a running scan to "answer complete" in any state; the bytes are reported with the
// port and rate the scanner holds at its next tick, here a try that had already timed out.
TEST(ScannerAnswer, OnCommBetweenTriesReportsTheTryTheScannerHolds) {
    ScanRig rig;
    // COM1 at 300 times out at 1500, at 600 begins at 1510 and times out at 2110; the next is due at 2120.
    rig.At(2115, [&] { emit rig.comm.OnComm(); });
    rig.Start();
    rig.Run();
    const Texts texts = rig.Texts();
    const Texts expected{Start(1, 300),  End(1, 300, false), Start(1, 600), End(1, 600, false),
                         "RecvData(00)", End(1, 600, true),  "AllOK"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(rig.events.back().atMs, 2415);
}

// Without a current try there is no port and rate to report bytes with: OnComm changes nothing.
TEST(ScannerAnswer, OnCommWithoutATryIsIgnored) {
    enum class Moment { Bound, BeforeFirstTry, AfterAllOK };
    const std::pair<const char*, Moment> cases[] = {
        {"bound, never started", Moment::Bound},
        {"started, before the first try", Moment::BeforeFirstTry},
        {"after the end of a scan without an answer", Moment::AfterAllOK},
    };
    for (const auto& [name, moment] : cases) {
        SCOPED_TRACE(name);
        ScanRig rig;
        rig.lib.openable = {};
        switch (moment) {
        case Moment::Bound:
            rig.Bind();
            break;
        case Moment::BeforeFirstTry:
            rig.Start();
            rig.Run(100);
            break;
        case Moment::AfterAllOK:
            rig.Start();
            rig.Run();
            break;
        }
        const std::size_t before = rig.events.size();
        const bool timerWasOn = rig.scanner->Timer().isActive();
        const std::int32_t state = rig.scanner->ScanState();

        emit rig.comm.OnComm();
        EXPECT_EQ(rig.scanner->Timer().isActive(), timerWasOn);
        EXPECT_EQ(rig.scanner->ScanState(), state);
        rig.Run(rig.now() + 500);
        const Texts texts = rig.Texts();
        for (std::size_t i = before; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].rfind("RecvData", 0), std::string::npos) << texts[i];
        if (moment == Moment::BeforeFirstTry) {
            ASSERT_GT(texts.size(), before);
            EXPECT_EQ(texts[before], Start(1, 300));
            EXPECT_EQ(rig.events[before].atMs, 300);
        } else {
            EXPECT_EQ(texts.size(), before);
        }
    }
}

// Releasing the scanner ends its subscription: a later OnComm reaches nobody.
TEST(ScannerLifetime, ReleasedScannerHearsNothingMore) {
    const std::pair<const char*, bool> cases[] = {{"released after its AllOK", true},
                                                  {"released during a try", false}};
    for (const auto& [name, atAllOK] : cases) {
        SCOPED_TRACE(name);
        ScanRig rig;
        rig.lib.openable = atAllOK ? std::set<int>{} : std::set<int>{1};
        rig.Start();
        rig.Run(atAllOK ? 600'000 : 400);
        if (!atAllOK) {
            ASSERT_TRUE(rig.scanner->Timer().isActive()); // COM1 at 300 is waiting for its answer
        }
        rig.scanner.reset();
        const std::size_t before = rig.events.size();
        rig.lib.QueueRead(1, {0x01});
        rig.Run(rig.now() + 3000);
        emit rig.comm.OnComm();
        EXPECT_EQ(rig.events.size(), before);
    }
}

} // namespace
} // namespace mv61q
