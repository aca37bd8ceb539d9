// Soak of the main window's transaction cycle against the simulated module with faults drawn at random on
// the line. The real window runs offscreen on the real serial layer; the port is opened from its panel, and
// its device buttons are pressed one at a time in a random order drawn from the seed: every read, and the
// writes of types and offsets with values set in their boxes first. Each press is waited for until the
// window has decoded its answer or given it up. After each one every box and list an answer fills is
// compared with what the module holds (--steady readings, a fixed ID, every confirmed write remembered):
// a box may show its waiting state, a value the module held since its read was sent, or what was typed
// into it for a write; anything else is a wrong value shown. A write not confirmed by its echo is pressed
// again until it is, so that the module's registers stay known. Prints the figures; exits 1 when a wrong
// value was shown, the window hung, a descriptor leaked or the faults did not reach the window.
//
//   window_soak [--transactions N] [--fault-rate PERCENT] [--seed N] [--late-by MS] [--faults KINDS]
//   defaults: 2000 transactions, 10 % of the answers faulty, seed 1, late by 1500 ms (past the window's
//   wait of about a second), every kind of fault
//
// The monitor pane is cleared (its CLR button) every 100 transactions, as a technician would: the pane
// keeps everything logged, and the memory figure is about what the window holds beyond its log.

#include "answers.h"
#include "button_commands.h"
#include "codec.h"
#include "frm_main.h"
#include "message_presenter.h"
#include "process_memory.h"
#include "pty_pair.h"
#include "qt_serial_library.h"
#include "registers.h"
#include "requests.h"
#include "soak_support.h"
#include "steady_module.h"
#include "test_window.h"
#include "test_environment.h"
#include "tick_clock.h"
#include "values.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace mv61q;

constexpr std::uint16_t ModuleId = 4660;
constexpr std::uint8_t Station = 1;
constexpr int PinnedPort = 20; // far from the numbers the system's own serial devices get
constexpr int TransactionLimitMs = 60000; // a press not ended by then: the window hangs
constexpr long long ClearMonitorEvery = 100;

struct Settings {
    long long transactions = 2000;
    bench::FaultOptions line{10, 1, 1500, "all"};
};

std::optional<Settings> Parse(int argc, char** argv) {
    Settings s;
    const bool read = bench::ReadSoakOptions(argc, argv, s.line, [&](const std::string& name, double value) {
        if (name != "--transactions")
            return false;
        s.transactions = static_cast<long long>(value);
        return true;
    });
    return read ? std::optional<Settings>(s) : std::nullopt;
}

// Message boxes counted instead of shown: none should come in this soak.
class CountingPresenter : public MessagePresenter {
public:
    std::vector<QString> shown;
    void Show(QWidget*, const QString&, const QString& text, Icon) override { shown.push_back(text); }
};

struct Services {
    QtSerialLibrary library;
    SteadyTickClock clock;
    CountingPresenter messages;
};

// The services come first, so they are made before the window and outlive it.
class SoakWindow : public Services, public frmMain {
public:
    SoakWindow() : frmMain(library, clock, messages) {}
};

// The boxes and lists a read of `quantity` fills (channel 0: the whole block).
std::vector<std::string> ControlsOf(Quantity quantity, int channel) {
    if (IsPerChannel(quantity)) {
        if (channel != 0)
            return {ChannelControl(quantity, channel)};
        std::vector<std::string> all;
        for (int n = 1; n <= 8; ++n)
            all.push_back(ChannelControl(quantity, n));
        return all;
    }
    switch (quantity) {
    case Quantity::ModuleTemperature: return {"NtcTemp"};
    case Quantity::StationAddress: return {"fhGPRSaddr"};
    case Quantity::BaudCode: return {"bt"};
    case Quantity::ModuleId: return {"random_ID"};
    case Quantity::StopBitsCode: return {"usart_stop"};
    case Quantity::ParityCode: return {"usart_PS"};
    default: return {};
    }
}

// What the simulated module holds, as the window's boxes and lists show it.
struct ModuleModel {
    std::array<std::uint16_t, 8> types{}; // all K at start
    std::array<std::int16_t, 8> offsets{};
    std::string decimal = QLocale().decimalPoint().toStdString();

