/*
 * Creates one action per extra and opens the matching window when it is triggered. The bus scan,
 * profile and calibration entries take the panel's current choice, show its error if there is
 * none, and otherwise open a dialog that deletes itself on close. The live monitor is instead one
 * window, hidden on close and shown again. Guarded pointers track all of these, so CloseAll can
 * delete what is left, and untranslated texts are kept beside the actions so that a language
 * change can relabel them.
 */
#include "extras_menu.h"

#include "bus_scan_dialog.h"
#include "calibration_dialog.h"
#include "live_monitor_window.h"
#include "make_transport.h"
#include "message_presenter.h"
#include "module_client.h"
#include "port_arbiter.h"
#include "port_panel.h"
#include "profile_dialog.h"
#include "settings_store.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QSettings>

namespace mv61q {

// Add leaves the actions without text, so Retranslate has to follow the last Add. The order of the
// calls is the order of the entries.
ExtrasMenu::ExtrasMenu(PortPanel& panel, PortArbiter& arbiter, MessagePresenter& messages)
    : m_panel(panel), m_window(panel.Window()), m_arbiter(arbiter), m_messages(messages) {
    Add("autoDetect", QT_TR_NOOP("自动检测串口和波特率"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { AutoDetect(); });
    Add("liveMonitor", QT_TR_NOOP("实时监测…"), QKeySequence(Qt::CTRL | Qt::Key_M), [this] { OpenLiveMonitor(); });
    Add("busScan", QT_TR_NOOP("总线扫描…"), QKeySequence(Qt::CTRL | Qt::Key_B), [this] { OpenBusScan(); });
    // The mode travels as an int and is cast back in OpenProfile.
    Add("saveProfile", QT_TR_NOOP("保存模块配置…"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { OpenProfile(static_cast<int>(ProfileDialog::Mode::Save)); });
    Add("applyProfile", QT_TR_NOOP("应用模块配置…"), QKeySequence(Qt::CTRL | Qt::Key_O),
        [this] { OpenProfile(static_cast<int>(ProfileDialog::Mode::Apply)); });
    Add("compareProfile", QT_TR_NOOP("比较模块配置…"), QKeySequence(Qt::CTRL | Qt::Key_R),
        [this] { OpenProfile(static_cast<int>(ProfileDialog::Mode::Compare)); });
    Add("calibrate", QT_TR_NOOP("校准…"), QKeySequence(Qt::CTRL | Qt::Key_K), [this] { OpenCalibration(); });
    Add("about", QT_TR_NOOP("关于"), QKeySequence(Qt::Key_F1), [this] { ShowAbout(); });
    Retranslate();
    m_window.installEventFilter(this);
}

// Only watches: the base class result lets the event go on to the window, which needs it for its
// own texts.
bool ExtrasMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window && event->type() == QEvent::LanguageChange)
        Retranslate();
    return QObject::eventFilter(watched, event);
}

// The monitor's callback captures this menu, and the dialogs are children of the window and could
// outlive it, so all are deleted while the menu is still intact.
ExtrasMenu::~ExtrasMenu() {
    CloseAll();
}

// Stores the text pointer without copying the characters, so it must point to a string that lasts,
// such as a literal. m_texts and m_actions are appended together because Retranslate pairs them by
// index.
QAction* ExtrasMenu::Add(const char* name, const char* text, const QKeySequence& shortcut,
                         std::function<void()> run) {
    auto* action = new QAction(this);
    m_texts << text;
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(run));
    m_actions << action;
    return action;
}

void ExtrasMenu::Retranslate() {
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        m_actions[i]->setText(tr(m_texts[i]));
}

// Deletes directly, without close() or done(), so each window's destructor has to stop its own
// work. Dialogs that already deleted themselves read as null here, and deleting null does nothing.
// Afterwards m_monitor is null, so the next OpenLiveMonitor builds a new window.
void ExtrasMenu::CloseAll() {
    delete m_monitor.data();
    for (const auto& dialog : m_dialogs)
        delete dialog.data();
    m_dialogs.clear();
}

// A lease on any port blocks the detection, not just one on the panel's port, because it goes
// through all ports. The panel is asked second, since it may have its own port open.
void ExtrasMenu::AutoDetect() {
    if (m_arbiter.Held()) {
        m_messages.Show(&m_window, AppTitle, tr("%1正在使用%2，自动检测会用到所有串口，请先关闭它。")
                                                 .arg(m_arbiter.Holder(), m_arbiter.HeldPort()),
                        MessagePresenter::Icon::Warning);
        return;
    }
    if (!m_panel.ScanAllowed()) {
        m_messages.Show(&m_window, AppTitle, tr("请先关闭串口，再自动检测。"), MessagePresenter::Icon::Information);
        return;
    }
    m_panel.StartScan();
}

