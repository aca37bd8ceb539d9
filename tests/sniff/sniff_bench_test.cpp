// mv61q-cli sniff on a simulated line (mv61q-line-bench): mbpoll polls as the master, mv61q-sim answers
// as several stations, the sniffer listens on a port of its own. Every value the sniffer decodes is
// compared with what mbpoll read; the line is checked to carry no byte from the sniffer; tshark decodes
// its capture. Faults are made on the line itself: a bit flipped, a byte lost, two requests glued, a
// sniffer that starts in the middle of a frame, an adapter that delivers everything at once, another rate.

#include "bus_text.h"
#include "cli_process.h"
#include "codec.h"
#include "line_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace mv61q::sniff::test {
namespace {

using namespace std::chrono_literals;
using sim::test::ChildProcess;
using sim::test::ReadTextFile;
using sim::test::SimProcess;
using testing::Lines;
using Strings = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Waits (up to a minute: a bound for a hang, never a measure) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

bool Installed(const char* program) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/"})
        if (::access((std::string(folder) + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The line: a pseudo-terminal per end, linked in a folder of its own.
class Line {
public:
    explicit Line(const Strings& ends = {"master", "sim", "sniffer"}) {
        static int lines = 0;
        m_dir = sim::test::TestDirectory() + "/line-" + std::to_string(++lines);
        std::filesystem::create_directories(m_dir);
        Strings argv{MV61Q_LINE_BENCH, "--dir", m_dir};
        argv.insert(argv.end(), ends.begin(), ends.end());
        m_bench = std::make_unique<ChildProcess>(argv, m_dir + "/bench.err", true);
        for (auto line = m_bench->ReadLine(60s); line && *line != "ready"; line = m_bench->ReadLine(60s)) {
        }
    }

    std::string Path(const std::string& end) const { return m_dir + "/" + end; }
    const std::string& Dir() const { return m_dir; }

    void Say(const std::string& command) {
        ASSERT_TRUE(m_bench->Input(command + "\n"));
        EXPECT_EQ(m_bench->ReadLine(60s).value_or("(nothing)"), "ok") << command;
    }

    // Bytes the programs at an end put on the line.
    std::uint64_t Written(const std::string& end) {
        if (!m_bench->Input("written " + end + "\n"))
            return ~0ULL;
        const std::string answer = m_bench->ReadLine(60s).value_or("");
        const std::string prefix = end + " wrote ";
        return answer.rfind(prefix, 0) == 0 ? std::stoull(answer.substr(prefix.size())) : ~0ULL;
    }

    void End() { m_bench.reset(); }

private:
    std::string m_dir;
    std::unique_ptr<ChildProcess> m_bench;
};

// mv61q-cli sniff on the line's sniffer end, rows to a file.
class Sniffer {
public:
    Sniffer(const Line& line, const Strings& before, const Strings& after, const std::string& output = {}) {
        static int runs = 0;
        const std::string stem = line.Dir() + "/sniff-" + std::to_string(++runs);
        m_err = stem + ".err";
        m_out = output.empty() ? stem + ".out" : output;
        Strings argv{MV61Q_CLI_EXECUTABLE, "--port", line.Path("sniffer")};
        argv.insert(argv.end(), before.begin(), before.end());
        argv.insert(argv.end(), {"sniff", "--output", m_out});
        argv.insert(argv.end(), after.begin(), after.end());
        m_process = std::make_unique<ChildProcess>(argv, m_err);
        EXPECT_TRUE(Eventually([&] { return Contains(Err(), "listening on"); })) << Err();
    }

    // Ctrl-C: the figures are printed and the status returned.
    int Stop() {
        m_process->Signal(SIGINT);
        return m_process->Wait(60s).value_or(-1);
    }

    std::string Err() const { return ReadTextFile(m_err); }
    std::string Out() const { return ReadTextFile(m_out); }
    ChildProcess& process() { return *m_process; }

private:
    std::string m_err;
    std::string m_out;
    std::unique_ptr<ChildProcess> m_process;
};

// What the master read in one poll of a station: its registers, or why not.
struct MasterRead {
    int station = 0;
    std::vector<std::uint16_t> registers;
    std::string failure;
};

std::vector<MasterRead> ParseMbpoll(const std::string& output) {
    std::vector<MasterRead> reads;
    for (const std::string& line : Lines(output)) {
        if (line.rfind("-- Polling slave ", 0) == 0) {
            reads.push_back({std::stoi(line.substr(17)), {}, {}});
        } else if (!reads.empty() && line.rfind("[", 0) == 0 && Contains(line, "]: \t")) {
            reads.back().registers.push_back(static_cast<std::uint16_t>(std::stoul(line.substr(line.find('\t') + 1))));
        } else if (!reads.empty() && Contains(line, "failed: ")) {
            reads.back().failure = line;
        }
    }
    return reads;
}

// mbpoll polling in a loop (50 ms between polls, a time-out of 1 s: generous for a busy machine) on the
// line's master end.
class MasterLoop {
public:
    MasterLoop(const Line& line, const Strings& args, int rate = 9600, const std::string& timeout = "1") {
        Strings argv{"stdbuf", "-oL", "mbpoll", "-m", "rtu", "-b", std::to_string(rate), "-P", "none", "-0",
                     "-o", timeout, "-l", "50"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(line.Path("master"));
        m_process = std::make_unique<ChildProcess>(argv, std::string()); // its failures come on standard error
    }

    // Reads its output until `polls` more polls have begun.
    void Polls(int polls) {
        for (int begun = 0; begun < polls;) {
            const auto line = m_process->ReadLine(60s);
            ASSERT_TRUE(line.has_value()) << "mbpoll stopped polling:\n" << m_output;
            m_output += *line + "\n";
            if (line->rfind("-- Polling slave ", 0) == 0)
                ++begun;
        }
    }

    const std::string& Output() const { return m_output; }

    // Stops it; what it read.
    std::vector<MasterRead> Stop() {
        m_process->Signal(SIGINT);
        m_output += m_process->ReadAll(30s);
        m_process->Wait(30s);
        std::vector<MasterRead> reads = ParseMbpoll(m_output);
        // The poll under way when it was stopped has no result.
        std::erase_if(reads, [](const MasterRead& read) { return read.registers.empty() && read.failure.empty(); });
        return reads;
    }

private:
    std::string m_output;
    std::unique_ptr<ChildProcess> m_process;
};

// One poll by mbpoll, to its end.
std::string MasterOnce(const Line& line, const Strings& args) {
    Strings argv{"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1", "-o", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(line.Path("master"));
    // Values to write follow the device.
    const auto values = std::find(argv.begin(), argv.end(), "--");
    if (values != argv.end()) {
        Strings tail(values + 1, argv.end() - 1);
        argv.erase(values, argv.end() - 1);
        argv.insert(argv.end(), tail.begin(), tail.end());
    }
    return sim::test::RunToEnd(argv, 60s).output;
}

// A row of the sniffer's JSON output.
struct Heard {
    QJsonObject json;
    std::string Event() const { return json.value("event").toString().toStdString(); }
    std::string Outcome() const { return json.value("outcome").toString().toStdString(); }
    int Station() const { return json.value("station").toInt(); }
    std::vector<std::uint16_t> Registers() const {
        std::vector<std::uint16_t> registers;
        for (const QJsonValue& value : json.value("registers").toArray())
            registers.push_back(static_cast<std::uint16_t>(value.toInt()));
        return registers;
    }
    bool AnsweredRead() const { return Event() == "exchange" && Outcome() == "answered" && json.value("function").toInt() == 3; }
};

std::vector<Heard> ParseJsonRows(const std::string& text) {
    std::vector<Heard> rows;
    for (const std::string& line : Lines(text)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        rows.push_back({document.object()});
    }
    return rows;
}

// Every read the sniffer heard answered is the master's read of that station, in the same order, and none
// that mbpoll got is missing. The sniffer may have heard more: the answer to the poll under way when mbpoll
// was stopped, or one that came after mbpoll had given up (a busy machine), never more than were asked.
void ExpectSameReads(const std::vector<MasterRead>& master, const std::vector<Heard>& heard, const std::vector<int>& stations) {
    for (int station : stations) {
        std::vector<std::vector<std::uint16_t>> read;
        std::size_t asked = 1; // the poll under way
        for (const MasterRead& poll : master) {
            asked += poll.station == station ? 1 : 0;
            if (poll.station == station && poll.failure.empty())
                read.push_back(poll.registers);
        }
        std::vector<std::vector<std::uint16_t>> decoded;
        for (const Heard& row : heard)
            if (row.AnsweredRead() && row.Station() == station)
                decoded.push_back(row.Registers());
        ASSERT_FALSE(read.empty()) << "mbpoll read nothing of station " << station;
        ASSERT_GE(decoded.size(), read.size()) << "station " << station << ": the sniffer lost answers";
        EXPECT_LE(decoded.size(), asked) << "station " << station;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], read[std::min(i, read.size() - 1)]) << "station " << station << ", read " << i;
    }
}

// Every read the sniffer heard answered is one the master read (where the sniffer heard only part of them).
void ExpectReadByTheMaster(const std::vector<Heard>& heard, const std::vector<MasterRead>& master) {
    for (const Heard& row : heard) {
        if (!row.AnsweredRead())
            continue;
        const auto same = std::find_if(master.begin(), master.end(), [&](const MasterRead& read) {
            return read.station == row.Station() && read.registers == row.Registers();
        });
        EXPECT_NE(same, master.end()) << row.json.value("text").toString().toStdString();
    }
}

int Count(const std::vector<Heard>& heard, const std::function<bool(const Heard&)>& which) {
    return static_cast<int>(std::count_if(heard.begin(), heard.end(), which));
}

std::string Hex(const Bytes& bytes) {
    return GetHEXString(bytes);
}

TEST(Sniff, DecodesWhatAMasterReadsFromSeveralStations) {
    ASSERT_TRUE(Installed("mbpoll") && Installed("tshark")) << "mbpoll or tshark is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1,2", "--open-channel", "8"});
    const std::string capture = line.Dir() + "/line.pcap";
    Sniffer sniffer(line, {}, {"--format", "json", "--pcap", capture});
    MasterLoop master(line, {"-a", "1,2,9", "-r", "40", "-c", "8"}, 9600, "0.5"); // station 9 is absent
    master.Polls(8);
    const auto reads = master.Stop();
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    const auto heard = ParseJsonRows(sniffer.Out());
    ExpectSameReads(reads, heard, {1, 2});
    if (HasFailure())
        std::cerr << "--- mbpoll ---\n" << master.Output() << "--- sniffer ---\n" << sniffer.Out() << sniffer.Err();
    EXPECT_GE(Count(heard, [](const Heard& h) { return h.Station() == 9 && h.Outcome() == "no answer"; }), 1);
    EXPECT_EQ(Count(heard, [](const Heard& h) { return h.Station() == 9 && h.Outcome() == "answered"; }), 0);
    // An open channel is no number.
    const auto answered = std::find_if(heard.begin(), heard.end(), [](const Heard& h) { return h.AnsweredRead(); });
    ASSERT_NE(answered, heard.end());
    const QJsonObject channel8 = answered->json.value("values").toArray().at(7).toObject();
    EXPECT_EQ(channel8.value("text").toString(), "open");
    EXPECT_TRUE(channel8.value("value").isNull());
    // The figures: the last object, and in words on standard error.
    ASSERT_FALSE(heard.empty());
    const QJsonArray figures = heard.back().json.value("stations").toArray();
    ASSERT_EQ(figures.size(), 3) << sniffer.Out();
    EXPECT_GE(figures.at(0).toObject().value("answers").toInt(), 2);
    EXPECT_GE(figures.at(2).toObject().value("no_answers").toInt(), 1);
    EXPECT_TRUE(Contains(sniffer.Err(), "station 9:")) << sniffer.Err();
    EXPECT_EQ(line.Written("sniffer"), 0u) << "the sniffer put bytes on the line";

    // tshark decodes the capture as Modbus RTU: the answers the sniffer heard, good CRCs.
    const auto decoded = sim::test::RunToEnd({"tshark", "-r", capture, "-o", "mbrtu.crc_verification:TRUE", "-d",
                                              "udp.port==502,mbrtu", "-T", "fields", "-E", "separator=;", "-e",
                                              "udp.srcport", "-e", "mbrtu.unit_id", "-e", "modbus.regval_uint16", "-e",
                                              "mbrtu.crc16.status"},
                                             60s);
    std::vector<std::string> answers;
    int frames = 0;
    for (const std::string& row : Lines(decoded.output)) {
        std::vector<std::string> fields;
        std::istringstream stream(row);
        for (std::string field; std::getline(stream, field, ';');)
            fields.push_back(field);
        if (fields.size() != 4 || fields[0].empty() || !std::isdigit(static_cast<unsigned char>(fields[0][0])))
            continue; // tshark's own remarks
        ++frames;
        EXPECT_EQ(fields[3], "1") << "CRC status of " << row;
        if (fields[0] == "502" && !fields[2].empty())
            answers.push_back(fields[1] + ":" + fields[2]);
    }
    std::vector<std::string> expected;
    int requests = 0;
    for (const Heard& row : heard) {
        if (row.Event() != "exchange")
            continue;
        ++requests;
        if (row.AnsweredRead()) {
            std::string values;
            for (std::uint16_t word : row.Registers())
                values += (values.empty() ? "" : ",") + std::to_string(word);
            expected.push_back(std::to_string(row.Station()) + ":" + values);
        }
    }
    EXPECT_EQ(answers, expected) << decoded.output;
    EXPECT_EQ(frames, requests + static_cast<int>(expected.size())) << decoded.output;
}

TEST(Sniff, WritesOfTypesAndOffsetsAndRefusalsInCsv) {
    ASSERT_TRUE(Installed("mbpoll")) << "mbpoll is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1"});
    Sniffer sniffer(line, {}, {"--format", "csv"});
    EXPECT_TRUE(Contains(MasterOnce(line, {"-a", "1", "-r", "601", "--", "1"}), "Written 1 references"));
    EXPECT_TRUE(Contains(MasterOnce(line, {"-a", "1", "-r", "500", "--", "65526", "15"}), "Written 2 references"));
    EXPECT_TRUE(Contains(MasterOnce(line, {"-a", "1", "-r", "601", "--", "8"}), "Illegal data value"));
    EXPECT_TRUE(Contains(MasterOnce(line, {"-a", "1", "-r", "36"}), "Illegal data address"));
    const auto types = ParseMbpoll(MasterOnce(line, {"-a", "1", "-r", "600", "-c", "2"}));
    const auto offsets = ParseMbpoll(MasterOnce(line, {"-a", "1", "-r", "500", "-c", "2"}));
    // The master has its last answer; the sniffer's copy of it may still be on its way through the
    // bench: stopped before it comes, the sniffer rightly says "capture ended".
    EXPECT_TRUE(Eventually([&] { return Lines(sniffer.Out()).size() >= 7; })) << sniffer.Out();
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    ASSERT_EQ(types.size(), 1u);
    ASSERT_EQ(offsets.size(), 1u);
    ASSERT_EQ(types[0].registers.size(), 2u);
    ASSERT_EQ(offsets[0].registers.size(), 2u);

