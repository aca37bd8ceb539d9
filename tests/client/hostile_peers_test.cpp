// mv61q-cli over TCP against hostile peers, as a user runs it: a Modbus TCP gateway that answers for
// another unit, with another protocol id, with the refusal of another function, with lengths no frame
// has, with junk ahead of its answer or too late; a serial device server that streams bytes without end or
// a megabyte of junk; and the simulated module with random faults. No answer that answers something
// else is taken, no request outlives its time-out, and after a broken stream or a time-out the next poll
// works (the connection is made again).

#include "cli_process.h"
#include "client_fixture.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

namespace mv61q::testing {
namespace {

using namespace std::chrono_literals;
using Reply = ScriptedPeer::Reply;
using Request = ScriptedPeer::Request;

// Far beyond what any case needs (a few time-outs of at most a second): only a hang reaches it.
constexpr auto HangBound = 90s;
// 25.0 °C in every register the scripted peers answer with.
constexpr std::uint16_t Value = 250;

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::uint16_t Transaction(const Request& r) {
    return WordAt(r.bytes, 0);
}

std::uint8_t Unit(const Request& r) {
    return r.bytes[6];
}

// The answer to a read request with another unit id, protocol id or length field than it should have.
Bytes ReadAnswer(const Request& r, std::uint8_t unit, std::uint16_t protocol = 0,
                 std::optional<std::uint16_t> length = std::nullopt) {
    const Bytes good = MbapReadAnswer(r.bytes, Value);
    Bytes unitAndPdu(good.begin() + 6, good.end());
    unitAndPdu[0] = unit;
    return Mbap(Transaction(r), protocol, length.value_or(static_cast<std::uint16_t>(unitAndPdu.size())),
                unitAndPdu);
}

// A watch's CSV rows: status and the ten values of each.
struct Row {
    std::string status;
    std::vector<std::string> values; // ch1..ch8, module
};

std::vector<Row> CsvRows(const std::string& out) {
    std::vector<Row> rows;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("time,", 0) == 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream stream(line);
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        if (fields.size() != 12) {
            ADD_FAILURE() << "not a row: " << line;
            continue;
        }
        rows.push_back({fields[11], std::vector<std::string>(fields.begin() + 2, fields.begin() + 11)});
    }
    return rows;
}

std::size_t LongestFailedRun(const std::vector<Row>& rows) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const Row& row : rows) {
        run = row.status == "ok" ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(HostileGateway, AnAnswerThatAnswersSomethingElseIsRefused) {
    struct Case {
        const char* what;
        std::function<Bytes(const Request&)> answer;
        int status;
        std::string piece; // of what the command printed
    };
    const std::vector<Case> cases = {
        {"the answer (the peer is right)", [](const Request& r) { return MbapReadAnswer(r.bytes, Value); }, 0,
         "temperatures (°C): 25.0 25.0"},
        {"the gateway's refusal",
         [](const Request& r) {
             return Mbap(Transaction(r), 0, 3, {Unit(r), 0x83, 0x02});
         },
         5, "exception 2"},
        {"another unit's answer", [](const Request& r) { return ReadAnswer(r, Unit(r) + 1); }, 4,
         "an answer from station 2"},
        {"protocol id 1", [](const Request& r) { return ReadAnswer(r, Unit(r), 1); }, 4,
         "protocol id 1, length 19"},
        {"the refusal of another function",
         [](const Request& r) {
             return Mbap(Transaction(r), 0, 3, {Unit(r), 0x84, 0x02});
         },
         4, "a frame that does not answer this request"},
        {"length 0", [](const Request& r) { return Mbap(Transaction(r), 0, 0, {Unit(r)}); }, 4, "length 0"},
        {"length 65535", [](const Request& r) { return ReadAnswer(r, Unit(r), 0, 65535); }, 4,
         "length 65535"},
        {"length 255, over any Modbus frame", [](const Request& r) { return ReadAnswer(r, Unit(r), 0, 255); },
         4, "length 255"},
        {"junk ahead of the answer",
         [](const Request& r) {
             return Concat({0x13, 0x37, 0x00}, MbapReadAnswer(r.bytes, Value));
         },
         4, "no Modbus TCP frame"},
        {"only the answer to another transaction",
         [](const Request& r) {
             Bytes answer = MbapReadAnswer(r.bytes, Value);
             answer[1] ^= 0x07;
             return answer;
         },
         4, "no valid answer from station 1 within 1000 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(ScriptedPeer::Framing::Mbap, [&c](const Request& r) { return Reply{c.answer(r)}; });
        const CliRun run = RunCli(
            {"--port", peer.Url(), "--retries", "0", "--timeout", "1000", "read", "temperatures"}, HangBound);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.piece), std::string::npos) << run.out << run.err;
        if (c.status != 0) {
            EXPECT_EQ(run.out, "") << "no values from an answer that was refused";
        }
    }
}

