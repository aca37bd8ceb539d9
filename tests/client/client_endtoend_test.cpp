// The module client against the simulated module: typed reads, writes read back, faults on the line,
// typed failures, line-settings changes, the communication reset, profiles and the bus scan.

#include "bus_scan.h"
#include "client_fixture.h"
#include "profile_apply.h"
#include "settings_change.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace mv61q::client {
namespace {

using namespace std::chrono_literals;
using testing::OpenClient;
using testing::ReadNow;
using testing::StartSim;

// Raw readings in tenths of a degree that a simulator started with --steady is expected to give,
// channel 1 first: 250 is 25.0 °C.
const std::array<int, 8> DefaultTenths{250, 600, 1000, 1500, 2000, 2500, 3000, 3500};

// Channels count from 1, so the default openChannel of 0 matches none and all eight are compared
// with the table. The function has to return void because ASSERT_TRUE leaves it by a plain return;
// that ends this helper, not the calling test.
void ExpectDefaultTemperatures(const ModuleReading& reading, int openChannel = 0) {
    ASSERT_TRUE(reading.temperatures);
    for (int channel = 1; channel <= 8; ++channel) {
        const Temperature& t = (*reading.temperatures)[static_cast<std::size_t>(channel - 1)];
        if (channel == openChannel)
            EXPECT_TRUE(t.IsOpen()) << "channel " << channel;
        else
            EXPECT_EQ(t.raw, DefaultTenths[static_cast<std::size_t>(channel - 1)]) << "channel " << channel;
    }
}

TEST(ClientEndToEnd, ReadsEveryItemAsTypedValues) {
    auto sim = StartSim({"--steady", "--id", "4660", "--open-channel", "8"});
    auto client = OpenClient(sim->devicePath());
    // No items are named, so the fixture's default Item::All applies. Station 1 is where the
    // simulator answers when it gets no --address.
    const auto all = ReadNow(*client, 1);
    ASSERT_TRUE(all.ok()) << all.error.message.toStdString();
    ExpectDefaultTemperatures(*all, 8);
    EXPECT_FALSE((*all->temperatures)[7].Celsius()) << "an open channel is no number";
    EXPECT_EQ(all->types, Channels16{});
    EXPECT_EQ(all->offsets, (std::array<std::int16_t, 8>{}));
    EXPECT_EQ(all->station, 1);
    EXPECT_EQ(all->Line(), LineCodes{});
    EXPECT_EQ(all->id, 4660);
    EXPECT_EQ(all->moduleTemperature->raw, 250);

    // The fields of a reading are optionals: one that was not asked for stays empty instead of
    // holding zero.
    const auto id = ReadNow(*client, 1, {Item::Id});
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id->id, 4660);
    EXPECT_FALSE(id->temperatures) << "only what was asked is read";
}

TEST(ClientEndToEnd, WritesAreReadBackAndCompared) {
    auto sim = StartSim({"--steady"});
    auto client = OpenClient(sim->devicePath());
    // WriteChannels reports through a callback; Await runs it and hands the result back as a
    // value. The pair {3, 1} is channel 3 and type code 1, so the code shows up at index 2 of the
    // types read back.
    const auto type = Await<ModuleReading>([&](Callback<ModuleReading> done) {
        client->WriteChannels(1, Quantity::Type, {{3, 1}}, done);
    });
    ASSERT_TRUE(type.ok()) << type.error.message.toStdString();
    EXPECT_EQ(type->types, (Channels16{0, 0, 1, 0, 0, 0, 0, 0}));
    ChannelValues offsets;
    // Negative offsets travel as 16-bit two's complement: channel 1 gets -15 + 1 = -14, stored as
    // 65522, and must come back as -14 in the signed array. Channel 8 gets -7, stored as 65529.
    // Eight different values also reveal a shifted or swapped channel.
    for (int channel = 1; channel <= 8; ++channel)
        offsets[channel] = static_cast<std::uint16_t>(-15 + channel);
    const auto offset = Await<ModuleReading>([&](Callback<ModuleReading> done) {
        client->WriteChannels(1, Quantity::Offset, offsets, done);
    });
    ASSERT_TRUE(offset.ok()) << offset.error.message.toStdString();
    EXPECT_EQ(offset->offsets, (std::array<std::int16_t, 8>{-14, -13, -12, -11, -10, -9, -8, -7}));
    // Type code 9 is turned down by an exception answer with code 3, the Modbus code for an
    // illegal data value. The client has to pass that code on and not report a missing or bad
    // answer.
    const auto refused = Await<ModuleReading>([&](Callback<ModuleReading> done) {
        client->WriteChannels(1, Quantity::Type, {{2, 9}}, done);
    });
    EXPECT_EQ(refused.error.kind, ErrorKind::Exception);
    EXPECT_EQ(refused.error.exceptionCode, 3);
}

