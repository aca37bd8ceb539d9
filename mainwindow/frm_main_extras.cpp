// The window's side of the extras: the port panel as the extras see it (PortPanel), the port arbiter's
// hold on the panel (close the panel's port for an extra, open it again afterwards) and the context menu
// on the window's background and its frames, where the extras' entries come in ahead of the language.

#include "frm_main.h"
#include "language.h"
#include "port_arbiter.h"
#ifdef MV61Q_HAS_RECORDS
#include "module_records_window.h"
#include "window_recording.h"
#endif

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace mv61q {

void frmMain::SetUpContextMenu() {
    m_portArbiter = new PortArbiter(this);
    m_portArbiter->SetPanel({
        .openPort = [this] { return OpenPort(); },
        .close = [this] { ClosePort(); },
        .reopen = [this] { ReopenPort(); },
    });
    // Right click on the background or a frame shows the entries; the shortcuts work anywhere in the
    // window. The layout itself is untouched.
    m_languageMenu = new QMenu(tr("语言"), this);
    connect(m_languageMenu, &QMenu::aboutToShow, m_languageMenu, [this] { FillLanguageMenu(*m_languageMenu); });
    QList<QAction*> entries;
#ifdef MV61Q_HAS_RECORDS
    // What the window and its extras write to modules, and the modules they see.
    auto* recording = new records::WindowRecording(this);
    m_requestEnded = [this, recording](const LineAction& ending) {
        const QString port = control<QComboBox>("ComboPort")->currentText();
        // The line the panel's port was opened at; the station box plays no part in it.
        const PanelChoiceResult panel = ParsePanelChoice(port, control<QComboBox>("Combt")->currentText(),
                                                         control<QComboBox>("StopBit")->currentText(),
                                                         control<QComboBox>("Parity")->currentText(),
                                                         QStringLiteral("0"));
        recording->PanelRequestEnded(port, panel.choice ? panel.choice->line : LineCodes{}, ending);
    };
    // The window's own entry before the language; the extras' entries come in ahead of both.
    auto* records = new QAction(tr("模块档案…"), this);
    records->setObjectName(QStringLiteral("moduleRecords"));
    connect(records, &QAction::triggered, this, [this] {
        auto* window = new records::ModuleRecordsWindow(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    });
    entries.append(records);
#endif
    entries.append(m_languageMenu->menuAction());
    for (QWidget* area : ContextMenuAreas()) {
        area->addActions(entries);
        area->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

QList<QWidget*> frmMain::ContextMenuAreas() const {
    QList<QWidget*> areas{m_client};
    for (QGroupBox* frame : m_client->findChildren<QGroupBox*>())
        areas << frame;
    return areas;
}

void frmMain::AddContextEntries(QObject* owner, const QList<QAction*>& entries) {
    owner->setParent(this);
    m_contextOwners << owner;
    QAction* before = findChild<QAction*>(QStringLiteral("moduleRecords"), Qt::FindDirectChildrenOnly);
    for (QWidget* area : ContextMenuAreas())
        area->insertActions(before ? before : m_languageMenu->menuAction(), entries);
}

PanelChoiceResult frmMain::Choice() const {
    return ParsePanelChoice(control<QComboBox>("ComboPort")->currentText(),
                            control<QComboBox>("Combt")->currentText(),
                            control<QComboBox>("StopBit")->currentText(),
                            control<QComboBox>("Parity")->currentText(),
                            control<QLineEdit>("Slaveaddr")->text());
}

bool frmMain::Choose(const QString& port, int rate, std::uint16_t station) {
    auto* ports = control<QComboBox>("ComboPort");
    auto* rates = control<QComboBox>("Combt");
    const int portIndex = ports->findText(port, Qt::MatchExactly);
    const int rateIndex = rates->findText(QString::number(rate), Qt::MatchExactly);
    if (portIndex < 0 || rateIndex < 0)
        return false;
    ports->setCurrentIndex(portIndex);
    rates->setCurrentIndex(rateIndex);
    control<QLineEdit>("Slaveaddr")->setText(QString::number(station));
    return true;
}

QString frmMain::OpenPort() const {
    return oComm && oComm->PortOpen() ? control<QComboBox>("ComboPort")->currentText() : QString();
}

void frmMain::ClosePort() {
    cmdClosePort_Click();
}

void frmMain::ReopenPort() {
    cmdOpenPort_Click();
}

bool frmMain::ScanAllowed() const {
    // The same conditions as the hidden button's.
    return control<QPushButton>("Command1")->isEnabled();
}

void frmMain::StartScan() {
    Command1_Click();
}

QWidget& frmMain::Window() {
    return *this;
}

} // namespace mv61q