    const auto text = [](Quantity quantity, std::uint16_t raw) { return RegisterValueText(quantity, raw); };
    const std::vector<std::string> expected{
        "time,event,station,function,first,count,outcome,answer_ms,values,detail",
        "exchange,1,6,601,1,answered,type2=J,",
        "exchange,1,16,500,2,answered,offset1=-1.0 offset2=1.5,",
        "exchange,1,6,601,1,refused,type2=?8,illegal data value",
        "exchange,1,3,36,1,refused,,illegal data address",
        // What the master read back, as the sniffer must have decoded it.
        "exchange,1,3,600,2,answered,type1=" + text(Quantity::Type, types[0].registers[0]) +
            " type2=" + text(Quantity::Type, types[0].registers[1]) + ",",
        "exchange,1,3,500,2,answered,offset1=" + text(Quantity::Offset, offsets[0].registers[0]) +
            " offset2=" + text(Quantity::Offset, offsets[0].registers[1]) + ",",
    };
    std::vector<std::string> rows;
    for (const std::string& row : Lines(sniffer.Out())) {
        // Without the time (first field) and the answer time (8th), which differ from run to run.
        std::vector<std::string> fields;
        std::istringstream stream(row);
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        while (fields.size() < 10)
            fields.emplace_back();
        if (rows.empty()) {
            rows.push_back(row);
            continue;
        }
        rows.push_back(fields[1] + "," + fields[2] + "," + fields[3] + "," + fields[4] + "," + fields[5] + "," +
                       fields[6] + "," + fields[8] + "," + fields[9]);
    }
    EXPECT_EQ(rows, expected) << sniffer.Out();
    EXPECT_EQ(text(Quantity::Type, types[0].registers[1]), "J");
    EXPECT_EQ(text(Quantity::Offset, offsets[0].registers[0]), "-1.0");
}

