// mv61q-gateway as a service: the program with a configuration file, a real mosquitto broker, the
// simulated module over pseudo-terminals and TCP, a subscriber as Home Assistant would be one, and
// /metrics read by curl and checked by promtool. Intervals are short so that each test takes seconds;
// every wait is a bound for a hang, and what is checked are counts and orders, never durations.

#include "gateway_fixture.h"
#include "store.h"
#include "line_test_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace mv61q::testing {

namespace {

using sim::test::SimProcess;

// The options are taken by value, so the added flag stays out of the caller's list. A simulator
// without a device path ends in an exception, because ASSERT_ macros need a function returning
// void; GoogleTest reports the exception as a failure of the running test, with the simulator's
// log in its text.
std::unique_ptr<SimProcess> Sim(std::vector<std::string> options) {
    options.push_back("--exit-with-parent");
    auto sim = std::make_unique<SimProcess>(options);
    if (sim->devicePath().empty())
        throw std::runtime_error("mv61q-sim did not start: " + sim->Log());
    return sim;
}

// What ConfigText turns into a configuration file. The tests fill it by position, so the order of
// the fields matters. A {} given for mqttExtra makes it empty and does not bring back the
// home_assistant default. The broker is only pointed to and must live until the text is built.
struct Plant {
    const Broker* broker = nullptr;
    std::string mqttExtra = "  home_assistant: true\n";
    int metricsPort = 0;
    std::string lines;
};

// A null broker leaves out the MQTT section and port 0 the prometheus one. The lines come last,
// and tests rely on it: text appended with an indent of four falls into the last line's entry, and
// text without indent starts a new top-level key.
std::string ConfigText(const Plant& setup) {
    std::string text = "gateway: plant\n";
    if (setup.broker)
        text += MqttSection(*setup.broker, setup.mqttExtra);
    if (setup.metricsPort)
        text += "prometheus:\n  listen: 127.0.0.1:" + std::to_string(setup.metricsPort) + "\n";
    return text + "lines:\n" + setup.lines;
}

// One entry of the lines list. The argument more replaces both defaults as a whole, so a caller
// who changes only the interval must write the timeout again. Its text needs the indent of four
// spaces that the other keys have, and a newline at its end.
std::string Line(const std::string& name, const std::string& port, const std::string& stations,
                 const std::string& more = "    interval: 300ms\n    timeout: 2s\n") {
    return "  - port: " + port + "\n    name: " + name + "\n    stations: " + stations + "\n" + more;
}

// The "plant" here is the gateway name that ConfigText writes; the two must change together.
// Topic("tcp", 5, "state") gives mv61q/plant/tcp/5/state.
std::string Topic(const std::string& line, int station, const std::string& leaf) {
    return "mv61q/plant/" + line + "/" + std::to_string(station) + "/" + leaf;
}

// Without a match the result is messages.size(), so a message that never came counts as later than
// every one that did.
std::size_t FirstIndex(const std::vector<Received>& messages, const std::function<bool(const Received&)>& match) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (match(messages[i]))
            return i;
    return messages.size();
}

bool IsState(const Received& message, const std::string& line, int station) {
    return message.topic == Topic(line, station, "state") && !message.payload.empty();
}

// The count runs from the subscriber's start. Tests that ask for progress take a first count and
// compare a later one with it.
std::size_t CountStates(const Subscriber& subscriber, const std::string& line, int station) {
    return subscriber.On(Topic(line, station, "state")).size();
}

