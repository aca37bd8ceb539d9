// mv61q-cli calibrate and health: their arguments, and the program against the simulated module:
// a calibration written with its CSV and PDF reports, the refusal to write without a terminal or
// --yes, and each health hint for the fault that causes it and for no healthy channel.

#include "arguments.h"
#include "cli_process.h"
#include "client_fixture.h"
#include "program_copy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace mv61q::testing {
namespace {

// Fast sampling and short stability windows; generous time-outs for a busy machine.
const Strings Quick{"--timeout", "3000", "calibrate", "--interval", "0.1", "--window", "1", "--hold", "0.5",
                    "--samples", "5"};

// Calls only the argument parser: no program or module is started, so COM3 need only be a name the
// parser takes. An empty error marks a case that must parse.
TEST(CliCalibrate, ArgumentsAreCheckedBeforeAnythingRuns) {
    const struct {
        Strings args;
        std::string error; // empty: parses
    } cases[] = {
        {{"calibrate", "--reference", "0"}, ""},
        {{"calibrate", "--reference", "-0.5", "--channels", "1,3,5-8", "--samples", "20", "--yes"}, ""},
        {{"calibrate", "--reference-channel", "8", "--report", "r.pdf", "--no-wait"}, ""},
        {{"calibrate"}, "either --reference DEG or --reference-channel N"},
        {{"calibrate", "--reference", "0", "--reference-channel", "2"}, "either --reference"},
        {{"calibrate", "--reference", "warm"}, "--reference: a temperature"},
        {{"calibrate", "--reference", "0", "--channels", "0,9"}, "--channels: '0'"},
        {{"calibrate", "--reference", "0", "--channels", "5-2"}, "--channels: '5-2'"},
        {{"calibrate", "--reference-channel", "8", "--channels", "7-8"}, "channel 8 is the reference"},
        {{"calibrate", "--reference-channel", "9"}, "--reference-channel: a channel 1..8"},
        {{"calibrate", "--reference", "0", "--samples", "0"}, "--samples: 1..10000"},
        {{"calibrate", "--reference", "0", "--interval", "-1"}, "--interval"},
        {{"calibrate", "--reference", "0", "--report", ""}, "--report: the file name is empty"},
        {{"calibrate", "--reference", "0", "extra"}, "unexpected 'extra'"},
        {{"health", "--duration", "30", "--interval", "0.5"}, ""},
        {{"health", "--duration", "0"}, "--duration"},
        {{"health", "--yes"}, "--yes is not an option of health"},
    };
    // The same port goes before every case, as a global option stands ahead of the command word.
    for (const auto& c : cases) {
        const cli::ParseResult parsed = cli::ParseArguments(Join({"--port", "COM3"}, c.args));
        if (c.error.empty()) {
            EXPECT_EQ(parsed.kind, cli::ParseResult::Kind::Run) << c.args.front() << ": " << parsed.text;
        } else {
            EXPECT_EQ(parsed.kind, cli::ParseResult::Kind::Error) << c.error;
            // A substring match: the fragment ties the error to the option at fault, while the
            // rest of the wording may change.
            EXPECT_NE(parsed.text.find(c.error), std::string::npos) << parsed.text;
        }
    }
    // Without --channels the parser fills in the list itself, so the reference channel is taken
    // out there.
    const auto run = cli::ParseArguments({"--port", "COM3", "calibrate", "--reference-channel", "8"}).invocation;
    EXPECT_EQ(run.channels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << "all but the reference channel";
    EXPECT_EQ(run.referenceChannel, 8);
}

// The two runs share one module and their order counts: the first writes the offsets, and the
// second gets "unchanged" only because they are already there.
TEST(CliCalibrate, WritesTheOffsetsAndBothReports) {
    // At a reference of 0 °C the biases make channel 1 read 0.6 and channel 2 read -1.2, so the
    // offsets that cancel them are -0.6 and 1.2. The open channel 8 gives the run one refusal.
    auto sim = StartSim({"--steady", "--hot", "all=0", "--bias", "1=0.6", "--bias", "2=-1.2", "--open-channel", "8",
                         "--id", "4660"});
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const std::string dir = std::filesystem::temp_directory_path() / ("mv61q-cal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string csv = dir + "/ice-point.csv";
    const std::string pdf = dir + "/ice-point.pdf";

    // The inner Join must put Quick first: it holds the command word calibrate, and the options
    // after it belong to that command.
    const CliRun written = RunCli(Join({"--port", sim->devicePath()},
                                       Join(Quick, {"--reference", "0", "--channels", "1-3,8", "--yes", "--report", csv})));
    // One refused channel is enough for status 7, although the rows below show the others handled
    // as usual.
    EXPECT_EQ(written.status, 7) << "channel 8 is open: " << written.err;
    const std::string report = FileText(csv);
    const std::vector<std::string> lines = Lines(report);
    // The header plus channels 1, 2, 3 and 8. ASSERT, because the checks below index into lines.
    ASSERT_EQ(lines.size(), 5u) << report;
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(lines[0].rfind("time,port,module_id,station,line,reference_c,", 0), 0u) << lines[0];
    // One channel's row: 5 samples as asked with --samples, 0.60 read at reference 0.00, spread
    // 0.000 because the module is steady, old offset 0 and new offset -0.6. The empty field after
    // "written" is the reason, which only a refusal needs here.
    EXPECT_NE(lines[1].find(",4660,1,9600 8N1,0.00,,1,K,5,0.60,0.000,0,-0.6,written,,0.00,0.00"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(",2,K,5,-1.20,0.000,0,1.2,written,"), std::string::npos) << lines[2];
    // No bias, so the offset due equals the one already set and the row says unchanged instead of
    // written.
    EXPECT_NE(lines[3].find(",3,K,5,0.00,0.000,0,0,unchanged,"), std::string::npos) << lines[3];
    // With 0 usable samples the mean, the spread and the new offset stay empty; a 0 there would
    // look like a measurement.
    EXPECT_NE(lines[4].find(",8,K,0,,,0,,not written: refused,open channel during sampling,"), std::string::npos)
        << lines[4];
    // Reads the offsets back from the module in a separate run, so the check does not rest on the
    // report. The zeros from channel 3 on show that no other channel was touched.
    const CliRun offsets = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "read", "offsets"});
    EXPECT_NE(offsets.out.find("(°C): -0.6 1.2 0.0 0.0 0.0 0.0 0.0 0.0"), std::string::npos) << offsets.out << offsets.err;

    // Again, now that the offsets are right: nothing to write, and the PDF report.
    const CliRun again = RunCli(Join({"--port", sim->devicePath(), "--format", "json"},
                                     Join(Quick, {"--reference", "0", "--channels", "1-2", "--yes", "--report", pdf})));
    // Channel 8 is left out this time, so no refusal remains to raise the status to 7.
    EXPECT_EQ(again.status, 0) << again.err;
    // Standard output must be one JSON document: any message mixed into it would make the parse
    // fail and leave an empty object, whose module_id is 0.
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(again.out)).object();
    EXPECT_EQ(json[QStringLiteral("module_id")].toInt(), 4660);
    // The array follows --channels 1-2 and counts from zero, so index 1 is channel 2.
    EXPECT_EQ(json[QStringLiteral("channels")].toArray()[1].toObject()[QStringLiteral("result")].toString(),
              QStringLiteral("unchanged"));
    EXPECT_EQ(FileText(pdf).rfind("%PDF-", 0), 0u) << "a PDF";
    // Its first page as an image, to look at (kept when MV61Q_KEEP_REPORTS is set).
    if (std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
        // pdftoppm appends the page number to the given name, which makes page-1.png. It pads the
        // number with zeros once a document has ten pages or more, so the name below holds for
        // shorter ones.
        EXPECT_EQ(std::system(("pdftoppm -png -r 80 -f 1 -l 1 " + pdf + " " + dir + "/page").c_str()), 0);
        // An empty page compresses to very little, so the size of the image stands in for content
        // on it.
        EXPECT_GT(std::filesystem::file_size(dir + "/page-1.png"), 5000u) << "the page has content";
    }
    if (std::getenv("MV61Q_KEEP_REPORTS") == nullptr)
        std::filesystem::remove_all(dir);
}

// The PDF writer is a plugin beside the program: a copy of the program in a folder of its own finds none
// there (nor a stand-in that is no plugin, nor one of another kind of file) and says so before anything
// is written to the module; its CSV certificates need no plugin; the plugin put beside it makes the PDF.
TEST(CliCalibrate, APdfNeedsThePluginBesideTheProgramACsvDoesNot) {
    namespace fs = std::filesystem;
    auto sim = StartSim({"--steady", "--bias", "all=1"});
    const ProgramCopy copy("pdf-plugin");
    const fs::path& dir = copy.dir();
    const std::string& program = copy.program();
    const fs::path plugin = copy.PluginPlace(MV61Q_PDF_PLUGIN);
    const Strings calibrate = Join({"--port", sim->devicePath()}, Join(Quick, {"--reference", "25", "--yes", "--report"}));
    const std::string unchanged = "(°C): 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0";

    for (const NotAPlugin& c : NotPlugins()) {
        fs::remove_all(plugin);
        c.put(plugin);
        const std::string error = plugin.string() + (c.loaded ? " cannot be loaded: " : " and ");
        const CliRun run = RunProgram(program, Join(calibrate, {(dir / "c.pdf").string()}), std::chrono::seconds{60});
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("mv61q-cli: cannot write PDF certificates: "), std::string::npos) << c.what << run.err;
        EXPECT_NE(run.err.find(error), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir / "c.pdf")) << c.what;
        const CliRun offsets = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "read", "offsets"});
        EXPECT_NE(offsets.out.find(unchanged), std::string::npos) << c.what << ": nothing written: " << offsets.out;
    }
    EXPECT_NE(RunProgram(program, Join(calibrate, {(dir / "c.pdf").string()})).err.find("missing"), std::string::npos)
        << "a folder is not taken for the plugin";

    fs::remove_all(plugin);
    const CliRun csv = RunProgram(program, Join(calibrate, {(dir / "c.csv").string()}));
    EXPECT_TRUE(csv.status == 0 || csv.status == 7) << "written, whatever the verdicts: " << csv.err;
    EXPECT_EQ(FileText(dir / "c.csv").rfind("time,port,module_id,", 0), 0u) << csv.err;

    fs::copy_file(MV61Q_PDF_PLUGIN, plugin);
    const CliRun pdf = RunProgram(program, Join(calibrate, {(dir / "c.pdf").string()}));
    EXPECT_TRUE(pdf.status == 0 || pdf.status == 7) << pdf.err;
    EXPECT_EQ(FileText(dir / "c.pdf").rfind("%PDF-", 0), 0u) << pdf.err;
}