    // A temperature register as its box shows it: the open-circuit value as the word for a sensor error.
    QString TemperatureShown(std::int16_t tenths) const {
        return tenths == TemperatureError ? QStringLiteral("错误") : QString::fromStdString(TenthsText(tenths, decimal));
    }

    QString Text(const std::string& control) const {
        for (std::size_t i = 0; i < 8; ++i) {
            const int channel = static_cast<int>(i) + 1;
            if (control == ChannelControl(Quantity::Temperature, channel))
                return TemperatureShown(bench::SteadyChannelTenths(i, types[i], offsets[i]));
            if (control == ChannelControl(Quantity::Offset, channel))
                return QString::fromStdString(TenthsText(offsets[i], decimal));
            if (control == ChannelControl(Quantity::Type, channel))
                return QString(QChar::fromLatin1(TypeLetterOfCode(types[i]).value_or('?')));
        }
        if (control == "NtcTemp")
            return TemperatureShown(bench::SteadyModuleTenths());
        // The module's own values and its line settings as it started (9600 baud, no parity, one stop bit).
        static const std::map<std::string, QString> fixed = {
            {"fhGPRSaddr", QString::number(Station)},
            {"random_ID", QString::number(ModuleId)},
            {"bt", "9600"},
            {"usart_PS", "NONE"},
            {"usart_stop", "1.0"},
        };
        return fixed.at(control);
    }
};

struct Figures {
    long long transactions = 0; // presses that sent a request
    long long reads = 0;
    long long writes = 0;
    long long writesRepeated = 0;
    long long noAnswer = 0; // "无应答" entries in the monitor
    long long refusals = 0; // "模块拒绝" entries
    long long checks = 0;   // requests the window sent before a press, against late answers
    long long wrongValues = 0;
    long long wrongSent = 0; // a logged request that differs from the one the press should send
    long long hangs = 0;
    long long unfinishedWrites = 0;
};

class Soak {
public:
    Soak(SoakWindow& window, std::uint32_t seed) : window_(window), random_(seed) {
        answerTimer_ = window.findChild<QTimer*>(QStringLiteral("AnswerTimer"));
        for (const ButtonCommand& row : ButtonCommands())
            if (row.payload == Payload::Read)
                reads_.push_back(&row);
        // What the boxes show before any answer came may stay on them.
        for (const ButtonCommand* row : reads_)
            for (const std::string& control : ControlsOf(row->quantity, row->channel))
                allowed_[control] = {Shown(control)};
    }

    bool hung() const { return figures_.hangs > 0; }
    const Figures& figures() const { return figures_; }

    // One press drawn at random; a write that was not confirmed is pressed again first.
    void Step() {
        if (pending_)
            return Write(*pending_);
        const int kind = std::uniform_int_distribution<int>(0, 9)(random_);
        if (kind < 6)
            return Read(*reads_[std::uniform_int_distribution<std::size_t>(0, reads_.size() - 1)(random_)]);
        PendingWrite write;
        write.quantity = kind < 8 ? Quantity::Type : Quantity::Offset;
        write.all = std::uniform_int_distribution<int>(0, 3)(random_) == 0;
        write.channel = write.all ? 0 : std::uniform_int_distribution<int>(1, 8)(random_);
        for (std::size_t i = 0; i < 8; ++i)
            write.values[i] = write.quantity == Quantity::Type
                                  ? static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 7)(random_))
                                  : static_cast<std::uint16_t>(std::uniform_int_distribution<int>(-500, 500)(random_));
        Write(write);
    }

    // Presses an unconfirmed write again until it goes through (or gives up after many tries).
    void Finish() {
        for (int tries = 0; pending_ && !hung() && tries < 1000; ++tries)
            Write(*pending_);
        figures_.unfinishedWrites = pending_ ? 1 : 0;
    }

    void ClearMonitor() { Press("Command23"); }

