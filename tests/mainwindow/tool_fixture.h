#pragma once

// A loaded main window on the fake serial library, with the moves a test makes: pick list entries,
// press buttons, open a port, and let an answer arrive through the port object's poll and Timer1.

#include "codec.h"
#include "qt_print.h"
#include "settings_store.h"
#include "test_environment.h"
#include "test_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace mv61q::testing {

// Bytes from hex text ("01 03 02 00 FA 38 07"); the test fails on text that is not hex.
inline Bytes Hex(std::string_view text) {
    const auto bytes = GetByteArrForHexString(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

// Bytes of the hex text followed by their CRC.
inline Bytes WithCrc(std::string_view text) {
    const auto frame = CompleteFrame(text);
    EXPECT_TRUE(frame.has_value()) << text;
    return frame.value_or(Bytes{});
}

// The settings section the window remembers, emptied (tests in one process share the store).
inline void ForgetRememberedSettings() {
    const auto settings = OpenSettings();
    settings->remove(QStringLiteral("Config"));
    settings->sync();
}

class ToolTest : public ::testing::Test {
public:
    void SetUp() override { ForgetRememberedSettings(); }
    void TearDown() override {
        if (window)
            window->close();
    }

    // A fresh window whose fake library opens these port numbers; shown, so it has loaded.
    TestWindow& Load(std::set<int> ports = {1}) {
        if (window)
            window->close();
        window = std::make_unique<TestWindow>();
        window->library.openable = std::move(ports);
        window->show();
        return *window;
    }

    void Press(const char* button) {
        auto* target = window->control<QPushButton>(button);
        ASSERT_NE(target, nullptr) << button;
        target->click();
    }
    void Select(const char* list, const QString& entry) {
        auto* box = window->control<QComboBox>(list);
        ASSERT_NE(box, nullptr) << list;
        const int index = box->findText(entry);
        ASSERT_GE(index, 0) << list << " has no entry " << entry.toStdString();
        box->setCurrentIndex(index);
    }
    void SetText(const char* name, const QString& text) {
        auto* box = window->control<QLineEdit>(name);
        ASSERT_NE(box, nullptr) << name;
        box->setText(text);
    }
    QString Shown(const char* name) const { return testing::Shown(*window, name); }

    // Opens the port listed as COM<number> at `baud` from the panel.
    void OpenPort(int number, const QString& baud = QStringLiteral("9600")) {
        Select("ComboPort", QStringLiteral("COM%1").arg(number));
        Select("Combt", baud);
        Press("cmdOpenPort");
        ASSERT_TRUE(PortObject(*window).PortOpen());
        m_port = number;
    }

    QTimer& Timer(const char* name) const { return WindowTimer(*window, name); }

    // The module's answer arrives in one burst; the port object announces it after the silence and
    // Timer1's tick follows. False when no OnComm started Timer1 (nothing is decoded then).
    bool Answer(const Bytes& bytes) {
        Arrive(bytes);
        return AnswerDecoded();
    }
    // Bytes reach the port object's accumulator; nothing announces them yet.
    void Arrive(const Bytes& bytes) {
        window->library.QueueRead(m_port, bytes);
        PortObject(*window).Poll();
    }
    // The silence after what arrived, then Timer1's tick. False when no OnComm started Timer1.
    bool AnswerDecoded() {
        window->clock.Advance(150);
        PortObject(*window).Poll();
        return FireTick(Timer("Timer1"));
    }

    // The wait for the answer of the request on the line runs out now. False when nothing waits.
    bool WaitRunsOut() { return FireTick(Timer("AnswerTimer")); }
    // Ends the wait of a request that got no fitting answer, so that the next press goes out at once.
    void EndWaiting() {
        while (WaitRunsOut()) {
        }
    }

    QString Monitor() const { return window->control<QPlainTextEdit>("txtMonitor")->toPlainText(); }
    // The monitor without its three opening lines.
    QString Entries() const { return Monitor().mid(IntroLength()); }
    static qsizetype IntroLength() {
        return QStringLiteral(
                   "本软件不支持43000波特率\n8种热电偶类型可选择，\n正负温测量，温度精确到一位小数点\n")
            .size();
    }

    Bytes LastWritten() const {
        return window->library.writes.empty() ? Bytes{} : window->library.writes.back().bytes;
    }

    std::unique_ptr<TestWindow> window;
    int m_port = 1;
};

} // namespace mv61q::testing
