// The calibration dialog, offscreen, against the simulated module: a calibration started, confirmed
// and written from the dialog, its table showing the result, and the report saved.

#include "calibration_dialog.h"
#include "client_fixture.h"
#include "location.h"
#include "store.h"
#include "test_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mv61q::calibration {
namespace {

using namespace std::chrono_literals;

TEST(CalibrationDialog, CalibratesConfirmsAndSavesTheReport) {
    auto sim = testing::StartSim({"--steady", "--hot", "all=100", "--bias", "1=0.5", "--bias", "2=-1.5",
                                  "--open-channel", "3"});
    CalibrationPort port{QStringLiteral("COM7"), 1, [&](QString&) { return testing::OpenClient(sim->devicePath()); }};
    CalibrationDialog dialog(port);
    QStringList questions;
    bool answer = false;
    dialog.confirm = [&](const QString& question) {
        questions << question;
        return answer;
    };
    CalibrationSetup setup;
    setup.channels = {1, 2, 3};
    setup.reference = 100;
    setup.samples = 3;
    setup.interval = 100ms;
    setup.stability = {1.0, 0.1, 0.2, 0.5};
    dialog.SetSetup(setup);
    dialog.show();
    dialog.Start();
    ASSERT_TRUE(testing::RunEventsUntil(
        [&] { return dialog.session()->phase() == Phase::AwaitingConfirmation || dialog.session()->phase() == Phase::Failed; },
        120000));
    auto* table = dialog.findChild<QTableWidget*>();
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("-0.5")) << "the new offset is shown before writing";
    EXPECT_EQ(table->item(1, 5)->text(), QStringLiteral("1.5"));
    EXPECT_TRUE(table->item(2, 6)->text().contains(QStringLiteral("开路"))) << table->item(2, 6)->text().toStdString();

    dialog.Write(); // declined at the question: nothing happens
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("1,2")));
    EXPECT_EQ(dialog.session()->phase(), Phase::AwaitingConfirmation);
    answer = true;
    dialog.Write();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return dialog.session()->phase() == Phase::Done; }, 120000))
        << dialog.session()->result().error.message.toStdString();
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("已写入"));
    EXPECT_EQ(table->item(1, 7)->text(), QStringLiteral("0.00")) << "the remaining error";
    if (const QByteArray shot = qgetenv("MV61Q_SCREENSHOT"); !shot.isEmpty()) // to look at it
        dialog.grab().save(QString::fromLocal8Bit(shot));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    EXPECT_EQ(dialog.SaveReportTo(pdf), QString());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    EXPECT_TRUE(dialog.SaveReportTo(dir.filePath(QStringLiteral("no/such/dir/r.csv"))).contains(QStringLiteral("cannot write")));
    // A FIFO is no report file: refused without opening it, and left as it was.
    const QString fifo = dir.filePath(QStringLiteral("report-fifo.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(dialog.SaveReportTo(fifo).contains(QStringLiteral("it is a FIFO"))) << dialog.SaveReportTo(fifo).toStdString();
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// A noisy reference channel: its row shows its figures and why it is no reference, every other channel
// why it gets no offset, and there is nothing to write.
TEST(CalibrationDialog, ANoisyReferenceChannelIsShownAndNothingIsOfferedToWrite) {
    auto sim = testing::StartSim({"--steady", "--seed", "5", "--hot", "all=100", "--noise", "8=3", "--bias", "1=0.5"});
    CalibrationPort port{QStringLiteral("COM7"), 1, [&](QString&) { return testing::OpenClient(sim->devicePath()); }};
    CalibrationDialog dialog(port);
    CalibrationSetup setup;
    setup.channels = {1, 2};
    setup.referenceChannel = 8;
    setup.reference.reset();
    setup.samples = 5;
    setup.interval = 100ms;
    setup.stability = {1.0, 0.1, 0.2, 0.5};
    dialog.SetSetup(setup);
    dialog.Start();
    // The noisy reference never settles: the technician samples at once ("立即采样").
    ASSERT_TRUE(testing::RunEventsUntil([&] { return dialog.session()->phase() == Phase::Waiting; }, 120000));
    dialog.SampleNow();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return dialog.session()->phase() == Phase::AwaitingConfirmation; }, 120000))
        << dialog.session()->result().error.message.toStdString();
    auto* table = dialog.findChild<QTableWidget*>();
    EXPECT_EQ(table->item(7, 6)->text(), QStringLiteral("参考通道：波动过大"));
    EXPECT_GT(table->item(7, 3)->text().toDouble(), 0.3) << "its standard deviation";
    for (int row : {0, 1})
        EXPECT_EQ(table->item(row, 6)->text(), QStringLiteral("不写入：参考通道波动过大")) << row;
    EXPECT_FALSE(dialog.session()->result().AnyWritable());
    if (const QByteArray shot = qgetenv("MV61Q_SCREENSHOT"); !shot.isEmpty()) // to look at it
        dialog.grab().save(QString::fromLocal8Bit(shot));
}