// The milliseconds must be kept: polls 200 ms apart would otherwise fall on the same second and
// look like copies of one message in the broker test. Text that does not parse gives an invalid
// time.
QDateTime TimeOf(const Received& state) {
    return QDateTime::fromString(state.Json().value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
}

TEST(GatewayService, PublishesStatesAvailabilityDiscoveryAndMetricsAndLeavesItsLastWill) {
    Broker broker({});
    // The subscriber is there before the gateway starts, so it sees the order in which messages
    // are first published. The filter has to be "#" because discovery goes out under
    // homeassistant/, not under mv61q/.
    Subscriber subscriber(broker, "#");
    // Two modules over TCP (channel 3 open on both), one on a pseudo-terminal.
    const auto tcp = Sim({"--stations", "1,5", "--tcp", "0", "--steady", "--open-channel", "3", "--id", "4100"});
    const auto pty = Sim({"--address", "2", "--steady", "--id", "4200"});
    const int metricsPort = FreePort();
    GatewayProcess gateway(ConfigText({&broker, "  home_assistant: true\n", metricsPort,
                                       Line("tcp", tcp->devicePath(), "1,5") + Line("pty", pty->devicePath(), "2")}));

    ASSERT_TRUE(subscriber.WaitForPayload("mv61q/plant/status", "online"));
    // The simulator counts up from its --id for the modules of one line, so with --id 4100 station
    // 1 has ID 4100 and station 5 has 4101.
    struct Expected {
        std::string line;
        int station;
        int id;
        double channel1; // --steady: the set temperatures, +10 degrees for the second module of a line
        bool open3;
    };
    for (const Expected& expected : {Expected{"tcp", 1, 4100, 25, true}, Expected{"tcp", 5, 4101, 35, true},
                                     Expected{"pty", 2, 4200, 25, false}}) {
        SCOPED_TRACE(expected.line + "/" + std::to_string(expected.station));
        const auto online = subscriber.WaitForPayload(Topic(expected.line, expected.station, "availability"), "online");
        ASSERT_TRUE(online);
        // "online" only after a good read: a state came first.
        const auto messages = subscriber.Messages();
        // The copy of the messages was taken after the wait for "online", so that message is in it
        // and both indexes refer to the same list.
        const std::size_t firstState =
            FirstIndex(messages, [&](const Received& m) { return IsState(m, expected.line, expected.station); });
        const std::size_t firstOnline = FirstIndex(messages, [&](const Received& m) {
            return m.topic == Topic(expected.line, expected.station, "availability") && m.payload == "online";
        });
        EXPECT_LT(firstState, firstOnline);

        const QJsonObject state = messages[firstState].Json();
        // Milliseconds and a numeric UTC offset are both required: a time without an offset, or
        // one ending in Z, does not match.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"))
                        .match(state.value(QStringLiteral("time")).toString())
                        .hasMatch())
            << messages[firstState].payload;
        EXPECT_EQ(state.value(QStringLiteral("id")).toInt(), expected.id);
        const QJsonArray temperatures = state.value(QStringLiteral("temperatures")).toArray();
        ASSERT_EQ(temperatures.size(), 8);
        EXPECT_NEAR(temperatures[0].toDouble(), expected.channel1, 0.25);
        // The array counts from 0, so index 2 is channel 3, the one opened on the TCP modules and
        // left alone on the pseudo-terminal.
        EXPECT_EQ(temperatures[2].isNull(), expected.open3) << "an open channel is null, never a number";
        EXPECT_NEAR(state.value(QStringLiteral("module_temperature")).toDouble(), 25, 3);
        EXPECT_EQ(state.value(QStringLiteral("types")).toArray(), QJsonArray({"K", "K", "K", "K", "K", "K", "K", "K"}));
        EXPECT_EQ(state.value(QStringLiteral("offsets")).toArray(), QJsonArray({0, 0, 0, 0, 0, 0, 0, 0}));

        // Discovery: one sensor per channel and one for the module, the module a device of its own.
        const std::string unique = "mv61q_plant_" + expected.line + "_" + std::to_string(expected.station);
        // Numbers 1 to 8 are the channels and 9 stands for the module's own temperature. For
        // station 5 of line tcp the IDs run from mv61q_plant_tcp_5_ch1 to mv61q_plant_tcp_5_ch8,
        // then mv61q_plant_tcp_5_module.
        for (int sensor = 1; sensor <= 9; ++sensor) {
            const std::string id = unique + (sensor <= 8 ? "_ch" + std::to_string(sensor) : "_module");
            // An empty payload on a discovery topic tells Home Assistant to remove the entity, so
            // only a payload with content counts as an announcement.
            const auto config = subscriber.WaitFor("homeassistant/sensor/" + id + "/config",
                                                   [](const Received& m) { return !m.payload.empty(); });
            ASSERT_TRUE(config) << id;
            const QJsonObject doc = config->Json();
            // Channels count from 1 in the IDs and from 0 in the JSON array: sensor 3 reads
            // temperatures[2]. The same expression is expected again in the third availability
            // entry below.
            const QString value = sensor <= 8 ? QStringLiteral("temperatures[%1]").arg(sensor - 1)
                                              : QStringLiteral("module_temperature");
            EXPECT_EQ(doc.value(QStringLiteral("unique_id")).toString().toStdString(), id);
            EXPECT_EQ(doc.value(QStringLiteral("state_topic")).toString().toStdString(),
                      Topic(expected.line, expected.station, "state"));
            EXPECT_EQ(doc.value(QStringLiteral("value_template")).toString(), "{{ value_json." + value + " }}");
            EXPECT_EQ(doc.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("°C"));
            EXPECT_EQ(doc.value(QStringLiteral("device_class")).toString(), QStringLiteral("temperature"));
            EXPECT_EQ(doc.value(QStringLiteral("state_class")).toString(), QStringLiteral("measurement"));
            // With "all", Home Assistant shows a sensor as available only while each of its three
            // sources says so: the gateway's status, the station's availability and the value
            // itself. One open channel therefore does not take the other seven with it.
            EXPECT_EQ(doc.value(QStringLiteral("availability_mode")).toString(), QStringLiteral("all"));
            const QJsonArray availability = doc.value(QStringLiteral("availability")).toArray();
            // This must be an ASSERT, since entries 0 to 2 are read by index below.
            ASSERT_EQ(availability.size(), 3);
            EXPECT_EQ(availability[0].toObject().value(QStringLiteral("topic")).toString(),
                      QStringLiteral("mv61q/plant/status"));
            EXPECT_EQ(availability[1].toObject().value(QStringLiteral("topic")).toString().toStdString(),
                      Topic(expected.line, expected.station, "availability"));
            // The open channel: unavailable while its value is null.
            EXPECT_EQ(availability[2].toObject().value(QStringLiteral("value_template")).toString(),
                      "{{ 'offline' if value_json." + value + " is none else 'online' }}");
            const QJsonObject device = doc.value(QStringLiteral("device")).toObject();
            // The identifier is built from the module's ID and not from its line or station, so
            // another module at the same station becomes another device. The replug test below
            // depends on this.
            EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray(),
                      QJsonArray({QStringLiteral("mv61q_module_%1").arg(expected.id)}));
            EXPECT_EQ(device.value(QStringLiteral("model")).toString(), QStringLiteral("MV61Q"));
            // Home Assistant links the two devices only if this text equals the gateway's own
            // identifier, which is checked after the loop.
            EXPECT_EQ(device.value(QStringLiteral("via_device")).toString(), QStringLiteral("mv61q_gateway_plant"));
        }
    }
    // The gateway is the device the modules are reached through.
    const auto gatewayDevice = subscriber.WaitFor("homeassistant/binary_sensor/mv61q_plant_status/config",
                                                  [](const Received& m) { return !m.payload.empty(); });
    ASSERT_TRUE(gatewayDevice);
    EXPECT_EQ(gatewayDevice->Json().value(QStringLiteral("device")).toObject().value(QStringLiteral("identifiers")).toArray(),
              QJsonArray({QStringLiteral("mv61q_gateway_plant")}));

    // /metrics: well-formed for promtool, no sample for the open channel, its flag instead.
    const std::string url = "http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics";
    // The status of a shell pipeline is that of its last command, here promtool. The 30 s limit of
    // curl lies well inside the 120 s given to the whole, so a scrape that hangs is ended by curl
    // first.
    const auto promtool = sim::test::RunToEnd({"sh", "-c", "curl -sS --max-time 30 " + url + " | promtool check metrics"}, 120s);
    EXPECT_EQ(promtool.status, 0) << promtool.output;
    const std::string metrics = Scrape(metricsPort);
    const std::string station1 = R"(gateway="plant",line="tcp",station="1")";
    EXPECT_EQ(Sample(metrics, "mv61q_up{" + station1 + "}"), 1.0) << metrics;
    // A missing sample becomes -1, which lies outside 25 ± 0.25, so absence fails like a wrong
    // value. The value_or defaults of the counters below work in the same way: 0 is less than the
    // 1 they ask for.
    EXPECT_NEAR(Sample(metrics, R"(mv61q_temperature_celsius{gateway="plant",channel="1",line="tcp",module_id="4100",station="1",type="K"})")
                    .value_or(-1),
                25, 0.25)
        << metrics;
    EXPECT_FALSE(Sample(metrics, R"(mv61q_temperature_celsius{gateway="plant",channel="3",line="tcp",module_id="4100")"));
    EXPECT_EQ(Sample(metrics, R"(mv61q_channel_open{gateway="plant",channel="3",line="tcp",module_id="4100",station="1",type="K"})"), 1.0);
    EXPECT_EQ(Sample(metrics, R"(mv61q_channel_open{gateway="plant",channel="3",line="pty",module_id="4200",station="2",type="K"})"), 0.0);
    EXPECT_TRUE(Sample(metrics, R"(mv61q_module_temperature_celsius{gateway="plant",line="pty",module_id="4200",station="2"})"));
    EXPECT_EQ(Sample(metrics, R"(mv61q_mqtt_connected{gateway="plant"})"), 1.0);
    // Only the presence of the series is checked; how many messages wait at the moment of the
    // scrape is not fixed.
    EXPECT_EQ(Sample(metrics, R"(mv61q_mqtt_buffered_messages{gateway="plant"})").has_value(), true);
    EXPECT_GE(Sample(metrics, "mv61q_polls_total{" + station1 + "}").value_or(0), 1.0);
    EXPECT_GE(Sample(metrics, R"(mv61q_poll_seconds_count{gateway="plant",line="tcp"})").value_or(0), 1.0);

    // Killed without a word: the broker publishes the last will.
    gateway.Signal(SIGKILL);
    // SIGKILL cannot be caught, so the gateway has no chance to publish "offline" itself.
    EXPECT_TRUE(subscriber.WaitFor("mv61q/plant/status", [](const Received& m) { return m.payload == "offline"; }));
}

