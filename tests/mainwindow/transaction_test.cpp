// The device buttons and the answer cycle on the fake serial library: what each button sends or
// refuses, how each kind of answer lands in the window's boxes and lists, one request on the line
// at a time, what happens when no answer comes, and the monitor entries.

#include "registers.h"
#include "test_environment.h"
#include "tool_fixture.h"

#include <QLocale>
#include <QTextCursor>

#include <functional>
#include <utility>
#include <vector>

namespace mv61q::testing {
namespace {

using Shows = std::vector<std::pair<const char*, QString>>;

QStringList Channels(const char* prefix) {
    QStringList names;
    for (int n = 1; n <= 8; ++n)
        names << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n);
    return names;
}

Shows EightShown(const char* prefix, const QStringList& texts) {
    static std::vector<QByteArray> keep; // names outlive the table
    Shows shows;
    const QStringList names = Channels(prefix);
    for (int i = 0; i < 8; ++i) {
        keep.push_back(names[i].toLatin1());
        shows.emplace_back(keep.back().constData(), texts[i]);
    }
    return shows;
}

const QStringList EightWaiting{" ", " ", " ", " ", " ", " ", " ", " "};

// A locale for the duration of a test.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

class Transaction : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        Load();
        OpenPort(1);
        SetText("Slaveaddr", "1");
        window->library.ClearLog();
    }
};

// Each case: lists set beforehand, the button pressed, the module's answer, what the window then shows.
struct DecodeCase {
    const char* what;
    Shows before;
    const char* button;
    Bytes answer;
    Shows after;
};