// The reference standard chosen from the records, the conditions typed: each channel's error as found
// and as left, U and the verdict in the table, the calibration kept in the records with its
// certificate number. An expired standard is refused at Start until allowed.
TEST(CalibrationDialog, JudgesAgainstAReferenceStandardFromTheRecordsAndKeepsTheCalibration) {
    auto sim = testing::StartSim({"--steady", "--id", "4660", "--hot", "all=0", "--bias", "1=0.5", "--bias", "2=14"});
    QString error;
    const auto location = records::ResolveLocation({}).location; // the default, in the test's data folder
    ASSERT_TRUE(location);
    auto store = records::Store::Open(*location, error);
    ASSERT_TRUE(store) << error.toStdString();
    const QDate today = QDate::currentDate();
    for (const auto& [serial, validUntil] : {std::pair{"ICE-1", today.addYears(1)}, std::pair{"OLD-1", today.addDays(-1)}})
        ASSERT_EQ(store->Put(records::ReferenceStandard{records::NewUid(), QStringLiteral("Ice point"),
                                                        QString::fromLatin1(serial), QStringLiteral("K-77"),
                                                        today.addYears(-1), validUntil, 0.30, 2.0}),
                  QString());

    CalibrationPort port{QStringLiteral("COM7"), 1, [&](QString&) { return testing::OpenClient(sim->devicePath()); }};
    CalibrationDialog dialog(port);
    dialog.confirm = [](const QString&) { return true; };
    CalibrationSetup setup;
    setup.channels = {1, 2};
    setup.reference = 0;
    setup.samples = 3;
    setup.interval = 100ms;
    setup.stability = {1.0, 0.1, 0.2, 0.5};
    dialog.SetSetup(setup);
    auto* standard = dialog.findChild<QComboBox*>(QStringLiteral("referenceStandard"));
    ASSERT_TRUE(standard);
    const int expired = standard->findText(QStringLiteral("OLD-1"), Qt::MatchContains);
    const int valid = standard->findText(QStringLiteral("ICE-1"), Qt::MatchContains);
    ASSERT_GT(expired, 0);
    ASSERT_GT(valid, 0);
    EXPECT_TRUE(standard->itemText(expired).contains(QStringLiteral("过期")));
    dialog.findChild<QLineEdit*>(QStringLiteral("ambient"))->setText(QStringLiteral("22.5"));
    dialog.findChild<QLineEdit*>(QStringLiteral("operator"))->setText(QStringLiteral("A. Tech"));

    standard->setCurrentIndex(expired);
    dialog.Start();
    EXPECT_EQ(dialog.session(), nullptr) << "an expired reference standard is refused";
    const auto labels = dialog.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text().contains(QStringLiteral("expired on"));
    })) << "the reason shown";
    dialog.findChild<QCheckBox*>(QStringLiteral("allowExpired"))->setChecked(true);
    EXPECT_TRUE(CheckSetup(dialog.Setup()).isEmpty()) << "allowed";
    dialog.findChild<QCheckBox*>(QStringLiteral("allowExpired"))->setChecked(false);

    standard->setCurrentIndex(valid);
    dialog.Start();
    ASSERT_TRUE(dialog.session());
    ASSERT_TRUE(testing::RunEventsUntil(
        [&] { return dialog.session()->phase() == Phase::AwaitingConfirmation || dialog.session()->phase() == Phase::Failed; },
        120000));
    dialog.Write();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return dialog.session()->phase() == Phase::Done; }, 120000))
        << dialog.session()->result().error.message.toStdString();
    auto* table = dialog.findChild<QTableWidget*>();
    // By hand: U = 2·sqrt(0.15² + (0.05/√3)²) = 0.306; K at 0 °C, class 2: ±2.5 °C.
    const struct {
        int row;
        const char *asFound, *asLeft, *verdict;
    } rows[] = {{0, "0.50", "0.00", "合格"}, {1, "14.00", "14.00", "不合格"}}; // 14 °C: beyond the offset range
    for (const auto& r : rows) {
        EXPECT_EQ(table->item(r.row, 8)->text(), QLatin1String(r.asFound)) << r.row;
        EXPECT_EQ(table->item(r.row, 9)->text(), QLatin1String(r.asLeft)) << r.row;
        EXPECT_EQ(table->item(r.row, 10)->text(), QStringLiteral("0.306")) << r.row;
        EXPECT_EQ(table->item(r.row, 11)->text(), QString::fromUtf8(r.verdict)) << r.row;
    }
    if (const QByteArray shot = qgetenv("MV61Q_SCREENSHOT"); !shot.isEmpty()) // to look at it
        dialog.grab().save(QString::fromLocal8Bit(shot));

    // Kept in the records (written by the recorder's own thread; the bound is for a hang only).
    records::Table kept;
    ASSERT_TRUE(testing::RunEventsUntil([&] { return !(kept = store->Calibrations(4660)).rows.empty(); }, 60000));
    const auto column = [&](const char* name) { return kept.rows[0][kept.columns.indexOf(QLatin1String(name))]; };
    EXPECT_EQ(column("reference_serial").toString(), QStringLiteral("ICE-1"));
    EXPECT_EQ(column("operator").toString(), QStringLiteral("A. Tech"));
    EXPECT_DOUBLE_EQ(column("ambient").toDouble(), 22.5);
    EXPECT_TRUE(column("certificate_number").toString().contains(QStringLiteral("4660")));
}

// Closed while it waits for stability, with a read under way or due: nothing is written, nothing breaks.
TEST(CalibrationDialog, ClosingWhileWaitingStopsCleanly) {
    auto sim = testing::StartSim({"--steady", "--bias", "all=1"});
    CalibrationPort port{QStringLiteral("COM7"), 1, [&](QString&) { return testing::OpenClient(sim->devicePath()); }};
    auto dialog = std::make_unique<CalibrationDialog>(port);
    CalibrationSetup setup;
    setup.reference = 25;
    setup.interval = std::chrono::milliseconds{0};
    setup.stability.holdSeconds = 3600; // never stable
    dialog->SetSetup(setup);
    dialog->Start();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return dialog->session()->phase() == Phase::Waiting; }, 60000));
    testing::RunEventsFor(200);
    dialog.reset();
    testing::RunEventsFor(200);
    auto client = testing::OpenClient(sim->devicePath());
    const auto offsets = testing::ReadNow(*client, 1, {client::Item::Offsets});
    ASSERT_TRUE(offsets.ok());
    EXPECT_EQ(*offsets->offsets, (std::array<std::int16_t, 8>{}));
}

} // namespace
} // namespace mv61q::calibration
