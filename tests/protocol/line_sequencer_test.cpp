// The one request cycle, driven event by event as the window's port (frames ended by silence) and the
// client's RTU transports (a byte stream framed by length) drive it: what it writes, how long it waits,
// how each request ends, and what a monitor of the line is told. The scenarios are the held presses,
// the time-outs and the late answers of both masters.

#include "codec.h"
#include "line_sequencer.h"
#include "registers.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mv61q {
namespace {

using Kind = LineAction::Kind;
using Lines = std::vector<std::string>;

// The four waits differ, so the number in an "arm" text tells which one was started: 1000 for a
// request and 700 for a check with silence framing, 400 for an answer under way, 300 for a request
// or a check with length framing.
constexpr int SilenceWaitMs = 1000;
constexpr int CheckWaitMs = 700;
constexpr int UnderWayMs = 400;
constexpr int LengthWaitMs = 300;

// Length framing gets neither an extra wait for an answer under way nor a function for the check's
// wait; the scenarios then expect a check to be armed with the same 300 ms that Submit is given.
LineRules RulesFor(Framing framing) {
    if (framing == Framing::Silence)
        return {Framing::Silence, UnderWayMs, [](const Request&) { return CheckWaitMs; }};
    return {Framing::Length, 0, {}};
}

// Gives at least one part: a text without the separator comes back whole, and an empty text as one
// empty part. "250 + 251" cut at " + " gives 250 and 251.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(separator, at)) != std::string::npos; at = found + separator.size())
        parts.push_back(text.substr(at, found - at));
    parts.push_back(text.substr(at));
    return parts;
}

// A read answer of `station` with these register values.
Bytes ReadAnswer(std::uint8_t station, const std::vector<std::uint16_t>& values) {
    // The third byte counts data bytes, two per register, and has to fit in eight bits. Station 1
    // with the value 62501, which is 0xF425, gives 01 03 02 F4 25 before the CRC.
    Bytes frame{station, 0x03, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t value : values)
        AppendWord(frame, value);
    return WithCrc(frame);
}

Bytes WithBadCrc(Bytes frame) {
    // Flips the CRC's high byte and leaves length and contents alone, so the CRC is the one thing
    // wrong. The frame must not be empty.
    frame.back() ^= 0xFF;
    return frame;
}

// The requests of the scenarios by name, and frames written as text: "62501" is a read answer of station
// 1 with one register, "7:1,5" one of station 7 with two; "echo W" is a write's echo, "refusal 3/2" an
// exception answer (function 3, code 2), "junk 55 55" raw bytes, "badcrc 250" an answer with a wrong CRC;
// " + " joins frames that come together.
class Line {
public:
    // The framing sets both the sequencer's rules and, in Step, the wait handed over with a
    // request, so the two always match.
    explicit Line(Framing framing) : m_framing(framing), m_sequencer(RulesFor(framing)) {
        // T, O and TY read eight registers and ID, T1 and T2 one, all from station 1; reads with
        // answers of equal length are what makes a late answer ambiguous. W is a write to the same
        // station, and T1@2 asks station 2.
        m_requests = {
            {"ID", ReadQuantity(1, Quantity::ModuleId)},
            {"T1", ReadQuantity(1, Quantity::Temperature, 1)},
            {"T2", ReadQuantity(1, Quantity::Temperature, 2)},
            {"T", ReadQuantity(1, Quantity::Temperature)},
            {"O", ReadQuantity(1, Quantity::Offset)},
            {"TY", ReadQuantity(1, Quantity::Type)},
            {"W", WriteQuantity(1, Quantity::Type, 2, 1)},
            {"T1@2", ReadQuantity(2, Quantity::Temperature, 1)},
        };
        // The reads from StationAddress that serve as checks get names too, as a check without an
        // entry here would print as hex. The scenarios also submit settings1 as an ordinary
        // request.
        for (std::uint16_t count = 1; count <= 6; ++count)
            m_requests.emplace("settings" + std::to_string(count), ReadRegisters(1, reg::StationAddress, count));
    }

