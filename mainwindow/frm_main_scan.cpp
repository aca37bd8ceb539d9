// The window's side of a port scan: the click of the hidden button Command1, which starts a fresh
// scanner on the window's port object, and the window's handlers of the scanner's four signals,
// which log every try in the monitor pane and, after an answer, select the port and the rate that
// answered in the port panel. While the scan runs the window's own answer handling stays out of the
// way and the device buttons find the port closed.

#include "cautocomm.h"
#include "codec.h"
#include "frm_main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace mv61q {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

QString PortAndRate(std::int32_t port, std::int32_t rate) {
    return frmMain::tr("COM-%1, 波特率 = %2").arg(port).arg(rate);
}

// The port list's entry for the port that answered. A port that was not present when the list was
// built at load has no entry: then no port is selected, so that Open cannot reach another port.
void SelectPort(QComboBox& ports, std::int32_t port) {
    ports.setCurrentIndex(ports.findText(QStringLiteral("COM%1").arg(port), Qt::MatchExactly));
}

void SelectRate(QComboBox& rates, std::int32_t rate) {
    for (int i = 0; i < rates.count(); ++i) {
        bool isNumber = false;
        if (rates.itemText(i).toInt(&isNumber) == rate && isNumber) {
            rates.setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

void frmMain::Command1_Click() {
    if (!oComm)
        return;
    control<QLineEdit>("CH1")->setText(QStringLiteral(" "));
    control<QComboBox>("bt")->setCurrentIndex(0);
    control<QLineEdit>("just1")->setText(QStringLiteral(" "));
    control<QLineEdit>("fhGPRSaddr")->setText(QStringLiteral(" "));
    control<QPushButton>("Command1")->setEnabled(false);
    // The scan takes the port: nothing of the window's requests goes on.
    ForgetRequests();
    ReleaseScanner();
    m_scanning = true;
    m_scanner = new cAutoComm(this);
    ConnectScanner(*m_scanner);
    m_scanner->InitComm(oComm.get());
    m_scanner->StartAutoDetect();
}

void frmMain::ConnectScanner(cAutoComm& scanner) {
    connect(&scanner, &cAutoComm::StartDetect, this, [this](std::int32_t port, std::int32_t rate) {
        AppendMonitor(tr("开始检测: ") + PortAndRate(port, rate));
    });
    connect(&scanner, &cAutoComm::RecvData, this, [this, &scanner](const Bytes& outData, bool& isContinue) {
        AppendMonitor(tr("收到: ") + LineBreak + QStringLiteral("    ") +
                      QString::fromStdString(GetHEXString(outData)));
        isContinue = false;
        SelectPort(*control<QComboBox>("ComboPort"), scanner.ComPort());
        SelectRate(*control<QComboBox>("Combt"), scanner.Baudrate());
    });
    connect(&scanner, &cAutoComm::EndDetect, this, [this](std::int32_t port, std::int32_t rate, bool isOK) {
        AppendMonitor(tr("完成检测: ") + PortAndRate(port, rate) + QStringLiteral(", ") +
                      (isOK ? tr("通讯正常") : tr("通讯超时")));
    });
    connect(&scanner, &cAutoComm::AllOK, this, [this] {
        AppendMonitor(tr("检测完成!"));
        // Released once its signal has returned.
        ReleaseScanner();
        control<QPushButton>("Command1")->setEnabled(true);
    });
}

void frmMain::ReleaseScanner() {
    m_scanning = false;
    cAutoComm* scanner = std::exchange(m_scanner, nullptr);
    if (scanner == nullptr)
        return;
    // It hears and says nothing more, and goes when the event loop next runs: this may be one of
    // its own signals.
    disconnect(scanner, nullptr, this, nullptr);
    scanner->InitComm(nullptr);
    scanner->deleteLater();
}

} // namespace mv61q