TEST(Sniff, AFlippedBitAndALostByteAreDamagedAnswersAndNothingElseIsLost) {
    ASSERT_TRUE(Installed("mbpoll")) << "mbpoll is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1,2"});
    Sniffer sniffer(line, {}, {"--format", "json"});
    MasterLoop master(line, {"-a", "1,2", "-r", "40", "-c", "8"});
    master.Polls(2);
    line.Say("corrupt sim 9");
    master.Polls(3);
    line.Say("drop sim 5");
    master.Polls(4);
    const auto reads = master.Stop();
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    const auto heard = ParseJsonRows(sniffer.Out());
    ExpectSameReads(reads, heard, {1, 2});
    // The flipped bit and the lost byte each spoil one answer; mbpoll could use neither.
    const int damaged = Count(heard, [](const Heard& h) { return h.Outcome() == "damaged"; });
    EXPECT_GE(damaged, 2) << sniffer.Out();
    const QJsonArray figures = heard.back().json.value("stations").toArray();
    int crcErrors = 0;
    for (const QJsonValue& station : figures)
        crcErrors += station.toObject().value("crc_errors").toInt();
    EXPECT_EQ(crcErrors, damaged) << sniffer.Out();
    EXPECT_GE(std::count_if(reads.begin(), reads.end(), [](const MasterRead& r) { return !r.failure.empty(); }), 2);
}