// Before writing, a proposal names what it would write and what stays; with nothing to write there is
// no proposal, only the result: every channel unchanged.
TEST(CliCalibrate, AChannelThatKeepsItsOffsetIsUnchangedNotToWrite) {
    auto sim = StartSim({"--steady", "--hot", "all=0", "--bias", "1=0.6"});
    // Used twice without a change, so whatever differs between the two outputs comes from the
    // offset the first run wrote.
    const Strings run = Join({"--port", sim->devicePath()}, Join(Quick, {"--reference", "0", "--channels", "1-2", "--yes"}));
    const CliRun first = RunCli(run);
    EXPECT_EQ(first.status, 0) << first.err;
    // Gives the first line with this start, or an empty string when there is none. An empty string
    // fails each ends_with below, so a missing row shows up as a failed check.
    const auto line = [](const std::string& text, const std::string& start) {
        const auto lines = Lines(text);
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
        return found != lines.end() ? *found : std::string();
    };
    // The line break in the search text makes proposal the last column. The table goes to standard
    // error and is printed with --yes too.
    EXPECT_NE(first.err.find("new °C  proposal\n"), std::string::npos) << first.err;
    // The leading space belongs to the padded channel column.
    EXPECT_TRUE(line(first.err, " 1 ").ends_with("to write")) << first.err;
    EXPECT_TRUE(line(first.err, " 2 ").ends_with("unchanged")) << first.err;

    const CliRun again = RunCli(run);
    EXPECT_EQ(again.status, 0) << again.err;
    // The second run has to show both channel rows on each of the two streams, so the checks go
    // through both.
    for (const std::string& said : {again.out, again.err}) {
        EXPECT_EQ(said.find("proposal"), std::string::npos) << said;
        EXPECT_EQ(said.find("to write"), std::string::npos) << said;
        EXPECT_TRUE(line(said, " 1 ").ends_with("unchanged") && line(said, " 2 ").ends_with("unchanged")) << said;
    }
}

