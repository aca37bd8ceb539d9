// The main window's context menu and the short extras against the simulated module: every entry is in
// the menu of the background and of each frame with its shortcut and runs; every extra works from its
// entry with the panel's port open or closed, in both languages, and the panel has its port back as it
// had it; bad input sends nothing (a FIFO given as a profile does not freeze the window), and a file
// that is no profile is explained in the window's language.

#include "bus_scan_dialog.h"
#include "calibration_dialog.h"
#include "extras_fixture.h"
#include "language.h"
#include "live_monitor_window.h"
#include "message_presenter.h"
#include "profile.h"
#include "profile_dialog.h"
#include "settings_store.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace mv61q::testing {
namespace {

using MenuTest = ExtrasTest;

// Qt::ActionsContextMenu builds a widget's menu from that widget's own action list, so the client
// area and each frame must carry the same actions in the same order.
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
        {"moduleRecords", "模块档案…", QKeySequence()}, // the window's own entry, after the extras
    };
    std::vector<QWidget*> places{window->clientArea()};
    // findChildren searches the whole tree, so frames inside other frames are checked too.
    for (QGroupBox* frame : window->clientArea()->findChildren<QGroupBox*>())
        places.push_back(frame);
    // Keeps the loop from passing on too little: the client area and at least five frames must
    // have been found.
    ASSERT_GT(places.size(), 5u);
    for (QWidget* place : places) {
        EXPECT_EQ(place->contextMenuPolicy(), Qt::ActionsContextMenu) << place->objectName().toStdString();
        const auto actions = place->actions();
        // The extras, 模块档案, then the choice of language.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(entries)) + 1) << place->objectName().toStdString();
        // The language choice is a submenu and comes last: with nine entries in the table there
        // are ten actions, and index 9 is this one. The assertion protects the title check below,
        // which goes through the pointer.
        ASSERT_NE(actions.back()->menu(), nullptr);
        EXPECT_EQ(actions.back()->menu()->title(), QString::fromUtf8("语言"));
        // Walks the indexes 0 to 8, so the order of the actions is checked along with their names,
        // and the submenu at the end is left out.
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            EXPECT_EQ(actions[static_cast<qsizetype>(i)]->objectName(), entries[i].name);
            EXPECT_EQ(actions[static_cast<qsizetype>(i)]->text(), QString::fromUtf8(entries[i].text));
            EXPECT_EQ(actions[static_cast<qsizetype>(i)]->shortcut(), entries[i].shortcut) << entries[i].name;
        }
    }
    // The layout stays as it is: the hidden scan button stays hidden, the window keeps its size.
    EXPECT_TRUE(window->control<QPushButton>("Command1")->isHidden());
    // A menu bar or tool bar added for the extras would make the window larger than its client
    // area.
    EXPECT_EQ(window->size(), window->clientArea()->size());
}

// A settings file that is a FIFO is never opened (it would wait for a writer); 关于 still names it.
TEST_F(MenuTest, AboutNamesASettingsFileThatIsNoRegularFile) {
    // The window starts on the regular settings file; the FIFO takes its place only for the one
    // entry under test.
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString path = SettingsFilePath();
    const QString kept = path + QStringLiteral(".kept");
    // The real file has to move away first, because mkfifo fails on a path that exists.
    ASSERT_TRUE(QFile::rename(path, kept));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Trigger("about");
    // The text is copied here and checked only after the settings file is back. The test for an
    // empty list matters, since back() on an empty vector is undefined; with no message the text
    // stays empty and the last check fails.
    const QString about = window->messages.shown.empty() ? QString() : window->messages.shown.back().text;
    // QFile::rename does not overwrite, so the FIFO must be gone before the kept file can return
    // to its name.
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(kept, path));
    EXPECT_TRUE(about.contains(path)) << about.toStdString();
}