    // Carries out one event written as text; returns the actions it queued, as text.
    Lines Step(const std::string& event) {
        // A leading "at 1299: " sets the clock and is cut off. The clock keeps that value, so the
        // events after it happen at the same time until another "at" moves it.
        std::string text = event;
        if (text.rfind("at ", 0) == 0) {
            const std::size_t colon = text.find(": ");
            m_now = std::stoll(text.substr(3, colon - 3));
            text = text.substr(colon + 2);
        }
        // rfind with position 0 tests for a prefix, and the number given to substr is that
        // prefix's length. The more specific text comes first, "arrive bytewise " before "arrive "
        // and "input nothing" before "input ", or the rest of the text would be parsed as a frame.
        if (text.rfind("submit ", 0) == 0) {
            m_sequencer.Submit(RequestNamed(text.substr(7)),
                               m_framing == Framing::Silence ? SilenceWaitMs : LengthWaitMs, m_now);
        } else if (text.rfind("arrive bytewise ", 0) == 0) {
            for (std::uint8_t byte : Frame(text.substr(16)))
                m_sequencer.Arrived(&byte, 1, m_now);
        } else if (text.rfind("arrive ", 0) == 0) {
            m_sequencer.Arrived(Frame(text.substr(7)), m_now);
        } else if (text == "input nothing") {
            // Answers a "take input" action: no bytes had come, so the sequencer may go on to
            // write.
            m_sequencer.InputTaken({}, m_now);
        } else if (text.rfind("input ", 0) == 0) {
            m_sequencer.InputTaken(Frame(text.substr(6)), m_now);
        } else if (text == "expire") {
            m_sequencer.Expired(m_now);
        } else if (text == "expire under way") {
            // The second argument says that an answer is coming in as the wait runs out.
            m_sequencer.Expired(m_now, true);
        } else if (text == "write fails") {
            m_sequencer.WriteFailed(m_now);
        } else if (text == "close") {
            m_sequencer.LineClosed();
        } else {
            // A misspelt event is recorded as a failure and the step goes on, so the later steps
            // of the scenario still run.
            ADD_FAILURE() << "no such event: " << event;
        }
        return Drain();
    }

    // Empties the queue, so the list of a step holds what its own event queued. Nothing is carried
    // out here: after "take input" the scenario has to supply an "input" event itself before a
    // write can follow.
    Lines Drain() {
        Lines lines;
        while (const auto action = m_sequencer.NextAction())
            lines.push_back(Text(*action));
        return lines;
    }

    // For the test that takes actions one at a time, where Step would drain the queue.
    LineSequencer& sequencer() { return m_sequencer; }

    Request RequestNamed(const std::string& name) const {
        const auto found = m_requests.find(name);
        if (found == m_requests.end()) {
            ADD_FAILURE() << "no request named " << name;
            return {};
        }
        return found->second;
    }

