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
    sample.answered = answered;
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
    EXPECT_EQ(CsvHeader(), "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module");
    EXPECT_EQ(CsvRow(Poll(LateEvening, 7), 0),
              "2026-12-13T23:59:59.500+00:00,7,25.3,60,,-3.5,0,0.5,-0.5,350,24.9");
    EXPECT_EQ(IsoTime(LateEvening, 3600), "2026-12-14T00:59:59.500+01:00");
    EXPECT_EQ(IsoTime(LateEvening, -(5 * 3600 + 30 * 60)), "2026-12-13T18:29:59.500-05:30");
    EXPECT_EQ(LocalDate(LateEvening, 3600), "2026-12-14");
    // No answer: the values are empty, so the gap shows.
    EXPECT_EQ(CsvRow(Poll(LateEvening, 3, false), 0), "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,");
}

TEST(CsvLog, AppendsRowsAndNeverOverwrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier,rows\n");
    }
    CsvLog log;
    QString error;
    ASSERT_TRUE(log.Start({path, false}, &error)) << error.toStdString();
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    log.Append(Poll(now, 1));
    log.Append(Poll(now + 1000, 2, false));
    // Each row reaches the file by itself, without a stop.
    ASSERT_TRUE(testing::RunEventsUntil([&] { return Read(path).count('\n') == 3; }, 10000));
    log.Stop();
    const QStringList lines = Read(path).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "earlier,rows"); // an existing file is continued, and gets no second header
    EXPECT_TRUE(lines[1].endsWith(",1,25.3,60,,-3.5,0,0.5,-0.5,350,24.9"));
    EXPECT_TRUE(lines[2].endsWith(",2,,,,,,,,,"));

    // A new file starts with the header.
    const QString fresh = dir.filePath("fresh.csv");
    ASSERT_TRUE(log.Start({fresh, false}, &error));
    log.Append(Poll(now));
    log.Stop();
    EXPECT_TRUE(Read(fresh).startsWith(QString::fromStdString(CsvHeader()) + "\n"));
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
    EXPECT_TRUE(lines[2].endsWith(",1,25.3,60,,-3.5,0,0.5,-0.5,350,24.9")) << lines[2].toStdString();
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
