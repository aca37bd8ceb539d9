// The device buttons: every Read, Set, Restart and Reset button that sends a request is a row of the
// button table (button_commands.h), and one handler serves them all. Also the two window-only Reset
// buttons and the baud list's rule.

#include "button_commands.h"
#include "frm_main.h"
#include "message_presenter.h"
#include "register_map.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <optional>
#include <string>

namespace mv61q {

namespace {

// A refusal of the command table in the window's language; the offset message keeps its channel.
QString RefusalText(const std::string& refusal) {
    const std::string_view tail = OffsetMessageTail;
    if (refusal.size() > tail.size() && refusal.ends_with(tail))
        return QString::fromStdString(refusal.substr(0, refusal.size() - tail.size())) +
               frmMain::tr(std::string(tail).c_str());
    return frmMain::tr(refusal.c_str());
}

constexpr int Channels = 8;

// Entry 8 of the module's baud list ("43000") is a rate the tool cannot use: choosing it, or a
// decoded answer selecting it, selects entry 5 ("9600") instead.
constexpr int BaudUnusableEntry = 8;
constexpr int BaudFallbackEntry = 5;

// A decimal text in the user's notation (their decimal symbol, no thousands separators), blanks
// around it allowed; nothing when it is not a number.
std::optional<double> ParseDecimal(const QString& text) {
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// A type box is an editable combo: what counts is its text. A text equal to an entry is that entry,
// also when the user typed it; any other text is no choice (-1).
int ChosenEntry(const QComboBox* box) {
    return box->findText(box->currentText());
}

template <class T> T* ChannelBox(const frmMain& window, Quantity quantity, int channel) {
    return window.control<T>(ChannelControl(quantity, channel).c_str());
}

} // namespace

void frmMain::ConnectControls() {
    for (const ButtonCommand& row : ButtonCommands()) {
        const std::string name(row.button);
        auto* button = control<QPushButton>(name.c_str());
        if (button == nullptr)
            qFatal("button table: the window has no button %s", name.c_str());
        connect(button, &QPushButton::clicked, this, [this, &row] { CommandClick(row); });
    }
    connect(control<QPushButton>("cmdOpenPort"), &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(control<QPushButton>("cmdClosePort"), &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(control<QPushButton>("Command23"), &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(control<QPushButton>("Command56"), &QPushButton::clicked, this, &frmMain::ResetTypes);
    connect(control<QPushButton>("Command24"), &QPushButton::clicked, this, &frmMain::ResetOffsets);
    connect(control<QPushButton>("Command1"), &QPushButton::clicked, this, &frmMain::Command1_Click);
    // Any change of the selection, the user's or the decoder's.
    connect(control<QComboBox>("bt"), &QComboBox::currentIndexChanged, this, &frmMain::bt_Change);
}

void frmMain::CommandClick(const ButtonCommand& row) {
    CommandInputs inputs;
    inputs.slaveAddr = ParseDecimal(control<QLineEdit>("Slaveaddr")->text());
    for (int channel = 1; channel <= Channels; ++channel) {
        const auto i = static_cast<std::size_t>(channel - 1);
        inputs.typeIndex[i] = ChosenEntry(ChannelBox<QComboBox>(*this, Quantity::Type, channel));
        inputs.offsets[i] = ParseDecimal(ChannelBox<QLineEdit>(*this, Quantity::Offset, channel)->text());
    }
    inputs.stationAddressToSet = ParseDecimal(control<QLineEdit>("fhGPRSaddr")->text());
    if (!row.list.empty())
        inputs.listIndex = control<QComboBox>(std::string(row.list).c_str())->currentIndex();

    const CommandBuild build = BuildButtonCommand(row, inputs);
    if (!build.request) {
        // Refused: nothing is cleared or sent.
        m_messages.Show(this, AppTitleText(), RefusalText(build.refusal), MessagePresenter::Icon::None);
        return;
    }
    // The boxes wait for the answer from the press on, also while the request is held.
    for (const ControlClear& clear : row.clears) {
        if (clear.with == ClearWith::Blank)
            control<QLineEdit>(clear.control.c_str())->setText(QStringLiteral(" "));
        else
            control<QComboBox>(clear.control.c_str())->setCurrentIndex(-1);
    }
    SendCommand(*build.request);
}

void frmMain::ResetTypes() {
    for (int channel = 1; channel <= Channels; ++channel)
        ChannelBox<QComboBox>(*this, Quantity::Type, channel)->setCurrentIndex(0);
}

void frmMain::ResetOffsets() {
    for (int channel = 1; channel <= Channels; ++channel)
        ChannelBox<QLineEdit>(*this, Quantity::Offset, channel)->setText(QStringLiteral("0"));
}

void frmMain::bt_Change(int index) {
    if (index == BaudUnusableEntry)
        control<QComboBox>("bt")->setCurrentIndex(BaudFallbackEntry);
}

} // namespace mv61q