    Bytes Frame(const std::string& text) {
        Bytes joined;
        for (const std::string& part : Split(text, " + ")) {
            const Bytes frame = OneFrame(part);
            // Each part is remembered under its own bytes, so a frame picked out of a joined
            // arrival prints under the name it was written with: of "65526,0,0,0,0,0,0,10 + 1" the
            // frame received is "1". emplace keeps the first name if the same bytes are written
            // twice.
            m_frameNames.emplace(GetHEXString(frame), part);
            joined.insert(joined.end(), frame.begin(), frame.end());
        }
        return joined;
    }

private:
    // The worded forms are tried first; other text is read as register values, and text that is
    // not a number makes stoul throw, which fails the test.
    Bytes OneFrame(const std::string& text) const {
        // The echo of this write equals its request, so the request's frame serves as the answer.
        if (text.rfind("echo ", 0) == 0)
            return RequestNamed(text.substr(5)).frame;
        if (text.rfind("junk ", 0) == 0)
            return GetByteArrForHexString(text.substr(5), " ").value();
        if (text.rfind("refusal ", 0) == 0) {
            const auto parts = Split(text.substr(8), "/");
            return ExceptionAnswer(1, static_cast<std::uint8_t>(std::stoi(parts[0])),
                                   static_cast<std::uint8_t>(std::stoi(parts[1])));
        }
        // The rest of the text is built as a normal frame first, so "badcrc" can stand before the
        // other forms as well.
        if (text.rfind("badcrc ", 0) == 0)
            return WithBadCrc(OneFrame(text.substr(7)));
        // Without a colon the answer comes from station 1; "7:1,5" gives station 7 and the
        // registers 1 and 5.
        std::uint8_t station = 1;
        std::string values = text;
        if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
            station = static_cast<std::uint8_t>(std::stoi(text.substr(0, colon)));
            values = text.substr(colon + 1);
        }
        std::vector<std::uint16_t> registers;
        // Values are written unsigned, so a register holding -35 appears as 65501.
        for (const std::string& value : Split(values, ","))
            registers.push_back(static_cast<std::uint16_t>(std::stoul(value)));
        return ReadAnswer(station, registers);
    }

    std::string RequestName(const Request& request) const {
        // Requests count as the same if their frames are equal. Two names for one frame would
        // print as the one that sorts first in the map.
        for (const auto& [name, known] : m_requests)
            if (known.frame == request.frame)
                return name;
        return GetHEXString(request.frame);
    }
    std::string FrameName(const Bytes& frame) const {
        const auto found = m_frameNames.find(GetHEXString(frame));
        return found != m_frameNames.end() ? found->second : GetHEXString(frame);
    }
    static std::string Registers(const Answer& answer) {
        std::string text;
        // The comma goes in front of each value but the first. A write's echo has no registers and
        // gives an empty text, hence "answered #2 W: " with nothing after the blank.
        for (std::uint16_t value : answer.registers)
            text += (text.empty() ? "" : ",") + std::to_string(value);
        return text;
    }

    std::string Text(const LineAction& action) const {
        // Submitted requests are numbered from 1 in the order they were submitted, and checks take
        // no number, so an expected id also shows which press an outcome belongs to.
        const std::string id = "#" + std::to_string(action.id);
        switch (action.kind) {
        case Kind::DiscardInput:
            return "discard input";
        case Kind::TakeInput:
            return "take input";
        case Kind::Write:
            return (action.check ? "write check " : "write ") + RequestName(action.request);
        case Kind::Arm:
            return "arm " + std::to_string(action.ms);
        case Kind::Disarm:
            return "disarm";
        case Kind::Received:
            // The suffix tells the frame that ended the wait from one that was merely shown, such
            // as another station's answer.
            return "received " + FrameName(action.frame) + (action.endsWait ? ", the answer" : "");
        case Kind::GaveUp:
            return "gave up " + RequestName(action.request);
        case Kind::LateAnswer:
            return "late answer to " + RequestName(action.request) + ": " + Registers(action.answer);
        case Kind::Answered:
            return "answered " + id + " " + RequestName(action.request) + ": " + Registers(action.answer);
        case Kind::Refused:
            return "refused " + id + " " + RequestName(action.request) + ": " +
                   std::to_string(action.answer.exceptionCode);
        case Kind::NoAnswer: {
            // "unsent" marks a request that never went out because the check before it got no
            // answer. The id and name are those of the request, while the "gave up" just before
            // names the check.
            std::string text = "no answer " + id + " " + RequestName(action.request);
            if (action.unsent)
                text += " unsent";
            // What came instead is printed as hex, with the reason it was not taken. The scenarios
            // with silence framing expect no such text, even after bad frames.
            if (!action.frame.empty())
                text += ", came " + GetHEXString(action.frame) + " (" +
                        (action.rejection == AnswerStatus::OtherStation
                             ? "station " + std::to_string(action.rejectedStation)
                             : action.rejection == AnswerStatus::BadCrc ? std::string("bad CRC") : std::string("junk")) +
                        ")";
            return text;
        }
        case Kind::Lost:
            return "lost " + id + " " + RequestName(action.request);
        }
        return "?";
    }

    Framing m_framing;
    LineSequencer m_sequencer;
    // The time in ms passed along with the timed events; 0 until an "at" sets it.
    LineMs m_now = 0;
    std::map<std::string, Request> m_requests;
    std::map<std::string, std::string> m_frameNames; // by the frame's hex text
};

struct Scenario {
    const char* what;
    Framing framing;
    std::vector<std::pair<std::string, Lines>> steps; // an event and the actions it queues
};

void Play(const Scenario& scenario) {
    SCOPED_TRACE(scenario.what);
    // A scenario has a line of its own, so ids start at #1 again and no late answer is feared from
    // the scenario before.
    Line line(scenario.framing);
    // A mismatch does not stop the steps, but the later ones run on the state it left.
    for (const auto& [event, actions] : scenario.steps)
        EXPECT_EQ(line.Step(event), actions) << "after: " << event;
}

