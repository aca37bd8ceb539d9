// The CSV log: the row format, appending without overwriting, daily files, and failures that stop
// the log with a reason instead of losing rows silently.

#include "csv_format.h"
#include "csv_log.h"
#include "file_size_limit.h"
#include "test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace mv61q::monitor {
namespace {

PollSample Poll(std::int64_t timeMs, int station = 1, bool answered = true) {
    PollSample sample;
    sample.timeMs = timeMs;
    sample.station = station;
    sample.status = answered ? PollStatus::Ok : PollStatus::NoAnswer;
    sample.raw = {253, 600, TemperatureError, -35, 0, 5, -5, 3500, 249};
    return sample;
}

QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// 2026-12-13 23:59:59.500 UTC.
constexpr std::int64_t LateEvening = 1797206399500;

TEST(CsvFormat, RowsAndTimes) {
    EXPECT_EQ(CsvHeader(), "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status");
    EXPECT_EQ(CsvRow(Poll(LateEvening, 7), 0),
              "2026-12-13T23:59:59.500+00:00,7,25.3,60.0,,-3.5,0.0,0.5,-0.5,350.0,24.9,ok");
    EXPECT_EQ(IsoTime(LateEvening, 3600), "2026-12-14T00:59:59.500+01:00");
    EXPECT_EQ(IsoTime(LateEvening, -(5 * 3600 + 30 * 60)), "2026-12-13T18:29:59.500-05:30");
    EXPECT_EQ(LocalDate(LateEvening, 3600), "2026-12-14");
}

// A poll without values has empty values and says why; eight open channels are a row that answered.
TEST(CsvFormat, TheStatusTellsAMissedPollFromOpenChannels) {
    PollSample open = Poll(LateEvening, 3);
    open.raw.fill(TemperatureError);
    open.raw[ModuleSeries] = 249;
    EXPECT_EQ(CsvRow(open, 0), "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,24.9,ok");
    // Listening only: a value the other master never read is empty, whatever its register holds.
    PollSample unheard = Poll(LateEvening, 3);
    unheard.unheard = 1u << ModuleSeries;
    EXPECT_EQ(CsvRow(unheard, 0), "2026-12-13T23:59:59.500+00:00,3,25.3,60.0,,-3.5,0.0,0.5,-0.5,350.0,,ok");
    const struct {
        PollStatus status;
        const char* row;
    } cases[] = {
        {PollStatus::NoAnswer, "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,,no answer"},
        {PollStatus::Refused, "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,,refused"},
        {PollStatus::PortLost, "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,,port lost"},
        {PollStatus::OtherModule, "2026-12-13T23:59:59.500+00:00,3,25.3,60.0,,-3.5,0.0,0.5,-0.5,350.0,24.9,other module"},
    };
    for (const auto& c : cases) {
        PollSample sample = Poll(LateEvening, 3);
        sample.status = c.status;
        EXPECT_EQ(CsvRow(sample, 0), c.row);
    }
}

TEST(CsvLog, AppendsRowsAndNeverOverwrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    const QByteArray earlier = QByteArray::fromStdString(CsvHeader()) + "\nearlier,row"; // cut short
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write(earlier);
    }
    CsvLog log;
    QString error;
    ASSERT_TRUE(log.Start({path, false}, &error)) << error.toStdString();
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    log.Append(Poll(now, 1));
    log.Append(Poll(now + 1000, 2, false));
    // Each row reaches the file by itself, without a stop.
    ASSERT_TRUE(testing::RunEventsUntil([&] { return Read(path).count('\n') == 4; }, 10000));
    log.Stop();
    const QStringList lines = Read(path).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    // An existing log is continued, gets no second header, and its cut line stays a line of its own.
    EXPECT_EQ(lines[0].toStdString(), CsvHeader());
    EXPECT_EQ(lines[1], "earlier,row");
    EXPECT_TRUE(lines[2].endsWith(",1,25.3,60.0,,-3.5,0.0,0.5,-0.5,350.0,24.9,ok"));
    EXPECT_TRUE(lines[3].endsWith(",2,,,,,,,,,,no answer"));

    // A new file starts with the header.
    const QString fresh = dir.filePath("fresh.csv");
    ASSERT_TRUE(log.Start({fresh, false}, &error));
    log.Append(Poll(now));
    log.Stop();
    EXPECT_TRUE(Read(fresh).startsWith(QString::fromStdString(CsvHeader()) + "\n"));
}

