// The device buttons: every Read, Set, Restart and Reset button that sends a request is a row of the
// command table, and one handler serves them all. Also the two window-only Reset buttons and the
// baud list's rule.

#include "command_table.h"
#include "frm_main.h"
#include "lists.h"
#include "message_presenter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <optional>
#include <string>

namespace mv61q {

namespace {

constexpr int Channels = 8;

const char* const TypeBoxes[Channels] = {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3",
                                         "Array_type_CH4", "Array_type_CH5", "Array_type_CH6",
                                         "Array_type_CH7", "Array_type_CH8"};
const char* const OffsetBoxes[Channels] = {"just1", "just2", "just3", "just4",
                                           "just5", "just6", "just7", "just8"};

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

} // namespace

void frmMain::ConnectControls() {
    for (const CommandRow& row : CommandTable()) {
        const std::string name(row.button);
        auto* button = control<QPushButton>(name.c_str());
        if (button == nullptr)
            qFatal("command table: the window has no button %s", name.c_str());
        connect(button, &QPushButton::clicked, this, [this, &row] { CommandClick(row); });
    }
    connect(control<QPushButton>("cmdOpenPort"), &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(control<QPushButton>("cmdClosePort"), &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(control<QPushButton>("Command23"), &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(control<QPushButton>("Command56"), &QPushButton::clicked, this, &frmMain::ResetTypes);
    connect(control<QPushButton>("Command24"), &QPushButton::clicked, this, &frmMain::ResetOffsets);
    // Any change of the selection, the user's or the decoder's.
    connect(control<QComboBox>("bt"), &QComboBox::currentIndexChanged, this, &frmMain::bt_Change);
}

void frmMain::CommandClick(const CommandRow& row) {
    CommandInputs inputs;
    inputs.slaveAddr = ParseDecimal(control<QLineEdit>("Slaveaddr")->text());
    for (int channel = 0; channel < Channels; ++channel) {
        inputs.typeIndex[channel] = ChosenEntry(control<QComboBox>(TypeBoxes[channel]));
        inputs.offsets[channel] = ParseDecimal(control<QLineEdit>(OffsetBoxes[channel])->text());
    }
    inputs.stationAddressToSet = ParseDecimal(control<QLineEdit>("fhGPRSaddr")->text());
    if (row.payload == Payload::ListIndex && !row.inputs.empty()) {
        const std::string list(row.inputs.front());
        inputs.listIndex = control<QComboBox>(list.c_str())->currentIndex();
    }

    const CommandBuild build = BuildCommand(row, inputs);
    if (!build.ok()) {
        // Refused: nothing is cleared, recorded or sent.
        m_messages.Show(this, AppTitle, QString::fromStdString(build.error), MessagePresenter::Icon::None);
        return;
    }
    for (const ControlClear& clear : row.clears) {
        const std::string name(clear.control);
        if (clear.with == ClearWith::Blank)
            control<QLineEdit>(name.c_str())->setText(QStringLiteral(" "));
        else
            control<QComboBox>(name.c_str())->setCurrentIndex(-1);
    }
    PendingRequest = build.kind;
    SendCommand(build.text);
}

void frmMain::ResetTypes() {
    for (const char* name : TypeBoxes)
        control<QComboBox>(name)->setCurrentIndex(0);
}

void frmMain::ResetOffsets() {
    for (const char* name : OffsetBoxes)
        control<QLineEdit>(name)->setText(QStringLiteral("0"));
}

void frmMain::bt_Change(int index) {
    // The module cannot use 43000 baud: that choice turns into 9600 at once.
    const int allowed = ApplyBaudRule(index);
    if (allowed != index)
        control<QComboBox>("bt")->setCurrentIndex(allowed);
}

} // namespace mv61q