TEST(Sniff, TwoRequestsGluedWithoutSilenceAndACaptureContinued) {
    ASSERT_TRUE(Installed("mbpoll") && Installed("tshark")) << "mbpoll or tshark is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1,2"});
    const std::string capture = line.Dir() + "/glued.pcap";
    // First what the master reads of each station, one request at a time.
    std::map<int, std::vector<std::uint16_t>> read;
    {
        Sniffer first(line, {}, {"--pcap", capture});
        for (int station : {1, 2}) {
            const auto polls = ParseMbpoll(MasterOnce(line, {"-a", std::to_string(station), "-r", "40", "-c", "8"}));
            ASSERT_EQ(polls.size(), 1u);
            read[station] = polls[0].registers;
        }
        ASSERT_EQ(first.Stop(), 0) << first.Err();
    }
    // Then both requests back to back, as one burst: only length and CRC can part them.
    Sniffer sniffer(line, {}, {"--pcap", capture});
    const Bytes glued = [] {
        Bytes both = CompleteFrame("01 03 00 28 00 08").value();
        const Bytes second = CompleteFrame("02 03 00 28 00 08").value();
        both.insert(both.end(), second.begin(), second.end());
        return both;
    }();
    line.Say("inject master " + Hex(glued));
    const auto answeredLines = [&] {
        const auto lines = Lines(sniffer.Out());
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return Contains(l, "(answer in"); });
    };
    EXPECT_TRUE(Eventually([&] { return answeredLines() == 2; })) << sniffer.Out();
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    const auto lines = Lines(sniffer.Out());
    ASSERT_EQ(lines.size(), 2u) << sniffer.Out();
    for (int station : {1, 2}) {
        std::string values;
        for (std::uint16_t raw : read[station])
            values += " " + RegisterValueText(Quantity::Temperature, raw);
        const std::string said = "station " + std::to_string(station) + " read temperatures CH1–CH8:" + values + " (answer in";
        EXPECT_TRUE(Contains(lines[station - 1], said)) << lines[station - 1] << "\nexpected: " << said;
    }
    // The second run went on with the first run's capture: both runs' frames, one file header.
    const auto frames = sim::test::RunToEnd({"tshark", "-r", capture, "-d", "udp.port==502,mbrtu"}, 60s).output;
    std::size_t queries = 0;
    for (const std::string& row : Lines(frames))
        queries += Contains(row, "Query: Unit:") ? 1 : 0;
    EXPECT_EQ(queries, 4u) << frames;
}