TEST(GatewayService, ADeadStationBacksOffAndItsNeighboursKeepTheirInterval) {
    Broker broker({});
    Subscriber subscriber(broker, "mv61q/#");
    // Eleven modules on one pseudo-terminal; the gateway also polls station 12, which nothing answers.
    const auto sim = Sim({"--stations", "1-11", "--steady"});
    const int metricsPort = FreePort();
    GatewayProcess gateway(ConfigText(
        {&broker, {}, metricsPort, Line("bus", sim->devicePath(), "1-12", "    interval: 1s\n    timeout: 300ms\n")}));

    // Once every live station has published, count what each publishes over the next polls.
    for (int station = 1; station <= 11; ++station)
        ASSERT_TRUE(subscriber.WaitForPayload(Topic("bus", station, "availability"), "online")) << station;
    // Station 12 must be offline before the first counts are taken: its three missed polls, each
    // costing a time-out, then lie outside the stretch in which the neighbours are compared.
    ASSERT_TRUE(subscriber.WaitForPayload(Topic("bus", 12, "availability"), "offline"));
    // Index 0 belongs to station 1, hence the station - 1 further down.
    std::vector<std::size_t> before;
    for (int station = 1; station <= 11; ++station)
        before.push_back(CountStates(subscriber, "bus", station));
    // Wait for station 1 to publish eight more: about eight intervals.
    ASSERT_TRUE(WaitUntil([&] { return CountStates(subscriber, "bus", 1) >= before[0] + 8; }, 120s));
    for (int station = 2; station <= 11; ++station) {
        // Each neighbour keeps pace with station 1: within one or two polls (the last may still be under way).
        const std::size_t made = CountStates(subscriber, "bus", station) - before[station - 1];
        // Station 1 has made at least eight by now; six leaves room for the two polls by which a
        // neighbour may trail.
        EXPECT_GE(made, 6u) << "station " << station << " fell behind";
    }
    EXPECT_EQ(CountStates(subscriber, "bus", 12), 0u) << "a missed poll publishes nothing";
    // Three missed polls, then one every 30 s: however long the run took, station 12 was polled far less.
    const std::string metrics = Scrape(metricsPort);
    const double deadPolls = Sample(metrics, R"(mv61q_polls_total{gateway="plant",line="bus",station="12"})").value_or(-1);
    const double livePolls = Sample(metrics, R"(mv61q_polls_total{gateway="plant",line="bus",station="1"})").value_or(-1);
    EXPECT_GE(deadPolls, 3);
    // Live stations are polled once a second, so livePolls / 30 is about the number of 30 s
    // retries that fit into the run. With 60 live polls the limit is 3 + 2 + 1 = 6, the last 1
    // being for a retry on the boundary. Tying the limit to livePolls makes it grow with a slow
    // run.
    EXPECT_LE(deadPolls, 3 + livePolls / 30 + 1) << metrics;
    // Each poll of station 12 has to be counted as failed, and for this one reason. Both numbers
    // come from the same scrape, so no poll can fall between them.
    EXPECT_EQ(Sample(metrics, R"(mv61q_poll_failures_total{gateway="plant",line="bus",reason="no answer",station="12"})"),
              deadPolls);
    EXPECT_EQ(Sample(metrics, R"(mv61q_up{gateway="plant",line="bus",station="12"})"), 0.0);
    EXPECT_NE(gateway.Log().find("station 12: 3 polls missed"), std::string::npos) << gateway.Log();
}