TEST(ClientEndToEnd, FaultsOnTheLineDoNotChangeAValue) {
    const std::vector<std::vector<std::string>> faults{
        {"--split", "3", "--split-gap", "30"}, // answers in bursts
        {"--stray", "5"},                      // garbage after every answer
        {"--drop-every", "2"},                 // every second answer missing: the retry gets it
        {"--delay", "150"},                    // slow, within the time-out
    };
    for (const auto& fault : faults) {
        std::vector<std::string> options{"--steady"};
        options.insert(options.end(), fault.begin(), fault.end());
        // Each fault gets a fresh simulator, so its answer count starts anew and no fault carries
        // over into the next round.
        auto sim = StartSim(options);
        auto client = OpenClient(sim->devicePath());
        // One read would not meet --drop-every 2, as the first answer still arrives. With one
        // request per read, the second read loses answer 2 and is served by answer 3 after the
        // fixture's default single retry; the third loses answer 4 and gets answer 5.
        for (int i = 0; i < 3; ++i) {
            const auto reading = ReadNow(*client, 1, {Item::Temperatures});
            ASSERT_TRUE(reading.ok()) << fault.front() << ": " << reading.error.message.toStdString();
            ExpectDefaultTemperatures(*reading);
        }
    }
}

TEST(ClientEndToEnd, EachFailureIsTypedAndSaysWhat) {
    // One way to fail: the simulator's options, the station asked, and the error expected. The
    // piece is only a fragment of the message, so the wording around it may change freely.
    struct Case {
        std::vector<std::string> sim;
        std::uint8_t station;
        ErrorKind kind;
        const char* piece;
    };
    // Silence and wrong answers are kept apart. A station nobody has and a module at another baud
    // rate both end as NoAnswer, since the client cannot tell them apart; a frame that arrives
    // from the wrong station or with a wrong CRC is BadAnswer, even though no usable answer came.
    const Case cases[] = {
        {{}, 2, ErrorKind::NoAnswer, "no answer from station 2 within 400 ms"},
        {{"--baud-code", "6"}, 1, ErrorKind::NoAnswer, "no answer from station 1"},
        {{"--exception", "4"}, 1, ErrorKind::Exception, "station 1 refused the request: exception 4 (server device failure)"},
        {{"--answer-as", "7"}, 1, ErrorKind::BadAnswer, "an answer from station 7 came instead"},
        {{"--bad-crc"}, 1, ErrorKind::BadAnswer, "a frame with a wrong CRC came instead"},
    };
    for (const Case& c : cases) {
        auto sim = StartSim(c.sim);
        // The 400 ms time-out is quoted in the first case's message, so the two must be changed
        // together. Without retries each case shows the result of a single request.
        auto client = OpenClient(sim->devicePath(), {}, 400ms, 0);
        const auto reading = ReadNow(*client, c.station, {Item::Id});
        // EXPECT, not ASSERT, so that one wrong case does not hide the results of those after it.
        EXPECT_EQ(reading.error.kind, c.kind) << c.piece << ": " << reading.error.message.toStdString();
        EXPECT_TRUE(reading.error.message.contains(QLatin1String(c.piece))) << reading.error.message.toStdString();
    }
}