TEST_F(Transaction, AnswersLandInTheBoxesAndListsOfTheirKind) {
    const Bytes eightValues = Hex("01 03 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00 B1 81");
    const std::vector<DecodeCase> cases = {
        {"temperature", {}, "Command8", Hex("01 03 02 00 FA 38 07"), {{"CH1", "25"}}},
        {"tenths", {}, "Command8", Hex("01 03 02 00 FD 79 C5"), {{"CH1", "25.3"}}},
        {"negative", {}, "Command8", Hex("01 03 02 FF DD 39 ED"), {{"CH1", "-3.5"}}},
        {"sensor error", {}, "Command8", Hex("01 03 02 F8 00 FB 84"), {{"CH1", "错误"}}},
        {"channel 5", {}, "Command31", WithCrc("01 03 02 01 00"), {{"CH5", "25.6"}}},
        {"all temperatures",
         {},
         "Command12",
         eightValues,
         EightShown("CH", {"25", "25.3", "-3.5", "错误", "0", "0.1", "-0.1", "25.6"})},
        {"all offsets: no error value",
         {},
         "Command22",
         eightValues,
         EightShown("just", {"25", "25.3", "-3.5", "-204.8", "0", "0.1", "-0.1", "25.6"})},
        {"one offset", {}, "Command2", WithCrc("01 03 02 FF F6"), {{"just1", "-1"}}},
        {"module temperature", {}, "Command25", WithCrc("01 03 02 00 05"), {{"NtcTemp", "0.5"}}},
        {"station address", {}, "Command20", Hex("01 03 02 01 2C B8 09"), {{"fhGPRSaddr", "300"}}},
        {"module ID, unsigned", {}, "Command58", WithCrc("01 03 02 FF FF"), {{"random_ID", "65535"}}},
        {"all types",
         {},
         "Command54",
         Hex("01 03 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 D1 93"),
         EightShown("Array_type_CH", {"K", "J", "R", "S", "T", "E", "B", "N"})},
        {"one type", {}, "Command44", WithCrc("01 03 02 00 04"), {{"Array_type_CH4", "T"}}},
        {"type beyond the list",
         {{"Array_type_CH1", "T"}},
         "Command27",
         Hex("01 03 02 00 09 78 42"),
         {{"Array_type_CH1", "T"}}},
        {"type far beyond the list",
         {{"Array_type_CH1", "T"}},
         "Command27",
         Hex("01 03 02 80 00 D9 84"),
         {{"Array_type_CH1", "T"}}},
        {"baud code", {}, "Command7", Hex("01 03 02 00 05 78 47"), {{"bt", "9600"}}},
        {"baud code: high byte ignored", {}, "Command7", Hex("01 03 02 01 05 79 D7"), {{"bt", "9600"}}},
        {"baud code 43000 shows 9600", {}, "Command7", Hex("01 03 02 00 08 B9 82"), {{"bt", "9600"}}},
        {"baud code beyond the list",
         {{"bt", "2400"}},
         "Command7",
         Hex("01 03 02 00 0C B8 41"),
         {{"bt", "2400"}}},
        {"stop bits", {}, "Command65", WithCrc("01 03 02 00 02"), {{"usart_stop", "2.0"}}},
        {"parity", {}, "Command57", WithCrc("01 03 02 00 01"), {{"usart_PS", "ODD"}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [list, entry] : c.before)
            Select(list, entry);
        Press(c.button);
        ASSERT_FALSE(window->library.writes.empty()) << "the button sent its request";
        const QString before = Entries();
        ASSERT_TRUE(Answer(c.answer));
        for (const auto& [name, text] : c.after)
            EXPECT_EQ(Shown(name), text) << name;
        EXPECT_TRUE(Entries().startsWith(before)) << "the received entry follows the earlier ones";
        EXPECT_EQ(Entries().mid(before.size()),
                  QStringLiteral("接收: \n%1\n").arg(QString::fromStdString(GetHEXString(c.answer))))
            << "every accepted answer is logged, whole";
        window->library.ClearLog();
    }
}

TEST_F(Transaction, ARequestAndItsAnswerMakeFourLinesInTheMonitor) {
    Press("Command8");
    EXPECT_EQ(LastWritten(), Hex("01 03 00 28 00 01 04 02"));
    EXPECT_EQ(Shown("CH1"), " ") << "waiting for the answer";
    ASSERT_TRUE(Answer(Hex("01 03 02 00 FA 38 07")));
    EXPECT_EQ(Entries(), "发送: \n01 03 00 28 00 01 04 02\n接收: \n01 03 02 00 FA 38 07\n");
    EXPECT_FALSE(Timer("AnswerTimer").isActive()) << "answered: nothing waits any more";
    Press("Command9");
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 29 00 01")) << "the next press goes out at once";
}

// Frames with a good CRC that do not answer the request on the line are logged as received and fill
// nothing; the request keeps waiting for its own answer.
TEST_F(Transaction, FramesThatAnswerAnotherRequestFillNothing) {
    struct Case {
        const char* what;
        const char* button;
        Bytes frame;
        Shows shows;
    };
    const std::vector<Case> cases = {
        {"another station", "Command8", WithCrc("07 03 02 00 FA"), {{"CH1", " "}}},
        {"one register for all temperatures", "Command12", WithCrc("01 03 02 00 FA"),
         EightShown("CH", EightWaiting)},
        {"a short answer to all offsets", "Command22", WithCrc("01 03 04 00 0A 00 0B"),
         EightShown("just", EightWaiting)},
        {"all temperatures for one", "Command8",
         Hex("01 03 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00 B1 81"), {{"CH1", " "}}},
        {"the echo of another write", "Command21", WithCrc("01 06 00 1F 00 05"), {}},
        {"the echo of other bytes for the reset", "Command61", WithCrc("01 06 01 09 A5 5B"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->library.ClearLog();
        SetText("fhGPRSaddr", "7");
        Press(c.button);
        ASSERT_EQ(window->library.writes.size(), 1u);
        const QString before = Entries();
        ASSERT_TRUE(Answer(c.frame));
        for (const auto& [name, text] : c.shows)
            EXPECT_EQ(Shown(name), text) << name;
        EXPECT_EQ(Entries().mid(before.size()),
                  QStringLiteral("接收: \n%1\n").arg(QString::fromStdString(GetHEXString(c.frame))));
        EXPECT_TRUE(window->messages.shown.empty());
        EXPECT_TRUE(Timer("AnswerTimer").isActive()) << "still waiting for the answer";
        EndWaiting();
    }
}

// A refusal ends the wait like an answer: logged with its hex, then in words; no box changes.
TEST_F(Transaction, RefusalsAreLoggedInWords) {
    struct Case {
        Bytes frame;
        QString words;
    };
    const Case cases[] = {
        {WithCrc("01 83 01"), "模块拒绝: 非法功能 (01)"},
        {WithCrc("01 83 02"), "模块拒绝: 非法数据地址 (02)"},
        {WithCrc("01 83 03"), "模块拒绝: 非法数据值 (03)"},
        {WithCrc("01 83 04"), "模块拒绝: 异常 (04)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        Press("Command12");
        const QString before = Entries();
        ASSERT_TRUE(Answer(c.frame));
        EXPECT_EQ(Entries().mid(before.size()),
                  QStringLiteral("接收: \n%1\n%2\n").arg(QString::fromStdString(GetHEXString(c.frame)), c.words));
        for (const auto& [name, text] : EightShown("CH", EightWaiting))
            EXPECT_EQ(Shown(name), text) << name;
        EXPECT_FALSE(Timer("AnswerTimer").isActive()) << "the module has answered";
    }
}

TEST_F(Transaction, FramesThatFailTheCheckLeaveNoTrace) {
    for (const Bytes& rejected : {Hex("01 03 02 00 FA 07 38"), Hex("01 03")}) {
        Press("Command8");
        const QString before = Monitor();
        ASSERT_TRUE(Answer(rejected));
        EXPECT_EQ(Shown("CH1"), " ");
        EXPECT_EQ(Monitor(), before);
    }
}

TEST_F(Transaction, AWriteEchoIsLoggedAndChangesNothing) {
    SetText("fhGPRSaddr", "300");
    Press("Command21");
    EXPECT_EQ(LastWritten(), WithCrc("01 06 00 1E 01 2C"));
    ASSERT_TRUE(Answer(WithCrc("01 06 00 1E 01 2C")));
    EXPECT_EQ(Shown("fhGPRSaddr"), "300");
    const QString echo = QString::fromStdString(GetHEXString(WithCrc("01 06 00 1E 01 2C")));
    EXPECT_TRUE(Entries().endsWith("接收: \n" + echo + "\n"));
}

TEST_F(Transaction, CommunicationResetShowsItsMessageOnlyForTheResetEcho) {
    struct Case {
        const char* what;
        Bytes answer;
        bool message;
    };
    const Case cases[] = {
        {"the echo of the reset code", WithCrc("01 06 01 09 A5 5A"), true},
        {"other bytes", WithCrc("01 06 01 09 A5 5B"), false},
        {"an exception answer", WithCrc("01 86 03"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->messages.shown.clear();
        Press("Command61");
        EXPECT_EQ(LastWritten(), WithCrc("01 06 01 09 A5 5A"));
        const QString beforeAnswer = Monitor();
        ASSERT_TRUE(Answer(c.answer));
        ASSERT_EQ(window->messages.shown.size(), c.message ? 1u : 0u);
        if (c.message) {
            const ShownMessage& box = window->messages.shown[0];
            EXPECT_EQ(box.text, "复位成功");
            EXPECT_EQ(box.title, AppTitle);
            EXPECT_EQ(box.icon, MessagePresenter::Icon::None);
            EXPECT_EQ(box.monitorText, beforeAnswer) << "the box comes before the received entry";
        }
        EXPECT_TRUE(Monitor().startsWith(beforeAnswer + "接收: \n"));
        EndWaiting();
    }
}

TEST_F(Transaction, ALaterBurstRestartsTheDelayAndJoinsTheFrame) {
    Press("Command8");
    window->library.QueueRead(1, Hex("01 03 02"));
    PortObject(*window).Poll();
    window->clock.Advance(150);
    PortObject(*window).Poll();
    ASSERT_TRUE(Timer("Timer1").isActive());
    window->library.QueueRead(1, Hex("00 FA 38 07"));
    PortObject(*window).Poll();
    window->clock.Advance(150);
    PortObject(*window).Poll();
    window->Timer1_Timer();
    EXPECT_EQ(Shown("CH1"), "25");
}

TEST_F(Transaction, ButtonsOnAClosedPortShowTheMessageAndKeepTheirWaitingState) {
    Press("cmdClosePort");
    window->library.ClearLog();
    const QString before = Monitor();
    Press("Command12");
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "串口未打开!");
    EXPECT_EQ(window->messages.shown[0].title, AppTitle);
    EXPECT_EQ(window->messages.shown[0].icon, MessagePresenter::Icon::Information);
    EXPECT_TRUE(window->library.writes.empty());
    EXPECT_EQ(Monitor(), before);
    EXPECT_EQ(Shown("CH8"), " ");
    EXPECT_FALSE(Timer("AnswerTimer").isActive()) << "nothing is held for later";
}

TEST_F(Transaction, RefusedRequestsShowWhyAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QString>> texts;
        const char* button;
        QString message;
    };
    const Case cases[] = {
        {"baud list without a selection", {}, "Command6", "请先选择\r\n"},
        {"type box with a text that is no entry", {}, "Command26", "请先选择\r\n"},
        {"offset that is not a number",
         {{"just3", "abc"}},
         "Command15",
         "CH3偏移值必须是-3276.8到3276.7之间的数字"},
        {"station address that is not a number",
         {{"Slaveaddr", "x1"}},
         "Command8",
         "站地址必须是0到255之间的数字"},
        {"station address to set out of range",
         {{"fhGPRSaddr", "65536"}},
         "Command21",
         "设置的站地址必须是0到65535之间的数字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->messages.shown.clear();
        SetText("Slaveaddr", "1");
        for (const auto& [box, text] : c.texts)
            SetText(box, text);
        SetText("CH1", "7");
        Press(c.button);
        ASSERT_EQ(window->messages.shown.size(), 1u);
        EXPECT_EQ(window->messages.shown[0].text, c.message);
        EXPECT_EQ(window->messages.shown[0].title, AppTitle);
        EXPECT_EQ(window->messages.shown[0].icon, MessagePresenter::Icon::None);
        EXPECT_TRUE(window->library.writes.empty());
        EXPECT_EQ(Shown("CH1"), "7") << "nothing is cleared";
    }
}

TEST_F(Transaction, WritesTakeTheirValuesFromTheWindow) {
    struct Case {
        const char* what;
        std::function<void(Transaction&)> prepare;
        const char* button;
        const char* sent; // command text; the frame adds its CRC
    };
    const std::vector<Case> cases = {
        {"a typed text that is an entry",
         [](Transaction& t) { t.window->control<QComboBox>("Array_type_CH3")->setEditText("J"); },
         "Command43", "01 06 02 5A 00 01"},
        {"a chosen entry", [](Transaction& t) { t.Select("Array_type_CH8", "N"); }, "Command53",
         "01 06 02 5F 00 07"},
        {"all types after Reset", [](Transaction& t) { t.Press("Command56"); }, "Command55",
         "01 10 02 58 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"one offset", [](Transaction& t) { t.SetText("just1", "-1"); }, "Command3", "01 06 01 F4 FF F6"},
        {"all offsets",
         [](Transaction& t) {
             const char* texts[] = {"0.1", "-0.1", "0", "0", "0", "0", " 0 ", "12.7"};
             for (int n = 0; n < 8; ++n)
                 t.SetText(QStringLiteral("just%1").arg(n + 1).toLatin1().constData(), texts[n]);
         },
         "Command19", "01 10 01 F4 00 08 10 00 01 FF FF 00 00 00 00 00 00 00 00 00 00 00 7F"},
        {"module baud code", [](Transaction& t) { t.Select("bt", "115200"); }, "Command6",
         "01 06 00 1F 00 0B"},
        {"module parity", [](Transaction& t) { t.Select("usart_PS", "EVEN"); }, "Command60",
         "01 06 00 23 00 02"},
        {"module stop bits", [](Transaction& t) { t.Select("usart_stop", "1.5"); }, "Command64",
         "01 06 00 22 00 01"},
        {"restart", [](Transaction&) {}, "Command59", "01 06 00 25 55 AA"},
        {"station 255 is FF", [](Transaction& t) { t.SetText("Slaveaddr", "255"); }, "Command8",
         "FF 03 00 28 00 01"},
        // Every read goes to the chosen station, so that only that module answers.
        {"read all temperatures", [](Transaction&) {}, "Command12", "01 03 00 28 00 08"},
        {"read offset 4", [](Transaction&) {}, "Command18", "01 03 01 F7 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetText("Slaveaddr", "1");
        c.prepare(*this);
        Press(c.button);
        EXPECT_TRUE(window->messages.shown.empty());
        EXPECT_EQ(GetHEXString(LastWritten()), GetHEXString(WithCrc(c.sent)));
        // A fresh port for the next case: no request given up before it calls for a check first.
        Press("cmdClosePort");
        OpenPort(1);
        window->library.ClearLog();
    }
}

TEST_F(Transaction, DecimalsFollowTheUsersDecimalSymbol) {
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    Press("Command8");
    ASSERT_TRUE(Answer(Hex("01 03 02 00 FD 79 C5")));
    EXPECT_EQ(Shown("CH1"), "25,3");
    SetText("just1", "-0,1");
    Press("Command3");
    EXPECT_EQ(LastWritten(), WithCrc("01 06 01 F4 FF FF"));
    EndWaiting();
    SetText("just1", "1.000");
    Press("Command3");
    EXPECT_EQ(window->messages.shown.size(), 1u) << "no thousands separators";
}

TEST_F(Transaction, WindowOnlyButtonsSendNothing) {
    SetText("just5", "3.5");
    Select("Array_type_CH2", "B");
    const QString before = Monitor();
    Press("Command24");
    Press("Command56");
    for (const QString& box : Channels("just"))
        EXPECT_EQ(Shown(box.toLatin1().constData()), "0");
    for (const QString& list : Channels("Array_type_CH"))
        EXPECT_EQ(Shown(list.toLatin1().constData()), "K");
    EXPECT_TRUE(window->library.writes.empty());
    EXPECT_EQ(Monitor(), before);
}

TEST_F(Transaction, The43000EntryOfTheModuleBaudListBecomes9600) {
    auto* bt = window->control<QComboBox>("bt");
    bt->setCurrentIndex(8); // as a user's choice
    EXPECT_EQ(bt->currentIndex(), 5);
    EXPECT_EQ(bt->currentText(), "9600");
}

TEST_F(Transaction, MonitorAppendsAtTheEndWithTheCaretThere) {
    auto* monitor = window->control<QPlainTextEdit>("txtMonitor");
    QTextCursor start(monitor->document());
    monitor->setTextCursor(start);
    monitor->insertPlainText("typed ");
    window->AppendMonitor("one\r\ntwo");
    EXPECT_TRUE(Monitor().startsWith("typed 本软件"));
    EXPECT_TRUE(Monitor().endsWith("\none\ntwo\n")) << "each CR LF is one line break";
    EXPECT_EQ(monitor->textCursor().position(), monitor->document()->characterCount() - 1);

    Press("Command23");
    EXPECT_EQ(Monitor(), " ");
    window->AppendMonitor("next");
    EXPECT_EQ(Monitor(), " next\n") << "entries after CLR follow its blank";
}

// Presses while a request waits are held and go out one by one, in order, each after the answer
// before it was decoded; every answer lands in its own box.
TEST_F(Transaction, OneRequestOnTheLineAtATime) {
    const char* buttons[] = {"Command58", "Command8", "Command9", "Command12", "Command20"};
    for (const char* button : buttons)
        Press(button);
    ASSERT_EQ(window->library.writes.size(), 1u) << "the others are held";
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 21 00 01"));
    EXPECT_EQ(Shown("CH1"), " ") << "a held press shows its waiting state at once";

    const Bytes answers[] = {WithCrc("01 03 02 F4 25"), WithCrc("01 03 02 00 FA"), WithCrc("01 03 02 00 FD"),
                             Hex("01 03 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00 B1 81"),
                             WithCrc("01 03 02 00 07")};
    const char* sent[] = {"01 03 00 21 00 01", "01 03 00 28 00 01", "01 03 00 29 00 01", "01 03 00 28 00 08",
                          "01 03 00 1E 00 01"};
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(sent[i]);
        ASSERT_EQ(window->library.writes.size(), i + 1);
        EXPECT_EQ(LastWritten(), WithCrc(sent[i]));
        ASSERT_TRUE(Answer(answers[i]));
    }
    EXPECT_EQ(window->library.writes.size(), std::size(answers));
    EXPECT_EQ(Shown("random_ID"), "62501");
    Shows all = EightShown("CH", {"25", "25.3", "-3.5", "错误", "0", "0.1", "-0.1", "25.6"});
    for (const auto& [name, text] : all)
        EXPECT_EQ(Shown(name), text) << name;
    EXPECT_EQ(Shown("fhGPRSaddr"), "7");
    EXPECT_FALSE(Timer("AnswerTimer").isActive());
}

// No answer: when the wait runs out the monitor says so with the request, the boxes keep their
// waiting state, no message box comes, and the next held press goes out: after a check, as a late
// answer to the request given up could pass for its answer.
TEST_F(Transaction, NoAnswerIsLoggedAndTheNextPressGoesOut) {
    Press("Command8");
    Press("Command9");
    ASSERT_EQ(window->library.writes.size(), 1u);
    QTimer& wait = Timer("AnswerTimer");
    ASSERT_TRUE(wait.isActive());
    EXPECT_EQ(wait.interval(), 1018) << "one second and the frames' time at 9600";
    const QString before = Entries();
    ASSERT_TRUE(WaitRunsOut());
    EXPECT_EQ(Entries().mid(before.size()),
              "无应答: \n01 03 00 28 00 01 04 02\n发送: \n" +
                  QString::fromStdString(GetHEXString(WithCrc("01 03 00 1E 00 02"))) + "\n");
    EXPECT_EQ(Shown("CH1"), " ");
    EXPECT_TRUE(window->messages.shown.empty());
    ASSERT_EQ(window->library.writes.size(), 2u);
    ASSERT_TRUE(Answer(WithCrc("01 03 04 00 01 00 05")));
    ASSERT_EQ(window->library.writes.size(), 3u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 29 00 01"));
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 FD")));
    EXPECT_EQ(Shown("CH2"), "25.3");
    EXPECT_EQ(Shown("CH1"), " ");
}

// A late answer to a request given up never passes for the answer to the next request of its shape:
// that one goes after a check, a read whose answer has a length neither can have. A module answers in
// order, so once the check is answered the late answer will not come any more. The check's answer
// fills nothing.
TEST_F(Transaction, ALateAnswerNeverPassesForTheNextRequest) {
    SetText("fhGPRSaddr", "7");
    const QString baud = Shown("bt");
    Press("Command58"); // the module ID: one register, as the temperature pressed next
    Press("Command8");
    ASSERT_TRUE(WaitRunsOut());
    ASSERT_EQ(window->library.writes.size(), 2u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 1E 00 02")) << "a check, not the held press";
    ASSERT_TRUE(Answer(WithCrc("01 03 02 F4 25"))); // the late answer to the ID
    EXPECT_EQ(Shown("CH1"), " ");
    EXPECT_EQ(Shown("random_ID"), " ");
    EXPECT_EQ(window->library.writes.size(), 2u) << "still waiting for the check's answer";
    ASSERT_TRUE(Answer(WithCrc("01 03 04 00 01 00 05")));
    EXPECT_EQ(Shown("fhGPRSaddr"), "7");
    EXPECT_EQ(Shown("bt"), baud);
    ASSERT_EQ(window->library.writes.size(), 3u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 28 00 01"));
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 FA")));
    EXPECT_EQ(Shown("CH1"), "25");
    Press("Command9");
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 29 00 01")) << "all answered: the next press goes out at once";
}

// When the check gets no answer either, the press it was for goes no further (its answer could not be
// told from a late one); the next press goes after a check whose answer differs from both given up.
TEST_F(Transaction, APressWhoseCheckIsNotAnsweredGoesNoFurther) {
    Press("Command58");
    Press("Command8");
    Press("Command20");
    ASSERT_TRUE(WaitRunsOut());
    const QString before = Entries();
    ASSERT_TRUE(WaitRunsOut());
    const auto hex = [](const char* command) { return QString::fromStdString(GetHEXString(WithCrc(command))); };
    EXPECT_EQ(Entries().mid(before.size()),
              "无应答: \n" + hex("01 03 00 1E 00 02") + "\n发送: \n" + hex("01 03 00 1E 00 03") + "\n");
    ASSERT_TRUE(Answer(WithCrc("01 03 06 00 01 00 05 00 FA")));
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 1E 00 01"));
    ASSERT_EQ(window->library.writes.size(), 4u) << "the temperature was never sent";
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 07")));
    EXPECT_EQ(Shown("fhGPRSaddr"), "7");
    EXPECT_EQ(Shown("CH1"), " ");
}

// An answer that is arriving, or waits for Timer1, when the wait runs out is waited for once more.
TEST_F(Transaction, AnAnswerUnderWayIsWaitedFor) {
    Press("Command8");
    Press("Command9");
    Arrive(WithCrc("01 03 02 00 FA"));
    ASSERT_TRUE(WaitRunsOut());
    EXPECT_FALSE(Monitor().contains("无应答"));
    EXPECT_EQ(window->library.writes.size(), 1u);
    EXPECT_TRUE(Timer("AnswerTimer").isActive());
    ASSERT_TRUE(AnswerDecoded());
    EXPECT_EQ(Shown("CH1"), "25");
    EXPECT_EQ(window->library.writes.size(), 2u) << "the held press went out after the answer";
}

// The answer to a request whose wait ran out can still come; if it came before the next request went
// out it is taken for its own request, never for the next one.
TEST_F(Transaction, ALateAnswerIsTakenForItsOwnRequest) {
    Press("Command58");
    Press("Command8");
    Arrive(WithCrc("01 03 02 F4 25"));
    ASSERT_TRUE(WaitRunsOut()); // under way: waited for once more
    ASSERT_TRUE(WaitRunsOut()); // still not decoded: given up, the held press goes out
    EXPECT_EQ(Shown("random_ID"), "62501");
    EXPECT_EQ(Shown("CH1"), " ");
    ASSERT_EQ(window->library.writes.size(), 2u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 28 00 01"));
    EXPECT_TRUE(Entries().endsWith("无应答: \n" + QString::fromStdString(GetHEXString(WithCrc("01 03 00 21 00 01"))) +
                                   "\n接收: \n" + QString::fromStdString(GetHEXString(WithCrc("01 03 02 F4 25"))) +
                                   "\n发送: \n01 03 00 28 00 01 04 02\n"))
        << Entries().toStdString();
    const QString before = Entries();
    AnswerDecoded(); // the end of the late answer's burst: nothing is left to decode
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Shown("CH1"), " ");
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 FA")));
    EXPECT_EQ(Shown("CH1"), "25");
}

// A late answer taken just before a write may show a message box; a press while it is open is held
// behind the press that was about to go out, and both go, in order.
TEST_F(Transaction, APressWhileALateAnswersBoxIsOpenWaitsItsTurn) {
    Press("Command61"); // the communication reset
    ASSERT_TRUE(WaitRunsOut());
    Arrive(WithCrc("01 06 01 09 A5 5A")); // its echo, late
    window->messages.whileShown = [this] { Press("Command9"); };
    Press("Command8");
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "复位成功");
    ASSERT_EQ(window->library.writes.size(), 2u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 28 00 01")) << "the press made before the box";
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 FA")));
    ASSERT_EQ(window->library.writes.size(), 3u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 29 00 01")) << "the press made while the box was open";
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 FD")));
    EXPECT_EQ(Shown("CH1"), "25");
    EXPECT_EQ(Shown("CH2"), "25.3");
}

// Closing the port drops the held presses; after opening again a press goes out at once.
TEST_F(Transaction, ClosingThePortDropsHeldPresses) {
    Press("Command8");
    Press("Command9");
    Press("Command10");
    Press("cmdClosePort");
    EXPECT_FALSE(Timer("AnswerTimer").isActive());
    OpenPort(1);
    window->library.ClearLog();
    Press("Command11");
    ASSERT_EQ(window->library.writes.size(), 1u);
    EXPECT_EQ(LastWritten(), WithCrc("01 03 00 2B 00 01"));
    ASSERT_TRUE(Answer(WithCrc("01 03 02 00 FA")));
    EXPECT_EQ(window->library.writes.size(), 1u) << "nothing held from before the close";
    EXPECT_EQ(Shown("CH4"), "25");
}

} // namespace
} // namespace mv61q::testing
