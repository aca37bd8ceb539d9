// The working tool against the simulated module: the window opens the pinned pseudo-terminal from its
// port panel through the real serial layer, every group of buttons sends its request, the module
// answers, and the window shows the module's values. A Set followed by its Read shows the new value.

#include "child_process.h"
#include "codec.h"
#include "frm_main.h"
#include "qt_print.h"
#include "qt_serial_library.h"
#include "sim_module.h"
#include "test_environment.h"
#include "test_window.h"
#include "tick_clock.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mv61q::testing {
namespace {

// Far from the numbers the system's own serial devices get.
constexpr int PinnedPort = 20;
// One exchange takes about half a second (poll, 100 ms of silence, 300 ms of Timer1); a loaded machine
// may take much longer.
constexpr int AnswerMs = 15000;

class ToolAgainstModule : public ::testing::Test {
public:
    // Starts the module with `options`, loads the window and opens the pinned port from the panel.
    void Start(const QStringList& options) {
        sim = std::make_unique<SimModule>(PinnedPort, QStringList{"--steady", "--id", "4321"} + options);
        ASSERT_FALSE(sim->devicePath().isEmpty()) << "the simulated module did not start";
        window = std::make_unique<RealWindow>();
        window->show();
        auto* ports = window->control<QComboBox>("ComboPort");
        const int pinned = ports->findText(QStringLiteral("COM%1").arg(PinnedPort));
        ASSERT_GE(pinned, 0) << "the pinned port is listed";
        ports->setCurrentIndex(pinned);
        Select("Combt", "9600");
        Press("cmdOpenPort");
        ASSERT_TRUE(PortObject(*window).PortOpen());
        ASSERT_FALSE(window->control<QPushButton>("cmdOpenPort")->isEnabled());
        SetText("Slaveaddr", "1");
    }
    void TearDown() override {
        if (window)
            window->close();
    }

    void Press(const char* button) { window->control<QPushButton>(button)->click(); }
    void Select(const char* list, const QString& entry) {
        auto* box = window->control<QComboBox>(list);
        box->setCurrentIndex(box->findText(entry));
        ASSERT_GE(box->currentIndex(), 0) << list << " " << entry.toStdString();
    }
    void SetText(const char* name, const QString& text) { window->control<QLineEdit>(name)->setText(text); }
    QString Shown(const char* name) const { return testing::Shown(*window, name); }
    QString Monitor() const { return window->control<QPlainTextEdit>("txtMonitor")->toPlainText(); }

    // Presses the button and waits until the module's answer is logged. The request must have reached
    // the module as the frame the window logged, and the answer must be the one the module sent.
    void Exchange(const char* button) {
        SCOPED_TRACE(button);
        const qsizetype from = Monitor().size();
        Press(button);
        const QString sentEntry = Monitor().mid(from);
        ASSERT_TRUE(sentEntry.startsWith("发送: \n")) << sentEntry.toStdString();
        const QString sent = sentEntry.mid(5).trimmed();
        ASSERT_TRUE(RunEventsUntil([&] { return Monitor().indexOf("接收: \n", from) >= 0; }, AnswerMs))
            << "no answer; module log:\n"
            << sim->Log().toStdString();
        const QString received = Monitor().mid(Monitor().indexOf("接收: \n", from) + 5).trimmed();
        const QString log = sim->Log();
        EXPECT_TRUE(log.contains("RX " + sent)) << sent.toStdString() << " not seen by the module:\n"
                                                << log.toStdString();
        EXPECT_TRUE(log.contains("TX " + received)) << received.toStdString() << " not sent by the module";
    }

    using Shows = std::vector<std::pair<const char*, QString>>;
    void ExpectShown(const Shows& shows) {
        for (const auto& [name, text] : shows)
            EXPECT_EQ(Shown(name), text) << name;
    }

