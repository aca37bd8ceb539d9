// 模块档案 through the window's context menu, offscreen, on records put in the default location of
// the test's data folder: modules overdue, never calibrated and due later, each told apart and the
// late ones highlighted; the chosen module's writes and calibrations; a past certificate made again
// from the records, the same certificate number, as PDF and CSV.

#include "client_fixture.h"
#include "location.h"
#include "module_records_window.h"
#include "store.h"
#include "test_environment.h"
#include "test_window.h"

#include <QAction>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mv61q::testing {
namespace {

using namespace records;

CalibrationRecord Calibration(int moduleId, const QDateTime& time) {
    CalibrationRecord c;
    c.uid = NewUid();
    c.time = time;
    c.moduleId = moduleId;
    c.certificateNumber = NewCertificateNumber(time, moduleId);
    c.port = QStringLiteral("COM3");
    c.line = QStringLiteral("9600 8N1");
    c.station = 1;
    c.reference = {NewUid(), QStringLiteral("Ice point"), QStringLiteral("ICE-1"), QStringLiteral("K-77"),
                   QDate(2026, 1, 1), QDate(2099, 1, 1), 0.30, 2.0};
    c.referenceTemperature = 0.0;
    c.operatorName = QStringLiteral("A. Tech");
    c.toleranceRule = QStringLiteral("class 2 of IEC 60584-1");
    c.decisionRule = QStringLiteral("simple acceptance");
    c.outcome = QStringLiteral("completed");
    CalibrationChannel one;
    one.channel = 1;
    one.type = QStringLiteral("K");
    one.samples = 10;
    one.mean = 0.5;
    one.stdDev = 0.0;
    one.asFound = 0.5;
    one.newOffset = -0.5;
    one.asLeft = 0.0;
    one.uReference = 0.15;
    one.expandedU = 0.306;
    one.tolerance = 2.5;
    one.verdict = QStringLiteral("pass");
    one.writeState = QStringLiteral("written");
    c.channels = {one};
    return c;
}

TEST(ModuleRecordsWindow, OpenedFromTheContextMenuShowsWhatIsDueAndMakesACertificateAgain) {
    QString error;
    const auto location = ResolveLocation({}).location;
    ASSERT_TRUE(location);
    auto store = Store::Open(*location, error);
    ASSERT_TRUE(store) << error.toStdString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int id : {101, 102, 103})
        ASSERT_EQ(store->Put(ModuleSeen{id, now, QStringLiteral("COM3"), QStringLiteral("9600 8N1"), 1, {}}), QString());
    ASSERT_EQ(store->Put(Calibration(101, now.addMonths(-13))), QString());
    const CalibrationRecord recent = Calibration(103, now.addMonths(-1));
    ASSERT_EQ(store->Put(recent), QString());

    TestWindow window;
    QAction* entry = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->objectName() == QLatin1String("moduleRecords"))
            entry = action;
    ASSERT_TRUE(entry) << "模块档案… in the context menu";
    EXPECT_EQ(entry->text(), QStringLiteral("模块档案…"));
    entry->trigger();
    auto* records = window.findChild<records::ModuleRecordsWindow*>();
    ASSERT_TRUE(records);
    auto* modules = records->findChild<QTableWidget*>(QStringLiteral("modules"));
    ASSERT_TRUE(modules);

    const struct {
        int id;
        const char* state;
        bool highlighted;
    } expected[] = {{101, "已过期", true}, {102, "从未校准", true}, {103, "正常", false}};
    for (const auto& e : expected) {
        const auto found = modules->findItems(QString::number(e.id), Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << e.id;
        const int row = found.front()->row();
        EXPECT_EQ(modules->item(row, modules->columnCount() - 1)->text(), QString::fromUtf8(e.state)) << e.id;
        EXPECT_EQ(modules->item(row, 0)->background().style() != Qt::NoBrush, e.highlighted) << e.id;
    }

    modules->selectRow(modules->findItems(QStringLiteral("103"), Qt::MatchExactly).front()->row());
    auto* calibrations = records->findChild<QTableWidget*>(QStringLiteral("calibrations"));
    ASSERT_TRUE(calibrations);
    ASSERT_GE(calibrations->rowCount(), 1);
    EXPECT_EQ(calibrations->item(0, 0)->text(), recent.certificateNumber);
    EXPECT_NE(records->ReissueTo(QStringLiteral("/nonexistent/x.pdf")), QString()) << "no calibration chosen yet";
    calibrations->selectRow(0);
    if (const QByteArray shot = qgetenv("MV61Q_SCREENSHOT"); !shot.isEmpty()) // to look at it
        records->grab().save(QString::fromLocal8Bit(shot));
    QTemporaryDir dir;
    for (const char* name : {"again.pdf", "again.csv"}) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_EQ(records->ReissueTo(path), QString()) << name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray text = file.readAll();
        if (path.endsWith(QStringLiteral(".pdf")))
            EXPECT_TRUE(text.startsWith("%PDF-"));
        else
            EXPECT_TRUE(text.contains(recent.certificateNumber.toUtf8())) << text.toStdString();
    }
}

// While the window is open, what its extras reach through client::MakeTransport is recorded (here a
// client made the way they make theirs reads a module: the module is seen, at its port); once the
// window is gone, nothing more is.
TEST(ModuleRecordsWindow, TheWindowRecordsTheModulesItsExtrasReach) {
    auto sim = StartSim({"--steady", "--id", "4711"});
    QString error;
    const auto location = ResolveLocation({}).location;
    ASSERT_TRUE(location);
    const auto seen = [&](int id) {
        auto store = Store::Open(*location, error);
        const Table modules = store ? store->Modules({QDateTime::currentDateTimeUtc(), std::nullopt}) : Table{};
        for (const QVariantList& row : modules.rows)
            if (row[modules.columns.indexOf(QStringLiteral("module_id"))].toInt() == id)
                return row[modules.columns.indexOf(QStringLiteral("port"))].toString();
        return QString();
    };
    {
        TestWindow window;
        auto client = OpenClient(sim->devicePath());
        ASSERT_TRUE(ReadNow(*client, 1).ok());
        // Written by the recorder's thread; the bound is for a hang only.
        EXPECT_TRUE(RunEventsUntil([&] { return !seen(4711).isEmpty(); }, 60000)) << error.toStdString();
        EXPECT_EQ(seen(4711), QString::fromStdString(sim->devicePath()));
    }
    auto other = StartSim({"--steady", "--id", "4712"});
    auto client = OpenClient(other->devicePath());
    ASSERT_TRUE(ReadNow(*client, 1).ok());
    RunEventsFor(300);
    EXPECT_TRUE(seen(4712).isEmpty()) << "recorded after the window was gone";
}


} // namespace
} // namespace mv61q::testing