// The window's port: whole frames ended by silence, judged against the last request written; the bytes
// that came before a write are handed over first, as they may be an answer to the request before.
TEST(LineSequencer, FramesEndedBySilence) {
    // On an idle line a submitted request queues "take input", and its write waits for the "input"
    // event that hands over bytes already received; on a busy line it is held. After T1 timed out,
    // its late 7 bytes could pass for T2's answer, so settings2 with 9 bytes goes first. If ID and
    // settings2 both timed out and settings1 is next, 7 and 9 bytes are taken and the check is
    // settings3. Frames joined in one arrival, as 250 + 251, count as one frame with a bad CRC.
    const std::vector<Scenario> scenarios = {
        {"presses are held and go out one by one, each after the answer before it",
         Framing::Silence,
         {
             {"submit ID", {"take input"}},
             {"submit T1", {}},
             {"submit T", {}},
             {"input nothing", {"write ID", "arm 1000"}},
             {"arrive 62501", {"disarm", "answered #1 ID: 62501", "received 62501, the answer", "take input"}},
             {"input nothing", {"write T1", "arm 1000"}},
             {"arrive 250", {"disarm", "answered #2 T1: 250", "received 250, the answer", "take input"}},
             {"input nothing", {"write T", "arm 1000"}},
             {"arrive 250,253,65501,63488,0,1,65535,256",
              {"disarm", "answered #3 T: 250,253,65501,63488,0,1,65535,256",
               "received 250,253,65501,63488,0,1,65535,256, the answer"}},
             {"submit T2", {"take input"}},
             {"input nothing", {"write T2", "arm 1000"}},
         }},
        {"frames that answer another request are shown; the request waits on; bad frames leave no trace",
         Framing::Silence,
         {
             {"submit T1", {"take input"}},
             {"input nothing", {"write T1", "arm 1000"}},
             {"arrive 7:250", {"received 7:250"}},
             {"arrive 250,253,65501,63488,0,1,65535,256", {"received 250,253,65501,63488,0,1,65535,256"}},
             {"arrive echo W", {"received echo W"}},
             {"arrive badcrc 250", {}},
             {"arrive junk 01 03", {}},
             {"arrive 250 + 251", {}},
             {"expire", {"disarm", "gave up T1", "no answer #1 T1"}},
         }},
        {"a refusal ends the wait; a write's echo answers it",
         Framing::Silence,
         {
             {"submit T", {"take input"}},
             {"input nothing", {"write T", "arm 1000"}},
             {"arrive refusal 3/2", {"disarm", "refused #1 T: 2", "received refusal 3/2, the answer"}},
             {"submit W", {"take input"}},
             {"input nothing", {"write W", "arm 1000"}},
             {"arrive echo W", {"disarm", "answered #2 W: ", "received echo W, the answer"}},
         }},
        {"no answer: given up, and the next request of that shape goes after a check",
         Framing::Silence,
         {
             {"submit T1", {"take input"}},
             {"input nothing", {"write T1", "arm 1000"}},
             {"submit T2", {}},
             {"expire", {"disarm", "gave up T1", "no answer #1 T1", "take input"}},
             {"input nothing", {"write check settings2", "arm 700"}},
             {"arrive 1,5", {"disarm", "received 1,5, the answer", "take input"}},
             {"input nothing", {"write T2", "arm 1000"}},
             {"arrive 253", {"disarm", "answered #2 T2: 253", "received 253, the answer"}},
         }},
        {"a late answer during the check is shown and fills nothing; a refusal does not answer the check",
         Framing::Silence,
         {
             {"submit ID", {"take input"}},
             {"input nothing", {"write ID", "arm 1000"}},
             {"submit T1", {}},
             {"expire", {"disarm", "gave up ID", "no answer #1 ID", "take input"}},
             {"input nothing", {"write check settings2", "arm 700"}},
             {"arrive 62501", {"received 62501"}},
             {"arrive refusal 3/2", {"received refusal 3/2"}},
             {"arrive 1,5", {"disarm", "received 1,5, the answer", "take input"}},
             {"input nothing", {"write T1", "arm 1000"}},
             {"arrive 250", {"disarm", "answered #2 T1: 250", "received 250, the answer"}},
             {"submit T2", {"take input"}},
             {"input nothing", {"write T2", "arm 1000"}},
         }},
        {"a request whose check gets no answer goes no further; the next check differs from both",
         Framing::Silence,
         {
             {"submit ID", {"take input"}},
             {"input nothing", {"write ID", "arm 1000"}},
             {"submit T1", {}},
             {"submit settings1", {}},
             {"expire", {"disarm", "gave up ID", "no answer #1 ID", "take input"}},
             {"input nothing", {"write check settings2", "arm 700"}},
             {"expire", {"disarm", "gave up settings2", "no answer #2 T1 unsent", "take input"}},
             {"input nothing", {"write check settings3", "arm 700"}},
             {"arrive 1,5,250", {"disarm", "received 1,5,250, the answer", "take input"}},
             {"input nothing", {"write settings1", "arm 1000"}},
             {"arrive 7", {"disarm", "answered #3 settings1: 7", "received 7, the answer"}},
         }},
        {"an answer under way when the wait runs out is waited for once more",
         Framing::Silence,
         {
             {"submit T1", {"take input"}},
             {"input nothing", {"write T1", "arm 1000"}},
             {"submit T2", {}},
             {"expire under way", {"arm 400"}},
             {"arrive 250", {"disarm", "answered #1 T1: 250", "received 250, the answer", "take input"}},
             {"input nothing", {"write T2", "arm 1000"}},
             {"expire under way", {"arm 400"}},
             {"expire under way", {"disarm", "gave up T2", "no answer #2 T2"}},
         }},
        {"a late answer that comes before the next write is taken for its own request",
         Framing::Silence,
         {
             {"submit ID", {"take input"}},
             {"input nothing", {"write ID", "arm 1000"}},
             {"submit T1", {}},
             {"expire under way", {"arm 400"}},
             {"expire under way", {"disarm", "gave up ID", "no answer #1 ID", "take input"}},
             {"input 62501",
              {"late answer to ID: 62501", "received 62501", "write T1", "arm 1000"}},
             {"arrive 250", {"disarm", "answered #2 T1: 250", "received 250, the answer"}},
             {"arrive 251", {"late answer to T1: 251", "received 251"}},
         }},
        {"closing drops the held requests and what is feared of late answers",
         Framing::Silence,
         {
             {"submit T1", {"take input"}},
             {"input nothing", {"write T1", "arm 1000"}},
             {"expire", {"disarm", "gave up T1", "no answer #1 T1"}},
             {"submit T2", {"take input"}},
             {"input nothing", {"write check settings2", "arm 700"}},
             {"submit T", {}},
             {"submit O", {}},
             {"close", {"disarm", "lost #2 T2", "lost #3 T", "lost #4 O"}},
             {"submit T2", {"take input"}},
             {"input nothing", {"write T2", "arm 1000"}},
             {"arrive 253", {"disarm", "answered #5 T2: 253", "received 253, the answer"}},
         }},
    };
    // An answer under way extends a wait once, by 400 ms; at the second expiry the request is
    // given up even if bytes are still coming in. Bytes handed over before a write are matched
    // with the request given up, so 62501 is shown as ID's late answer and T1 goes out without a
    // check.
    for (const Scenario& scenario : scenarios)
        Play(scenario);
}

