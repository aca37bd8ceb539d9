// The module on its line as pure logic: bytes with timestamps in, timed writes out.

#include "engine.h"
#include "options.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::SteadySetup;

constexpr SimTime T0{1'000'000'000};
constexpr ObservedLine At9600{9600, false};
// Counted from the last byte received. At 9600 8N1 this is 3647 us, so pieces 2 ms apart belong
// together and pieces 10 ms apart do not.
const SimTime Silence = FrameSilence(DefaultLine);

// Drives an engine by hand: Send puts bytes in at a chosen time, Written moves the clock and
// collects what came out. No real time passes, so a test can look one microsecond before an answer
// is due. Times must be given in rising order.
struct Harness {
    explicit Harness(ModuleSetup setup = SteadySetup(), Faults faults = {}, Transport transport = Transport::SerialLine)
        : Harness(std::vector<ModuleSetup>{setup}, faults, transport) {}
    Harness(const std::vector<ModuleSetup>& setups, Faults faults = {}, Transport transport = Transport::SerialLine)
        : engine(setups, faults, T0, [this](const std::string& line) { log += line + "\n"; }, transport) {}

    // By default the master appears to run at 9600 with one stop bit. An empty `seen` stands for a
    // line whose settings cannot be observed.
    void Send(const Bytes& bytes, SimTime at, std::optional<ObservedLine> seen = At9600) {
        engine.Receive(bytes.data(), bytes.size(), at, seen);
    }
    // Everything written up to `until`, joined.
    std::string Written(SimTime until) {
        // Advance has to come first, because it ends the frames whose silence has passed and
        // queues their answers. TakeDue then removes what is due, so each call returns only what
        // was written since the one before.
        engine.Advance(until);
        Bytes all;
        for (const auto& chunk : engine.TakeDue(until))
            all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
        return GetHEXString(all);
    }

    // Must stay declared before engine: members are built in this order, and the engine is given a
    // callback that appends to this string.
    std::string log;
    Engine engine;
};

TEST(Engine, AnswersAfterTheFrameSilence) {
    Harness h;
    h.Send(Frame("01 03 00 28 00 01"), T0);
    // The engine asks to be woken when the request's silence ends, not when its bytes arrive. Once
    // the answer has been taken, there is nothing left to wake up for.
    EXPECT_EQ(h.engine.NextWakeup(), T0 + Silence);
    EXPECT_EQ(h.Written(T0 + Silence - 1us), "");
    // 00 FA is 250 tenths, the 25.0 degrees of channel 1.
    EXPECT_EQ(h.Written(T0 + Silence), GetHEXString(Frame("01 03 02 00 FA")));
    EXPECT_FALSE(h.engine.NextWakeup());
    EXPECT_NE(h.log.find("RX 01 03 00 28 00 01 04 02"), std::string::npos) << h.log;
}

TEST(Engine, RequestInPiecesWithinTheSilenceIsOneFrame) {
    Harness h;
    const Bytes request = Frame("01 03 00 28 00 01");
    h.Send(Bytes(request.begin(), request.begin() + 3), T0);
    // The silence starts again with each piece, so the answer is due Silence after the second one,
    // not after the first.
    h.Send(Bytes(request.begin() + 3, request.end()), T0 + 2ms);
    EXPECT_EQ(h.Written(T0 + 2ms + Silence), GetHEXString(Frame("01 03 02 00 FA")));
}

TEST(Engine, RequestTornByALongGapIsTwoBrokenFrames) {
    Harness h;
    const Bytes request = Frame("01 03 00 28 00 01");
    h.Send(Bytes(request.begin(), request.begin() + 3), T0);
    h.Send(Bytes(request.begin() + 3, request.end()), T0 + 10ms);
    // Neither the first three bytes nor the last five form a request with a valid CRC, so both are
    // dropped without an answer.
    EXPECT_EQ(h.Written(T0 + 1s), "");
}

TEST(Engine, MasterLineDecidesWhetherTheModuleHears) {
    const struct {
        const char* name;
        std::optional<ObservedLine> seen;
        bool noise;
        // A good answer has seven bytes: station, function, byte count, two of data and two of
        // CRC. The noise has six and must fail the CRC check, so a master cannot take it for an
        // answer.
        std::size_t answerBytes;
        bool validCrc;
    } cases[] = {
        {"same speed", At9600, false, 7, true},
        {"a serial device: not seen", std::nullopt, false, 7, true},
        {"other speed", ObservedLine{19200, false}, false, 0, false},
        {"other stop bits", ObservedLine{9600, true}, false, 0, false},
        {"other speed, noise", ObservedLine{19200, false}, true, 6, false},
    };
    for (const auto& c : cases) {
        Faults faults;
        faults.noiseOnMismatch = c.noise;
        Harness h(SteadySetup(), faults);
        h.Send(Frame("01 03 00 28 00 01"), T0, c.seen);
        h.engine.Advance(T0 + 1s);
        Bytes written;
        for (const auto& chunk : h.engine.TakeDue(T0 + 1s))
            written.insert(written.end(), chunk.bytes.begin(), chunk.bytes.end());
        EXPECT_EQ(written.size(), c.answerBytes) << c.name;
        // Where silence is expected there is no frame whose CRC could be checked.
        if (!written.empty()) {
            EXPECT_EQ(CheckCRC(written, static_cast<int>(written.size())), c.validCrc) << c.name;
        }
    }
}

TEST(Engine, AChangeOfTheMastersSettingsEndsTheFrameInProgress) {
    Harness h;
    const Bytes request = Frame("01 03 00 28 00 01");
    h.engine.LineChanged(At9600, 0, T0);
    h.engine.Receive(request.data(), 3, T0);
    // The settings are the same and only 1 ms has passed, well within the silence, so without this
    // call the two pieces would join into a valid request. The notice of a change alone cuts the
    // frame.
    h.engine.LineChanged(At9600, 0, T0 + 1ms);
    h.engine.Receive(request.data() + 3, request.size() - 3, T0 + 1ms);
    EXPECT_EQ(h.Written(T0 + 1s), "") << "two broken frames";
}

// The scanner writes its probe at 57600, gets no answer and moves on to 115200; a simulator that reads
// only then finds both probes waiting. The module at 115200 answers the second alone.
TEST(Engine, OfRequestsWaitingAcrossAChangeOnlyTheLastCanBeAtTheNewSettings) {
    ModuleSetup setup = SteadySetup();
    // Speed code 11 is 115200, so the module could not have heard a probe sent at 57600.
    setup.line = {11, 0, 0};
    Harness h(setup);
    const Bytes probe = Frame("00 03 00 00 00 05");
    Bytes both = probe;
    both.insert(both.end(), probe.begin(), probe.end());
    h.engine.LineChanged(ObservedLine{57600, false}, 0, T0);
    // All 16 bytes were already waiting when the change was noticed. The engine cannot know when
    // each was written, so it counts the first probe to 57600 and gives only the last request the
    // benefit of the new speed.
    h.engine.LineChanged(ObservedLine{115200, false}, both.size(), T0 + 300ms);
    h.engine.Receive(both.data(), both.size(), T0 + 300ms);
    // The probe goes to station 0, but the module answers under its own number, here with five
    // registers in ten bytes.
    EXPECT_EQ(h.Written(T0 + 1s), GetHEXString(Frame("01 03 0A 00 00 00 00 00 00 00 00 00 00")));
    EXPECT_NE(h.log.find("written before the master changed its line settings: no answer"), std::string::npos)
        << h.log;
}

TEST(Engine, AWriteFromBeforeAChangeIsCarriedOutButNotAnswered) {
    Harness h;
    Bytes both = Frame("01 06 01 F4 00 05");
    const Bytes read = Frame("01 03 01 F4 00 01");
    // The write has to come first: of the two waiting requests it is the one counted to the old
    // 9600, which the module hears. The read falls to 19200, which the module does not hear.
    both.insert(both.end(), read.begin(), read.end());
    h.engine.LineChanged(At9600, 0, T0);
    h.engine.LineChanged(ObservedLine{19200, false}, both.size(), T0 + 300ms);
    h.engine.Receive(both.data(), both.size(), T0 + 300ms);
    EXPECT_EQ(h.Written(T0 + 1s), "") << "the write's echo comes too late, the read is at another speed";
    // The silence alone would look the same if the write had been lost; the offset of 5 shows that
    // the module took it.
    EXPECT_EQ(h.engine.module().Offset(0), 5);
}

TEST(Engine, RequestsWaitingWhenTheMasterClosedTheLineAreNotAnswered) {
    Harness h;
    const Bytes request = Frame("01 03 00 28 00 01");
    h.engine.LineChanged(At9600, 0, T0);
    // The eight bytes belong to the master that has gone. An answer to them would reach whoever
    // opens the line next, as a reply to a question it never asked.
    h.engine.MasterClosed(request.size(), T0 + 100ms);
    h.engine.Receive(request.data(), request.size(), T0 + 100ms);
    EXPECT_EQ(h.Written(T0 + 1s), "");
    // Opening the line again clears that state, and the same request is now answered as usual.
    h.engine.LineChanged(At9600, 0, T0 + 2s);
    h.engine.Receive(request.data(), request.size(), T0 + 2s);
    EXPECT_EQ(h.Written(T0 + 3s), GetHEXString(Frame("01 03 02 00 FA"))) << "the next master is answered";
}

TEST(Engine, ExceptionFaultAnswersInsteadOfActing) {
    Faults faults;
    faults.exceptionCode = 0x04;
    Harness h(SteadySetup(), faults);
    h.Send(Frame("01 06 02 58 00 01"), T0);
    // 86 is the write function 06 with its top bit set, which marks an exception, followed by the
    // code 04.
    EXPECT_EQ(h.Written(T0 + 1s), GetHEXString(Frame("01 86 04")));
    // The refused write would have set this type to 1. A module that acted and then reported an
    // error would be a different fault.
    EXPECT_EQ(h.engine.module().Type(0), 0);
    h.Send(Frame("02 03 00 28 00 01"), T0 + 2s);
    EXPECT_EQ(h.Written(T0 + 3s), "") << "other stations still get nothing";
}

// The module answers two writes, then falls silent: the third write is neither answered nor carried
// out, and reads get no answer either.
TEST(Engine, SilentAfterWritesStopsActingAndAnswering) {
    Faults faults;
    faults.silentAfterWrites = 2;
    Harness h(SteadySetup(), faults);
    const Bytes read = Frame("01 03 00 28 00 01");
    h.Send(read, T0);
    EXPECT_EQ(h.Written(T0 + 1s), GetHEXString(Frame("01 03 02 00 FA"))) << "reads do not count";
    h.Send(Frame("01 06 01 F4 00 05"), T0 + 2s);
    EXPECT_EQ(h.Written(T0 + 3s), GetHEXString(Frame("01 06 01 F4 00 05")));
    // A write of several registers counts like a single one, so this is the second and last to be
    // answered. Its answer repeats the start and the count, not the data.
    h.Send(Frame("01 10 01 F5 00 01 02 00 06"), T0 + 4s);
    EXPECT_EQ(h.Written(T0 + 5s), GetHEXString(Frame("01 10 01 F5 00 01")));
    // The third write and the read after it are collected together below, so one empty result
    // covers both.
    h.Send(Frame("01 06 01 F6 00 07"), T0 + 6s);
    h.Send(read, T0 + 7s);
    EXPECT_EQ(h.Written(T0 + 8s), "");
    EXPECT_EQ(h.engine.module().Offset(0), 5);
    EXPECT_EQ(h.engine.module().Offset(1), 6);
    EXPECT_EQ(h.engine.module().Offset(2), 0) << "the write after the silence began is not carried out";
    EXPECT_NE(h.log.find("silent after 2 writes"), std::string::npos) << h.log;
}

TEST(Engine, PowerCycleSilencesThenOpensTheResetWindowAtTheFactoryLine) {
    ModuleSetup setup = SteadySetup();
    setup.line = {6, 0, 0}; // 19200
    Harness h(setup);
    const Bytes reset = Frame("00 06 01 09 A5 5A");
    // Sent at 9600 to a module running at 19200, outside the window. The same bytes at the same
    // speed work further down, so only the power cycle can make the difference.
    h.Send(reset, T0, At9600);
    EXPECT_EQ(h.Written(T0 + 100ms), "") << "window closed";

    h.engine.PowerCycle(T0 + 1s);
    // Half a second after the power cycle the module is still restarting and hears nothing.
    h.Send(reset, T0 + 1500ms, At9600);
    EXPECT_EQ(h.Written(T0 + 1600ms), "") << "silent while restarting";
    // By now the window is open, but an ordinary read at 9600 must still be ignored: the module's
    // own speed is 19200 until the reset takes hold.
    h.Send(Frame("01 03 00 28 00 01"), T0 + 2100ms, At9600);
    EXPECT_EQ(h.Written(T0 + 2200ms), "") << "only the reset gets through at the factory line";
    h.Send(reset, T0 + 2300ms, At9600);
    EXPECT_EQ(h.Written(T0 + 2400ms), GetHEXString(Frame("01 06 01 09 A5 5A")));
    // Register 1F holds the speed code, where 5 is 9600 and 6 was 19200. That this read is
    // answered at all shows that the new speed is in force at once, without another restart.
    h.Send(Frame("01 03 00 1F 00 01"), T0 + 2500ms, At9600);
    EXPECT_EQ(h.Written(T0 + 2600ms), GetHEXString(Frame("01 03 02 00 05"))) << "now at 9600 8N1";
    EXPECT_NE(h.log.find("module running: station 1, 19200 8N1"), std::string::npos) << h.log;
}

TEST(Engine, DelayedAnswersQueueInOrderAndTheQueueIsBounded) {
    Faults faults;
    faults.delay = 10s;
    Harness h(SteadySetup(), faults);
    // Requests 10 ms apart are further from each other than the silence, so they count as 20
    // separate frames. With answers held back for 10 s, all of them ask for a place in the queue
    // before the first answer leaves.
    for (int i = 0; i < 20; ++i)
        h.Send(Frame("01 03 00 28 00 01"), T0 + std::chrono::milliseconds{10 * i});
    h.engine.Advance(T0 + 1s);
    // The first answer is due only after T0 + 10 s, so looking at 9 s must find nothing, although
    // the queue is full.
    const auto early = h.engine.TakeDue(T0 + 9s);
    EXPECT_TRUE(early.empty());
    const auto due = h.engine.TakeDue(T0 + 20s);
    // Requests beyond the limit lose their answers. They are not put off, or more would come out
    // here.
    EXPECT_EQ(due.size(), Engine::MaxQueuedAnswers);
    for (std::size_t i = 1; i < due.size(); ++i)
        EXPECT_LE(due[i - 1].at, due[i].at);
    // Once the queue has drained, answers are accepted again.
    h.Send(Frame("01 03 00 28 00 01"), T0 + 21s);
    // The request is processed when its silence ends, and the delay runs from there: 21 s plus the
    // silence plus 10 s is exactly the time checked below.
    h.engine.Advance(T0 + 21s + Silence);
    EXPECT_EQ(h.Written(T0 + 31s + Silence), GetHEXString(Frame("01 03 02 00 FA")));
}

// Stations 1 and 5 on one line, as --stations 1,5 --steady makes them.
std::vector<ModuleSetup> TwoStations() {
    Options options;
    options.module = SteadySetup();
    options.module.id.reset();
    options.stations = {1, 5};
    return ModuleSetups(options, 1);
}

TEST(Engine, StationsOnOneLineAnswerEachForItself) {
    Harness h(TwoStations());
    // Register 1E returns the station number, so the third case shows that the module at 5 itself
    // replied. Station 9 does not exist, and neither module may answer in its place.
    const struct {
        const char* request;
        std::string answer;
    } cases[] = {
        {"01 03 00 28 00 01", GetHEXString(Frame("01 03 02 00 FA"))},
        {"05 03 00 28 00 01", GetHEXString(Frame("05 03 02 01 5E"))}, // 35.0: ten degrees above station 1
        {"05 03 00 1E 00 01", GetHEXString(Frame("05 03 02 00 05"))},
        {"09 03 00 28 00 01", ""},
    };
    SimTime at = T0;
    for (const auto& c : cases) {
        h.Send(Frame(c.request), at);
        EXPECT_EQ(h.Written(at + 1s), c.answer) << c.request;
        at += 2s;
    }
}

TEST(Engine, ABroadcastReachesEveryModuleAndTheirAnswersCollide) {
    Harness h(TwoStations());
    // Station 0 addresses both modules. They answer at the same moment, so what the master gets is
    // something other than either echo.
    h.Send(Frame("00 06 01 F4 00 05"), T0);
    const std::string written = h.Written(T0 + 1s);
    EXPECT_NE(written, "");
    EXPECT_NE(written, GetHEXString(Frame("01 06 01 F4 00 05")));
    EXPECT_NE(written, GetHEXString(Frame("05 06 01 F4 00 05")));
    EXPECT_NE(h.log.find("collision"), std::string::npos) << h.log;
    // The collision spoils only the answers. Each module received the request whole and must have
    // stored the offset.
    for (const Module& module : h.engine.modules())
        EXPECT_EQ(module.Offset(0), 5) << "station " << module.ActiveAddress();
}

TEST(Engine, EachModuleKeepsItsOwnLineSettingsAcrossItsRestart) {
    Harness h(TwoStations());
    h.Send(Frame("05 06 00 1F 00 06"), T0); // station 5: 19200 from its next restart
    // This write restarts station 5, and only then does the speed code 6 written before it take
    // effect. Both echoes therefore still come at 9600.
    h.Send(Frame("05 06 00 25 55 AA"), T0 + 1s);
    // Two echoes of 8 bytes each, printed as two digits and a blank per byte without the last
    // blank: 2 * 3 * 8 - 1 = 47 characters.
    EXPECT_EQ(h.Written(T0 + 2s).size(), 2 * 3 * 8 - 1);
    // Late enough for station 5 to be running again, so its silence at 9600 comes from the speed
    // and not from the restart.
    const SimTime later = T0 + 10s;
    const ObservedLine at19200{19200, false};
    const struct {
        const char* request;
        std::optional<ObservedLine> seen;
        bool answered;
    } cases[] = {
        {"05 03 00 28 00 01", At9600, false},
        {"05 03 00 28 00 01", at19200, true},
        {"01 03 00 28 00 01", At9600, true},
        {"01 03 00 28 00 01", at19200, false},
    };
    SimTime at = later;
    for (const auto& c : cases) {
        h.Send(Frame(c.request), at, c.seen);
        EXPECT_EQ(!h.Written(at + 1s).empty(), c.answered) << c.request << " at " << c.seen->baud;
        at += 2s;
    }
}

TEST(Engine, RtuOverTcpFramesByLengthAndAnswersAtOnce) {
    Harness h(SteadySetup(), {}, Transport::RtuOverTcp);
    Bytes two = Frame("01 03 00 28 00 01");
    const Bytes second = Frame("01 03 00 1E 00 01");
    two.insert(two.end(), second.begin(), second.end());
    // Both requests come in one piece and are told apart by their length. TCP keeps no gaps
    // between bytes, so there is no silence to wait for and both answers are due at T0 itself.
    h.engine.Receive(two.data(), two.size(), T0);
    EXPECT_EQ(h.Written(T0), GetHEXString(Frame("01 03 02 00 FA")) + " " + GetHEXString(Frame("01 03 02 00 01")));
}

TEST(Engine, ModbusTcpAnswersInMbapFramesWithTheRequestsTransaction) {
    Faults faults;
    Harness h(TwoStations(), faults, Transport::ModbusTcp);
    // The first two bytes are the transaction number, which the answer must repeat so that the
    // master can match it. The next two are the protocol, which must be 0, then comes the length
    // of what follows: station, function, byte count and two bytes of data make 5, an exception
    // makes 3. No CRC is sent.
    const struct {
        const char* name;
        const char* request;
        const char* answer;
    } cases[] = {
        {"station 5", "12 34 00 00 00 06 05 03 00 28 00 01", "12 34 00 00 00 05 05 03 02 01 5E"},
        {"station 1, two registers", "00 07 00 00 00 06 01 03 00 1E 00 02", "00 07 00 00 00 07 01 03 04 00 01 00 05"},
        {"an exception", "00 08 00 00 00 06 01 03 00 36 00 01", "00 08 00 00 00 03 01 83 02"},
        {"another protocol id: dropped", "00 09 00 01 00 06 01 03 00 28 00 01", ""},
        {"no such station", "00 0A 00 00 00 06 09 03 00 28 00 01", ""},
    };
    SimTime at = T0;
    for (const auto& c : cases) {
        // Parsed as plain hex because Frame would add a CRC, which has no place here.
        const Bytes request = *GetByteArrForHexString(c.request);
        h.engine.Receive(request.data(), request.size(), at);
        EXPECT_EQ(h.Written(at), c.answer) << c.name;
        at += 1s;
    }
    h.engine.Disconnected(at);
    EXPECT_NE(h.log.find("the master went away"), std::string::npos);
}

TEST(Engine, OverModbusTcpAnAnswerWithABadCrcIsNotPassedOn) {
    Faults faults;
    faults.badCrc = true;
    Harness h(SteadySetup(), faults, Transport::ModbusTcp);
    const Bytes request = *GetByteArrForHexString("00 01 00 00 00 06 01 03 00 28 00 01");
    h.engine.Receive(request.data(), request.size(), T0);
    // A Modbus TCP frame has no CRC field in which the fault could show, so the answer is held
    // back and the master sees silence, with the reason in the log.
    EXPECT_EQ(h.Written(T0 + 1s), "");
    EXPECT_NE(h.log.find("not passed on: bad CRC"), std::string::npos) << h.log;
}

} // namespace
} // namespace mv61q::sim