// An interval shorter than a poll of the line (station 9 costs a 500 ms time-out, the interval is 100 ms):
// the grid points a poll runs past are left out, counted, and told once in the log however often it
// happens; once station 9 is offline the line keeps its interval again.
TEST(GatewayService, APollLongerThanTheIntervalLeavesGridPointsOutCountsThemAndSaysSoOnce) {
    const auto sim = Sim({"--steady"});
    const int metricsPort = FreePort();
    // The backoff of one hour keeps station 9 from being tried again during the test, so only its
    // first three polls are slow. There is no broker: metrics and log are all this test reads.
    GatewayProcess gateway(ConfigText({nullptr, {}, metricsPort,
                                       Line("bus", sim->devicePath(), "1,9",
                                            "    interval: 100ms\n    timeout: 500ms\n    backoff: 1h\n")}));
    ASSERT_TRUE(gateway.WaitForLog("station 9: 3 polls missed")) << gateway.Log();
    const auto polls = [&] {
        return Sample(Scrape(metricsPort), R"(mv61q_polls_total{gateway="plant",line="bus",station="1"})").value_or(0);
    };
    const double before = polls();
    // Ten more polls of station 1 show that the line goes on without station 9, and give a
    // repeated message time to reach the log before it is searched.
    ASSERT_TRUE(WaitUntil([&] { return polls() >= before + 10; }));
    const std::string metrics = Scrape(metricsPort);
    // Each of station 9's three polls ran at least four grid points past its own.
    EXPECT_GE(Sample(metrics, R"(mv61q_polls_skipped_total{gateway="plant",line="bus"})").value_or(0), 12.0) << metrics;
    const std::string log = gateway.Log();
    const std::string told = "line bus (" + sim->devicePath() + "): a poll of its 2 stations took longer than the 100 ms";
    const auto first = log.find(told);
    ASSERT_NE(first, std::string::npos) << log;
    // The search starts one character after the first hit, so any result but npos is a second
    // message.
    EXPECT_EQ(log.find(told, first + 1), std::string::npos) << "told once:\n" << log;
}