TEST_F(MenuTest, EachEntryRuns) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Messages pile up in one list over the whole test, so each step compares with the count taken
    // just before it.
    std::size_t shown = window->messages.shown.size();

    Trigger("about");
    ASSERT_EQ(window->messages.shown.size(), shown + 1);
    const QString about = window->messages.shown.back().text;
    for (const QString& part : {AppTitle, QStringLiteral("mv61q-cli"), QStringLiteral("mv61q-sim"), QStringLiteral("设置保存在")})
        EXPECT_TRUE(about.contains(part)) << about.toStdString();
    EXPECT_TRUE(about.contains(SettingsFilePath())) << about.toStdString();

    // The panel holds its port: the scan of every port waits until it is closed.
    shown = window->messages.shown.size();
    Trigger("autoDetect");
    EXPECT_TRUE(MessageSince(shown).contains("关闭串口")) << MessageSince(shown).toStdString();
    Press("cmdClosePort");
    Trigger("autoDetect");
    // The scan button is disabled while a scan runs, which makes it the sign that the entry
    // started one.
    EXPECT_FALSE(window->control<QPushButton>("Command1")->isEnabled()) << "the scan runs";

    // The scan just started is not waited for. The entries below run after a fresh load of the
    // window, and the check at the end expects the panel's port to be open again.
    ASSERT_NO_FATAL_FAILURE(LoadWindow());
    Trigger("liveMonitor");
    ASSERT_NE(TopLevel<livemonitor::LiveMonitorWindow>(), nullptr);
    EXPECT_TRUE(TopLevel<livemonitor::LiveMonitorWindow>()->isVisible());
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
        // The entry's text ends in an ellipsis and the title does not: "保存模块配置…" loses its last
        // character and must equal "保存模块配置".
        EXPECT_EQ(dialog->windowTitle(), ContextEntry(*window, entry).text().chopped(1));
        // All three entries open the same dialog class. Without the delete, findChild could return
        // the dialog of the entry before.
        delete dialog;
    }
    EXPECT_TRUE(PanelOpen()) << "opening a dialog takes no port";
}

// Follows the port through a whole scan: the panel gives it up, cannot take it back while the scan
// runs, and has it again after a row is chosen.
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
    // The button is enabled, yet a press during the scan must leave the port closed and show a
    // message that names the scan.
    Press("cmdOpenPort");
    EXPECT_FALSE(PanelOpen());
    EXPECT_TRUE(MessageSince(shown).contains("总线扫描")) << MessageSince(shown).toStdString();

    // Modules answer at stations 1 and 5; the other four of the range 1 to 6 stay silent and each
    // use up time, hence twice the usual wait.
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog->Scanning(); }, WaitMs * 2)) << dialog->Status().toStdString();
    QTableWidget& found = dialog->found();
    ASSERT_EQ(found.rowCount(), 2) << dialog->Status().toStdString();
    const struct {
        const char* station;
        const char* id;
    } rows[] = {{"1", "4321"}, {"5", "4322"}};
    // Rate and ID are compared by their beginning, so the cells may hold more text after them.
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(found.item(r, 0)->text(), "COM20");
        EXPECT_TRUE(found.item(r, 1)->text().startsWith("9600")) << found.item(r, 1)->text().toStdString();
        EXPECT_EQ(found.item(r, 2)->text(), rows[r].station);
        EXPECT_TRUE(found.item(r, 3)->text().startsWith(rows[r].id)) << found.item(r, 3)->text().toStdString();
    }
    EXPECT_TRUE(dialog->Status().contains("2")) << dialog->Status().toStdString();
    // Rows count from 0, so this takes the second module, station 5. The station box must then
    // show 5, which the first row could not have given.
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
    // One pair for each way to be wrong: 0 is the Modbus broadcast address and no single station,
    // 9 to 3 runs backwards, 248 is one above the highest station 247, and x is no number.
    for (const auto& [first, last] : {std::pair{"0", "5"}, {"9", "3"}, {"1", "248"}, {"x", "2"}}) {
        const std::size_t shown = window->messages.shown.size();
        dialog->findChild<QLineEdit*>("firstStation")->setText(first);
        dialog->findChild<QLineEdit*>("lastStation")->setText(last);
        EXPECT_FALSE(dialog->StartScan()) << first << "-" << last;
        EXPECT_FALSE(MessageSince(shown).isEmpty());
        EXPECT_TRUE(PanelOpen());
    }
    // Gives a request sent by mistake time to reach the module before the count is compared.
    RunEventsFor(200);
    EXPECT_EQ(Requests(), before);
}