// The client's transports: bytes as they come, the answer found by its length; nothing is taken between
// requests. The late-answer cases of a request sent again, of a write between, and of what was asked after
// a repeated request's first copy.
TEST(LineSequencer, StreamFramedByLength) {
    // Here a submit on an idle line discards the input and writes in the same step. The check is
    // settings1, 7 bytes, before reads of eight registers with 21, and settings2 before settings1
    // itself. In "65526,0,0,0,0,0,0,10 + 1" the late 21 bytes are passed over and the frame with 1
    // answers the check. When T was sent twice and answered once, the second answer may still
    // come, so O goes after a check.
    const std::vector<Scenario> scenarios = {
        {"the answer among junk and another station's frame, byte by byte",
         Framing::Length,
         {
             {"submit T1", {"discard input", "write T1", "arm 300"}},
             {"arrive junk FF 00 42", {}},
             {"arrive 7:1,2", {}},
             {"arrive bytewise 250", {"disarm", "answered #1 T1: 250", "received 250, the answer"}},
             {"arrive 250", {}},
         }},
        {"no answer says what came instead; a stream of junk ends at the time-out",
         Framing::Length,
         {
             {"submit T", {"discard input", "write T", "arm 300"}},
             {"arrive 7:1,2,3,4,5,6,7,8", {}},
             {"expire",
              {"disarm", "gave up T",
               "no answer #1 T, came " + GetHEXString(ReadAnswer(7, {1, 2, 3, 4, 5, 6, 7, 8})) + " (station 7)"}},
             {"at 1000: submit T", {"discard input", "write T", "arm 300"}}, // the same again: no check
             {"at 1299: arrive junk 55 55", {}},
             {"at 1300: arrive junk 55", {"disarm", "gave up T", "no answer #2 T, came 55 55 55 (junk)"}},
             {"submit settings1", {"discard input", "write check settings2", "arm 300"}},
             {"arrive badcrc 1,5", {}},
             {"expire", {"disarm", "gave up settings2",
                         "no answer #3 settings1 unsent, came " + GetHEXString(WithBadCrc(ReadAnswer(1, {1, 5}))) +
                             " (bad CRC)"}},
         }},
        {"a late answer during the check or with it is never taken for the next request",
         Framing::Length,
         {
             {"submit O", {"discard input", "write O", "arm 300"}},
             {"submit TY", {}},
             {"expire", {"disarm", "gave up O", "no answer #1 O", "discard input", "write check settings1", "arm 300"}},
             {"arrive 65526,0,0,0,0,0,0,10", {}},
             {"arrive refusal 3/2", {}},
             {"arrive 1", {"disarm", "received 1, the answer", "discard input", "write TY", "arm 300"}},
             {"arrive 1,1,0,0,0,0,0,7", {"disarm", "answered #2 TY: 1,1,0,0,0,0,0,7", "received 1,1,0,0,0,0,0,7, the answer"}},
             {"submit O", {"discard input", "write O", "arm 300"}},
             {"expire", {"disarm", "gave up O", "no answer #3 O"}},
             {"submit TY", {"discard input", "write check settings1", "arm 300"}},
             {"arrive 65526,0,0,0,0,0,0,10 + 1",
              {"disarm", "received 1, the answer", "discard input", "write TY", "arm 300"}},
             {"arrive 1,1,0,0,0,0,0,8", {"disarm", "answered #4 TY: 1,1,0,0,0,0,0,8", "received 1,1,0,0,0,0,0,8, the answer"}},
             {"submit O", {"discard input", "write O", "arm 300"}},
         }},
        {"the same request again goes at once, but after it took the late answer its own may still come",
         Framing::Length,
         {
             {"submit T", {"discard input", "write T", "arm 300"}},
             {"expire", {"disarm", "gave up T", "no answer #1 T"}},
             {"submit T", {"discard input", "write T", "arm 300"}},
             {"arrive 250,600,1000,1500,2000,2500,3000,3500",
              {"disarm", "answered #2 T: 250,600,1000,1500,2000,2500,3000,3500",
               "received 250,600,1000,1500,2000,2500,3000,3500, the answer"}},
             {"submit O", {"discard input", "write check settings1", "arm 300"}},
             {"arrive 250,600,1000,1500,2000,2500,3000,3500 + 1",
              {"disarm", "received 1, the answer", "discard input", "write O", "arm 300"}},
             {"arrive 0,0,0,0,0,0,0,5", {"disarm", "answered #3 O: 0,0,0,0,0,0,0,5", "received 0,0,0,0,0,0,0,5, the answer"}},
         }},
        {"a write repeated takes its first copy's echo: the read sent between may still be answered",
         Framing::Length,
         {
             {"submit W", {"discard input", "write W", "arm 300"}},
             {"expire", {"disarm", "gave up W", "no answer #1 W"}},
             {"submit TY", {"discard input", "write TY", "arm 300"}},
             {"expire", {"disarm", "gave up TY", "no answer #2 TY"}},
             {"submit W", {"discard input", "write W", "arm 300"}},
             {"arrive echo W", {"disarm", "answered #3 W: ", "received echo W, the answer"}},
             {"submit O", {"discard input", "write check settings1", "arm 300"}},
             {"arrive 2,0,0,0,0,0,0,0 + echo W + 1",
              {"disarm", "received 1, the answer", "discard input", "write O", "arm 300"}},
             {"arrive 0,0,0,0,0,0,0,5", {"disarm", "answered #4 O: 0,0,0,0,0,0,0,5", "received 0,0,0,0,0,0,0,5, the answer"}},
         }},
        {"a read repeated after a write went out is checked first: its late answer tells the old state",
         Framing::Length,
         {
             {"submit TY", {"discard input", "write TY", "arm 300"}},
             {"expire", {"disarm", "gave up TY", "no answer #1 TY"}},
             {"submit W", {"discard input", "write W", "arm 300"}},
             {"expire", {"disarm", "gave up W", "no answer #2 W"}},
             {"submit TY", {"discard input", "write check settings1", "arm 300"}},
             {"arrive 0,0,0,0,0,0,0,0 + echo W + 1",
              {"disarm", "received 1, the answer", "discard input", "write TY", "arm 300"}},
             {"arrive 2,0,0,0,0,0,0,0", {"disarm", "answered #3 TY: 2,0,0,0,0,0,0,0", "received 2,0,0,0,0,0,0,0, the answer"}},
         }},
        {"bytes between requests are dropped; a failed write loses its request and the next goes",
         Framing::Length,
         {
             {"arrive 111,222", {}},
             {"submit T1", {"discard input", "write T1", "arm 300"}},
             {"submit T2", {}},
             {"write fails", {"disarm", "lost #1 T1", "discard input", "write T2", "arm 300"}},
             {"arrive 253", {"disarm", "answered #2 T2: 253", "received 253, the answer"}},
             {"arrive 254", {}},
             {"submit T1@2", {"discard input", "write T1@2", "arm 300"}},
             {"arrive 2:260", {"disarm", "answered #3 T1@2: 260", "received 2:260, the answer"}},
         }},
    };
    // The time-out also takes effect on an arrival: a request sent at 1000 with a wait of 300 is
    // still open at 1299, and the junk byte at 1300 ends it without an "expire". A line that keeps
    // sending junk therefore cannot hold a request open.
    for (const Scenario& scenario : scenarios)
        Play(scenario);
}