// Runs ChangeSettings to its end and returns the outcome. The test with a module that stays silent
// passes a shorter wait, so as not to sit out the default 10 s.
Result<SettingsOutcome> Change(ModuleClient& client, std::uint8_t station, const SettingsChange& change,
                               milliseconds wait = 10s) {
    return Await<SettingsOutcome>([&](Callback<SettingsOutcome> done) {
        ChangeSettings(client, station, change, {wait}, done);
    });
}

TEST(ClientEndToEnd, ALineSettingsChangeIsVerifiedAtTheNewSettings) {
    auto sim = StartSim({"--steady", "--id", "77", "--restart-time", "300"});
    auto client = OpenClient(sim->devicePath());
    // Fields left unset are not written: the list of written settings below names the baud rate
    // and the stop bits, and nothing about parity or station.
    SettingsChange faster;
    faster.baudCode = 6;
    faster.stopBitsCode = 2;
    const auto moved = Change(*client, 1, faster);
    ASSERT_TRUE(moved.ok()) << moved.error.message.toStdString();
    EXPECT_TRUE(moved->restarted) << "the module takes new settings at its restart";
    // LineCodes holds the codes for baud rate, stop bits and parity, in this order.
    EXPECT_EQ(moved->line, (LineCodes{6, 2, 0}));
    EXPECT_EQ(moved->id, 77);
    EXPECT_EQ(moved->written, (QStringList{"baud = 19200", "stop bits = 2"}));
    // The client's own port has to have moved along with the module, or the station change that
    // follows would be sent at the old rate and get no answer.
    EXPECT_EQ(client->transport().line(), (LineCodes{6, 2, 0}));

    SettingsChange station;
    station.station = 5;
    const auto renumbered = Change(*client, 1, station);
    ASSERT_TRUE(renumbered.ok()) << renumbered.error.message.toStdString();
    EXPECT_EQ(renumbered->station, 5);
    EXPECT_EQ(ReadNow(*client, 5, {Item::Id})->id, 77);
    // The old number must have fallen silent, otherwise the module would be answering at both.
    // This read waits out the time-out before it can pass.
    EXPECT_EQ(ReadNow(*client, 1, {Item::Id}).error.kind, ErrorKind::NoAnswer);
}

TEST(ClientEndToEnd, AModuleThatDoesNotAnswerAtTheNewSettingsIsAnErrorNamingBoth) {
    auto sim = StartSim({"--steady", "--restart-time", "60000"}); // silent long after its restart
    auto client = OpenClient(sim->devicePath(), {}, 300ms, 0);
    SettingsChange faster;
    faster.baudCode = 6;
    // The 1500 ms wait ends long before the 60 s restart does, so the module answers at neither
    // the new nor the old settings.
    const auto moved = Change(*client, 1, faster, 1500ms);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error.kind, ErrorKind::NoAnswer);
    EXPECT_TRUE(moved.error.message.contains(QLatin1String(
        "does not answer at station 1, 19200 8N1 (was station 1, 9600 8N1); it does not answer at the old settings "
        "either (written: baud = 19200)")))
        << moved.error.message.toStdString();
    // The module acknowledged the write before it went silent, so the failed change still lists it
    // as completed: the caller must know that the module may come back at 19200.
    EXPECT_EQ(moved.error.completed, QStringList{"baud = 19200"});
    EXPECT_EQ(client->transport().line(), LineCodes{}) << "the port is back at the old settings";
}