// The calibration due dates of the records beside the metrics: counting down for a module calibrated a
// month ago, negative for one overdue, no series for one never calibrated; read again once a minute.
TEST(GatewayService, ServesTheCalibrationDueDatesOfTheRecords) {
    const std::string folder = MakeFolder("due");
    const std::string path = folder + "/records.sqlite";
    {
        // The store lives only in this block and is closed before the gateway is started on the
        // same file.
        QString error;
        auto store = records::Store::Open(records::Location::SqliteFile(QString::fromStdString(path)), error);
        ASSERT_TRUE(store) << error.toStdString();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto& [id, calibrated] : {std::pair{4660, std::optional{now.addMonths(-1)}},
                                             std::pair{77, std::optional{now.addMonths(-13)}},
                                             std::pair{5, std::optional<QDateTime>{}}}) {
            // Put answers with an empty string on success. Module 5 is recorded as seen like the
            // others, so its missing series later comes from the missing calibration and not from
            // an unknown module.
            ASSERT_EQ(store->Put(records::ModuleSeen{id, now, QStringLiteral("COM3"), QStringLiteral("9600 8N1"), 1, {}}),
                      QString());
            if (!calibrated)
                continue;
            records::CalibrationRecord c;
            c.uid = records::NewUid();
            c.time = *calibrated;
            c.moduleId = id;
            c.certificateNumber = records::NewCertificateNumber(c.time, id);
            ASSERT_EQ(store->Put(c), QString());
        }
    }
    const auto sim = Sim({"--steady"});
    const int metricsPort = FreePort();
    // "records:" has no indent, which ends the lines list that ConfigText leaves open and makes it
    // a key of the whole file.
    GatewayProcess gateway(ConfigText({nullptr, {}, metricsPort, Line("bus", sim->devicePath(), "1")}) +
                           "records: " + path + "\n");
    std::string metrics;
    ASSERT_TRUE(WaitUntil([&] {
        // The last scrape stays in metrics, so the checks below read the very text that ended the
        // wait.
        metrics = Scrape(metricsPort);
        // The opening brace makes this match a sample only; in the HELP and TYPE lines a space
        // follows the name.
        return metrics.find("mv61q_calibration_due_seconds{") != std::string::npos;
    })) << metrics << gateway.Log();
    // A year in seconds, 31,557,600. Eleven months are about 0.92 of it, between the limits 0.8
    // and 1; one month overdue is about -0.08, between -0.2 and 0. The width takes up months of
    // different length.
    const double year = 365.25 * 86400;
    const auto due = [&](const char* id) {
        return Sample(metrics, std::string(R"(mv61q_calibration_due_seconds{gateway="plant",module_id=")") + id + R"("})");
    };
    ASSERT_TRUE(due("4660")) << metrics;
    EXPECT_GT(*due("4660"), 0.8 * year) << "due in eleven months";
    EXPECT_LT(*due("4660"), year);
    ASSERT_TRUE(due("77")) << metrics;
    EXPECT_LT(*due("77"), 0) << "overdue for a month";
    EXPECT_GT(*due("77"), -0.2 * year);
    EXPECT_FALSE(due("5")) << "never calibrated: no due date";
}