namespace mv61q::sim {
namespace {

// Each kind of random fault, alone and at every answer: what reaches the master, what the module did and
// what the count says.
TEST(RandomFaults, EachKindChangesTheAnswerAsNamedAndIsCounted) {
    // It also changes something in the module, so the offset tells whether a fault struck before
    // or after the write was carried out.
    const Bytes request = Frame("01 06 01 F4 00 05"); // a write: its echo is the answer
    const std::string echo = GetHEXString(request);
    struct Case {
        FaultKind kind;
        bool answered;         // something reaches the master
        bool whole;            // what comes is the echo, byte for byte (in time or not)
        bool carriedOut;       // the module took the write
        std::size_t writes;    // pieces written, at least
    } cases[] = {
        {FaultKind::Drop, false, false, true, 0},     {FaultKind::Split, true, true, true, 2},
        {FaultKind::Late, true, true, true, 1},      {FaultKind::BadCrc, true, false, true, 1},
        {FaultKind::Garbage, true, false, true, 1},   {FaultKind::OtherStation, true, false, true, 1},
        {FaultKind::Exception, true, false, false, 1},
    };
    for (const Case& c : cases) {
        const auto kind = static_cast<std::size_t>(c.kind);
        SCOPED_TRACE(FaultKindNames[kind]);
        Faults faults;
        // A rate of 100 percent strikes at each answer, and the mask with a single bit leaves just
        // the kind under test.
        faults.random = {100.0, 1u << kind, 800ms};
        Harness h(SteadySetup(), faults);
        h.Send(request, T0);
        // The output is taken twice: what is there after 100 ms counts as in time, and the second
        // look finds what the Late fault held back.
        h.engine.Advance(T0 + 100ms);
        const auto inTime = h.engine.TakeDue(T0 + 100ms);
        h.engine.Advance(T0 + 2s);
        const auto later = h.engine.TakeDue(T0 + 2s);
        Bytes all;
        std::string logged = h.log;
        for (const auto* chunks : {&inTime, &later}) {
            for (const auto& chunk : *chunks) {
                all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
                // A fault may be reported by the engine or in the log text that travels with a
                // chunk, so the search below runs over both.
                logged += chunk.log + "\n";
            }
        }
        EXPECT_EQ(!all.empty(), c.answered);
        EXPECT_GE(inTime.size() + later.size(), c.writes);
        EXPECT_EQ(GetHEXString(all) == echo, c.whole) << GetHEXString(all);
        // Only a late or a dropped answer may leave the first 100 ms empty; the other kinds change
        // the content or the pieces, not the time.
        EXPECT_EQ(inTime.empty(), c.kind == FaultKind::Late || c.kind == FaultKind::Drop);
        // Exception is the one kind that replaces the action itself. A dropped answer still leaves
        // the write done.
        EXPECT_EQ(h.engine.module().Offset(0) == 5, c.carriedOut);
        EXPECT_EQ(h.engine.shaper().injected()[kind], 1);
        EXPECT_NE(logged.find("random fault"), std::string::npos) << logged;
    }
}

TEST(RandomFaults, TheRateAndTheSeedDecideAndTheSummaryCountsEveryKind) {
    Faults faults;
    // Setting the bits below FaultKinds allows all kinds. A lateness of 1 ms keeps even late
    // answers within the 40 ms given to each request.
    faults.random = {25.0, (1u << FaultKinds) - 1, 1ms};
    const auto run = [&faults] {
        // Built anew in each run, so the random draws start again from the same seed and the two
        // runs can be compared.
        Harness h(SteadySetup(), faults);
        SimTime at = T0;
        for (int i = 0; i < 2000; ++i, at += 50ms) {
            h.Send(Frame("01 03 00 28 00 01"), at);
            // The result is not needed: the call carries out the request and empties the queue,
            // which would otherwise fill up and cost answers.
            h.Written(at + 40ms);
        }
        return h.engine.shaper().injected();
    };
    const auto counts = run();
    long long total = 0;
    for (long long count : counts) {
        EXPECT_GT(count, 0);
        total += count;
    }
    // A quarter of 2000 answers is 500. The spread of such a count is about 19, so 100 to either
    // side leaves ample room while still catching a wrong rate.
    EXPECT_GT(total, 400);
    EXPECT_LT(total, 600);
    EXPECT_EQ(run(), counts) << "the same seed draws the same faults";
    // A shaper that has done nothing still names each kind with a 0, so a reader sees what was
    // possible and not only what happened.
    const auto summary = AnswerShaper(faults, 1).InjectedSummary();
    EXPECT_EQ(summary, "faults injected: drop 0, split 0, late 0, crc 0, garbage 0, station 0, exception 0, total 0");
}

TEST(RandomFaults, SilentAfterTheNthWriteUntilThePowerIsCycled) {
    Faults faults;
    faults.silentAfterWrites = 2;
    Harness h(SteadySetup(), faults);
    const auto write = [&h](const char* frame, SimTime at) {
        h.Send(Frame(frame), at);
        return h.Written(at + 100ms);
    };
    EXPECT_NE(write("01 06 01 F4 00 01", T0), "");
    EXPECT_NE(write("01 03 01 F4 00 01", T0 + 200ms), "") << "reads do not count";
    EXPECT_NE(write("01 06 01 F5 00 02", T0 + 400ms), "");
    EXPECT_EQ(write("01 06 01 F6 00 03", T0 + 600ms), "");
    EXPECT_EQ(h.engine.module().Offset(2), 0) << "a write the silent module ignores is not carried out";
    EXPECT_EQ(write("01 03 01 F4 00 01", T0 + 800ms), "");
    h.engine.PowerCycle(T0 + 1s);
    // Taken from the module after the power cycle, so the next writes come just after it is
    // running again and are not lost in the restart.
    const SimTime back = h.engine.module().BootTime();
    EXPECT_NE(write("01 06 01 F6 00 03", back + 10ms), "");
    EXPECT_NE(write("01 06 01 F7 00 04", back + 200ms), "");
    // This is the third write since the restart, one more than the limit of 2. An answer here
    // shows that the count does not begin again.
    EXPECT_NE(write("01 06 01 F4 00 05", back + 400ms), "") << "the silence comes once";
}

} // namespace
} // namespace mv61q::sim