// The language for one test, and Chinese again after it.
class LanguageFor {
public:
    explicit LanguageFor(Language language) { Switch(language); }
    // Runs also when a failed assertion leaves the test early, so the tests after it find the
    // Chinese texts they compare with.
    ~LanguageFor() { Switch(Language::Chinese); }
    static void Switch(Language language) {
        EXPECT_TRUE(InstallLanguage(language));
        // Delivers language change events still waiting in the queue, for every receiver, so that
        // texts read right after the switch are already in the new language.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }
};

// Each extra as a user reaches it: its menu entry on the panel's port and station, with the panel's
// port open or closed, in both languages. The short extras give the port back as the panel had it; the
// live monitor, a long one, leaves it closed.
TEST_F(MenuTest, EveryExtraWorksFromItsEntryWithThePanelsPortOpenOrClosed) {
    ASSERT_NO_FATAL_FAILURE(Start());
    QTemporaryDir dir;
    const QString profile = dir.filePath("module.json");
    // Needed for its destructor; the loop does the switching through the static function.
    LanguageFor restore(Language::Chinese);
    for (const Language language : {Language::Chinese, Language::English}) {
        for (const bool panelOpen : {true, false}) {
            SCOPED_TRACE((LanguageCode(language) + (panelOpen ? " panel open" : " panel closed")).toStdString());
            LanguageFor::Switch(language);
            // Pressed only when the state differs. The live monitor leaves the port closed at the
            // end of a pass, so the closed pass starts as it is and the next language's open pass
            // has to open the port again.
            if (PanelOpen() != panelOpen)
                Press(panelOpen ? "cmdOpenPort" : "cmdClosePort");
            ASSERT_EQ(PanelOpen(), panelOpen);

            Trigger("busScan");
            auto* scan = window->findChild<BusScanDialog*>();
            ASSERT_NE(scan, nullptr);
            scan->findChild<QLineEdit*>("firstStation")->setText("1");
            scan->findChild<QLineEdit*>("lastStation")->setText("1");
            scan->SetTimeout(std::chrono::milliseconds(1000));
            ASSERT_TRUE(scan->StartScan());
            ASSERT_TRUE(RunEventsUntil([&] { return !scan->Scanning(); }, WaitMs * 2));
            EXPECT_EQ(scan->found().rowCount(), 1) << scan->Status().toStdString();
            // The dialog goes before the port is checked, and the next pass then finds its own new
            // dialog instead of this one.
            delete scan;
            EXPECT_EQ(PanelOpen(), panelOpen);

            // Saving comes first because it writes the file the other two read. What is compared
            // and applied is therefore the module's own configuration.
            for (const char* entry : {"saveProfile", "compareProfile", "applyProfile"}) {
                Trigger(entry);
                auto* dialog = window->findChild<ProfileDialog*>();
                ASSERT_NE(dialog, nullptr) << entry;
                // Connected before Run, so that an end that comes quickly is still counted.
                QSignalSpy finished(dialog, &ProfileDialog::finished);
                dialog->SetPath(profile);
                ASSERT_TRUE(dialog->Run()) << entry << ": " << MessageSince(0).toStdString();
                ASSERT_TRUE(RunEventsUntil([&] { return finished.size() == 1; }, WaitMs)) << entry;
                EXPECT_TRUE(finished.at(0).at(0).toBool()) << entry << ": " << dialog->Result().toStdString();
                delete dialog;
                EXPECT_EQ(PanelOpen(), panelOpen) << entry;
            }

            Trigger("calibrate");
            auto* calibration = window->findChild<calibration::CalibrationDialog*>();
            ASSERT_NE(calibration, nullptr);
            calibration::CalibrationSetup setup;
            setup.channels = {1, 2};
            setup.reference = 25;
            setup.samples = 2;
            // No pause between the two samples, which keeps the four passes short.
            setup.interval = std::chrono::milliseconds(0);
            calibration->SetSetup(setup);
            calibration->Start();
            const auto phase = [&] {
                // There may be no session yet when the wait first asks; that counts as Idle, the
                // state before any progress.
                return calibration->session() ? calibration->session()->phase() : calibration::Phase::Idle;
            };
            // The comparison relies on the order of the Phase values: any later phase ends the
            // wait too. That spares a full time-out when the calibration goes another way, and the
            // equality check further down then shows the error message.
            ASSERT_TRUE(RunEventsUntil([&] { return phase() >= calibration::Phase::Waiting; }, WaitMs));
            calibration->SampleNow();
            ASSERT_TRUE(RunEventsUntil([&] { return phase() >= calibration::Phase::AwaitingConfirmation; }, WaitMs));
            EXPECT_EQ(phase(), calibration::Phase::AwaitingConfirmation)
                << calibration->session()->result().error.message.toStdString();
            EXPECT_EQ(calibration->session()->result().moduleId, 4321);
            // Deleted while it still awaits confirmation, so the calibration is dropped
            // unconfirmed; the port must come back in this case as well.
            delete calibration;
            EXPECT_EQ(PanelOpen(), panelOpen);

            Trigger("liveMonitor");
            auto* monitor = TopLevel<livemonitor::LiveMonitorWindow>();
            ASSERT_NE(monitor, nullptr);
            // With the timer off, the single Tick below asks for the poll, and the test can expect
            // exactly one pollDone.
            monitor->session().SetTimerDriven(false);
            monitor->findChild<QLineEdit*>("stations")->setText("1");
            monitor->findChild<QCheckBox*>("logEnabled")->setChecked(false);
            QSignalSpy started(&monitor->session(), &livemonitor::MonitorSession::started);
            ASSERT_TRUE(monitor->StartMonitor());
            ASSERT_TRUE(RunEventsUntil([&] { return started.size() == 1; }, WaitMs)) << monitor->Status().toStdString();
            QSignalSpy polled(&monitor->session(), &livemonitor::MonitorSession::pollDone);
            monitor->session().Tick();
            ASSERT_TRUE(RunEventsUntil([&] { return polled.size() == 1; }, WaitMs));
            EXPECT_EQ(monitor->table().item(0, 2)->text(), "25.0");
            monitor->StopMonitor();
            EXPECT_FALSE(PanelOpen());
        }
    }
}

// Adds a full run of the profile dialog to the fixture. Each test gets a new fixture object and
// with it an empty directory, so files of one test do not reach another.
class ProfileTest : public ExtrasTest {
public:
    // May return null: an assertion that returns is not possible in a function with a result, so
    // callers check the pointer. They also delete the dialog, or the next call could find the old
    // one.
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
        // Copied out before the dialog that holds it is deleted.
        const QString result = dialog->Result();
        delete dialog;
        return result;
    }
    QTemporaryDir dir;
};