// Channel 8, the reference, is noisy (σ 3 °C): its mean is no reference. Nothing is written; its figures
// are in the result and in both reports, and the PDF holds together: the reference with its unit, the
// note below the table (whose rows wrap) clear of its border.
TEST(CliCalibrate, ANoisyReferenceChannelWritesNothingAndShowsItsFigures) {
    // Required here, unlike in the first test, which leaves the image out when pdftoppm is
    // missing: the layout checks below have no other input.
    ASSERT_EQ(std::system("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null"), 0)
        << "poppler-utils is missing: run scripts/setup-debian.sh";
    // The seed makes the noise repeatable. The bias on channel 1 gives it a correction that would
    // be due if the reference were good.
    auto sim = StartSim({"--steady", "--seed", "5", "--hot", "all=100", "--noise", "8=3", "--bias", "1=0.5"});
    const std::string dir = std::filesystem::temp_directory_path() / ("mv61q-noisy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // One run for each kind of report on the same module; the second meets the same state because
    // the first writes no offset.
    for (const std::string& report : {dir + "/noisy.csv", dir + "/noisy.pdf"}) {
        SCOPED_TRACE(report);
        const CliRun run = RunCli(Join({"--port", sim->devicePath(), "--format", "json"},
                                       Join(Quick, {"--reference-channel", "8", "--no-wait", "--yes", "--report", report})));
        EXPECT_EQ(run.status, 7) << run.err;
        const QJsonArray channels =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()[QStringLiteral("channels")].toArray();
        // The seven channels to calibrate, which are the default beside reference channel 8, and
        // the reference itself as the last entry.
        ASSERT_EQ(channels.size(), 8) << run.out;
        for (int channel = 1; channel <= 7; ++channel) {
            const QJsonObject c = channels[channel - 1].toObject();
            EXPECT_EQ(c[QStringLiteral("result")].toString(), QStringLiteral("not written: refused")) << channel;
            EXPECT_EQ(c[QStringLiteral("reason")].toString(), QStringLiteral("the reference channel's spread is too large"));
        }
        const QJsonObject reference = channels[7].toObject();
        EXPECT_EQ(reference[QStringLiteral("channel")].toInt(), 8);
        EXPECT_EQ(reference[QStringLiteral("result")].toString(), QStringLiteral("reference"));
        // Five samples estimate a σ of 3 only roughly, so the bound is a tenth of it. The steady
        // channels would show about 0.
        EXPECT_GT(reference[QStringLiteral("std_dev_c")].toDouble(), 0.3);
        EXPECT_EQ(reference[QStringLiteral("reason")].toString(), QStringLiteral("spread too large"));
    }
    // The count of 5 shows that the reference was really sampled, in contrast to an open channel
    // with 0.
    EXPECT_NE(FileText(dir + "/noisy.csv").find(",8,K,5,"), std::string::npos) << FileText(dir + "/noisy.csv");
    EXPECT_NE(FileText(dir + "/noisy.csv").find(",reference,spread too large,"), std::string::npos);
    // Read after both runs, so it covers the two of them; channel 1 with its 0.5 °C error is the
    // one to watch.
    const CliRun offsets = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "read", "offsets"});
    EXPECT_NE(offsets.out.find("(°C): 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0"), std::string::npos) << offsets.out;

    // The -layout option keeps label and value on one line, as the expression below expects.
    ASSERT_EQ(std::system(("pdftotext -layout " + dir + "/noisy.pdf " + dir + "/noisy.txt").c_str()), 0);
    // Noise moves the mean, so any number with two decimals will do; the unit and the channel must
    // be there.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(Reference temperature\s+\d+\.\d\d °C \(channel 8\))"))
                    .match(QString::fromStdString(FileText(dir + "/noisy.txt")))
                    .hasMatch())
        << FileText(dir + "/noisy.txt");
    // The page as grey pixels: the last row dark across most of the page is the table's bottom border;
    // the first dark pixel below it is the note's first line.
    ASSERT_EQ(std::system(("pdftoppm -gray -r 100 -f 1 -l 1 " + dir + "/noisy.pdf " + dir + "/page").c_str()), 0);
    // A binary PGM: a short text header, then one byte for each pixel, row after row, with 0 as
    // black.
    const std::string pgm = FileText(dir + "/page-1.pgm");
    int width = 0;
    int height = 0;
    int pixelsAt = 0;
    // The %n stores the length of the header and is not counted by sscanf, so 2 stands for width
    // and height.
    ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d 255%n", &width, &height, &pixelsAt), 2);
    // Counts the pixels of a row darker than 160. The + 1 skips the single whitespace byte after
    // the header: with pixelsAt 15 and width 800, row 2 starts at byte 16 + 1600 = 1616. The cast
    // is needed because char may be signed, and bright pixels would then be negative and count as
    // dark.
    const auto dark = [&](int row) {
        int count = 0;
        for (int x = 0; x < width; ++x)
            count += static_cast<unsigned char>(pgm[static_cast<std::size_t>(pixelsAt + 1 + row * width + x)]) < 160;
        return count;
    };
    // Each wide dark row overwrites the one before, so the lowest is kept. -1 stands for none.
    int border = -1;
    for (int row = 0; row < height; ++row)
        if (dark(row) > width / 2)
            border = row;
    ASSERT_GT(border, 0) << "no table found";
    // Passes over the blank rows below the border. The test against height comes first, so dark is
    // not asked for a row beyond the data.
    int note = border + 1;
    while (note < height && dark(note) == 0)
        ++note;
    // At 100 dpi, 6 rows are 0.06 inch or about 1.5 mm.
    EXPECT_GE(note - border, 6) << "the note touches the table's border (rows " << border << " and " << note << ")";
    if (std::getenv("MV61Q_KEEP_REPORTS") == nullptr)
        std::filesystem::remove_all(dir);
}

