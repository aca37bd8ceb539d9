// mv61q-cli and the files it is given: every file it saves is checked before anything reaches the module
// (a FIFO, a socket, a folder or a missing folder is refused, and left as it was), standard output is
// "-" or /dev/stdout, watch rows never glue onto a cut-off last line, and a profile that is too large,
// no file, or names a field twice is refused before the port is opened.

#include "cli_process.h"
#include "client_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mv61q::testing {
namespace {

// Makes the folder under the test directory, parents included; one that exists already is kept
// with what is in it.
std::string Folder(const std::string& name) {
    const std::string path = sim::test::TestDirectory() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

// lstat does not follow links, so a link to a FIFO gives false, and so does a path that is not
// there.
bool IsFifo(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Replaces what the file held. Binary mode keeps the bytes as given, and the temporary stream
// closes at the end of the statement, so a program started next finds the whole text.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CliFiles, NothingButARegularFileIsSavedAndNothingIsSentBeforeTheCheck) {
    // Offsets 0.6 and -1.2 away from the reference: a calibration that ran would write them.
    auto sim = StartSim({"--steady", "--hot", "all=0", "--bias", "1=0.6", "--bias", "2=-1.2"});
    const std::string dir = Folder("cli-files");
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir + "/socket";
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no closing zero; the zeroed address and the byte held back by "- 1" supply it.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder; nothing has to listen on it for
    // the cases below.
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string missing = dir + "/no/such/folder/out.csv";
    const Strings port{"--port", sim->devicePath(), "--timeout", "3000"};
    // The list ends in --report, so each case completes it by joining the path as that option's
    // value.
    const Strings calibrate{"calibrate", "--reference", "0", "--channels", "1-2", "--no-wait", "--samples", "2",
                            "--interval", "0.1", "--yes", "--report"};
    // Each piece is the part of the error message that names the reason, so a run that fails for
    // some other cause does not pass.
    const struct {
        const char* what;
        Strings args;
        std::string piece;
    } cases[] = {
        {"a profile onto a FIFO", Join(port, {"profile", "save", fifo}), "cannot write " + fifo + ": it is a FIFO"},
        {"a profile onto a socket", Join(port, {"profile", "save", socketPath}), ": it is a socket, not a regular file"},
        {"a profile onto a folder", Join(port, {"profile", "save", dir}), ": it is a folder, not a regular file"},
        {"a profile into a missing folder", Join(port, {"profile", "save", missing}), "/no/such/folder does not exist"},
        {"a report onto a FIFO", Join(port, Join(calibrate, {fifo})), "cannot write " + fifo + ": it is a FIFO"},
        {"a report into a missing folder", Join(port, Join(calibrate, {missing})), "/no/such/folder does not exist"},
        {"watch rows onto a FIFO", Join(port, {"watch", "--count", "1", "--output", fifo}), ": it is a FIFO"},
        {"watch rows onto a socket", Join(port, {"watch", "--count", "1", "--output", socketPath}), ": it is a socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one simulator and its log grows, so the count is taken anew before each
        // run and compared with the one after it.
        const std::size_t before = ReceivedRequests(sim->Log());
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.piece), std::string::npos) << run.err;
        // One line break means one message: the refusal is not followed by a second error.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(ReceivedRequests(sim->Log()), before) << "nothing was sent to the module";
    }
    // A save that put a new file in place of the target would leave a regular file here, even if
    // the run had reported an error.
    EXPECT_TRUE(IsFifo(fifo)) << "the FIFO is left as it was";
    ::close(socketFd);
    // Closing the descriptor does not remove the socket's path, so this still looks at what the
    // runs left there.
    EXPECT_FALSE(std::filesystem::is_regular_file(socketPath)) << "the socket is left as it was";
    // This read sends requests of its own, so it has to come after the last count. The first three
    // offsets cover channels 1 and 2, the ones the calibrate cases name.
    const CliRun offsets = RunCli(Join(port, {"read", "offsets"}));
    EXPECT_NE(offsets.out.find("(°C): 0.0 0.0 0.0"), std::string::npos) << "no offset written: " << offsets.out;
}

TEST(CliFiles, StandardOutputIsDashOrDevStdout) {
    auto sim = StartSim({"--steady", "--id", "4660"});
    const Strings port{"--port", sim->devicePath(), "--timeout", "3000"};
    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        const CliRun profile = RunCli(Join(port, {"profile", "save", name}));
        EXPECT_EQ(profile.status, 0) << profile.err;
        // The whole output has to parse: any extra text around the JSON gives a null document,
        // hence an empty object, and the format check below fails.
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(profile.out)).object();
        EXPECT_EQ(json[QStringLiteral("format")].toString(), QStringLiteral("mv61q-profile")) << profile.out;
        // 4660 is the --id the simulator was started with, so the profile was read from the module
        // and not filled with defaults.
        EXPECT_EQ(json[QStringLiteral("source")].toObject()[QStringLiteral("id")].toInt(), 4660);