// An event while an action is being carried out (a message box lets the event loop run) queues its
// actions behind; a line closed meanwhile takes back the writes and waits decided for it, not what was
// shown or how requests ended.
TEST(LineSequencer, EventsWhileAnActionIsCarriedOut) {
    // The three steps leave ID written and waiting and T1 held behind it, with the queue empty.
    Line line(Framing::Silence);
    line.Step("submit ID");
    line.Step("input nothing");
    line.Step("submit T1");
    LineSequencer& sequencer = line.sequencer();
    // Called on the sequencer itself, as Step would drain the queue: the disarm, the answer, the
    // received frame and a "take input" for T1 are now queued.
    sequencer.Arrived(line.Frame("62501"), 0);
    const auto answered = sequencer.NextAction();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->kind, Kind::Disarm);
    ASSERT_EQ(sequencer.NextAction()->kind, Kind::Answered);
    // While the answer is shown, another press and then the loss of the port.
    sequencer.Submit(line.RequestNamed("T2"), SilenceWaitMs, 0);
    // Of what was still queued, "received" stays and "take input" is withdrawn; the disarm and the
    // loss of the two held requests follow.
    sequencer.LineClosed();
    EXPECT_EQ(line.Drain(), (Lines{"received 62501, the answer", "disarm", "lost #2 T1", "lost #3 T2"}));
    EXPECT_FALSE(sequencer.Busy());

    // A write that fails takes back the wait queued behind it.
    line.Step("submit T1");
    // Queues the write and its wait. The test takes the write alone, so "arm 1000" is still queued
    // when the write fails and must not appear in the drained list.
    sequencer.InputTaken({}, 0);
    const auto write = sequencer.NextAction();
    ASSERT_TRUE(write && write->kind == Kind::Write);
    sequencer.WriteFailed(0);
    // T1 is #4 here, as closing the line does not restart the numbering.
    EXPECT_EQ(line.Drain(), (Lines{"disarm", "lost #4 T1"}));
}

} // namespace
} // namespace mv61q