private:
    struct PendingWrite {
        Quantity quantity = Quantity::Type;
        bool all = false;
        int channel = 1;                     // when not all
        std::array<std::uint16_t, 8> values{}; // by channel; one write uses only its channel's
    };

    void Read(const ButtonCommand& row) {
        ++figures_.reads;
        const auto controls = ControlsOf(row.quantity, row.channel);
        Press(row.button);
        // From the press on, a box may show its waiting state (what it shows now) or the module's value.
        for (const std::string& control : controls)
            allowed_[control] = {Shown(control), model_.Text(control)};
        Await(ReadQuantity(Station, row.quantity, row.channel));
        Check(row.button);
    }

    void Write(PendingWrite write) { // a copy: it may be the pending write, which this resets
        ++figures_.writes;
        if (pending_)
            ++figures_.writesRepeated;
        const bool type = write.quantity == Quantity::Type;
        std::string button;
        for (const ButtonCommand& row : ButtonCommands())
            if (row.quantity == write.quantity && row.payload != Payload::Read && row.channel == write.channel)
                button = std::string(row.button);
        // The values typed or chosen for the write; they may stay on the boxes.
        for (int channel = 1; channel <= 8; ++channel) {
            if (!write.all && channel != write.channel)
                continue;
            const auto i = static_cast<std::size_t>(channel - 1);
            const std::string control = ChannelControl(write.quantity, channel);
            if (type) {
                auto* list = window_.control<QComboBox>(control.c_str());
                list->setCurrentIndex(list->findText(QString(QChar::fromLatin1(TypeLetters[write.values[i]]))));
            } else {
                window_.control<QLineEdit>(control.c_str())
                    ->setText(QString::fromStdString(TenthsText(static_cast<std::int16_t>(write.values[i]), model_.decimal)));
            }
            allowed_[control].insert(Shown(control));
        }
        const Request request = write.all ? WriteChannels(Station, write.quantity, write.values)
                                          : WriteQuantity(Station, write.quantity,
                                                          write.values[static_cast<std::size_t>(write.channel - 1)],
                                                          write.channel);
        Press(button.c_str());
        const bool confirmed = Await(request);
        Check(button.c_str());
        if (!confirmed) {
            pending_ = write;
            return;
        }
        pending_.reset();
        for (int channel = 1; channel <= 8; ++channel) {
            if (!write.all && channel != write.channel)
                continue;
            const auto i = static_cast<std::size_t>(channel - 1);
            if (type)
                model_.types[i] = write.values[i];
            else
                model_.offsets[i] = static_cast<std::int16_t>(write.values[i]);
            // Readings taken before the write may still be on the boxes; the new ones come from now on.
            for (const Quantity q : {Quantity::Temperature, write.quantity}) {
                const std::string control = ChannelControl(q, channel);
                allowed_[control].insert(model_.Text(control));
            }
        }
    }

    void Press(std::string_view button) {
        auto* target = window_.control<QPushButton>(std::string(button).c_str());
        if (target == nullptr) {
            std::fprintf(stderr, "window_soak: no button %s\n", std::string(button).c_str());
            std::exit(1);
        }
        monitorFrom_ = Monitor().size();
        target->click();
    }

    // Waits until the window has decoded the answer of the request just sent or given it up; reads the
    // monitor entries of the transaction. True when a frame that answers `request` was received.
    bool Await(const Request& request) {
        ++figures_.transactions;
        if (!mv61q::testing::RunEventsUntil([&] { return !answerTimer_->isActive(); }, TransactionLimitMs)) {
            ++figures_.hangs;
            std::fprintf(stderr, "HANG (transaction %lld): the window still waits after %d ms\n",
                         figures_.transactions, TransactionLimitMs);
            return false;
        }
        const QString entries = Monitor().mid(monitorFrom_);
        figures_.noAnswer += entries.count(QStringLiteral("无应答: "));
        figures_.refusals += entries.count(QStringLiteral("模块拒绝: "));
        // What went out: the request, after a check when a late answer could pass for its answer (a read
        // of the station's settings), or only the check when that got no answer.
        const QString sent = QString::fromStdString(GetHEXString(request.frame));
        for (const QString& frame : Frames(entries, QStringLiteral("发送: \n"))) {
            const auto bytes = GetByteArrForHexString(frame.toStdString());
            const bool check = bytes && bytes->size() == 8 && (*bytes)[1] == 0x03 &&
                               (((*bytes)[2] << 8) | (*bytes)[3]) == reg::StationAddress;
            if (check && frame != sent)
                ++figures_.checks;
            else if (frame != sent && ++figures_.wrongSent <= 20)
                std::fprintf(stderr, "WRONG REQUEST (transaction %lld): expected %s, logged %s\n",
                             figures_.transactions, sent.toStdString().c_str(), frame.toStdString().c_str());
        }
        for (const QString& frame : Frames(entries, QStringLiteral("接收: \n"))) {
            const auto bytes = GetByteArrForHexString(frame.toStdString());
            if (bytes && CheckAnswer(request, *bytes).Fits())
                return true;
        }
        return false;
    }

    // The frames of the monitor entries with this heading, as hex text.
    static QStringList Frames(const QString& entries, const QString& heading) {
        QStringList frames;
        for (qsizetype at = entries.indexOf(heading); at >= 0; at = entries.indexOf(heading, at + 1))
            frames << entries.mid(at + heading.size()).section(QLatin1Char('\n'), 0, 0);
        return frames;
    }

    // Every box and list shows one of what it may show.
    void Check(std::string_view button) {
        for (const auto& [control, allowed] : allowed_) {
            const QString shown = Shown(control);
            if (allowed.count(shown))
                continue;
            if (++figures_.wrongValues <= 20) {
                QStringList may(allowed.begin(), allowed.end());
                std::fprintf(stderr, "WRONG VALUE shown (transaction %lld, %s): %s shows \"%s\", may show \"%s\"\n",
                             figures_.transactions, std::string(button).c_str(), control.c_str(),
                             shown.toStdString().c_str(), may.join("\", \"").toStdString().c_str());
            }
            // Counted once: from now on it is what the box shows.
            allowed_[control].insert(shown);
        }
    }

    QString Shown(const std::string& control) const {
        if (const auto* box = window_.control<QLineEdit>(control.c_str()))
            return box->text();
        if (const auto* list = window_.control<QComboBox>(control.c_str()))
            return list->currentText();
        return QStringLiteral("(no control %1)").arg(QString::fromStdString(control));
    }
    QString Monitor() const { return window_.control<QPlainTextEdit>("txtMonitor")->toPlainText(); }

    SoakWindow& window_;
    std::mt19937 random_;
    QTimer* answerTimer_ = nullptr;
    std::vector<const ButtonCommand*> reads_;
    ModuleModel model_;
    std::map<std::string, std::set<QString>> allowed_;
    std::optional<PendingWrite> pending_;
    qsizetype monitorFrom_ = 0;
    Figures figures_;
};

