// The main window's context menu and the short extras against the simulated module: every entry is in
// the menu of the background and of each frame with its shortcut and runs; the bus scan and the
// profile dialogs take the panel's port, work on it and give it back; bad input sends nothing.

#include "extras/bus_scan_dialog.h"
#include "extras/profile_dialog.h"
#include "extras_fixture.h"
#include "livemonitor/live_monitor_window.h"
#include "mainwindow/message_presenter.h"
#include "profile.h"

#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace mv61q::testing {
namespace {

using MenuTest = ExtrasTest;

TEST_F(MenuTest, EveryEntryIsOnTheBackgroundAndTheFramesWithItsShortcut) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        const char* name;
        const char* text;
        QKeySequence shortcut;
    } entries[] = {
        {"autoDetect", "自动检测串口和波特率", QKeySequence("Ctrl+F")},
        {"liveMonitor", "实时监测…", QKeySequence("Ctrl+M")},
        {"busScan", "总线扫描…", QKeySequence("Ctrl+B")},
        {"saveProfile", "保存模块配置…", QKeySequence("Ctrl+S")},
        {"applyProfile", "应用模块配置…", QKeySequence("Ctrl+O")},
        {"compareProfile", "比较模块配置…", QKeySequence("Ctrl+R")},
        {"calibrate", "校准…", QKeySequence("Ctrl+K")},
        {"about", "关于", QKeySequence("F1")},
    };
    std::vector<QWidget*> places{window->clientArea()};
    for (QGroupBox* frame : window->clientArea()->findChildren<QGroupBox*>())
        places.push_back(frame);
    ASSERT_GT(places.size(), 5u);
    for (QWidget* place : places) {
        EXPECT_EQ(place->contextMenuPolicy(), Qt::ActionsContextMenu) << place->objectName().toStdString();
        const auto actions = place->actions();
        // The extras, then the choice of language.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(entries)) + 1) << place->objectName().toStdString();
        ASSERT_NE(actions.back()->menu(), nullptr);
        EXPECT_EQ(actions.back()->menu()->title(), QString::fromUtf8("语言"));
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            EXPECT_EQ(actions[static_cast<qsizetype>(i)]->objectName(), entries[i].name);
            EXPECT_EQ(actions[static_cast<qsizetype>(i)]->text(), QString::fromUtf8(entries[i].text));
            EXPECT_EQ(actions[static_cast<qsizetype>(i)]->shortcut(), entries[i].shortcut) << entries[i].name;
        }
    }
    // The layout stays as it is: the hidden scan button stays hidden, the window keeps its size.
    EXPECT_TRUE(window->control<QPushButton>("Command1")->isHidden());
    EXPECT_EQ(window->size(), window->clientArea()->size());
}

TEST_F(MenuTest, EachEntryRuns) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::size_t shown = window->messages.shown.size();

    Trigger("about");
    ASSERT_EQ(window->messages.shown.size(), shown + 1);
    const QString about = window->messages.shown.back().text;
    for (const QString& part : {AppTitle, QStringLiteral("mv61q-cli"), QStringLiteral("mv61q-sim"), QStringLiteral("设置保存在")})
        EXPECT_TRUE(about.contains(part)) << about.toStdString();
    EXPECT_TRUE(about.contains(QStringLiteral(".conf")) || about.contains(QStringLiteral("/"))) << about.toStdString();

    // The panel holds its port: the scan of every port waits until it is closed.
    shown = window->messages.shown.size();
    Trigger("autoDetect");
    EXPECT_TRUE(MessageSince(shown).contains("关闭串口")) << MessageSince(shown).toStdString();
    Press("cmdClosePort");
    Trigger("autoDetect");
    EXPECT_FALSE(window->control<QPushButton>("Command1")->isEnabled()) << "the scan runs";

    ASSERT_NO_FATAL_FAILURE(LoadWindow());
    Trigger("liveMonitor");
    ASSERT_NE(window->extras().liveMonitor(), nullptr);
    EXPECT_TRUE(window->extras().liveMonitor()->isVisible());
    Trigger("busScan");
    auto* scan = window->findChild<BusScanDialog*>();
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->isVisible());
    scan->reject();
    for (const char* entry : {"saveProfile", "applyProfile", "compareProfile"}) {
        Trigger(entry);
        auto* dialog = window->findChild<ProfileDialog*>();
        ASSERT_NE(dialog, nullptr) << entry;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), window->extras().action(entry)->text().chopped(1));
        delete dialog;
    }
    EXPECT_TRUE(PanelOpen()) << "opening a dialog takes no port";
}