        const CliRun watch = RunCli(Join(port, {"--format", "csv", "watch", "--count", "1", "--output", name}));
        EXPECT_EQ(watch.status, 0) << watch.err;
        const auto lines = Lines(watch.out);
        // The header and the one row of --count 1. ASSERT stops the test here, as lines[1] is read
        // next.
        ASSERT_EQ(lines.size(), 2u) << watch.out;
        EXPECT_TRUE(lines[1].ends_with(",ok")) << lines[1];

        // The result is on standard output already; the CSV report is what --format csv prints.
        const CliRun report = RunCli(Join(port, {"calibrate", "--reference", "0", "--yes", "--report", name}));
        // Status 2, where a target that cannot be written gives 1 in the test above.
        EXPECT_EQ(report.status, 2);
        EXPECT_NE(report.err.find("--format csv prints the report there"), std::string::npos) << report.err;
    }
}

TEST(CliFiles, WatchRowsNeverGlueOntoACutOffLastLine) {
    auto sim = StartSim({"--steady"});
    const std::string log = Folder("cli-watch-cut") + "/log.csv";
    const std::string header = "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status";
    // The row stops inside the ch2 value, 60.0 in the full rows below. A new row added straight
    // after it would run on from the "6" with its own time and spoil both.
    const std::string cut = "2024-05-06T10:15:00.123+02:00,1,25.0,6";
    WriteFile(log, header + "\n" + cut); // a row cut off by a full disk or a killed program
    const CliRun run = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "--format", "csv", "watch", "--count",
                               "2", "--output", log});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(FileText(log));
    // The header, the cut-off row and the two rows of --count 2. Glued rows would give three
    // lines, a second header five.
    ASSERT_EQ(lines.size(), 4u) << FileText(log);
    EXPECT_EQ(lines[0], header) << "no second header";
    EXPECT_EQ(lines[1], cut) << "the cut-off line stays as it was";
    // The search starts at the station, since the time in front of it differs from run to run.
    // After station 1 come the eight channels, the module's 25.0 and the status.
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(",1,25.0,60.0,100.0,150.0,200.0,250.0,300.0,350.0,25.0,ok"), std::string::npos)
            << lines[i];
}

TEST(CliFiles, AProfileThatIsNoProfileFileIsRefusedBeforeThePortIsOpened) {
    const std::string dir = Folder("cli-profiles");
    // The closing brace is left off so that each file below can add its own ending.
    const std::string valid = R"({"format": "mv61q-profile", "version": 1, "types": ["K","K","K","K","K","K","K","K"],
        "offsets": [0,0,0,0,0,0,0,0], "station": 1, "baud": 9600, "parity": "none", "stop_bits": 1)";
    // The 1048576 spaces alone fill the limit and the text around them goes past it. Spaces are
    // allowed there in JSON, so the size is all that is wrong.
    WriteFile(dir + "/large.json", valid + std::string(1 << 20, ' ') + "}");
    // station is 1 in the shared text and 5 here. A parser that quietly kept one of them would
    // accept the file.
    WriteFile(dir + "/twice.json", valid + R"(, "station": 5})");
    // Nothing ever writes to this FIFO, so a plain open for reading would block until RunCli's
    // timeout and end with status -1 instead of 2.
    ASSERT_EQ(::mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
    const struct {
        std::string file;
        std::string piece;
    } cases[] = {
        {dir + "/large.json", "large.json: too large for a module profile (more than 1048576 bytes)"},
        {dir + "/twice.json", "twice.json: \"station\" is given twice in one object"},
        {dir + "/fifo.json", "fifo.json: it is a FIFO (named pipe), not a profile file"},
        {dir, "cli-profiles: it is a folder, not a profile file"},
        {dir + "/missing.json", "missing.json: cannot be read: No such file"},
    };
    for (const auto& c : cases) {
        // Both commands take a profile file, so each has to refuse every one of these with the
        // same message.
        for (const char* command : {"apply", "diff"}) {
            // A port that does not exist: the file is refused first.
            const CliRun run = RunCli({"--port", "/dev/ttyNOSUCH", "profile", command, c.file});
            EXPECT_EQ(run.status, 2) << command << " " << c.file << ": " << run.err;
            // The message has to name the file's fault; one about the port would mean the port was
            // tried first.
            EXPECT_NE(run.err.find(c.piece), std::string::npos) << run.err;
        }
    }
}

} // namespace
} // namespace mv61q::testing