// As the calibration above but without --yes. Channel 1 has an offset due here as well, so the
// zeros read at the end show that the run stopped before it wrote.
TEST(CliCalibrate, WithoutATerminalOrYesNothingStarts) {
    auto sim = StartSim({"--steady", "--bias", "all=1"});
    const CliRun run = RunCli(Join({"--port", sim->devicePath()}, Join(Quick, {"--reference", "25"})));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("give --yes"), std::string::npos) << run.err;
    const CliRun offsets = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "read", "offsets"});
    EXPECT_NE(offsets.out.find("(°C): 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0"), std::string::npos) << offsets.out;
}

// Every hint from one module whose temperatures rise: each faulty channel shows its own hint and only
// that, the healthy ones none.
TEST(CliHealth, EachFaultGivesItsHintAndHealthyChannelsNone) {
    // One fault each on channels 2 to 6; channels 1, 7 and 8 stay healthy. The ramp matters: a
    // stuck or a reversed channel stands out only while the temperature moves. The later --hot
    // sets channel 6 apart from the value given for all.
    auto sim = StartSim({"--steady", "--seed", "3", "--hot", "all=100", "--ramp", "30", "--stuck", "2",
                         "--reversed", "3", "--noise", "4=2", "--open-channel", "5", "--hot", "6=1300"});
    // The module reads the open value beyond its type's range; an offset beyond the offset range (which
    // the simulated module takes) takes a reading past it.
    const CliRun offset =
        RunCli({"--port", sim->devicePath(), "--timeout", "3000", "write", "offset", "6", "100", "--wide-offsets"});
    // Must be in place before sampling: 1300 + 100 gives 1400 °C, and the type K tables end at
    // 1372 °C.
    ASSERT_EQ(offset.status, 0) << offset.err;
    const CliRun run = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "--format", "json", "health",
                               "--duration", "8", "--interval", "0.2"});
    EXPECT_EQ(run.status, 7) << run.err;
    const QJsonArray channels =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()[QStringLiteral("channels")].toArray();
    ASSERT_EQ(channels.size(), 8) << run.out;
    // Channels with an empty list are checked like the others, which catches a hint given to a
    // healthy one.
    const std::map<int, QStringList> expected{{1, {}},
                                              {2, {QStringLiteral("stuck")}},
                                              {3, {QStringLiteral("reversed")}},
                                              {4, {QStringLiteral("noisy")}},
                                              {5, {QStringLiteral("open")}},
                                              {6, {QStringLiteral("out-of-range")}},
                                              {7, {}},
                                              {8, {}}};
    for (const auto& [channel, hints] : expected) {
        QStringList found;
        // A missing hints key reads as an empty array, so a healthy channel may have either.
        for (const QJsonValue& hint : channels[channel - 1].toObject()[QStringLiteral("hints")].toArray())
            found << hint.toString();
        // Compares whole lists: a second hint on a faulty channel fails as much as a missing one.
        EXPECT_EQ(found, hints) << "channel " << channel << ": " << run.out;
    }

    // The counterpart to status 7 above: with no fault on the module the same command ends with 0.
    auto healthy = StartSim({"--steady"});
    const CliRun ok = RunCli({"--port", healthy->devicePath(), "--timeout", "3000", "health", "--duration", "2",
                              "--interval", "0.2"});
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("channel 8: ok"), std::string::npos) << ok.out;
}

} // namespace
} // namespace mv61q::testing
