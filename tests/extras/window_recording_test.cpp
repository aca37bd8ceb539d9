// The window's records of its own buttons, through the panel as a technician uses it: the module's ID
// read, channel 1's offset read, written and read back, and a write to a station where no module
// answers. Once the window is closed the records hold one write each, with what was before, what was
// written, what was read back and how it went.

#include "extras_fixture.h"
#include "location.h"
#include "store.h"

#include <QPlainTextEdit>

namespace mv61q::testing {
namespace {

using namespace records;

// The writes in the records of the test's data folder, one map of column to text per write.
std::vector<QMap<QString, QString>> RecordedWrites() {
    QString error;
    const auto location = ResolveLocation({}).location;
    auto store = location ? Store::Open(*location, error) : nullptr;
    std::vector<QMap<QString, QString>> writes;
    if (!store)
        return writes;
    const Table table = store->Writes(std::nullopt, std::nullopt);
    for (const QVariantList& row : table.rows) {
        QMap<QString, QString> write;
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            write[table.columns[i]] = row[i].toString();
        writes.push_back(write);
    }
    return writes;
}

class WindowRecordingTest : public ExtrasTest {
protected:
    QString Box(const char* name) const { return window->control<QLineEdit>(name)->text(); }
    // Presses a button and waits until the box shows an answer (a read clears it to a blank first).
    void ReadInto(const char* button, const char* box) {
        Press(button);
        ASSERT_TRUE(RunEventsUntil([&] { return !Box(box).trimmed().isEmpty(); }, WaitMs)) << button;
    }
    qsizetype MonitorCount(const QString& text) const {
        return window->control<QPlainTextEdit>("txtMonitor")->toPlainText().count(text);
    }
};

TEST_F(WindowRecordingTest, ThePanelsWritesAreRecordedWithTheValueBeforeAndTheReadBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ReadInto("Command58", "random_ID"));
    ASSERT_EQ(Box("random_ID"), "4321");
    ASSERT_NO_FATAL_FAILURE(ReadInto("Command2", "just1"));
    const QString before = Box("just1");

    window->control<QLineEdit>("just1")->setText("1.5");
    const qsizetype received = MonitorCount(QStringLiteral("接收"));
    Press("Command3");
    ASSERT_TRUE(RunEventsUntil([&] { return MonitorCount(QStringLiteral("接收")) > received; }, WaitMs));
    ASSERT_NO_FATAL_FAILURE(ReadInto("Command2", "just1"));
    EXPECT_EQ(Box("just1"), "1.5");

    // Station 9: nobody there.
    window->control<QLineEdit>("Slaveaddr")->setText("9");
    window->control<QLineEdit>("just1")->setText("2");
    Press("Command3");
    ASSERT_TRUE(RunEventsUntil([&] { return MonitorCount(QStringLiteral("无应答")) > 0; }, WaitMs));

    // Closing the window hands on what still waits for a read-back; the recorder's thread writes it.
    window->close();
    window.reset();
    std::vector<QMap<QString, QString>> writes;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            writes = RecordedWrites();
            return writes.size() >= 2;
        },
        WaitMs));
    ASSERT_EQ(writes.size(), 2u);
    const struct {
        QString station, moduleId, before, written, readBack, outcome;
    } expected[] = {
        {"1", "4321", before + " °C", "1.5 °C", "1.5 °C", "written"},
        {"9", "", "", "2 °C", "", "no answer"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& w = writes[i];
        const auto& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(w["program"], "mv61q");
        EXPECT_EQ(w["activity"], "panel");
        EXPECT_EQ(w["port"], QStringLiteral("COM%1").arg(PinnedPort));
        EXPECT_EQ(w["line"], "9600 8N1");
        EXPECT_EQ(w["station"], e.station);
        EXPECT_EQ(w["module_id"], e.moduleId);
        EXPECT_EQ(w["what"], "offset 1");
        EXPECT_EQ(w["value_written"].toStdString(), e.written.toStdString());
        EXPECT_EQ(w["value_read_back"], e.readBack);
        EXPECT_EQ(w["outcome"], e.outcome);
    }
    EXPECT_EQ(writes[0]["value_before"].toStdString(), expected[0].before.toStdString());
}

} // namespace
} // namespace mv61q::testing