// One file goes round the whole way: save, compare as equal, change one type, compare as
// different, apply, and compare as equal again.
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
    // toArray gives a copy, so the changed array has to be put back into the object. Index 2 is
    // channel 3, as channels count from 1.
    QJsonArray types = json["types"].toArray();
    types[2] = "J";
    json["types"] = types;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();
    // The second pass is the proof that comparing writes nothing: had the first one set the module
    // to J, the second would find no difference.
    for (int pass = 0; pass < 2; ++pass) {
        result = Run("compareProfile", file.fileName());
        EXPECT_TRUE(result.contains("type 3")) << result.toStdString();
        EXPECT_FALSE(result.startsWith("模块与文件一致"));
    }

    // The result has to name both the value written, "type 3 = J", and the types read back from
    // the module, where channel 3 now shows J.
    result = Run("applyProfile", file.fileName());
    EXPECT_TRUE(result.startsWith("应用完成")) << result.toStdString();
    EXPECT_TRUE(result.contains("type 3 = J")) << result.toStdString();
    EXPECT_TRUE(result.contains("回读")) << result.toStdString();
    EXPECT_TRUE(result.contains("CH3 J")) << result.toStdString();
    EXPECT_TRUE(PanelOpen());
    // The same changed file that differed twice above now matches, so the module really took the
    // new type.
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
    // Index 5 is channel 6. In tenths of a degree 3276.7 is 32767, the largest signed 16-bit
    // number, while the permitted -12.8 to 12.7 is only -128 to 127. A check of the register's
    // size alone would let it pass.
    offsets[5] = 3276.7;
    json["offsets"] = offsets;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();

    // Taken after the save, whose own reads of the module would otherwise be counted.
    const qsizetype before = Requests();
    const QString result = Run("applyProfile", path);
    EXPECT_TRUE(result.startsWith("应用失败")) << result.toStdString();
    EXPECT_TRUE(result.contains("offset 6 = 3276.7 °C is outside the offset range -12.8..12.7 °C")) << result.toStdString();
    // An equal count shows that the profile was refused before even a read went out. This must
    // stand before the comparison below, which does talk to the module.
    EXPECT_EQ(Requests(), before) << "nothing was sent";
    EXPECT_TRUE(Run("compareProfile", path).contains("offset 6")) << "the module keeps its offset";
}

