// The window's life outside the device commands: load and unload, the port panel (open, close, the
// enabled states), the two remembered list positions and the monitor's clear button.

#include "frm_main.h"
#include "message_presenter.h"
#include "port_arbiter.h"
#include "open_failure_text.h"
#include "settings_store.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

#include <utility>
#include <vector>

namespace mv61q {

namespace {

const QString PortKey = QStringLiteral("Config/ComPort");
const QString BaudKey = QStringLiteral("Config/Baudrate");
const QString PortPrefix = QStringLiteral("COM");

// The stored list position under `key`: 0 when nothing is stored; -1 when the stored text is not a
// decimal whole number or not a position of a list of `entries` (the program never writes such a
// value, but the file is the user's to edit).
int RestoredPosition(const QSettings& settings, const QString& key, int entries) {
    if (!settings.contains(key))
        return entries > 0 ? 0 : -1;
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    const QString text = settings.value(key).toString().trimmed();
    if (!wholeNumber.match(text).hasMatch())
        return -1;
    const int position = text.toInt();
    return position >= 0 && position < entries ? position : -1;
}

} // namespace

void frmMain::Load() {
    AllowMonitor = true;
    // A child of the window (it goes before the window does), found by its name by tests.
    oComm = std::make_unique<cComm>(m_library, m_clock, this);
    oComm->setObjectName(QStringLiteral("oComm"));
    connect(oComm.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm);
    connect(oComm.get(), &cComm::PortLost, this, &frmMain::oComm_PortLost);

    control<QComboBox>("StopBit")->setCurrentIndex(0);
    control<QComboBox>("Parity")->setCurrentIndex(0);
    oComm->InitObject(timerPCComm);
    SetButtonState();
    const auto settings = OpenSettings(); // read once: the file is the user's and may be large
    FillPortList(*settings);
    RestoreBaudRate(*settings);
}

void frmMain::Unload() {
    if (!oComm)
        return;
    ForgetRequests();
    oComm->CloseComm();
    // The port scanner, which borrows the port object, has been released just before (frm_main.cpp).
    oComm.reset();
}

void frmMain::FillPortList(const QSettings& settings) {
    std::vector<std::int32_t> numbers;
    const int count = oComm->GetComPortList(numbers);
    auto* ports = control<QComboBox>("ComboPort");
    // Built anew at every load from the ports present now.
    ports->clear();
    if (count <= 0) {
        // Shown before the window appears; the window then opens with an empty port list.
        m_messages.Show(this, tr("警告"), tr("未发现串口!"),
                        MessagePresenter::Icon::Information);
        return;
    }
    for (int i = 0; i < count; ++i)
        ports->addItem(PortPrefix + QString::number(numbers[static_cast<std::size_t>(i)]));
    ports->setCurrentIndex(RestoredPosition(settings, PortKey, ports->count()));
}

void frmMain::RestoreBaudRate(const QSettings& settings) {
    auto* rates = control<QComboBox>("Combt");
    const int position = RestoredPosition(settings, BaudKey, rates->count());
    // A stored value that names no entry falls back to the first one, as if nothing were stored.
    rates->setCurrentIndex(position >= 0 ? position : 0);
}

void frmMain::SetButtonState() {
    const bool open = oComm && oComm->PortOpen();
    control<QComboBox>("ComboPort")->setEnabled(!open);
    control<QPushButton>("cmdOpenPort")->setEnabled(!open);
    control<QPushButton>("cmdClosePort")->setEnabled(open);
}

void frmMain::cmdOpenPort_Click() {
    auto* ports = control<QComboBox>("ComboPort");
    const QString portText = ports->currentText();
    if (portText.isEmpty() || !oComm)
        return;
    // An extra (the live monitor) holds this port: say so rather than fail to open it.
    if (const QString refusal = portArbiter().PanelRefusal(portText); !refusal.isEmpty()) {
        m_messages.Show(this, AppTitle, refusal, MessagePresenter::Icon::Warning);
        return;
    }
    bool isNumber = false;
    const int portNumber =
        portText.startsWith(PortPrefix) ? portText.mid(PortPrefix.size()).toInt(&isNumber) : 0;
    if (!isNumber)
        return;
    auto* rates = control<QComboBox>("Combt");
    // The panel shows the port's state, whatever happened; a refusal is explained once all is done.
    oComm->OpenComm(portNumber, rates->currentText().toInt(), control<QComboBox>("StopBit")->currentIndex(),
                    control<QComboBox>("Parity")->currentIndex());
    SetButtonState();

    // Written only where they changed, so that an unchanged file is not rewritten at every Open.
    const auto settings = OpenSettings();
    for (const auto& [key, position] : {std::pair{PortKey, ports->currentIndex()}, {BaudKey, rates->currentIndex()}})
        if (settings->value(key).toString() != QString::number(position))
            settings->setValue(key, QString::number(position));
    settings->sync();
    control<QPushButton>("Command1")->setEnabled(false);
    if (!oComm->PortOpen() && oComm->LastOpenFailure().Failed())
        m_messages.Show(this, AppTitleText(), OpenFailureMessage(portText, oComm->LastOpenFailure()),
                        MessagePresenter::Icon::Warning);
}

void frmMain::cmdClosePort_Click() {
    ForgetRequests();
    if (oComm)
        oComm->CloseComm();
    SetButtonState();
    control<QPushButton>("Command1")->setEnabled(true);
}

void frmMain::oComm_PortLost() {
    // The port object has already marked the port closed; the panel follows, and the scan button
    // comes back as after a close. Held requests have no port to go to.
    ForgetRequests();
    SetButtonState();
    control<QPushButton>("Command1")->setEnabled(true);
    m_messages.Show(this, AppTitleText(), tr("串口已断开!"), MessagePresenter::Icon::Warning);
}

void frmMain::Command23_Click() {
    control<QPlainTextEdit>("txtMonitor")->setPlainText(QStringLiteral(" "));
}

} // namespace mv61q