TEST(HostileGateway, AfterABrokenStreamOrATimeOutTheNextPollWorks) {
    struct Case {
        const char* what;
        Reply first; // to the first request; every later one is answered as it should be
    };
    const std::vector<Case> cases = {
        {"junk ahead of the first answer", {{0x13, 0x37, 0x00, 0x00, 0x00}}},
        {"the first answer too late", {{}, 1500ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(ScriptedPeer::Framing::Mbap, [&c](const Request& r) {
            if (r.index > 0)
                return Reply{MbapReadAnswer(r.bytes, Value)};
            Reply reply = c.first;
            reply.bytes = Concat(reply.bytes, MbapReadAnswer(r.bytes, Value));
            return reply;
        });
        const CliRun run = RunCli({"--port", peer.Url(), "--retries", "0", "--timeout", "500", "--format",
                                   "csv", "watch", "--count", "4", "--interval", "0"},
                                  HangBound);
        const std::vector<Row> rows = CsvRows(run.out);
        ASSERT_EQ(rows.size(), 4u) << run.out << run.err;
        EXPECT_NE(rows[0].status, "ok");
        for (std::size_t n = 1; n < rows.size(); ++n) {
            EXPECT_EQ(rows[n].status, "ok") << "poll " << n + 1 << "\n" << run.out << run.err;
            EXPECT_EQ(rows[n].values[0], "25.0");
        }
        EXPECT_EQ(peer.Connections(), 2)
            << "the connection is made again after the first poll, and only then";
    }
}

TEST(HostileGateway, AConnectionThatCannotBeMadeAgainIsALoss) {
    auto peer =
        std::make_unique<ScriptedPeer>(ScriptedPeer::Framing::Mbap, [](const Request&) { return Reply{}; });
    auto client = OpenClient(peer->Url(), {}, 300ms, 0);
    int lost = 0;
    QObject::connect(&client->transport(), &client::Transport::lost, [&] { ++lost; });
    EXPECT_EQ(ReadNow(*client, 1, {client::Item::Id}).error.kind, client::ErrorKind::NoAnswer);
    EXPECT_TRUE(client->transport().IsOpen()) << "a time-out alone is no loss";
    const std::string url = peer->Url();
    peer.reset(); // the gateway goes: the connection cannot be made again
    const auto reading = ReadNow(*client, 1, {client::Item::Id});
    EXPECT_EQ(reading.error.kind, client::ErrorKind::PortLost);
    EXPECT_NE(reading.error.message.toStdString().find("cannot connect to " + url), std::string::npos)
        << reading.error.message.toStdString();
    EXPECT_FALSE(client->transport().IsOpen());
    EXPECT_EQ(lost, 1);
}

TEST(HostileGateway, TheSimulatedModuleWithRandomFaults) {
    // Faults of every kind in 30 % of the answers; a late one comes well after the time-out.
    auto sim = StartSim({"--steady", "--modbus-tcp", "0", "--faults", "all", "--fault-rate", "30",
                         "--late-by", "2000", "--seed", "5"});
    const CliRun run = RunCli({"--port", sim->devicePath(), "--timeout", "1000", "--format", "csv", "watch",
                               "--count", "100", "--interval", "0"},
                              300s);
    const std::vector<Row> rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), 100u) << run.err;
    const auto answered =
        std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.status == "ok"; });
    EXPECT_GE(answered, 60) << run.err;
    EXPECT_LE(LongestFailedRun(rows), 5u) << run.err;
    const std::vector<std::string> steady{"25.0",  "60.0",  "100.0", "150.0", "200.0",
                                          "250.0", "300.0", "350.0", "25.0"};
    for (const Row& row : rows) {
        if (row.status == "ok") {
            EXPECT_EQ(row.values, steady) << "a wrong value";
        }
    }
}

TEST(HostileDeviceServer, NoRequestOutlivesItsTimeOut) {
    struct Case {
        const char* what;
        Reply reply;
    };
    const std::vector<Case> cases = {
        {"an endless stream of junk", {Bytes(64 * 1024, 0x55), 0ms, true}},
        {"an endless stream of frame starts (station, function, byte count)",
         {Bytes{0x01, 0x03, 0x10}, 0ms, true}},
        {"a megabyte of junk", {Bytes(1 << 20, 0xA5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(ScriptedPeer::Framing::Rtu, [&c](const Request&) { return c.reply; });
        const CliRun run =
            RunCli({"--port", peer.Url(), "--timeout", "300", "read", "temperatures"}, HangBound);
        EXPECT_EQ(run.status, 4) << run.out << run.err;
        EXPECT_NE(run.err.find("no valid answer from station 1 within 300 ms"), std::string::npos) << run.err;
    }
    // And the answer after junk is still found.
    ScriptedPeer peer(ScriptedPeer::Framing::Rtu, [](const Request& r) {
        return Reply{Concat(Bytes(3000, 0x55), RtuReadAnswer(r.bytes, Value))};
    });
    const CliRun run = RunCli({"--port", peer.Url(), "--timeout", "1000", "read", "temperatures"}, HangBound);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("temperatures (°C): 25.0 25.0"), std::string::npos) << run.out;
}

} // namespace
} // namespace mv61q::testing