    std::unique_ptr<SimModule> sim;
    std::unique_ptr<RealWindow> window;
};

TEST_F(ToolAgainstModule, ReadsOfEveryGroupShowTheModulesValues) {
    Start({"--open-channel", "4"});
    struct Case {
        const char* button;
        Shows shows;
    };
    const std::vector<Case> cases = {
        {"Command8", {{"CH1", "25"}}},
        {"Command31", {{"CH5", "200"}}},
        {"Command12",
         {{"CH1", "25"},
          {"CH2", "60"},
          {"CH3", "100"},
          {"CH4", "错误"},
          {"CH5", "200"},
          {"CH6", "250"},
          {"CH7", "300"},
          {"CH8", "350"}}},
        {"Command25", {{"NtcTemp", "25"}}},
        {"Command20", {{"fhGPRSaddr", "1"}}},
        {"Command7", {{"bt", "9600"}}},
        {"Command57", {{"usart_PS", "NONE"}}},
        {"Command65", {{"usart_stop", "1.0"}}},
        {"Command58", {{"random_ID", "4321"}}},
        {"Command42", {{"Array_type_CH3", "K"}}},
        {"Command54",
         {{"Array_type_CH1", "K"},
          {"Array_type_CH2", "K"},
          {"Array_type_CH5", "K"},
          {"Array_type_CH8", "K"}}},
        {"Command18", {{"just4", "0"}}},
        {"Command22", {{"just1", "0"}, {"just4", "0"}, {"just8", "0"}}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Exchange(c.button));
        ExpectShown(c.shows);
    }
    EXPECT_TRUE(window->messages.shown.empty());
}

TEST_F(ToolAgainstModule, ASetFollowedByItsReadShowsTheNewValue) {
    Start({});
    struct Case {
        const char* what;
        std::function<void(ToolAgainstModule&)> prepare;
        const char* set;
        std::function<void(ToolAgainstModule&)> clear; // so that the read must bring the value back
        const char* read;
        Shows shows;
    };
    const auto noClear = [](ToolAgainstModule&) {};
    const std::vector<Case> cases = {
        {"one type",
         [](ToolAgainstModule& t) { t.Select("Array_type_CH3", "J"); },
         "Command43",
         [](ToolAgainstModule& t) { t.Select("Array_type_CH3", "K"); },
         "Command42",
         {{"Array_type_CH3", "J"}}},
        {"all types",
         [](ToolAgainstModule& t) {
             t.Press("Command56");
             t.Select("Array_type_CH8", "N");
         },
         "Command55",
         [](ToolAgainstModule& t) { t.Select("Array_type_CH8", "K"); },
         "Command54",
         {{"Array_type_CH3", "K"}, {"Array_type_CH8", "N"}}},
        {"one offset",
         [](ToolAgainstModule& t) { t.SetText("just2", "-1.5"); },
         "Command13",
         noClear,
         "Command14",
         {{"just2", "-1.5"}}},
        {"the offset moves the reading",
         [](ToolAgainstModule&) {},
         "Command9",
         noClear,
         "Command9",
         {{"CH2", "58.5"}}},
        {"all offsets",
         [](ToolAgainstModule& t) {
             t.Press("Command24");
             t.SetText("just8", "12.7");
         },
         "Command19",
         noClear,
         "Command22",
         {{"just2", "0"}, {"just8", "12.7"}}},
        {"station address",
         [](ToolAgainstModule& t) { t.SetText("fhGPRSaddr", "7"); },
         "Command21",
         noClear,
         "Command20",
         {{"fhGPRSaddr", "7"}}},
        {"baud rate",
         [](ToolAgainstModule& t) { t.Select("bt", "19200"); },
         "Command6",
         [](ToolAgainstModule& t) { t.Select("bt", "1200"); },
         "Command7",
         {{"bt", "19200"}}},
        {"parity",
         [](ToolAgainstModule& t) { t.Select("usart_PS", "EVEN"); },
         "Command60",
         noClear,
         "Command57",
         {{"usart_PS", "EVEN"}}},
        {"stop bits",
         [](ToolAgainstModule& t) { t.Select("usart_stop", "2.0"); },
         "Command64",
         noClear,
         "Command65",
         {{"usart_stop", "2.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(*this);
        ASSERT_NO_FATAL_FAILURE(Exchange(c.set));
        c.clear(*this);
        ASSERT_NO_FATAL_FAILURE(Exchange(c.read));
        ExpectShown(c.shows);
    }
    EXPECT_TRUE(window->messages.shown.empty());
}

TEST_F(ToolAgainstModule, CommunicationResetAndRestart) {
    Start({"--power-up-at-start", "--reset-window", "600000", "--restart-time", "200"});
    ASSERT_NO_FATAL_FAILURE(Exchange("Command61"));
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "复位成功");

    ASSERT_NO_FATAL_FAILURE(Exchange("Command59"));
    EXPECT_EQ(window->messages.shown.size(), 1u);
    // Back from its restart, the module answers again; a read sent while it is still silent is asked again.
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        Press("Command8");
        answered = RunEventsUntil([&] { return Shown("CH1") == "25"; }, 2000);
    }
    EXPECT_TRUE(answered) << sim->Log().toStdString();
}

// Presses in quick succession: one request on the line at a time, every answer in its own box.
TEST_F(ToolAgainstModule, QuickPressesLoseNoAnswer) {
    Start({});
    const char* buttons[] = {"Command8",  "Command9",  "Command10", "Command11", "Command31", "Command30",
                             "Command29", "Command28", "Command25", "Command58", "Command20", "Command7"};
    for (const char* button : buttons)
        Press(button);
    const Shows expected = {{"CH1", "25"},      {"CH2", "60"},       {"CH3", "100"},       {"CH4", "150"},
                            {"CH5", "200"},     {"CH6", "250"},      {"CH7", "300"},       {"CH8", "350"},
                            {"NtcTemp", "25"},  {"random_ID", "4321"}, {"fhGPRSaddr", "1"}, {"bt", "9600"}};
    const auto allShown = [&] {
        for (const auto& [name, text] : expected)
            if (Shown(name) != text)
                return false;
        return true;
    };
    EXPECT_TRUE(RunEventsUntil(allShown, 12 * AnswerMs)) << Monitor().toStdString() << "\nmodule log:\n"
                                                        << sim->Log().toStdString();
    ExpectShown(expected);
    EXPECT_FALSE(Monitor().contains("无应答"));
    EXPECT_EQ(Monitor().count("发送: "), 12);
    EXPECT_EQ(Monitor().count("接收: "), 12);
}

// A slow module that drops every second answer: the answer to the ID is not taken for channel 1,
// which was pressed 0.3 s later; channel 1 gets its own time-out and keeps its waiting state.
TEST_F(ToolAgainstModule, ASlowAnswerIsNotTakenForTheNextRequest) {
    Start({"--delay", "600", "--drop-every", "2"});
    Press("Command58");
    RunEventsFor(300);
    Press("Command8");
    ASSERT_TRUE(RunEventsUntil([&] { return Monitor().contains("无应答"); }, 2 * AnswerMs))
        << Monitor().toStdString() << "\nmodule log:\n"
        << sim->Log().toStdString();
    EXPECT_EQ(Shown("random_ID"), "4321");
    EXPECT_EQ(Shown("CH1"), " ");
    EXPECT_TRUE(Monitor().contains("无应答: \n01 03 00 28 00 01 04 02\n")) << Monitor().toStdString();
    // The module heard the read of channel 1 only after it had answered the ID.
    const QString log = sim->Log();
    const qsizetype idAnswer = log.indexOf("TX 01 03 02 10 E1");
    const qsizetype channelRead = log.indexOf("RX 01 03 00 28 00 01");
    ASSERT_GE(idAnswer, 0) << log.toStdString();
    EXPECT_GT(channelRead, idAnswer) << log.toStdString();
    EXPECT_TRUE(window->messages.shown.empty());
}

// Answers from another station than the one asked fill nothing; they are logged, and the requests
// run out with "无应答".
TEST_F(ToolAgainstModule, AnswersFromAnotherStationFillNothing) {
    Start({"--answer-as", "7"});
    Press("Command58");
    Press("Command12");
    ASSERT_TRUE(RunEventsUntil([&] { return Monitor().count("无应答") == 2; }, 2 * AnswerMs))
        << Monitor().toStdString();
    EXPECT_EQ(Monitor().count("接收: \n07 03 "), 2) << Monitor().toStdString();
    EXPECT_EQ(Shown("random_ID"), " ");
    for (const char* box : {"CH1", "CH4", "CH8"})
        EXPECT_EQ(Shown(box), " ") << box;
}

TEST_F(ToolAgainstModule, AModuleThatGoesAwayClosesThePanelWithOneMessage) {
    Start({});
    ASSERT_TRUE(sim->Stop());
    ASSERT_TRUE(RunEventsUntil([&] { return !PortObject(*window).PortOpen(); }, AnswerMs));
    EXPECT_TRUE(window->control<QPushButton>("cmdOpenPort")->isEnabled());
    EXPECT_FALSE(window->control<QPushButton>("cmdClosePort")->isEnabled());
    RunEventsFor(300);
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "串口已断开!");
    Press("Command8");
    ASSERT_EQ(window->messages.shown.size(), 2u);
    EXPECT_EQ(window->messages.shown[1].text, "串口未打开!");
}

TEST_F(ToolAgainstModule, ACliOnTheWindowsPortIsRefusedAndTheWindowKeepsWorking) {
    Start({});
    const sim::test::Completed cli = sim::test::RunToEnd(
        {MV61Q_CLI_EXECUTABLE, "--port", sim->devicePath().toStdString(), "write", "type", "1", "J"}, std::chrono::seconds{120});
    EXPECT_EQ(cli.status, 3) << cli.output;
    EXPECT_NE(cli.output.find(" is in use by "), std::string::npos) << cli.output;
    EXPECT_FALSE(sim->Log().contains("RX 01 06")) << "the refused write reached the module";
    ASSERT_NO_FATAL_FAILURE(Exchange("Command58"));
    ExpectShown({{"random_ID", "4321"}});
    ASSERT_NO_FATAL_FAILURE(Exchange("Command42"));
    ExpectShown({{"Array_type_CH3", "K"}});
}

} // namespace
} // namespace mv61q::testing