// A file that does not begin with the log's header (a log of the layout before the status column,
// anything else) would get rows its header does not name: refused with the reason, left as it was.
TEST(CsvLog, AFileOfAnotherLayoutIsRefusedUntouched) {
    QTemporaryDir dir;
    const QByteArray contents[] = {
        "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module\n2026-12-13T23:59:59.500+00:00,1,25,,,,,,,,24.9\n",
        "a,b,c\n",
        "notes without a line break",
    };
    for (const QByteArray& content : contents) {
        const QString path = dir.filePath("other.csv");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        CsvLog log;
        QString error;
        EXPECT_FALSE(log.Start({path, false}, &error)) << content.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_FALSE(log.Running());
        EXPECT_EQ(Read(path).toUtf8(), content);
    }
}

// A log whose last row was cut off (a crash, a full disk): the next row goes on a line of its own.
TEST(CsvLog, ACutOffLastLineIsEndedBeforeTheFirstRow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.csv");
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write(QByteArray::fromStdString(CsvHeader()) + "\n2026-01-01T00:00:00.000+00:00,1,25.3,6");
    }
    CsvLog log;
    QString error;
    ASSERT_TRUE(log.Start({path, false}, &error)) << error.toStdString();
    log.Append(Poll(QDateTime::currentMSecsSinceEpoch(), 1));
    log.Stop();
    const QStringList lines = Read(path).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << Read(path).toStdString();
    EXPECT_EQ(lines[1], "2026-01-01T00:00:00.000+00:00,1,25.3,6") << "the cut-off line stays as it was";
    EXPECT_TRUE(lines[2].endsWith(",1,25.3,60.0,,-3.5,0.0,0.5,-0.5,350.0,24.9,ok")) << lines[2].toStdString();
}

TEST(CsvLog, DailyFilesFollowTheRowsDates) {
    QTemporaryDir dir;
    const CsvLog::Options options{dir.filePath("temps.csv"), true};
    EXPECT_EQ(CsvLog::FileFor(options, "2026-12-13"), dir.filePath("temps-2026-12-13.csv"));
    CsvLog log;
    QString error;
    ASSERT_TRUE(log.Start(options, &error)) << error.toStdString();
    // Two rows a day apart land in two files named after their local dates.
    const std::int64_t first = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t second = first + 24 * 3600 * 1000;
    log.Append(Poll(first));
    log.Append(Poll(second));
    log.Stop();
    for (std::int64_t t : {first, second}) {
        const QString date = QDateTime::fromMSecsSinceEpoch(t).toString("yyyy-MM-dd");
        const QStringList lines = Read(CsvLog::FileFor(options, date)).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << date.toStdString();
        EXPECT_EQ(lines[0].toStdString(), CsvHeader());
    }
}

TEST(CsvLog, AFullDiskStopsTheLogWithItsReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.csv");
    CsvLog log;
    QSignalSpy failed(&log, &CsvLog::Failed);
    QString error;
    ASSERT_TRUE(log.Start({path, false}, &error)) << error.toStdString();
    const testing::FileSizeLimit full(static_cast<rlim_t>(QFileInfo(path).size()) + 10);
    log.Append(Poll(QDateTime::currentMSecsSinceEpoch()));
    ASSERT_TRUE(testing::RunEventsUntil([&] { return failed.size() == 1; }, 10000));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(path)) << failed.at(0).at(0).toString().toStdString();
    EXPECT_FALSE(log.Running());
    log.Append(Poll(QDateTime::currentMSecsSinceEpoch())); // ignored once stopped
    testing::RunEventsFor(100);
    EXPECT_EQ(failed.size(), 1);
}

TEST(CsvLog, AFileThatCannotBeOpenedIsRefusedAtOnce) {
    QTemporaryDir dir;
    QString path = dir.filePath("locked/log.csv");
    if (geteuid() == 0) {
        // Permissions do not stop root; a read-only kernel attribute does.
        path = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
        if (!QFile::exists(path))
            GTEST_SKIP() << "no read-only file to try as root";
    } else {
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    CsvLog log;
    QString error;
    EXPECT_FALSE(log.Start({path, false}, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(log.Running());
    // A missing folder too.
    EXPECT_FALSE(log.Start({dir.filePath("no/such/folder/log.csv"), false}, &error));
}

} // namespace
} // namespace mv61q::monitor