TEST(Sniff, StartedInTheMiddleOfAFrame) {
    ASSERT_TRUE(Installed("mbpoll")) << "mbpoll is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1,2"});
    line.Say("mute sniffer");
    Sniffer sniffer(line, {}, {"--format", "json"});
    MasterLoop master(line, {"-a", "1,2", "-r", "40", "-c", "8"});
    master.Polls(2);
    line.Say("unmute-mid sniffer"); // it hears the next burst from its middle on
    master.Polls(6);
    auto reads = master.Stop();
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    const auto heard = ParseJsonRows(sniffer.Out());
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().Event(), "noise") << sniffer.Out();
    EXPECT_TRUE(Contains(heard.front().json.value("text").toString().toStdString(), "listening began mid-frame"));
    // Every value decoded is what the master read; the sniffer heard only the polls after the unmute.
    ExpectReadByTheMaster(heard, reads);
    EXPECT_GE(Count(heard, [](const Heard& h) { return h.AnsweredRead(); }), 4) << sniffer.Out();
}

TEST(Sniff, AnAdapterThatDeliversEverythingAtOnce) {
    ASSERT_TRUE(Installed("mbpoll")) << "mbpoll is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1,2"});
    line.Say("hold sniffer");
    Sniffer sniffer(line, {}, {"--format", "json"});
    MasterLoop master(line, {"-a", "1,2", "-r", "40", "-c", "8"});
    master.Polls(12);
    const auto reads = master.Stop();
    line.Say("release sniffer"); // every byte in one read: no silence anywhere
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    const std::string err = sniffer.Err();
    EXPECT_TRUE(Contains(err, "warning: frames arrive glued")) << err;
    EXPECT_TRUE(Contains(err, "latency timer")) << err;
    EXPECT_TRUE(Contains(err, "still found by their length and CRC")) << err;
    ExpectSameReads(reads, ParseJsonRows(sniffer.Out()), {1, 2});
}

