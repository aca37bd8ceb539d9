#pragma once

// The live monitor's window: the stations to watch and the poll interval, start and stop, the CSV log,
// the table (per station the eight channels and the module temperature with current value, min, max
// and mean since the start, health hints) and the trend chart. It works on the port and line settings
// chosen in the main window's panel and holds that port through the port arbiter while it runs.
// With 只监听 ticked it polls nothing: it shows what another master on the line reads (title and table say so).

#include "monitor_session.h"
#include "panel_choice.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace mv61q {
class MessagePresenter;
class PortArbiter;
class PortLease;
}

namespace mv61q::livemonitor {

class TrendView;

class LiveMonitorWindow : public QWidget {
    Q_OBJECT
public:
    using PanelReader = std::function<PanelChoiceResult()>;

    LiveMonitorWindow(PortArbiter& arbiter, MessagePresenter& messages, PanelReader panel, QWidget* parent = nullptr);
    ~LiveMonitorWindow() override;

    MonitorSession& session() { return m_session; }
    TrendView& trend() { return *m_trend; }
    QTableWidget& table() { return *m_table; }
    // Starts watching with what the fields say; false (with a message) on bad input or a busy port.
    bool StartMonitor();
    void StopMonitor();
    // Saves the chart as PNG; why not, or an empty text.
    QString ExportPng(const QString& path);
    // The status line: port state, log state.
    QString Status() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override; // a change of language: every text again

private:
    // A status text, built again in the language of the moment whenever it is shown.
    using Text = std::function<QString()>;
    struct ShownText {
        Text text;
        bool error = false;
    };

    // The buttons whose only part is what they do when pressed: only the constructor keeps them.
    struct ActionButtons {
        QPushButton* browseLog;
        QPushButton* follow;
        QPushButton* exportPng;
    };

    // The constructor's parts: names and choices of the controls, the layout with every text, the
    // table's look, what the controls do, what the window does with the session's news.
    void SetUpControls();
    ActionButtons BuildLayout();
    void SetUpTable();
    void ConnectControls(const ActionButtons& buttons);
    void ConnectSession();
    void OnLogTicked(bool on);
    void OnStarted();
    void OnModuleChanged(int station, std::uint16_t expected, std::uint16_t id);

    void Retranslate();
    void BuildTable();
    void UpdateTable();
    void UpdateButtons();
    void SetStatus(Text text, bool error = false);
    void SetLogStatus(Text text, bool error = false);
    void ShowStatus();
    // The log stopped or could not start: 记录CSV is no longer ticked; the reason stays shown.
    void UntickLog();
    void ChooseLogFile();
    void ChoosePngFile();
    void StartLogIfAsked();

    PortArbiter& m_arbiter;
    MessagePresenter& m_messages;
    PanelReader m_panel;
    MonitorSession m_session;
    std::unique_ptr<PortLease> m_lease;

    QLineEdit* m_stations;
    QLineEdit* m_interval;
    QPushButton* m_start;
    QPushButton* m_stop;
    QCheckBox* m_listenOnly;
    QCheckBox* m_logEnabled;
    QLineEdit* m_logPath;
    QCheckBox* m_logDaily;
    QComboBox* m_span;
    QLabel* m_status;
    QLabel* m_logStatus;
    QLabel* m_mouseValue;
    QTableWidget* m_table;
    TrendView* m_trend;
    std::vector<std::pair<QWidget*, const char*>> m_texts; // controls and their untranslated texts
    ShownText m_statusText;
    ShownText m_logStatusText;
    std::map<int, std::pair<std::uint16_t, std::uint16_t>> m_otherModules; // station -> its ID now, at the start
    // Polls left out because a poll ran past the next one's time, since the start, and when the last was.
    long long m_missedPolls = 0;
    std::int64_t m_lastMissedMs = 0;
};

} // namespace mv61q::livemonitor