TEST_F(ProfileTest, BadFilesAndNamesAreRefusedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Nobody writes to it: opening it to read would wait for ever; saved onto, it would be replaced by a
    // file (or the window block in opening it).
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile notAProfile(dir.filePath("other.json"));
    ASSERT_TRUE(notAProfile.open(QIODevice::WriteOnly));
    // Well-formed JSON, so the refusal has to come from the format name and not from the parser.
    notAProfile.write(R"({"format": "something-else", "version": 1})");
    notAProfile.close();
    const qsizetype before = Requests();
    // For reading: no name, a missing file, a foreign format, a folder, a device whose data has no
    // end, and the FIFO. For saving: a folder that does not exist, a folder in place of a file,
    // and the FIFO.
    const struct {
        const char* entry;
        QString path;
    } cases[] = {
        {"applyProfile", ""},
        {"applyProfile", dir.filePath("missing.json")},
        {"applyProfile", notAProfile.fileName()},
        {"compareProfile", dir.path()},
        {"compareProfile", "/dev/zero"},
        {"applyProfile", fifo},
        {"compareProfile", fifo},
        {"saveProfile", dir.filePath("no/such/folder/p.json")},
        {"saveProfile", dir.path()},
        {"saveProfile", fifo},
    };
    for (const auto& c : cases) {
        ProfileDialog* dialog = Open(c.entry);
        ASSERT_NE(dialog, nullptr);
        const std::size_t shown = window->messages.shown.size();
        dialog->SetPath(c.path);
        // Refused within Run itself: the message is there on return and the dialog is not busy, so
        // there is nothing to wait for.
        EXPECT_FALSE(dialog->Run()) << c.entry << " " << c.path.toStdString();
        EXPECT_FALSE(MessageSince(shown).isEmpty()) << c.path.toStdString();
        EXPECT_FALSE(dialog->Busy());
        delete dialog;
        EXPECT_TRUE(PanelOpen()) << "the panel never lost its port";
    }
    // Had a save replaced the FIFO, a regular file would stand here and isFile would be true.
    EXPECT_FALSE(QFileInfo(fifo).isFile()) << "the FIFO is left as it was";
    // The last case in the table saves onto the FIFO, so the newest message must be about it; a
    // case added after it would break this check.
    EXPECT_TRUE(window->messages.shown.back().text.contains("FIFO")) << window->messages.shown.back().text.toStdString();
    // Station 0 is no single module to save.
    window->control<QLineEdit>("Slaveaddr")->setText("0");
    ProfileDialog* dialog = Open("saveProfile");
    ASSERT_NE(dialog, nullptr);
    // The path is a good one, which leaves the station as the reason for the refusal.
    dialog->SetPath(dir.filePath("p.json"));
    EXPECT_FALSE(dialog->Run());
    delete dialog;
    RunEventsFor(200);
    EXPECT_EQ(Requests(), before);
}

// A file that is no profile is refused with its reason in the window's language, never in the
// client's English in the Chinese window.
TEST_F(ProfileTest, TheReasonAFileIsNoProfileIsInTheWindowsLanguage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The third type, X, is the one bad value. Station, rate, parity, stop bits and offsets are
    // filled in so that the refusal can name CH3 and nothing else.
    const QByteArray types = R"("types": ["K", "K", "X", "K", "K", "K", "K", "K"], "offsets": [0, 0, 0, 0, 0, 0, 0, 0],
                                 "station": 1, "baud": 9600, "parity": "none", "stop_bits": 1)";
    // Each content gets one step further than the one before: broken syntax, valid JSON that is an
    // array, an object of the right format with version 7, and version 1 with a bad type.
    const struct {
        QByteArray content;
        const char* chinese;
        const char* english;
    } cases[] = {
        {"{\"format\": ", "不是JSON", "not JSON"},
        {"[1, 2]", "没有JSON对象", "no JSON object"},
        {R"({"format": "mv61q-profile", "version": 7})", "更新版本的软件", "newer version"},
        {R"({"format": "mv61q-profile", "version": 1, )" + types + "}", "CH3的分度号", "type of CH3"},
    };
    const QString path = dir.filePath("bad.json");
    LanguageFor restore(Language::Chinese);
    for (const Language language : {Language::Chinese, Language::English}) {
        LanguageFor::Switch(language);
        for (const auto& c : cases) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
            file.close();
            // The client's own reason for the same content, taken directly from the parser, serves
            // as the text that must not appear in the Chinese window.
            const QString english = client::ParseProfile(c.content).error;
            // Every string contains the empty one, so without a reason here the check for the
            // client's text would fail whatever the message says.
            ASSERT_FALSE(english.isEmpty());
            ProfileDialog* dialog = Open("compareProfile");
            ASSERT_NE(dialog, nullptr);
            const std::size_t shown = window->messages.shown.size();
            dialog->SetPath(path);
            EXPECT_FALSE(dialog->Run());
            delete dialog;
            const QString message = MessageSince(shown);
            EXPECT_TRUE(message.contains(language == Language::Chinese ? c.chinese : c.english)) << message.toStdString();
            // Checked for Chinese alone: in the English window the message may well use the same
            // words as the client.
            if (language == Language::Chinese) {
                EXPECT_FALSE(message.contains(english)) << "the client's own text: " << message.toStdString();
            }
        }
    }
}

} // namespace
} // namespace mv61q::testing