TEST_F(MenuTest, TheBusScanTakesThePortListsTheModulesAndGivesTheChoiceToThePanel) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Trigger("busScan");
    auto* dialog = window->findChild<BusScanDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("firstStation")->setText("1");
    dialog->findChild<QLineEdit*>("lastStation")->setText("6");
    // The simulated module may answer late on a busy machine; the rate's time-out is for a real one.
    dialog->SetTimeout(std::chrono::milliseconds(1000));
    ASSERT_TRUE(dialog->StartScan());
    EXPECT_FALSE(PanelOpen()) << "the panel gave its port to the scan";
    EXPECT_TRUE(window->control<QPushButton>("cmdOpenPort")->isEnabled()) << "the panel shows it closed";
    const std::size_t shown = window->messages.shown.size();
    Press("cmdOpenPort");
    EXPECT_FALSE(PanelOpen());
    EXPECT_TRUE(MessageSince(shown).contains("总线扫描")) << MessageSince(shown).toStdString();

    ASSERT_TRUE(RunEventsUntil([&] { return !dialog->Scanning(); }, WaitMs * 2)) << dialog->Status().toStdString();
    QTableWidget& found = dialog->found();
    ASSERT_EQ(found.rowCount(), 2) << dialog->Status().toStdString();
    const struct {
        const char* station;
        const char* id;
    } rows[] = {{"1", "4321"}, {"5", "4322"}};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(found.item(r, 0)->text(), "COM20");
        EXPECT_TRUE(found.item(r, 1)->text().startsWith("9600")) << found.item(r, 1)->text().toStdString();
        EXPECT_EQ(found.item(r, 2)->text(), rows[r].station);
        EXPECT_TRUE(found.item(r, 3)->text().startsWith(rows[r].id)) << found.item(r, 3)->text().toStdString();
    }
    EXPECT_TRUE(dialog->Status().contains("2")) << dialog->Status().toStdString();
    dialog->Choose(1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(window->control<QLineEdit>("Slaveaddr")->text(), "5");
    EXPECT_EQ(window->control<QComboBox>("ComboPort")->currentText(), "COM20");
    EXPECT_TRUE(PanelOpen()) << "the panel has its port back";
}

TEST_F(MenuTest, ABusScanWithABadRangeSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Trigger("busScan");
    auto* dialog = window->findChild<BusScanDialog*>();
    ASSERT_NE(dialog, nullptr);
    const qsizetype before = Requests();
    for (const auto& [first, last] : {std::pair{"0", "5"}, {"9", "3"}, {"1", "248"}, {"x", "2"}}) {
        const std::size_t shown = window->messages.shown.size();
        dialog->findChild<QLineEdit*>("firstStation")->setText(first);
        dialog->findChild<QLineEdit*>("lastStation")->setText(last);
        EXPECT_FALSE(dialog->StartScan()) << first << "-" << last;
        EXPECT_FALSE(MessageSince(shown).isEmpty());
        EXPECT_TRUE(PanelOpen());
    }
    RunEventsFor(200);
    EXPECT_EQ(Requests(), before);
}

class ProfileTest : public ExtrasTest {
public:
    ProfileDialog* Open(const char* entry) {
        Trigger(entry);
        auto* dialog = window->findChild<ProfileDialog*>();
        EXPECT_NE(dialog, nullptr) << entry;
        return dialog;
    }
    // Runs the dialog on `path` and waits for its end; its result text.
    QString Run(const char* entry, const QString& path, bool withLine = false) {
        ProfileDialog* dialog = Open(entry);
        if (dialog == nullptr)
            return {};
        dialog->SetPath(path);
        dialog->SetWithLine(withLine);
        const bool started = dialog->Run();
        EXPECT_TRUE(started) << entry << ": " << (window->messages.shown.empty() ? "" : window->messages.shown.back().text.toStdString());
        EXPECT_TRUE(RunEventsUntil([&] { return !dialog->Busy(); }, WaitMs));
        const QString result = dialog->Result();
        delete dialog;
        return result;
    }
    QTemporaryDir dir;
};