TEST(ClientEndToEnd, SettingsThatWouldLoseTheModuleAreRefusedBeforeAnythingIsSent) {
    auto sim = StartSim({"--steady"});
    auto client = OpenClient(sim->devicePath());
    SettingsChange unreachable;
    unreachable.baudCode = 8; // 43000: the port cannot follow
    const auto refused = Change(*client, 1, unreachable);
    EXPECT_EQ(refused.error.kind, ErrorKind::NotPossible);
    // Code 5 is the 9600 baud the module started with. That this read gets an answer also shows
    // that the port itself was left at the old settings.
    EXPECT_EQ(ReadNow(*client, 1, {Item::Baud})->baudCode, 5) << "nothing was written";

    // A setting the port itself refuses (a pseudo-terminal carries no parity) is found before the write.
    if (client->transport().ChangeLine({5, 0, 2})) {
        SettingsChange even;
        even.parityCode = 2;
        const auto refusedByPort = Change(*client, 1, even);
        EXPECT_EQ(refusedByPort.error.kind, ErrorKind::NotPossible);
        EXPECT_TRUE(refusedByPort.error.message.contains(QLatin1String("refused the line setting parity even")))
            << refusedByPort.error.message.toStdString();
        // The module must still answer after the port has refused parity twice, so a refused line
        // setting may not leave the port unusable.
        EXPECT_EQ(ReadNow(*client, 1, {Item::Parity})->parityCode, 0) << "nothing was written";
    }
}

TEST(ClientEndToEnd, TheCommunicationResetIsVerifiedAtTheFactorySettings) {
    {
        // At 19200 as station 9, just powered up: the reset gets through at 9600 to any station.
        auto sim = StartSim({"--steady", "--address", "9", "--baud-code", "6", "--power-up-at-start", "--reset-window",
                             "600000"});
        // The port opens at the default 9600 while the module listens at 19200, so ordinary
        // requests would not reach it; only the reset can.
        auto client = OpenClient(sim->devicePath());
        const auto reset = Await<SettingsOutcome>([&](Callback<SettingsOutcome> done) {
            ResetCommunication(*client, 0, 0ms, {}, done);
        });
        ASSERT_TRUE(reset.ok()) << reset.error.message.toStdString();
        // The outcome gives the address after the reset, station 1 at the default line codes, and
        // not station 9 at 19200 where the module was before.
        EXPECT_EQ(reset->station, 1);
        EXPECT_EQ(reset->line, LineCodes{});
    }
    {
        auto sim = StartSim({"--steady", "--address", "9"}); // long after power-up
        auto client = OpenClient(sim->devicePath());
        const auto refused = Await<SettingsOutcome>([&](Callback<SettingsOutcome> done) {
            ResetCommunication(*client, 9, 0ms, {}, done);
        });
        // Here the module hears the request, since rate and station match, and refuses it. The
        // message has to explain the condition, because the bare exception code would not tell the
        // user to cycle the power.
        EXPECT_EQ(refused.error.kind, ErrorKind::Exception);
        EXPECT_TRUE(refused.error.message.contains(QLatin1String("within 2 s of power-up")));
    }
}

// ApplyProfile hands over a report together with an error, since an interrupted apply has both:
// what was written so far and why it stopped. This keeps the pair and runs the event loop, for up
// to 120 s, until the callback has come.
std::pair<ApplyReport, ClientError> Apply(ModuleClient& client, std::uint8_t station, const ModuleConfig& config,
                                          bool withLine) {
    std::pair<ApplyReport, ClientError> result;
    bool done = false;
    ApplyProfile(client, station, config, withLine, {10s}, [&](const ApplyReport& report, const ClientError& error) {
        result = {report, error};
        done = true;
    });
    testing::RunEventsUntil([&] { return done; }, 120000);
    return result;
}