bool OpenFromPanel(SoakWindow& window) {
    auto* ports = window.control<QComboBox>("ComboPort");
    auto* rates = window.control<QComboBox>("Combt");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(PinnedPort)));
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    if (ports->currentIndex() < 0 || rates->currentIndex() < 0)
        return false;
    window.control<QPushButton>("cmdOpenPort")->click();
    window.control<QLineEdit>("Slaveaddr")->setText(QString::number(Station));
    return mv61q::testing::PortObject(window).PortOpen();
}

} // namespace

int main(int argc, char** argv) {
    // Never on the user's display, never with the user's settings.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    mv61q::testing::UseTemporaryConfigHome();
    QApplication app(argc, argv);
    const auto settings = Parse(argc, argv);
    if (!settings) {
        std::fprintf(stderr, "usage: window_soak [--transactions N] [--fault-rate PERCENT] [--seed N] "
                             "[--late-by MS] [--faults KINDS]\n");
        return 2;
    }
    bench::FaultySimulator sim(settings->line, ModuleId);
    const std::string& device = sim.device();
    if (device.empty()) {
        std::fprintf(stderr, "window_soak: mv61q-sim did not start\n");
        return 1;
    }
    mv61q::testing::PinPort(PinnedPort, QString::fromStdString(device));

    auto window = std::make_unique<SoakWindow>();
    window->show();
    if (!OpenFromPanel(*window)) {
        std::fprintf(stderr, "window_soak: the window did not open COM%d (%s)\n", PinnedPort, device.c_str());
        return 1;
    }
    Soak soak(*window, settings->line.seed);
    for (int i = 0; i < 50 && !soak.hung(); ++i) // the allocator and Qt's caches settle before the first measure
        soak.Step();
    soak.ClearMonitor();
    const long rssStart = bench::RssKiB();
    const long fdStart = bench::OpenDescriptors();
    const long long warmUp = soak.figures().transactions;
    const auto started = std::chrono::steady_clock::now();
    const long long every = std::max<long long>(settings->transactions / 20, 1);
    long long nextProgress = every;
    long long nextClear = ClearMonitorEvery;
    const auto done = [&] { return soak.figures().transactions - warmUp; };
    while (done() < settings->transactions && !soak.hung()) {
        soak.Step();
        if (done() >= nextClear) {
            soak.ClearMonitor();
            nextClear += ClearMonitorEvery;
        }
        if (done() >= nextProgress) {
            // The figures so far, so that a run cut short still tells what it saw.
            std::fprintf(stderr,
                         "window_soak: %lld of %lld transactions, %lld s; no answer %lld; wrong values %lld; RSS %ld KiB; "
                         "descriptors %ld\n",
                         done(), settings->transactions,
                         static_cast<long long>(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()),
                         soak.figures().noAnswer, soak.figures().wrongValues, bench::RssKiB(), bench::OpenDescriptors());
            nextProgress += every;
        }
    }
    soak.Finish();
    soak.ClearMonitor();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long rssEnd = bench::RssKiB();
    const long fdEnd = bench::OpenDescriptors();
    const auto messages = window->messages.shown;
    window->close();
    window.reset();
    const std::string injected = sim.Stop();

    const Figures& f = soak.figures();
    std::printf("main window soak against mv61q-sim (%.1f %% of answers faulty, seed %u, late by %d ms)\n",
                settings->line.faultRate, settings->line.seed, settings->line.lateByMs);
    std::printf("  transactions:         %lld (%lld reads, %lld writes of which %lld repeated), %lld of them "
                "measured, %.0f s\n",
                f.transactions, f.reads, f.writes, f.writesRepeated, done(), seconds);
    std::printf("  injected (simulator): %s\n", injected.empty() ? "(no count logged)" : injected.c_str());
    std::printf("  seen (monitor):       %lld no answer, %lld refusals, %lld checks against late answers\n",
                f.noAnswer, f.refusals, f.checks);
    std::printf("  wrong values shown:   %lld (goal 0)\n", f.wrongValues);
    std::printf("  requests logged that differ from the press: %lld (goal 0)\n", f.wrongSent);
    std::printf("  message boxes:        %zu (goal 0)\n", messages.size());
    for (const QString& text : messages)
        std::printf("    %s\n", text.toStdString().c_str());
    std::printf("  window hung:          %s\n", f.hangs ? "yes" : "no");
    std::printf("  writes left unconfirmed at the end: %lld\n", f.unfinishedWrites);
    std::printf("  memory (RSS):         %ld KiB at start, %ld KiB at end, growth %ld KiB (goal < 1024)\n", rssStart,
                rssEnd, rssEnd - rssStart);
    std::printf("  open descriptors:     %ld at start, %ld at end (goal: the same)\n", fdStart, fdEnd);

    bool ok = f.wrongValues == 0 && f.wrongSent == 0 && messages.empty() && f.hangs == 0 && f.unfinishedWrites == 0 &&
              fdStart == fdEnd && !injected.empty();
    if (settings->line.faultRate > 0 && f.noAnswer + f.refusals == 0)
        ok = false; // the faults never reached the window: the soak measured nothing
    std::printf("  invariants: %s\n", ok ? "held" : "BROKEN");
    if (!ok) // the simulator's log of every byte tells what happened
        std::printf("  simulator log kept:   %s\n", sim.KeepLog().c_str());
    return ok ? 0 : 1;
}