TEST_F(ProfileTest, SaveCompareAndApplyGoThroughAFileAndGiveThePortBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // No suffix given: the file is saved as .json.
    QString result = Run("saveProfile", dir.filePath("module"));
    EXPECT_TRUE(result.contains("已保存到")) << result.toStdString();
    EXPECT_TRUE(PanelOpen()) << "the panel has its port back";
    QFile file(dir.filePath("module.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    const auto parsed = client::ParseProfile(saved);
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    EXPECT_EQ(parsed.profile->config.station, 1);

    result = Run("compareProfile", file.fileName());
    EXPECT_TRUE(result.startsWith("模块与文件一致")) << result.toStdString();

    // Channel 3 becomes type J in the file: the comparison names it and writes nothing.
    QJsonObject json = QJsonDocument::fromJson(saved).object();
    QJsonArray types = json["types"].toArray();
    types[2] = "J";
    json["types"] = types;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();
    for (int pass = 0; pass < 2; ++pass) {
        result = Run("compareProfile", file.fileName());
        EXPECT_TRUE(result.contains("type 3")) << result.toStdString();
        EXPECT_FALSE(result.startsWith("模块与文件一致"));
    }

    result = Run("applyProfile", file.fileName());
    EXPECT_TRUE(result.startsWith("应用完成")) << result.toStdString();
    EXPECT_TRUE(result.contains("type 3 = J")) << result.toStdString();
    EXPECT_TRUE(result.contains("回读")) << result.toStdString();
    EXPECT_TRUE(result.contains("CH3 J")) << result.toStdString();
    EXPECT_TRUE(PanelOpen());
    result = Run("compareProfile", file.fileName());
    EXPECT_TRUE(result.startsWith("模块与文件一致")) << result.toStdString();
}

// An offset beyond -12.8..12.7 °C in a profile (3276.7 °C fits the register): nothing is written.
TEST_F(ProfileTest, AnOffsetBeyondTheOffsetRangeIsNotWritten) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString path = dir.filePath("module.json");
    ASSERT_TRUE(Run("saveProfile", path).contains("已保存到"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray offsets = json["offsets"].toArray();
    offsets[5] = 3276.7;
    json["offsets"] = offsets;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();

    const qsizetype before = Requests();
    const QString result = Run("applyProfile", path);
    EXPECT_TRUE(result.startsWith("应用失败")) << result.toStdString();
    EXPECT_TRUE(result.contains("offset 6 = 3276.7 °C is outside the offset range -12.8..12.7 °C")) << result.toStdString();
    EXPECT_EQ(Requests(), before) << "nothing was sent";
    EXPECT_TRUE(Run("compareProfile", path).contains("offset 6")) << "the module keeps its offset";
}

TEST_F(ProfileTest, BadFilesAndNamesAreRefusedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(Start());
    QFile notAProfile(dir.filePath("other.json"));
    ASSERT_TRUE(notAProfile.open(QIODevice::WriteOnly));
    notAProfile.write(R"({"format": "something-else", "version": 1})");
    notAProfile.close();
    // Saved onto a FIFO, it would be replaced by a file (or the window block in opening it).
    const QString fifo = dir.filePath("pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const qsizetype before = Requests();
    const struct {
        const char* entry;
        QString path;
    } cases[] = {
        {"applyProfile", ""},
        {"applyProfile", dir.filePath("missing.json")},
        {"applyProfile", notAProfile.fileName()},
        {"compareProfile", dir.path()},
        {"compareProfile", "/dev/zero"},
        {"saveProfile", dir.filePath("no/such/folder/p.json")},
        {"saveProfile", dir.path()},
        {"saveProfile", fifo},
    };
    for (const auto& c : cases) {
        ProfileDialog* dialog = Open(c.entry);
        ASSERT_NE(dialog, nullptr);
        const std::size_t shown = window->messages.shown.size();
        dialog->SetPath(c.path);
        EXPECT_FALSE(dialog->Run()) << c.entry << " " << c.path.toStdString();
        EXPECT_FALSE(MessageSince(shown).isEmpty()) << c.path.toStdString();
        EXPECT_FALSE(dialog->Busy());
        delete dialog;
        EXPECT_TRUE(PanelOpen()) << "the panel never lost its port";
    }
    EXPECT_FALSE(QFileInfo(fifo).isFile()) << "the FIFO is left as it was";
    EXPECT_TRUE(window->messages.shown.back().text.contains("FIFO")) << window->messages.shown.back().text.toStdString();
    // Station 0 is no single module to save.
    window->control<QLineEdit>("Slaveaddr")->setText("0");
    ProfileDialog* dialog = Open("saveProfile");
    ASSERT_NE(dialog, nullptr);
    dialog->SetPath(dir.filePath("p.json"));
    EXPECT_FALSE(dialog->Run());
    delete dialog;
    RunEventsFor(200);
    EXPECT_EQ(Requests(), before);
}

} // namespace
} // namespace mv61q::testing
