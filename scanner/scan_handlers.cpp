/*
 * Runs the port scan behind the window's button and shows its course in the monitor. A click
 * builds a scanner, connects its signals to the window and starts it; from then on the scanner's
 * timer drives the handlers. Each signal adds a monitor entry, an answer also sets the port and
 * rate lists, and the end of the scan destroys the scanner and enables the button again.
 */
#include "scan_handlers.h"

#include "cautocomm.h"
#include "codec.h"
#include "mainwindow/frm_main.h"
#include "request_kind.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace mv61q {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Port 3 at 9600 gives "COM-3, 波特率 = 9600"; the hyphen is for the monitor only, the port list is
// searched for "COM3".
QString PortAndRate(std::int32_t port, std::int32_t rate) {
    return QStringLiteral("COM-%1, 波特率 = %2").arg(port).arg(rate);
}

// The port list's entry for the port that answered. A port that was not present when the list was
// built at load has no entry: then no port is selected, so that Open cannot reach another port.
void SelectPort(frmMain& window, std::int32_t port) {
    auto* ports = window.control<QComboBox>("ComboPort");
    // The whole text must match, so port 1 does not select COM10. findText gives -1 when nothing
    // matches, and that index clears the selection.
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(port), Qt::MatchExactly));
}

// Selects the first entry whose number equals the rate. Without a match the old selection stays,
// unlike in the port list.
void SelectRate(frmMain& window, std::int32_t rate) {
    auto* rates = window.control<QComboBox>("Combt");
    for (int i = 0; i < rates->count(); ++i) {
        bool isNumber = false;
        // toInt gives 0 for text that is not a number; isNumber keeps such an entry from passing
        // as rate 0.
        if (rates->itemText(i).toInt(&isNumber) == rate && isNumber) {
            rates->setCurrentIndex(i);
            return;
        }
    }
}

void ConnectHandlers(frmMain& window, cAutoComm& scanner) {
    QObject::connect(&scanner, &cAutoComm::StartDetect, &window,
                     [&window](std::int32_t port, std::int32_t rate) {
                         window.AppendMonitor(StartDetectEntry(port, rate));
                     });
    QObject::connect(&scanner, &cAutoComm::RecvData, &window,
                     [&window, &scanner](const Bytes& outData, bool& isContinue) {
                         window.AppendMonitor(RecvDataEntry(outData));
                         // Leaving this false ends the scan at the first answer. The port and rate
                         // are read now, while the scanner still stands on the try that answered;
                         // AllOK destroys it.
                         isContinue = false;
                         SelectPort(window, scanner.ComPort());
                         SelectRate(window, scanner.Baudrate());
                     });
    QObject::connect(&scanner, &cAutoComm::EndDetect, &window,
                     [&window](std::int32_t port, std::int32_t rate, bool isOK) {
                         window.AppendMonitor(EndDetectEntry(port, rate, isOK));
                     });
    QObject::connect(&scanner, &cAutoComm::AllOK, &window, [&window] {
        window.AppendMonitor(AllOKEntry());
        // The scanner raises nothing and touches nothing of itself after AllOK: it may go now.
        window.autoComm().reset();
        // AllOK comes after an answer and after the last port alike, so the button returns either
        // way.
        window.control<QPushButton>("Command1")->setEnabled(true);
    });
}

} // namespace

QString StartDetectEntry(std::int32_t port, std::int32_t rate) {
    return QStringLiteral("开始检测: ") + PortAndRate(port, rate);
}

QString EndDetectEntry(std::int32_t port, std::int32_t rate, bool isOK) {
    return QStringLiteral("完成检测: ") + PortAndRate(port, rate) + QStringLiteral(", ") +
           (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

QString RecvDataEntry(const Bytes& received) {
    return QStringLiteral("收到: ") + LineBreak + QStringLiteral("    ") +
           QString::fromStdString(cAutoComm::GetHEXString(received));
}

QString AllOKEntry() {
    return QStringLiteral("检测完成!");
}

void Command1_Click(frmMain& window) {
    if (!window.hasComm())
        return;
    window.control<QLineEdit>("CH1")->setText(QStringLiteral(" "));
    window.control<QComboBox>("bt")->setCurrentIndex(0);
    window.control<QLineEdit>("just1")->setText(QStringLiteral(" "));
    window.control<QLineEdit>("fhGPRSaddr")->setText(QStringLiteral(" "));
    const Bytes probe = CompleteFrame(ProbeCommand).value_or(Bytes{});
    // Off until AllOK, so that another click cannot replace a scanner in the middle of its scan.
    window.control<QPushButton>("Command1")->setEnabled(false);
    window.setPendingRequest(kind::Scan);

    auto& oAC = window.autoComm();
    oAC = std::make_unique<cAutoComm>();
    // Connected before the start, so that the handlers see the scan from its first try.
    ConnectHandlers(window, *oAC);
    oAC->InitComm(&window.comm(), window.Timer1, probe);
    oAC->StartAutoDetect();
}

} // namespace mv61q
