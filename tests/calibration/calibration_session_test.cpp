// A calibration session against the simulated module over a pseudo-terminal, through the real serial
// layer and module client: offsets that make every channel read the reference, channels refused with
// their reasons, and a module that stops answering in the middle of the writes.

#include "client_fixture.h"
#include "certificate.h"
#include "session.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace mv61q::calibration {
namespace {

using namespace std::chrono_literals;
using testing::OpenClient;
using testing::ReadNow;
using testing::StartSim;

// Short windows, so that a steady simulated module is stable within seconds.
CalibrationSetup QuickSetup(double reference) {
    CalibrationSetup setup;
    setup.reference = reference;
    setup.samples = 5;
    setup.interval = 100ms;
    // In order: a 1 s window, 0.1 °C a minute of drift, 0.2 °C of spread and a 0.5 s hold. At one
    // reading every 100 ms the window takes about ten readings to fill.
    setup.stability = {1.0, 0.1, 0.2, 0.5};
    setup.confirmationSamples = 3;
    return setup;
}

// Runs the session to its end, answering the question to write with `write`.
CalibrationResult Calibrate(client::ModuleClient& client, const CalibrationSetup& setup, bool write = true) {
    CalibrationSession session(client, setup, QStringLiteral("test"));
    bool finished = false;
    bool askedToWrite = false;
    // Both signals are connected before Start, so that even one sent from within Start is seen.
    // The answer is given inside the handler, while the session is still emitting computed.
    QObject::connect(&session, &CalibrationSession::computed, [&](const CalibrationResult&) {
        askedToWrite = true;
        write ? session.Write() : session.Decline();
    });
    QObject::connect(&session, &CalibrationSession::finished, [&] { finished = true; });
    session.Start();
    // Runs the event loop for at most two minutes. EXPECT is used because ASSERT needs a function
    // returning void; after a timeout the caller still gets the result as it stands.
    EXPECT_TRUE(testing::RunEventsUntil([&] { return finished; }, 120000)) << "the calibration did not end";
    EXPECT_TRUE(askedToWrite || session.result().phase == Phase::Failed);
    return session.result();
}

// A failed read counts as a test failure and gives zeros, so the caller can go on comparing
// without dereferencing an absent value.
std::array<std::int16_t, 8> ModuleOffsets(client::ModuleClient& client) {
    const auto offsets = ReadNow(client, 1, {client::Item::Offsets});
    EXPECT_TRUE(offsets.ok()) << offsets.error.message.toStdString();
    return offsets.ok() ? *offsets->offsets : std::array<std::int16_t, 8>{};
}

TEST(CalibrationSession, OffsetsMakeEveryChannelReadTheReference) {
    // The values span the cases: zero leaves the offset alone, 0.45 and 0.05 lie halfway between
    // two tenths, and -12.0 needs +12.0, close to the 12.7 end of the range.
    const std::array<double, 8> bias{1.3, -0.7, 0.0, 2.5, -3.1, 0.45, -12.0, 0.05};
    std::vector<std::string> options{"--steady", "--hot", "all=100"};
    for (int channel = 1; channel <= 8; ++channel)
        options.insert(options.end(), {"--bias", std::to_string(channel) + "=" + std::to_string(bias[channel - 1])});
    auto sim = StartSim(options);
    auto client = OpenClient(sim->devicePath());
    // One offset is there already: the new one is the old one plus what is still missing.
    ASSERT_TRUE(client::Await<client::ModuleReading>([&](client::Callback<client::ModuleReading> done) {
                    // Channel 2 starts at 5 tenths, so it reads 100 - 0.7 + 0.5 = 99.8. The
                    // missing 0.2 is 2 tenths, and 5 + 2 = 7 cancels the bias of -0.7.
                    client->WriteChannels(1, Quantity::Offset, {{2, 5}}, done);
                }).ok());

    const CalibrationResult result = Calibrate(*client, QuickSetup(100.0));
    ASSERT_EQ(result.phase, Phase::Done) << result.error.message.toStdString();
    ASSERT_EQ(result.channels.size(), 8u);
    const auto offsets = ModuleOffsets(*client);
    for (const ChannelResult& c : result.channels) {
        const auto at = static_cast<std::size_t>(c.offset.channel - 1);
        SCOPED_TRACE("channel " + std::to_string(c.offset.channel));
        EXPECT_EQ(c.offset.refusal, Refusal::None);
        EXPECT_EQ(c.typeCode, 0); // K
        EXPECT_EQ(c.offset.samples, 5u);
        EXPECT_EQ(c.offset.oldOffsetTenths, at == 1 ? 5 : 0);
        ASSERT_TRUE(c.offset.newOffsetTenths);
        EXPECT_EQ(offsets[at], *c.offset.newOffsetTenths) << "the module holds the new offset";
        // Rounding to a tenth leaves at most 0.05, and the extra 0.001 absorbs floating-point
        // error. For the bias of 0.45 both -4 and -5 tenths therefore pass.
        EXPECT_NEAR(*c.offset.newOffsetTenths / 10.0, -bias[at], 0.051);
        // An offset that comes out as it was is not written, as for channel 3 with no bias.
        // Channel 8 with 0.05 may round either way, so the expected state follows from the
        // computed offset.
        EXPECT_EQ(c.write, c.offset.newOffsetTenths == c.offset.oldOffsetTenths ? WriteState::Unchanged : WriteState::Written);
        ASSERT_TRUE(c.remainingError);
        EXPECT_LE(std::abs(*c.remainingError), 0.1) << "reads the reference within 0.1 °C";
    }
}

// Waits for stability (an open channel does not hold it up, it is refused).
TEST(CalibrationSession, AReferenceChannelGivesTheReference) {
    auto sim = StartSim({"--steady", "--hot", "all=50", "--bias", "1=0.8", "--bias", "2=-0.4", "--bias", "8=0.2",
                         "--open-channel", "3"});
    auto client = OpenClient(sim->devicePath());
    CalibrationSetup setup = QuickSetup(0);
    // QuickSetup filled in a fixed reference, and a setup with both a value and a reference
    // channel is refused. Channel 8 is also kept out of the channels, as a reference channel
    // cannot be calibrated.
    setup.reference.reset();
    setup.referenceChannel = 8;
    setup.channels = {1, 2, 3};
    const CalibrationResult result = Calibrate(*client, setup);
    ASSERT_EQ(result.phase, Phase::Done) << result.error.message.toStdString();
    EXPECT_EQ(result.Channel(3)->offset.refusal, Refusal::Open);
    // Channel 8 reads 50 + 0.2 = 50.2, bias included, and that is the target. Channel 1 reads 50.8
    // and gets -0.6, channel 2 reads 49.6 and gets +0.6.
    EXPECT_NEAR(*result.reference, 50.2, 0.01);
    EXPECT_EQ(result.Channel(1)->offset.newOffsetTenths, -6);
    EXPECT_EQ(result.Channel(2)->offset.newOffsetTenths, 6);
    EXPECT_EQ(ModuleOffsets(*client)[7], 0) << "the reference channel is left alone";
}

// An open channel, a noisy one and one whose offset would lie outside the offset range get no
// offset and say why; the others are written. Declining writes nothing at all.
TEST(CalibrationSession, RefusedChannelsKeepTheirOffsetAndSayWhy) {
    // The fixed seed keeps the noise of channel 4 repeatable. Channel 5 would need -20.0 °C, or
    // -200 tenths, below the lowest offset of -128.
    auto sim = StartSim({"--steady", "--seed", "7", "--hot", "all=20", "--open-channel", "3", "--noise", "4=1.5",
                         "--bias", "5=20", "--bias", "1=1"});
    auto client = OpenClient(sim->devicePath());
    CalibrationSetup setup = QuickSetup(20.0);
    setup.waitForStability = false; // the noisy channel would never be stable
    setup.samples = 10;
    const struct {
        int channel;
        Refusal refusal;
        const char* reason;
    } refused[] = {
        {3, Refusal::Open, "open channel during sampling"},
        {4, Refusal::TooNoisy, "spread too large"},
        {5, Refusal::OffsetOutOfRange, "offset outside -12.8..12.7 °C"},
    };

    // The declined run goes first on the same module, so the second starts from unchanged offsets.
    // Declining is a normal end: the phase is Done, and a writable channel is left as NotAsked.
    const CalibrationResult declined = Calibrate(*client, setup, false);
    ASSERT_EQ(declined.phase, Phase::Done);
    EXPECT_EQ(declined.Channel(1)->write, WriteState::NotAsked);
    EXPECT_EQ(ModuleOffsets(*client), (std::array<std::int16_t, 8>{})) << "nothing written when declined";

    const CalibrationResult result = Calibrate(*client, setup);
    ASSERT_EQ(result.phase, Phase::Done) << result.error.message.toStdString();
    const QString csv = CertificateCsv(CalibrationRecordOf(result, setup, QStringLiteral("test")));
    for (const auto& r : refused) {
        const ChannelResult* c = result.Channel(r.channel);
        EXPECT_EQ(c->offset.refusal, r.refusal) << "channel " << r.channel;
        EXPECT_EQ(c->write, WriteState::Refused) << "channel " << r.channel;
        EXPECT_TRUE(csv.contains(QStringLiteral(",%1,K,").arg(r.channel)) && csv.contains(QString::fromUtf8(r.reason)))
            << csv.toStdString();
    }
    EXPECT_EQ(result.Channel(1)->write, WriteState::Written);
    EXPECT_EQ(ModuleOffsets(*client), (std::array<std::int16_t, 8>{-10, 0, 0, 0, 0, 0, 0, 0}));
}

// The module answers three writes and then nothing, not even the read-back of the third: the result
// names channels 1..3 as written (the third acknowledged by its echo) and 4..8 as not written.
TEST(CalibrationSession, AModuleThatStopsAnsweringLeavesAnExactRecord) {
    auto sim = StartSim({"--steady", "--hot", "all=25", "--bias", "all=1", "--silent-after-writes", "3"});
    auto client = OpenClient(sim->devicePath());
    CalibrationSetup setup = QuickSetup(25.0);
    setup.channels = {1, 2, 3, 4, 5, 6, 7, 8};
    setup.waitForStability = false;
    setup.samples = 2;
    const CalibrationResult result = Calibrate(*client, setup);
    ASSERT_EQ(result.phase, Phase::Failed);
    EXPECT_EQ(result.error.kind, client::ErrorKind::NoAnswer) << result.error.message.toStdString();
    // Written needs the read-back, Acknowledged only the echo, and NotAttempted means the session
    // ended before reaching the channel. The bias of 1 gives each channel something to write.
    const std::map<int, WriteState> expected{{1, WriteState::Written},      {2, WriteState::Written},
                                             {3, WriteState::Acknowledged}, {4, WriteState::NotAttempted},
                                             {5, WriteState::NotAttempted}, {6, WriteState::NotAttempted},
                                             {7, WriteState::NotAttempted}, {8, WriteState::NotAttempted}};
    const std::vector<QStringList> rows = CertificateRows(CalibrationRecordOf(result, setup, QStringLiteral("test")));
    ASSERT_EQ(rows.size(), 8u);
    // The column is looked up by name, so it may move. The rows are indexed by channel number
    // minus one, which relies on one row per channel in ascending order.
    const auto resultColumn = CertificateHeader().indexOf(QStringLiteral("result"));
    for (const auto& [channel, state] : expected) {
        EXPECT_EQ(result.Channel(channel)->write, state) << "channel " << channel;
        EXPECT_EQ(rows[static_cast<std::size_t>(channel - 1)][resultColumn], WriteStateText(state));
    }
    // OffsetNow counts an acknowledged write as in force, so channel 3 gives the new -10, while
    // channel 4 still gives its old 0.
    EXPECT_EQ(result.Channel(3)->OffsetNow(), -10);
    EXPECT_EQ(result.Channel(4)->OffsetNow(), 0);
}

// Only the validity date varies; a default QDate is invalid and stands for a missing one. The last
// two numbers are the expanded uncertainty 0.3 and the coverage factor 2.
records::ReferenceStandard Standard(const QDate& validUntil) {
    return {QStringLiteral("uid"), QStringLiteral("Dry block"), QStringLiteral("DB-7"), QStringLiteral("C-1"),
            QDate(2025, 1, 1), validUntil, 0.3, 2.0};
}

TEST(CalibrationSession, SetupsThatCannotRunAreRefusedBeforeAnyRead) {
    const struct {
        const char* name;
        std::function<void(CalibrationSetup&)> change;
    } cases[] = {
        {"no channel", [](CalibrationSetup& s) { s.channels.clear(); }},
        {"channel 9", [](CalibrationSetup& s) { s.channels = {9}; }},
        {"no reference", [](CalibrationSetup& s) { s.reference.reset(); }},
        {"both references", [](CalibrationSetup& s) { s.referenceChannel = 2; }},
        {"reference channel calibrated", [](CalibrationSetup& s) {
             // The fixed value is removed first, leaving channel 2 as the sole reference; the
             // clash is that the default channels include it.
             s.reference.reset();
             s.referenceChannel = 2;
         }},
        {"no samples", [](CalibrationSetup& s) { s.samples = 0; }},
        {"reference not a number", [](CalibrationSetup& s) { s.reference = std::nan(""); }},
        {"reference standard expired yesterday", [](CalibrationSetup& s) {
             s.referenceStandard = Standard(QDate::currentDate().addDays(-1));
         }},
        {"reference standard without its validity", [](CalibrationSetup& s) { s.referenceStandard = Standard(QDate()); }},
        {"reference standard with k = 0", [](CalibrationSetup& s) {
             // The standard is still valid today, so the refusal has to come from the coverage
             // factor, by which the uncertainty is divided.
             s.referenceStandard = Standard(QDate::currentDate());
             s.referenceStandard.coverageFactor = 0;
         }},
        {"ambient not a number", [](CalibrationSetup& s) { s.ambient = std::nan(""); }},
        {"ambient 150 °C", [](CalibrationSetup& s) { s.ambient = 150; }},
    };
    // Each change is applied to a fresh QuickSetup(0), which passes the check by itself as shown
    // after the loop, so a refusal comes from that change. CheckSetup takes no client, hence no
    // simulated module is started.
    for (const auto& c : cases) {
        CalibrationSetup setup = QuickSetup(0);
        c.change(setup);
        EXPECT_FALSE(CheckSetup(setup).isEmpty()) << c.name;
    }
    EXPECT_TRUE(CheckSetup(QuickSetup(0)).isEmpty());
    // A reference standard valid until today may be used; an expired one only when allowed.
    CalibrationSetup lastDay = QuickSetup(0);
    lastDay.referenceStandard = Standard(QDate::currentDate());
    EXPECT_TRUE(CheckSetup(lastDay).isEmpty()) << CheckSetup(lastDay).toStdString();
    CalibrationSetup allowed = QuickSetup(0);
    allowed.referenceStandard = Standard(QDate::currentDate().addDays(-1));
    allowed.allowExpiredReference = true;
    EXPECT_TRUE(CheckSetup(allowed).isEmpty()) << CheckSetup(allowed).toStdString();
}

} // namespace
} // namespace mv61q::calibration