TEST(Sniff, FindsTheLineSettingsByItself) {
    ASSERT_TRUE(Installed("mbpoll")) << "mbpoll is missing: run scripts/setup-debian.sh";
    Line line;
    SimProcess sim({"--device", line.Path("sim"), "--steady", "--stations", "1,2", "--baud-code", "6"});
    Sniffer sniffer(line, {"--baud", "auto"}, {"--format", "json"});
    MasterLoop master(line, {"-a", "1,2", "-r", "40", "-c", "8"}, 19200);
    // The sniffer starts at 9600, where a receiver reads other bytes than were sent.
    for (int polls = 0; polls < 600 && !Contains(sniffer.Err(), "the line runs at"); polls += 2)
        master.Polls(2);
    master.Polls(6);
    const auto reads = master.Stop();
    ASSERT_EQ(sniffer.Stop(), 0) << sniffer.Err();
    EXPECT_TRUE(Contains(sniffer.Err(), "--baud auto: the line runs at 19200 8N1")) << sniffer.Err();
    const auto heard = ParseJsonRows(sniffer.Out());
    ExpectReadByTheMaster(heard, reads);
    EXPECT_GE(Count(heard, [](const Heard& h) { return h.AnsweredRead(); }), 4) << sniffer.Out();
    EXPECT_EQ(line.Written("sniffer"), 0u) << "the sniffer put bytes on the line";
}