TEST(ClientEndToEnd, AProfileWritesWhatDiffersAndReadsEverythingBack) {
    auto source = StartSim({"--steady", "--id", "1"});
    auto target = StartSim({"--steady", "--id", "2", "--restart-time", "300"});
    auto from = OpenClient(source->devicePath());
    auto to = OpenClient(target->devicePath());
    // Only channels 2 and 8 differ from the module's zeros, in type and in offset, so four writes
    // are expected and not sixteen. The station differs too, but is left alone unless the line
    // settings are included.
    ModuleConfig wanted;
    wanted.types = {0, 1, 0, 0, 0, 0, 0, 7};
    wanted.offsets = {0, -15, 0, 0, 0, 0, 0, 127};
    wanted.station = 4;

    const auto [report, error] = Apply(*to, 1, wanted, false);
    EXPECT_FALSE(error) << error.message.toStdString();
    // Types are written before offsets, each in channel order. Offsets are shown in degrees: raw
    // -15 becomes -1.5 °C and raw 127 becomes 12.7 °C.
    EXPECT_EQ(report.written, (QStringList{"type 2 = J", "type 8 = N", "offset 2 = -1.5 °C", "offset 8 = 12.7 °C"}));
    ASSERT_EQ(report.notWritten.size(), 1);
    EXPECT_TRUE(report.notWritten[0].startsWith(QLatin1String("station = 4 (station and line settings")));
    ASSERT_TRUE(report.after);
    EXPECT_EQ(report.after->types, wanted.types);
    EXPECT_EQ(report.after->offsets, wanted.offsets);
    EXPECT_EQ(report.after->station, 1);

    // Applied again: nothing left to write. The source module was never touched.
    EXPECT_TRUE(Apply(*to, 1, wanted, false).first.written.isEmpty());
    EXPECT_EQ(ReadNow(*from, 1, {Item::Types})->types, Channels16{});

    // With the line settings: the station moves last, verified where the module now answers.
    const auto [moved, moveError] = Apply(*to, 1, wanted, true);
    EXPECT_FALSE(moveError) << moveError.message.toStdString();
    // Types and offsets already match from the first apply, so the station is the one thing left
    // to write.
    EXPECT_EQ(moved.written, QStringList{"station = 4"});
    EXPECT_EQ(moved.after->station, 4);
    EXPECT_TRUE(moved.remaining.empty());
}

TEST(ClientEndToEnd, AnInterruptedProfileApplyNamesExactlyWhatWasWritten) {
    // The module's sixth answer is lost: four reads, one write answered, the next write unanswered.
    auto target = StartSim({"--steady", "--drop-every", "6"});
    // Without retries the lost sixth answer ends the apply at once; a retry would fetch it and
    // hide the interruption.
    auto to = OpenClient(target->devicePath(), {}, 1000ms, 0);
    ModuleConfig wanted;
    wanted.types = {0, 1, 0, 0, 0, 0, 0, 7};
    wanted.offsets = {0, -15, 0, 0, 0, 0, 0, 127};
    const auto [report, error] = Apply(*to, 1, wanted, false);
    EXPECT_EQ(error.kind, ErrorKind::NoAnswer);
    EXPECT_EQ(report.written, QStringList{"type 2 = J"});
    // The entries differ in certainty. Type 8 was sent and may have taken effect, so it carries
    // the note; the two offsets come after it in the order of writing and were never sent.
    EXPECT_EQ(report.notWritten, (QStringList{"type 8 = N (sent, but no answer came: the module may have taken it)",
                                              "offset 2 = -1.5 °C", "offset 8 = 12.7 °C"}));
    // A second apply completes it (sending again what gets no answer, as by default).
    to->SetRetries(1);
    // The simulator goes on dropping every sixth answer, so this apply may lose one too and needs
    // the retry. It reads the module afresh, which settles whether type 8 had been taken.
    const auto [again, againError] = Apply(*to, 1, wanted, false);
    EXPECT_FALSE(againError) << againError.message.toStdString();
    EXPECT_EQ(again.after->types, wanted.types);
    EXPECT_EQ(again.after->offsets, wanted.offsets);
}

// What the signals of one scan left behind, for a test to check after the scan has ended.
struct ScanRun {
    std::vector<FoundModule> found;
    // Below every real count, so a first progress report of 0 passes the check that progress never
    // goes back.
    int lastDone = -1;
    int total = 0;
    bool cancelled = false;
    QStringList failedPorts;
};

