// A profile apply cut off at every write in turn: the module goes silent after its n-th answered write
// (mv61q-sim --silent-after-writes n) until its power is cycled. Each report must name exactly the fields
// that went in and those that did not, and a second apply after the power cycle must complete the work.
#include "client_fixture.h"
#include "profile_apply.h"
#include "test_environment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace mv61q::client {
namespace {

using namespace std::chrono_literals;
using testing::OpenClient;
using testing::StartSim;

std::pair<ApplyReport, ClientError> Apply(ModuleClient& client, std::uint8_t station, const ModuleConfig& config) {
    std::pair<ApplyReport, ClientError> result;
    bool done = false;
    ApplyProfile(client, station, config, true, {3s}, [&](const ApplyReport& report, const ClientError& error) {
        result = {report, error};
        done = true;
    });
    EXPECT_TRUE(testing::RunEventsUntil([&] { return done; }, 120000));
    return result;
}

// The field a report line names ("type 8 = N (sent, but ...)" -> "type 8 = N").
QString FieldOf(const QString& line) {
    return line.section(QStringLiteral(" ("), 0, 0);
}

TEST(InterruptedApply, EveryCutNamesWhatWasWrittenAndASecondApplyCompletesIt) {
    ModuleConfig wanted;
    wanted.types = {0, 1, 0, 0, 0, 0, 0, 7};
    wanted.offsets = {0, -15, 0, 0, 0, 0, 0, 127};
    wanted.station = 4;
    // The writes in the order the apply makes them; the sixth is the restart that takes the station.
    const QStringList fields{"type 2 = J", "type 8 = N", "offset 2 = -1.5 °C", "offset 8 = 12.7 °C", "station = 4"};
    for (int cut = 1; cut <= 6; ++cut) {
        SCOPED_TRACE("silent after write " + std::to_string(cut));
        auto sim = StartSim({"--steady", "--restart-time", "200", "--silent-after-writes", std::to_string(cut)});
        auto client = OpenClient(sim->devicePath(), {}, 500ms, 0);
        const auto [report, error] = Apply(*client, 1, wanted);
        EXPECT_TRUE(error) << "a cut apply is never reported as done";
        EXPECT_EQ(report.written, fields.mid(0, std::min<qsizetype>(cut, fields.size())));
        QStringList named = report.written;
        for (const QString& line : report.notWritten) {
            EXPECT_FALSE(report.written.contains(FieldOf(line))) << line.toStdString() << " is named twice";
            named << FieldOf(line);
        }
        for (const QString& field : fields)
            EXPECT_TRUE(named.contains(field)) << field.toStdString() << " is not named";

        // The power is cycled; the module answers where the report says it now is.
        sim->process().Signal(SIGUSR1);
        const std::uint8_t station = report.written.contains(QStringLiteral("station = 4")) ? 4 : 1;
        client->SetRetries(2);
        ASSERT_TRUE(testing::RunEventsUntil([&] { return testing::ReadNow(*client, station, {Item::Id}).ok(); }, 60000));
        const auto [second, secondError] = Apply(*client, station, wanted);
        EXPECT_FALSE(secondError) << secondError.message.toStdString();
        EXPECT_TRUE(second.remaining.empty());
        ASSERT_TRUE(second.after);
        EXPECT_EQ(*second.after, wanted);
        for (const QString& field : second.written)
            EXPECT_FALSE(report.written.contains(field)) << field.toStdString() << " was written twice";
    }
}

} // namespace
} // namespace mv61q::client