TEST(Sniff, RefusesWhatIsNoLineToListenToAndKeepsOtherFiles) {
    Line line({"master", "sniffer"});
    const std::string notes = line.Dir() + "/notes.txt";
    {
        std::FILE* file = std::fopen(notes.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not a capture\n", file);
        std::fclose(file);
    }
    const struct {
        Strings args;
        int status;
        std::string piece;
    } cases[] = {
        {{"--port", "tcp://127.0.0.1:502", "sniff"}, 2, "sniff listens on a serial port"},
        {{"--port", "/dev/null", "sniff", "--output", line.Dir() + "/never.txt"}, 3, "/dev/null"},
        {{"--port", line.Dir(), "sniff"}, 3, line.Dir()},
        {{"--port", line.Path("sniffer"), "sniff", "--pcap", notes}, 1, "holds something else than a capture"},
        {{"--port", line.Path("sniffer"), "sniff", "--pcap", notes, "--output", notes}, 2, "name one file"},
        {{"--port", line.Path("sniffer"), "--format", "json", "sniff", "--output", "/dev/full", "--duration", "1"}, 1,
         "cannot write"},
    };
    for (const auto& c : cases) {
        const std::string err = line.Dir() + "/refused.err";
        Strings argv{MV61Q_CLI_EXECUTABLE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess cli(argv, err);
        EXPECT_EQ(cli.Wait(60s).value_or(-1), c.status) << c.args.back() << ": " << ReadTextFile(err);
        EXPECT_TRUE(Contains(ReadTextFile(err), c.piece)) << ReadTextFile(err);
    }
    EXPECT_EQ(ReadTextFile(notes), "not a capture\n");
    EXPECT_FALSE(std::filesystem::exists(line.Dir() + "/never.txt")) << "written although the port did not open";
    EXPECT_EQ(line.Written("sniffer"), 0u);
}

TEST(Sniff, ALineThatGoesAwayEndsListeningWithItsFigures) {
    Line line({"master", "sniffer"});
    Sniffer sniffer(line, {}, {});
    line.End(); // the line's pseudo-terminals are gone, as a pulled adapter
    EXPECT_EQ(sniffer.process().Wait(60s).value_or(-1), 4) << sniffer.Err();
    EXPECT_TRUE(Contains(sniffer.Err(), "went away")) << sniffer.Err();
    EXPECT_TRUE(Contains(sniffer.Err(), "figures per station")) << sniffer.Err();
}

} // namespace
} // namespace mv61q::sniff::test
