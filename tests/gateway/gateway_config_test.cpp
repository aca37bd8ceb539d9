// The gateway's configuration as a user gives it: files checked by the program (--check-config and
// --config), refused with the file, the line and the reason, and nothing started; the password never
// taken from a file that every user may read, nor from anything that is no regular file.

#include "config.h"
#include "gateway_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mv61q::testing {

namespace {

// A good head: the refusals below each break one thing in a file that is otherwise good.
const std::string Head = "gateway: boiler-house\nprometheus:\n  listen: 127.0.0.1:9761\n";
const std::string OneLine = "lines:\n  - port: /dev/ttyUSB0\n    stations: 1-12\n";

// One broken file and the message it must bring. The text is the whole file, and the reason is
// only a fragment searched for in the output, so the wording around it may change freely.
struct Refusal {
    const char* what;
    std::string text;
    int line; // the line the message names; 0: none
    const char* reason;
};

// Each case is run through the real program twice, once per option, because a fault caught only by
// --check-config would still let --config start polling.
TEST(GatewayConfig, EveryFaultIsRefusedWithItsLineAndReasonAndNothingStarts) {
    const std::string folder = MakeFolder("config");
    // Mode 0644 is the fault here: users outside the owner and group may read it. The case without
    // a username uses this file too, and there the message must still be about the missing
    // username.
    const std::string loosePassword = folder + "/loose.pass";
    WriteFile(loosePassword, "secret\n", 0644);
    // Nobody ever writes to this FIFO, so a plain blocking open would wait forever; the refusal
    // has to come from the file's type. Mode 0600 keeps the permissions from being the reason.
    const std::string fifo = folder + "/fifo.pass";
    ::mkfifo(fifo.c_str(), 0600);
    const std::string mqttHead = "gateway: g\nmqtt:\n  url: mqtt://127.0.0.1:1883\n";
    const std::vector<Refusal> refusals{
        {"an unknown key", Head + OneLine + "colour: red\n", 7, "unknown key 'colour'"},
        {"a key twice", Head + "gateway: other\n" + OneLine, 4, "'gateway' is given twice"},
        {"not YAML", Head + "lines: [\n", 5, "not valid YAML"},
        {"an empty file", "", 0, "the file is empty"},
        {"no lines", Head, 1, "lines is missing"},
        {"nowhere to publish", "gateway: g\n" + OneLine, 1, "neither mqtt nor prometheus"},
        {"a bad gateway name", "gateway: boiler house\nprometheus:\n  listen: 127.0.0.1:1\n" + OneLine, 1,
         "letters, digits"},
        {"a station 0", Head + "lines:\n  - port: /dev/ttyUSB0\n    stations: 0-3\n", 6, "outside 1 to 247"},
        {"a station twice", Head + "lines:\n  - port: /dev/ttyUSB0\n    stations: 1,2,1\n", 6, "named twice"},
        {"an interval without unit", Head + OneLine + "    interval: 2\n", 7, "write it with its unit"},
        {"an interval too short", Head + OneLine + "    interval: 10ms\n", 7, "must lie between"},
        {"a baud rate the module lacks", Head + OneLine + "    baud: 9601\n", 7, "baud must be one of"},
        {"1.5 stop bits", Head + OneLine + "    stop_bits: 1.5\n", 7, "stop_bits must be 1 or 2"},
        {"a bad port", Head + "lines:\n  - port: ttyUSB0\n    stations: 1\n", 5, "a port is COMn"},
        {"one port for two lines", Head + OneLine + "  - port: /dev/ttyUSB0\n    stations: 13\n", 7,
         "given for two lines"},
        {"two lines of one name",
         Head + OneLine + "    name: a\n  - port: /dev/ttyUSB1\n    name: a\n    stations: 1\n", 8, "named 'a'"},
        {"a bad listen address", "gateway: g\nprometheus:\n  listen: localhost:9761\n" + OneLine, 3,
         "must be an IP address and a port"},
        {"a broker URL of another scheme", "gateway: g\nmqtt:\n  url: http://broker:80\n" + OneLine, 3,
         "mqtt://HOST[:PORT]"},
        {"a password in the URL", "gateway: g\nmqtt:\n  url: mqtt://user:pw@broker\n" + OneLine, 3,
         "holds a user name or password"},
        {"the password in the file", mqttHead + "  username: u\n  password: hunter2\n" + OneLine, 5,
         "never written in the configuration"},
        {"a password file every user may read", mqttHead + "  username: u\n  password_file: " + loosePassword + "\n" +
                                                    OneLine,
         5, "every user may read or write it"},
        {"a FIFO as the password file", mqttHead + "  username: u\n  password_file: " + fifo + "\n" + OneLine, 5,
         "not a regular file"},
        {"a folder as the password file", mqttHead + "  username: u\n  password_file: " + folder + "\n" + OneLine,
         5, "a folder"},
        {"a password without a user", mqttHead + "  password_file: " + loosePassword + "\n" + OneLine, 4,
         "needs a username"},
        {"a CA file without TLS", mqttHead + "  ca_file: /etc/ssl/certs/ca-certificates.crt\n" + OneLine, 4,
         "needs a TLS connection"},
        {"a missing CA file", "gateway: g\nmqtt:\n  url: mqtts://b\n  ca_file: " + folder + "/none.pem\n" + OneLine,
         4, "No such file"},
        {"a wildcard in the topic prefix", mqttHead + "  topic_prefix: plant/#\n" + OneLine, 4, "without '+', '#'"},
        {"an unknown key of a line", Head + OneLine + "    stationz: 4\n", 7, "unknown key 'stationz'"},
        {"records without prometheus", mqttHead + "records: " + folder + "/r.sqlite\n" + OneLine, 4,
         "served with prometheus"},
        {"a password in the records URL", Head + "records: postgresql://lab:pw@db/mv61q\n" + OneLine, 4,
         "holds a password"},
    };
    for (const Refusal& refusal : refusals) {
        const std::string path = folder + "/bad.yaml";
        WriteFile(path, refusal.text);
        for (const char* option : {"--check-config", "--config"}) {
            const auto run = RunGateway({option, path});
            EXPECT_EQ(run.status, 2) << refusal.what << " (" << option << "): " << run.output;
            const std::string where = path + (refusal.line ? ":" + std::to_string(refusal.line) : "") + ": ";
            EXPECT_NE(run.output.find(where), std::string::npos) << refusal.what << ": " << run.output;
            EXPECT_NE(run.output.find(refusal.reason), std::string::npos) << refusal.what << ": " << run.output;
            // This word stands for a gateway that has started. If the start message is reworded,
            // change it here too, or the check passes whatever happens.
            EXPECT_EQ(run.output.find("polling"), std::string::npos) << refusal.what << ": it started";
        }
    }
}

TEST(GatewayConfig, FilesThatAreNoRegularFileAreRefusedWithoutWaiting) {
    const std::string folder = MakeFolder("config-files");
    // The name is that of an ordinary configuration, so only the file's type can give it away.
    const std::string fifo = folder + "/gateway.yaml";
    ::mkfifo(fifo.c_str(), 0600);
    // Reading the FIFO would wait for a writer, and /dev/zero never ends. The last path is spelled
    // as a std::string because the elements of the list must share one type.
    for (const std::string& path : {fifo, folder, folder + "/missing.yaml", std::string("/dev/zero")}) {
        const auto run = RunGateway({"--check-config", path});
        EXPECT_EQ(run.status, 2) << path << ": " << run.output;
        // No line number is expected, since the refusal concerns the file itself and not its
        // content.
        EXPECT_NE(run.output.find(path + ": "), std::string::npos) << run.output;
    }
}

TEST(GatewayConfig, AGoodFileIsDescribedWithEveryStationAndWhereThePasswordComesFrom) {
    const std::string folder = MakeFolder("config-good");
    const std::string password = folder + "/mqtt.pass";
    // Differs from the refused 0644 only in the read bit for other users, which pins down where
    // the rule draws its border.
    WriteFile(password, "s3cret\n", 0640); // the service's group may read it
    const std::string text = "gateway: boiler-house\n"
                             "mqtt:\n  url: mqtt://127.0.0.1:1883\n  username: mv61q\n  password_file: " +
                             password +
                             "\n  home_assistant: true\n  buffer: 500\n"
                             "prometheus:\n  listen: 127.0.0.1:9761\n"
                             "lines:\n"
                             "  - port: /dev/ttyUSB0\n    baud: 19200\n    parity: even\n    stations: 1-3\n"
                             "    interval: 2s\n"
                             "  - port: rtu+tcp://10.0.4.20:4001\n    stations: [1, 5, 9]\n    interval: 10s\n"
                             "  - port: COM3\n    name: kiln\n    stations: 7\n    interval: 500ms\n";
    WriteFile(folder + "/good.yaml", text);
    const auto run = RunGateway({"--check-config", folder + "/good.yaml"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The expected texts hold derived values: 19200 with even parity becomes 19200 8E1, 2s becomes
    // 2000 ms, and 1-3 is spelled out as 1 2 3. The kiln line sets neither baud nor parity, so it
    // shows the defaults, 9600 8N1.
    for (const char* expected : {"password from " /* the file */, "Home Assistant discovery under homeassistant/",
                                 "up to 500 messages", "line ttyUSB0: /dev/ttyUSB0 at 19200 8E1, every 2000 ms, stations 1 2 3",
                                 "line rtu_tcp_10_0_4_20_4001: rtu+tcp://10.0.4.20:4001, every 10000 ms, stations 1 5 9",
                                 "line kiln: COM3 at 9600 8N1, every 500 ms, stations 7", "http://127.0.0.1:9761/metrics"})
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    EXPECT_EQ(run.output.find("s3cret"), std::string::npos) << "the password is never printed";

    // Without a file, the password comes from the environment.
    WriteFile(folder + "/env.yaml", "gateway: g\nmqtt:\n  url: mqtt://127.0.0.1:1883\n  username: mv61q\n" + OneLine);
    // The variable is handed to this run, and only the source of the password is checked, not its
    // value.
    const auto fromEnvironment = RunGateway({"--check-config", folder + "/env.yaml"}, {"MV61Q_MQTT_PASSWORD=x"});
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.output;
    EXPECT_NE(fromEnvironment.output.find("password from the environment"), std::string::npos) << fromEnvironment.output;
}

TEST(GatewayConfig, PortsBecomeNamesSafeInTopicsAndLabels) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00", "serial_by-id_usb-FTDI_FT232R-if00"},
        {"COM3", "COM3"},
        {"rtu+tcp://10.0.4.20:4001", "rtu_tcp_10_0_4_20_4001"},
        {"tcp://[::1]:502", "tcp_1_502"},
        {"/tmp/a b+c#d", "tmp_a_b_c_d"},
    };
    for (const auto& [port, name] : cases) {
        const auto parsed = client::ParseEndpoint(port);
        // Must be an ASSERT, because the endpoint is dereferenced next.
        ASSERT_TRUE(parsed.endpoint) << port;
        EXPECT_EQ(gateway::LineNameOfPort(*parsed.endpoint), name) << port;
    }
}

TEST(GatewayConfig, DurationsNeedTheirUnit) {
    using std::chrono::milliseconds;
    // The unit has to be matched whole: 500ms also ends in s, and 10m is ten minutes, 600000 ms.
    // The refused texts include forms that common number parsers accept, such as 1e3 and nan. The
    // huge hour count is refused although its roughly 3.6e17 ms would fit in 64 bits.
    const std::vector<std::pair<std::string, std::optional<milliseconds>>> cases{
        {"500ms", milliseconds{500}}, {"2s", milliseconds{2000}},  {"1.5s", milliseconds{1500}},
        {"10m", milliseconds{600000}}, {"1h", milliseconds{3600000}}, {"2", std::nullopt},
        {"s", std::nullopt},          {"-1s", std::nullopt},        {"1e3s", std::nullopt},
        {"2 s", std::nullopt},        {"nans", std::nullopt},       {"99999999999h", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(gateway::ParseDuration(text), value) << text;
}

} // namespace

} // namespace mv61q::testing
