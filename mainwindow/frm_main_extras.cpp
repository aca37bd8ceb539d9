// The window's side of the extras: the context menu on the window's background and its frames, with
// keyboard shortcuts, and the port arbiter's hold on the port panel (close the panel's port for an
// extra, open it again afterwards).

#include "extras/extras_menu.h"
#include "frm_main.h"
#include "port_arbiter.h"
#include "startup/language.h"
#ifdef MV61Q_HAS_RECORDS
#include "module_records_window.h"
#include "window_recording.h"
#endif

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>

namespace mv61q {

void frmMain::SetUpExtras() {
    m_portArbiter = new PortArbiter(this);
    m_portArbiter->SetPanel({
        .openPort = [this] { return oComm && oComm->PortOpen() ? control<QComboBox>("ComboPort")->currentText() : QString(); },
        .close = [this] { cmdClosePort_Click(); },
        .reopen = [this] { cmdOpenPort_Click(); },
    });
    m_extras = new ExtrasMenu(*this, *m_portArbiter, m_messages, [this] { Command1_Click(); });
    // Right click on the background or a frame shows the entries; the shortcuts work anywhere in the
    // window. The layout itself is untouched.
    m_languageMenu = new QMenu(tr("语言"), this);
    connect(m_languageMenu, &QMenu::aboutToShow, m_languageMenu, [this] { FillLanguageMenu(*m_languageMenu); });
    QList<QAction*> entries = m_extras->actions();
#ifdef MV61Q_HAS_RECORDS
    new records::WindowRecording(this); // what the extras write to modules, and the modules they see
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
    m_client->addActions(entries);
    m_client->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QGroupBox* frame : m_client->findChildren<QGroupBox*>()) {
        frame->addActions(entries);
        frame->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

} // namespace mv61q