struct Gap {
    const char* what;
    int buffer;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to print the
// parameter, so it has to stay beside the type.
void PrintTo(const Gap& gap, std::ostream* out) {
    *out << gap.what << " (buffer " << gap.buffer << ")";
}

class BrokerAway : public ::testing::TestWithParam<Gap> {};

TEST_P(BrokerAway, ThePollsOfTheGapArriveAfterwardsWithTheirTimesUpToTheBuffersSize) {
    const Gap gap = GetParam();
    Broker::Options options;
    options.persistence = true; // the subscriber's session outlives the broker's restart
    Broker broker(options);
    // A fixed client ID lets the subscriber resume its session after the restart. The buffer size
    // in it gives each of the two instances an ID of its own.
    const Subscriber subscriber(broker, "mv61q/#", std::string("gap-subscriber-") + std::to_string(gap.buffer));
    const auto sim = Sim({"--tcp", "0", "--steady"});
    const int metricsPort = FreePort();
    // At 200 ms a gap of three seconds holds about 15 polls: more than the small buffer of 4 and
    // far fewer than 10000.
    GatewayProcess gateway(ConfigText({&broker, "  buffer: " + std::to_string(gap.buffer) + "\n", metricsPort,
                                       Line("tcp", sim->devicePath(), "1", "    interval: 200ms\n    timeout: 2s\n")}));
    ASSERT_TRUE(WaitUntil([&] { return CountStates(subscriber, "tcp", 1) >= 3; }));

    // The wall clock is compared with the times inside the payloads, the steady clock further down
    // with the moments of arrival.
    const QDateTime stopped = QDateTime::currentDateTime();
    broker.Stop();
    // A few seconds away: enough polls to overflow the small buffer. Waiting on the gateway's own log
    // (rather than a clock) keeps this right on a busy machine.
    ASSERT_TRUE(gateway.WaitForLog("MQTT: lost"));
    std::this_thread::sleep_for(3s);
    const QDateTime restarted = QDateTime::currentDateTime();
    const auto restartedAt = std::chrono::steady_clock::now();
    broker.Start();
    // Back: the buffer empties.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string metrics = Scrape(metricsPort);
        // Both conditions are needed: the connection is up before the buffer has emptied, and only
        // an empty buffer means that the polls of the gap have been handed over.
        return Sample(metrics, R"(mv61q_mqtt_connected{gateway="plant"})") == 1.0 &&
               Sample(metrics, R"(mv61q_mqtt_buffered_messages{gateway="plant"})") == 0.0;
    }));
    // This has to be read while the gateway still runs. It is compared below with the number in
    // the closing log line, which -1 for a missing sample can never equal.
    const double droppedMetric =
        Sample(Scrape(metricsPort), R"(mv61q_mqtt_dropped_messages_total{gateway="plant"})").value_or(-1);

    // A clean stop hands over the rest and tells how many there were in all.
    gateway.Signal(SIGTERM);
    ASSERT_EQ(gateway.Wait(), 0);
    ASSERT_TRUE(subscriber.WaitForPayload("mv61q/plant/status", "offline"));
    const QRegularExpression summary(QStringLiteral(R"(MQTT: (\d+) state messages in all, (\d+) dropped while the broker was away, (\d+) not taken)"));
    const auto match = summary.match(QString::fromStdString(gateway.Log()));
    ASSERT_TRUE(match.hasMatch()) << gateway.Log();
    const long long queued = match.captured(1).toLongLong();
    const long long dropped = match.captured(2).toLongLong();
    EXPECT_EQ(match.captured(3).toLongLong(), 0);
    EXPECT_EQ(droppedMetric, static_cast<double>(dropped));

    // Every state message not dropped arrived once (QoS 1 may bring a copy twice), in the order of their times.
    std::set<QDateTime> times;
    QDateTime last;
    std::size_t inGap = 0;
    for (const Received& state : subscriber.On(Topic("tcp", 1, "state"))) {
        const QDateTime time = TimeOf(state);
        // Equal times are allowed, since a second copy of a message carries the time of the first.
        EXPECT_GE(time, last) << "out of order: " << state.payload;
        last = time;
        // The insert comes first in the condition so that every time enters the set, inside the
        // gap or not. For a second copy it returns false, and the copy is not counted again.
        if (times.insert(time).second && time > stopped && time < restarted) {
            ++inGap;
            EXPECT_GT(state.at, restartedAt) << "a poll of the gap arrived before the broker was back";
        }
    }
    // With 40 messages in all and 11 dropped, 29 different times must have arrived: fewer means a
    // silent loss, more means that the gateway's own count is wrong.
    EXPECT_EQ(static_cast<long long>(times.size()), queued - dropped);
    // The limit of 1000 only tells the two instances, 10000 and 4, apart; the names of the
    // instances below use the same one.
    if (gap.buffer >= 1000) {
        EXPECT_EQ(dropped, 0);
        EXPECT_GE(inGap, 1u) << "the polls of the gap came with their own times";
    } else {
        // The oldest went: what is kept are the last polls before the broker took messages again.
        EXPECT_GT(dropped, 0);
        EXPECT_LE(static_cast<long long>(inGap), gap.buffer + 1) << "at most the buffer's size (and one under way)";
        EXPECT_NE(gateway.Log().find("dropping the oldest"), std::string::npos) << gateway.Log();
    }
}

// Test names may not contain spaces, so "none lost" cannot serve as one and the name is made from
// the buffer size.
INSTANTIATE_TEST_SUITE_P(Buffers, BrokerAway, ::testing::Values(Gap{"none lost", 10000}, Gap{"overflow", 4}),
                         [](const auto& info) { return std::string(info.param.buffer >= 1000 ? "Large" : "Small"); });