// Runs a scan to its end on the event loop and collects its signals. The handlers are connected
// before Start so that none is missed, and they write to locals that outlive the loop.
ScanRun Scan(std::vector<ScanTarget> targets, std::uint16_t first, std::uint16_t last, milliseconds timeout,
             bool cancelAtOnce = false) {
    ScanOptions options;
    options.firstStation = first;
    options.lastStation = last;
    options.client.timeouts.fixed = timeout;
    BusScan scan(std::move(targets), options);
    ScanRun run;
    bool finished = false;
    QObject::connect(&scan, &BusScan::found, [&](const FoundModule& module) { run.found.push_back(module); });
    QObject::connect(&scan, &BusScan::progress, [&](int done, int total) {
        EXPECT_GE(done, run.lastDone) << "progress never goes back";
        run.lastDone = done;
        run.total = total;
        // A report of 0 means no step is done yet. Waiting for the first finished step makes the
        // cancel hit a scan that is under way.
        if (cancelAtOnce && done > 0)
            scan.Cancel();
    });
    QObject::connect(&scan, &BusScan::portFailed, [&](const QString& port, const ClientError&) { run.failedPorts << port; });
    QObject::connect(&scan, &BusScan::finished, [&](bool cancelled) {
        run.cancelled = cancelled;
        finished = true;
    });
    scan.Start();
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(testing::RunEventsUntil([&] { return finished; }, 300000));
    return run;
}

// The text must parse, as the optional is dereferenced unchecked. The device need not exist:
// /dev/ttyNOSUCH parses too and fails only when the scan opens it.
Endpoint PathOf(const std::string& path) {
    return *ParseEndpoint(path).endpoint;
}

TEST(ClientEndToEnd, ABusScanFindsTheModulesOnEveryPortAtTheirSettings) {
    auto first = StartSim({"--steady", "--address", "7", "--id", "700"});
    auto second = StartSim({"--steady", "--address", "3", "--baud-code", "6", "--id", "300"});
    // Both settings are tried on every port, and each module answers at just one of them.
    const std::vector<LineCodes> lines{{5, 0, 0}, {6, 0, 0}};
    const ScanRun run = Scan({{PathOf(first->devicePath()), lines},
                              {PathOf(second->devicePath()), lines},
                              {PathOf("/dev/ttyNOSUCH"), lines}},
                             1, 8, 500ms);
    ASSERT_EQ(run.found.size(), 2u);
    // Keyed by station so that the checks do not depend on which port reports first.
    std::map<std::uint16_t, FoundModule> byStation;
    for (const FoundModule& module : run.found)
        byStation[module.station] = module;
    EXPECT_EQ(byStation[7].port, first->devicePath());
    EXPECT_EQ(byStation[7].line, (LineCodes{5, 0, 0}));
    EXPECT_EQ(byStation[7].id, 700);
    EXPECT_EQ(byStation[3].port, second->devicePath());
    EXPECT_EQ(byStation[3].line, (LineCodes{6, 0, 0}));
    EXPECT_EQ(byStation[3].id, 300);
    EXPECT_EQ(run.failedPorts, QStringList{"/dev/ttyNOSUCH"});
    // Three ports by two settings by eight stations make 48 steps. The port that cannot be opened
    // counts with its 16, so progress still reaches the total.
    EXPECT_EQ(run.total, 3 * 2 * 8);
    EXPECT_EQ(run.lastDone, run.total);
    EXPECT_FALSE(run.cancelled);
}

TEST(ClientEndToEnd, ACancelledScanStopsAtItsNextStep) {
    auto sim = StartSim({"--steady"});
    // Run in full, 246 silent stations at 300 ms each would take over 70 s.
    const ScanRun run = Scan({{PathOf(sim->devicePath()), {LineCodes{}}}}, 1, 247, 300ms, true);
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.lastDone, run.total) << "the rest counts as done when the port ends";
    // Station 1 may be found before the cancel takes effect; no other station exists.
    EXPECT_LE(run.found.size(), 1u);
}

} // namespace
} // namespace mv61q::client
