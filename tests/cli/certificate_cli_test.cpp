// A calibration's certificate through mv61q-cli against the simulated module with known biases: the
// error as found, the new offset, the error as left, every term of the uncertainty budget, U, the
// tolerance and the verdict worked out by hand below and compared with the certificate's CSV; the PDF
// with the certificate number and "page n of m" on every page; the calibration kept in the records and
// its due date; and a reference standard past its validity refused unless allowed (then said so).

#include "cli_process.h"
#include "client_fixture.h"
#include "test_environment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace mv61q::testing {
namespace {

std::string Folder(const std::string& name) {
    const std::string folder = sim::test::TestDirectory() + "/" + name;
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

// One CSV line's fields (quoted fields may hold commas and doubled quotes).
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The certificate's CSV as one map of column name to value per channel.
std::map<int, std::map<std::string, std::string>> CertificateRows(const std::string& csv) {
    const std::vector<std::string> lines = Lines(csv);
    std::map<int, std::map<std::string, std::string>> rows;
    if (lines.empty())
        return rows;
    const std::vector<std::string> header = CsvFields(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = CsvFields(lines[i]);
        std::map<std::string, std::string> row;
        for (std::size_t f = 0; f < header.size() && f < fields.size(); ++f)
            row[header[f]] = fields[f];
        rows[std::stoi(row["channel"])] = row;
    }
    return rows;
}

// The reference standard of the runs below: a dry-block calibrator with U = 0.30 °C (k = 2).
Strings AddReference(const std::string& serial, const std::string& calibratedOn, const std::string& validUntil) {
    return {"records", "add-reference", "--name", "Dry block 650", "--serial", serial, "--certificate", "DAkkS-7731",
            "--calibrated-on", calibratedOn, "--valid-until", validUntil, "--uncertainty", "0.30"};
}

const Strings Quick{"--timeout", "3000", "calibrate", "--interval", "0.1", "--window", "1", "--hold", "0.5",
                    "--samples", "5", "--confirm-samples", "3", "--yes"};

// The budget of every channel here, by hand. The simulated module is steady (no noise, no drift), so
// repeatability and stability are 0:
//   reference     0.30 / 2                       = 0.1500
//   resolution    0.05 / sqrt(3)                 = 0.0289 (0.028868)
//   combined      sqrt(0.15^2 + 0.028868^2)      = sqrt(0.0225 + 0.00083333) = 0.1528 (0.152753)
//   U (k = 2)     2 * 0.152753                   = 0.306
// Tolerance, class 2 of IEC 60584-1 at 400 °C: K ±max(2.5, 0.0075 * 400) = ±3.00. Verdicts: pass when |as left| + U <= T, fail when |as left| - U > T, else conditional.
struct Expected {
    int channel;
    const char *type, *asFound, *newOffset, *asLeft, *tolerance, *verdict;
};

void ExpectCertificate(const std::string& csv, const std::vector<Expected>& table) {
    const auto rows = CertificateRows(csv);
    for (const Expected& e : table) {
        SCOPED_TRACE("channel " + std::to_string(e.channel));
        ASSERT_TRUE(rows.count(e.channel)) << csv;
        const std::map<std::string, std::string>& row = rows.at(e.channel);
        const std::pair<const char*, const char*> columns[] = {
            {"type", e.type}, {"as_found_c", e.asFound}, {"new_offset_c", e.newOffset}, {"as_left_c", e.asLeft},
            {"u_reference_c", "0.1500"}, {"u_resolution_c", "0.0289"}, {"u_repeatability_c", "0.0000"},
            {"u_stability_c", "0.0000"}, {"u_combined_c", "0.1528"}, {"k", "2"}, {"expanded_u_c", "0.306"},
            {"tolerance_c", e.tolerance}, {"verdict", e.verdict}, {"reference_standard", "Dry block 650"},
            {"reference_certificate", "DAkkS-7731"}, {"ambient_c", "22.5"}, {"operator", "A. Tech"},
            {"module_id", "4660"}};
        for (const auto& [column, value] : columns)
            EXPECT_EQ(row.count(column) ? row.at(column) : "(no column)", value) << column;
    }
}

TEST(CliCertificate, AsFoundAsLeftAndUncertaintyMatchTheCalculationByHand) {
    ASSERT_EQ(std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null"), 0)
        << "poppler-utils is missing: run scripts/setup-debian.sh";
    auto sim = StartSim({"--steady", "--id", "4660", "--hot", "all=400", "--bias", "1=0.6", "--bias", "2=-1.2",
                         "--bias", "3=13.5", "--bias", "4=1.4"});
    const std::string dir = Folder("certificate");
    const Strings records{"--records", dir + "/records.sqlite"};
    const Strings port = Join(records, {"--port", sim->devicePath()});
    ASSERT_EQ(RunCli(Join(records, AddReference("DB-650", "2026-01-10", "2099-12-31"))).status, 0);
    const Strings certificate{"--reference", "400", "--channels", "1-4", "--reference-standard", "DB-650",
                              "--ambient", "22.5", "--operator", "A. Tech", "--interval-months", "6"};

    // First: the offsets are written. Channel 3's new offset is beyond the module's range: refused, the
    // channel stays as found.
    const CliRun first = RunCli(Join(port, Join(Quick, Join(certificate, {"--report", dir + "/first.csv"}))));
    EXPECT_EQ(first.status, 7) << "channel 3 fails: " << first.err;
    ExpectCertificate(FileText(dir + "/first.csv"), {{1, "K", "0.60", "-0.6", "0.00", "3.00", "pass"},
                                                     {2, "K", "-1.20", "1.2", "0.00", "3.00", "pass"},
                                                     {3, "K", "13.50", "-13.5", "13.50", "3.00", "fail"},
                                                     {4, "K", "1.40", "-1.4", "0.00", "3.00", "pass"}});

    // Again with a fixed tolerance of ±0.2 °C, smaller than U: every new offset is the one written
    // before (nothing to write), every error is 0.00 as found and so as left, and 0 + 0.306 > 0.2 >=
    // 0 - 0.306: the adjusted channels are conditional.
    const CliRun second = RunCli(Join(port, Join(Quick, Join(certificate, {"--tolerance", "0.2", "--report",
                                                                           dir + "/second.pdf", "--format", "csv"}))));
    EXPECT_EQ(second.status, 7) << second.err;
    ExpectCertificate(second.out, {{1, "K", "0.00", "-0.6", "0.00", "0.20", "conditional (inside the tolerance)"},
                                   {2, "K", "0.00", "1.2", "0.00", "0.20", "conditional (inside the tolerance)"},
                                   {3, "K", "13.50", "-13.5", "13.50", "0.20", "fail"},
                                   {4, "K", "0.00", "-1.4", "0.00", "0.20", "conditional (inside the tolerance)"}});
    const std::string number = CertificateRows(second.out)[1]["certificate_number"];
    ASSERT_FALSE(number.empty());
    EXPECT_NE(number, CertificateRows(FileText(dir + "/first.csv"))[1]["certificate_number"]) << "a number of its own";

    // The PDF: the certificate number with "page n of m" on every page; its first page as an image.
    ASSERT_EQ(std::system(("pdftotext -layout " + dir + "/second.pdf " + dir + "/second.txt").c_str()), 0);
    // pdftotext gives the "fi" of the PDF's font as its ligature.
    const QString text = QString::fromStdString(FileText(dir + "/second.txt")).replace(QChar(0xFB01), QStringLiteral("fi"));
    const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_FALSE(pages.isEmpty());
    for (int page = 0; page < pages.size(); ++page) {
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Certificate %1, page %2 of %3")
                                             .arg(QString::fromStdString(number))
                                             .arg(page + 1)
                                             .arg(pages.size())))
            << pages[page].toStdString();
    }
    for (const char* part : {"Dry block 650, serial number DB-650", "DAkkS-7731", "U = 0.300 °C (k = 2)",
                             "22.5 °C", "A. Tech", "Decision rule", "Calibrated by", "Approved by"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    ASSERT_EQ(std::system(("pdftoppm -png -r 60 -f 1 -l 1 " + dir + "/second.pdf " + dir + "/second").c_str()), 0);

    // The records keep both calibrations; the module is due in six months, not before.
    const CliRun kept = RunCli(Join(records, {"records", "calibrations", "--module", "4660", "--format", "csv"}));
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find(number), std::string::npos) << kept.out;
    const CliRun due = RunCli(Join(records, {"records", "due", "--within", "150d"}));
    EXPECT_EQ(due.status, 0) << due.out << due.err;
    const CliRun dueLater = RunCli(Join(records, {"records", "due", "--within", "200d"}));
    EXPECT_EQ(dueLater.status, 7) << dueLater.out << dueLater.err;
    EXPECT_NE(dueLater.out.find("4660"), std::string::npos) << dueLater.out;
}

TEST(CliCertificate, AnExpiredReferenceIsRefusedUnlessAllowedAndThenSaidSo) {
    auto sim = StartSim({"--steady", "--id", "4660", "--hot", "all=0", "--bias", "1=0.6"});
    const std::string dir = Folder("expired");
    const Strings records{"--records", dir + "/records.sqlite"};
    const Strings port = Join(records, {"--port", sim->devicePath()});
    ASSERT_EQ(RunCli(Join(records, AddReference("OLD-1", "2019-01-01", "2020-01-01"))).status, 0);
    const Strings run = Join(port, Join(Quick, {"--reference", "0", "--channels", "1", "--reference-standard", "OLD-1",
                                                "--report", dir + "/c.csv"}));

    const CliRun refused = RunCli(run);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("expired on 2020-01-01"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-expired-reference"), std::string::npos) << refused.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/c.csv")));
    const CliRun untouched = RunCli({"--port", sim->devicePath(), "--timeout", "3000", "read", "offsets"});
    EXPECT_NE(untouched.out.find("(°C): 0.0 0.0"), std::string::npos) << untouched.out;
    const CliRun none = RunCli(Join(records, {"records", "calibrations", "--format", "csv"}));
    EXPECT_EQ(none.out.find("OLD-1"), std::string::npos) << "no calibration recorded: " << none.out;

    const CliRun allowed = RunCli(Join(run, {"--allow-expired-reference"}));
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("expired on 2020-01-01"), std::string::npos) << allowed.err;
    const auto rows = CertificateRows(FileText(dir + "/c.csv"));
    ASSERT_TRUE(rows.count(1)) << FileText(dir + "/c.csv");
    EXPECT_EQ(rows.at(1).at("expired_reference_allowed"), "yes");
    EXPECT_EQ(rows.at(1).at("reference_valid_until"), "2020-01-01");
    EXPECT_EQ(rows.at(1).at("as_left_c"), "0.00");
    EXPECT_NE(allowed.out.find("EXPIRED, allowed"), std::string::npos) << allowed.out;
}

} // namespace
} // namespace mv61q::testing