TEST(GatewayService, AModulePulledAndReturnedIsOfflineThenOnlineAgainAndReadAnew) {
    Broker broker({});
    Subscriber subscriber(broker, "#");
    // The link gives both simulators the same path, so the gateway's configuration stays as it is
    // while the module behind it changes.
    const std::string link = MakeFolder("replug") + "/ttyMV61Q";
    auto sim = Sim({"--address", "3", "--steady", "--id", "100", "--link", link});
    GatewayProcess gateway(ConfigText(
        {&broker, "  home_assistant: true\n", 0, Line("bus", link, "3", "    interval: 200ms\n    timeout: 1s\n    backoff: 1s\n")}));
    ASSERT_TRUE(subscriber.WaitForPayload(Topic("bus", 3, "availability"), "online"));
    ASSERT_TRUE(subscriber.WaitFor(Topic("bus", 3, "state"),
                                   [](const Received& m) { return m.Json().value(QStringLiteral("id")).toInt() == 100; }));

    sim->Terminate(); // pulled: the device goes away
    sim.reset();
    // The second module must not appear before the gateway has noticed the loss, or there would be
    // no "offline" to find below.
    ASSERT_TRUE(subscriber.WaitForPayload(Topic("bus", 3, "availability"), "offline"));
    EXPECT_TRUE(gateway.WaitForLog("trying again"));

    sim = Sim({"--address", "3", "--steady", "--id", "200", "--link", link}); // another module on the same path
    ASSERT_TRUE(subscriber.WaitFor(Topic("bus", 3, "state"),
                                   [](const Received& m) { return m.Json().value(QStringLiteral("id")).toInt() == 200; }));
    const auto messages = subscriber.Messages();
    // Searched from the end, this is the latest "offline"; the wait above guarantees that there is
    // one. The range from rbegin() up to it then holds exactly the messages that came later.
    const auto lastOffline = std::find_if(messages.rbegin(), messages.rend(), [](const Received& m) {
        return m.topic == Topic("bus", 3, "availability") && m.payload == "offline";
    });
    const bool onlineAgain = std::any_of(messages.rbegin(), lastOffline, [](const Received& m) {
        return m.topic == Topic("bus", 3, "availability") && m.payload == "online";
    });
    // If the copy of the messages was taken too early to hold the new "online", it is waited for.
    // The comparison of arrival times keeps the "online" from before the pull from counting.
    EXPECT_TRUE(onlineAgain || subscriber.WaitFor(Topic("bus", 3, "availability"), [&](const Received& m) {
        return m.payload == "online" && m.at > lastOffline->at;
    }));
    // The new module was read anew: its discovery names it.
    EXPECT_TRUE(subscriber.WaitFor("homeassistant/sensor/mv61q_plant_bus_3_ch1/config", [](const Received& m) {
        return m.payload.find("mv61q_module_200") != std::string::npos;
    }));
    EXPECT_TRUE(gateway.WaitForLog("the module ID was 100 and is 200"));
    // Nothing was made up while it was away: after "offline", every state is the new module's reading.
    bool wasOnline = false;
    // The scan starts to judge only at an "offline" that follows an "online", so one published
    // before the first good read does not count. From then on each state must carry ID 200; a
    // state with 100 would be an old reading sent again.
    bool afterOffline = false;
    for (const Received& message : subscriber.Messages()) {
        const bool availability = message.topic == Topic("bus", 3, "availability");
        wasOnline = wasOnline || (availability && message.payload == "online");
        if (wasOnline && availability && message.payload == "offline") {
            afterOffline = true;
        } else if (afterOffline && IsState(message, "bus", 3)) {
            EXPECT_EQ(message.Json().value(QStringLiteral("id")).toInt(), 200) << message.payload;
        }
    }
}

// One way of giving the gateway its password and CA. The field logged is dereferenced by the test,
// so a case that is meant to connect needs an empty string there and not a null pointer.
struct Credentials {
    const char* what;
    bool passwordFile;
    const char* password; // what the gateway is given
    bool rightCa;
    const char* logged; // expected in the log; empty: it connects
};

void PrintTo(const Credentials& credentials, std::ostream* out) {
    *out << credentials.what;
}

class Tls : public ::testing::TestWithParam<Credentials> {};

TEST_P(Tls, TheBrokersCertificateAndThePasswordAreChecked) {
    const Credentials credentials = GetParam();
    const std::string folder = MakeFolder("tls");
    Broker::Options options;
    options.tls = true;
    options.certificates = MakeCertificates(folder, "broker");
    options.username = "gateway";
    options.password = "s3cret pass";
    Broker broker(options);
    Subscriber subscriber(broker, "mv61q/#");
    const auto sim = Sim({"--tcp", "0", "--steady"});

    std::string extra = "  username: gateway\n";
    std::vector<std::string> environment;
    if (credentials.passwordFile) {
        // The file ends in a newline that is not part of the broker's password, so the gateway
        // must drop it, yet keep the space in the middle. Mode 0600 leaves the file to its owner
        // alone.
        WriteFile(folder + "/mqtt.pass", std::string(credentials.password) + "\n", 0600);
        extra += "  password_file: " + folder + "/mqtt.pass\n";
    } else {
        environment.push_back(std::string("MV61Q_MQTT_PASSWORD=") + credentials.password);
    }
    std::string config = ConfigText({&broker, extra, 0, Line("tcp", sim->devicePath(), "1")});
    if (!credentials.rightCa) {
        const Certificates other = MakeCertificates(folder, "other");
        // This works on the finished text and needs the CA's path to stand in it exactly as in the
        // options; if it did not, find would give npos and replace would throw.
        config.replace(config.find(options.certificates.ca), options.certificates.ca.size(), other.ca);
    }
    GatewayProcess gateway(config, environment);
    if (*credentials.logged == '\0') {
        EXPECT_TRUE(subscriber.WaitForPayload("mv61q/plant/status", "online"));
        EXPECT_TRUE(subscriber.WaitFor(Topic("tcp", 1, "state"), [](const Received&) { return true; }));
        EXPECT_EQ(gateway.Log().find(credentials.password), std::string::npos) << "the password is never logged";
        return;
    }
    // The refusal is waited for first. Looking for an absent status message before the gateway had
    // tried to connect would prove nothing.
    EXPECT_TRUE(gateway.WaitForLog(credentials.logged)) << gateway.Log();
    EXPECT_TRUE(subscriber.On("mv61q/plant/status").empty()) << "it must not have connected";
    EXPECT_EQ(gateway.Log().find(credentials.password), std::string::npos) << "the password is never logged";
}