void ExtrasMenu::OpenLiveMonitor() {
    if (!m_monitor) {
        // The monitor gets a function instead of a fixed choice, so it can ask for the panel's
        // values as they are at that moment.
        m_monitor = new livemonitor::LiveMonitorWindow(m_arbiter, m_messages, [this] { return m_panel.Choice(); });
        // Closing then only hides the window, and the next call shows the same one again.
        m_monitor->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_monitor->show();
    // The window may already be open behind others, where show() alone would not bring it forward.
    m_monitor->raise();
    m_monitor->activateWindow();
}

// The dialog works on a copy of the choice, so later changes in the panel do not reach a dialog
// that is already open.
void ExtrasMenu::OpenBusScan() {
    const PanelChoiceResult panel = m_panel.Choice();
    if (!panel.choice) {
        m_messages.Show(&m_window, tr("总线扫描"), panel.error, MessagePresenter::Icon::Warning);
        return;
    }
    auto* dialog = new BusScanDialog(*panel.choice, m_arbiter, m_messages, &m_window);
    // This runs before the dialog closes, so the panel receives the new port, rate and station
    // while the dialog still holds the lease.
    connect(dialog, &BusScanDialog::moduleChosen, this,
            [this](const QString& port, int rate, int station) { m_panel.Choose(port, rate, static_cast<std::uint16_t>(station)); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Entries stay in the list after their dialog is gone, as null pointers, until CloseAll clears
    // it.
    m_dialogs << dialog;
    dialog->open();
}

void ExtrasMenu::OpenProfile(int mode) {
    const PanelChoiceResult panel = m_panel.Choice();
    if (!panel.choice) {
        // The title comes from a static method because a refusal is shown before any dialog
        // exists.
        m_messages.Show(&m_window, ProfileDialog::Title(static_cast<ProfileDialog::Mode>(mode)), panel.error,
                        MessagePresenter::Icon::Warning);
        return;
    }
    auto* dialog = new ProfileDialog(static_cast<ProfileDialog::Mode>(mode), *panel.choice, m_arbiter, m_messages,
                                     &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogs << dialog;
    dialog->open();
}

void ExtrasMenu::OpenCalibration() {
    const PanelChoiceResult panel = m_panel.Choice();
    if (!panel.choice) {
        m_messages.Show(&m_window, tr("校准"), panel.error, MessagePresenter::Icon::Warning);
        return;
    }
    const PanelChoice choice = *panel.choice;
    // The dialog keeps its client while it works; the lease lives as long as the dialog, so the panel
    // gets its port back when the dialog is gone.
    auto lease = std::make_shared<std::unique_ptr<PortLease>>();
    calibration::CalibrationPort port;
    port.name = choice.port;
    port.station = choice.station;
    // Can be called more than once: the first success takes the lease and later calls reuse it. A
    // null return means failure, with the reason in error from either the endpoint parser or the
    // arbiter.
    port.open = [this, choice, lease](QString& error) -> std::unique_ptr<client::ModuleClient> {
        const auto endpoint = client::ParseEndpoint(choice.port.toStdString());
        if (!endpoint.endpoint) {
            error = QString::fromStdString(endpoint.error);
            return nullptr;
        }
        if (!*lease)
            *lease = m_arbiter.Acquire(choice.port, tr("校准"), PortArbiter::Use::Short, &error);
        if (!*lease)
            return nullptr;
        return std::make_unique<client::ModuleClient>(client::MakeTransport(*endpoint.endpoint, choice.line),
                                                      client::ClientOptions{});
    };
    auto* dialog = new calibration::CalibrationDialog(std::move(port), &m_window);
    // The destroyed signal comes from the QObject base, after the dialog's own members are gone,
    // so a client held there no longer exists when the port is released. The call empties the
    // inner unique_ptr, which works even though the open function shares the outer pointer.
    connect(dialog, &QObject::destroyed, this, [lease] { lease->reset(); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogs << dialog;
    // open() returns at once and blocks only the parent window, so the result is handled by the
    // connections above.
    dialog->open();
}

// The version set on the application wins; the compiled-in one is used only when that is empty.
void ExtrasMenu::ShowAbout() {
    const QString version = QCoreApplication::applicationVersion().isEmpty()
                                ? QStringLiteral(MV61Q_VERSION)
                                : QCoreApplication::applicationVersion();
    // Named, not opened: the store's file may be something that opening would wait on (a FIFO).
    const QString settings = SettingsFilePath();
#ifdef Q_OS_WIN
    // The simulated module is not shipped for Windows.
    const QString text = tr("%1 %2\n\n"
                            "MV61Q八路热电偶温度变送器（Modbus RTU）的调试工具。\n\n"
                            "本套件的两个程序：\n"
                            "  mv61q：本窗口\n"
                            "  mv61q-cli：命令行工具（读取、设置、扫描、监测、配置文件）\n\n"
                            "设置保存在：\n%3")
                             .arg(AppTitle, version, settings);
#else
    // The three values are filled in by one arg call, so a percent sign and digit inside the
    // settings path is not taken for a placeholder.
    const QString text =
        tr("%1 %2\n\n"
           "MV61Q八路热电偶温度变送器（Modbus RTU）的调试工具。\n\n"
           "本套件的三个程序：\n"
           "  mv61q：本窗口\n"
           "  mv61q-cli：命令行工具（读取、设置、扫描、监测、配置文件）\n"
           "  mv61q-sim：模拟模块（用于测试和演示）\n\n"
           "设置保存在：\n%3")
            .arg(AppTitle, version, settings);
#endif
    m_messages.Show(&m_window, tr("关于"), text, MessagePresenter::Icon::Information);
}

} // namespace mv61q