// The field what becomes the test's name, so it may hold only letters, digits and underscores and
// must be different in each case. AnotherCa has the right password, which leaves the certificate
// as the only reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    Credentials, Tls,
    ::testing::Values(Credentials{"PasswordFile", true, "s3cret pass", true, ""},
                      Credentials{"PasswordFromEnvironment", false, "s3cret pass", true, ""},
                      Credentials{"WrongPassword", true, "guess", true, "not authorised"},
                      Credentials{"AnotherCa", true, "s3cret pass", false, "certificate verify failed"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(GatewayService, SighupAppliesAGoodFileKeepsTheRunningOneOnABadFileAndRemovesWhatWentAway) {
    Broker broker({});
    Subscriber subscriber(broker, "#");
    const auto sim = Sim({"--stations", "1,5", "--tcp", "0", "--steady"});
    // Both configurations share these options, so the second reload differs from the running one
    // in its stations alone.
    const std::string lineOptions = "    interval: 300ms\n    timeout: 2s\n";
    const Plant both{&broker, "  home_assistant: true\n", 0, Line("tcp", sim->devicePath(), "1,5", lineOptions)};
    GatewayProcess gateway(ConfigText(both));
    for (int station : {1, 5})
        ASSERT_TRUE(subscriber.WaitForPayload(Topic("tcp", station, "availability"), "online"));
    ASSERT_TRUE(subscriber.WaitFor("homeassistant/sensor/mv61q_plant_tcp_5_ch1/config",
                                   [](const Received& m) { return !m.payload.empty(); }));

    // A bad file: refused with its line, the running configuration goes on.
    gateway.Rewrite(ConfigText(both) + "    colour: red\n");
    // The file is rewritten before the signal, since the signal is what makes the gateway read it.
    // The added key has an indent of four and so lands in the entry of line tcp.
    gateway.Signal(SIGHUP);
    ASSERT_TRUE(gateway.WaitForLog("reload refused, the running configuration stays: " + gateway.configPath() + ":"));
    EXPECT_NE(gateway.Log().find("unknown key 'colour'"), std::string::npos);
    const std::size_t statesOf5 = CountStates(subscriber, "tcp", 5);
    // Two more states are asked for, not one: the first could come from a poll already under way
    // when the count was taken.
    EXPECT_TRUE(WaitUntil([&] { return CountStates(subscriber, "tcp", 5) > statesOf5 + 1; }));

    // A good file without station 5: its discovery and availability are removed, station 1 goes on.
    Plant one = both;
    one.lines = Line("tcp", sim->devicePath(), "1", lineOptions);
    gateway.Rewrite(ConfigText(one));
    gateway.Signal(SIGHUP);
    ASSERT_TRUE(gateway.WaitForLog("configuration applied: 1 stations on 1 lines"));
    for (int sensor = 1; sensor <= 9; ++sensor) {
        // These are the same nine IDs that the first test expects to be announced. The empty
        // payload waited for on each is what removes the sensor from Home Assistant.
        const std::string id = "mv61q_plant_tcp_5" + (sensor <= 8 ? "_ch" + std::to_string(sensor) : "_module");
        EXPECT_TRUE(subscriber.WaitForPayload("homeassistant/sensor/" + id + "/config", "")) << id;
    }
    EXPECT_TRUE(subscriber.WaitForPayload(Topic("tcp", 5, "availability"), ""));
    const std::size_t statesOf1 = CountStates(subscriber, "tcp", 1);
    EXPECT_TRUE(WaitUntil([&] { return CountStates(subscriber, "tcp", 1) > statesOf1 + 1; }));

    // A clean stop: every station and the gateway offline, no last will needed.
    gateway.Signal(SIGTERM);
    // Exit status 0 shows that the gateway handled SIGTERM and ended by itself; a process killed
    // by the signal would not report it.
    EXPECT_EQ(gateway.Wait(), 0);
    EXPECT_TRUE(subscriber.WaitForPayload(Topic("tcp", 1, "availability"), "offline"));
    EXPECT_TRUE(subscriber.WaitForPayload("mv61q/plant/status", "offline"));
    EXPECT_NE(broker.Log().find("disconnected."), std::string::npos) << "a clean disconnect, not a lost client";
}

} // namespace

} // namespace mv61q::testing
