/*
 * Shows live temperatures of the chosen stations in a table and a trend chart, with optional CSV
 * logging. StartMonitor checks the inputs, takes a lease on the port and starts the session; from
 * then on the session's signals drive the table, the chart and the two status lines. The lease is
 * held until StopMonitor or a failed session gives it back, so a lost port stays reserved for this
 * window. Status texts are kept as functions rather than strings, so that Retranslate can build
 * them again in a new language.
 */
#include "live_monitor_window.h"

#include "message_presenter.h"
#include "monitor_inputs.h"
#include "port_arbiter.h"
#include "save_target.h"
#include "trend_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mv61q::livemonitor {

namespace {

// The order matters: Cell and UpdateTable treat ValueColumn to MeanColumn and MinColumn to
// MeanColumn as unbroken ranges.
enum Column { StationColumn, ChannelColumn, ValueColumn, MinColumn, MaxColumn, MeanColumn, HintColumn, ColumnCount };

struct Span {
    const char* text;
    std::int64_t ms;
};
// The index here is also the index in the span box, which is how a selection finds its
// milliseconds. The texts are only marked for translation; Retranslate looks them up in the
// context "LiveMonitor".
constexpr Span Spans[] = {{QT_TRANSLATE_NOOP("LiveMonitor", "1分钟"), 60'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "5分钟"), 300'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "10分钟"), 600'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "30分钟"), 1'800'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "1小时"), 3'600'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "6小时"), 21'600'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "12小时"), 43'200'000},
                          {QT_TRANSLATE_NOOP("LiveMonitor", "24小时"), 86'400'000}};
// An index into Spans, not minutes: entry 2 is 600'000 ms, ten minutes.
constexpr int DefaultSpan = 2;

const QColor ErrorColour(210, 0, 0); // reads as red on light and dark backgrounds

// The switch has no default, so a compiler can warn when a new hint lacks a name; a value outside
// the enum gives an empty text.
QString HintName(calibration::HealthHint hint) {
    switch (hint) {
    case calibration::HealthHint::Open:
        return LiveMonitorWindow::tr("断线");
    case calibration::HealthHint::Stuck:
        return LiveMonitorWindow::tr("读数不变");
    case calibration::HealthHint::Noisy:
        return LiveMonitorWindow::tr("跳动大");
    case calibration::HealthHint::OutOfRange:
        return LiveMonitorWindow::tr("超出分度号量程");
    case calibration::HealthHint::Reversed:
        return LiveMonitorWindow::tr("可能接反");
    }
    return {};
}

// Whole units, rounded down: 59'999 ms is 59 seconds, 60'000 ms is 1 minute, and 7'199'000 ms is
// still 1 hour.
QString Age(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    if (s < 60)
        return LiveMonitorWindow::tr("%1秒前").arg(s);
    if (s < 3600)
        return LiveMonitorWindow::tr("%1分钟前").arg(s / 60);
    return LiveMonitorWindow::tr("%1小时前").arg(s / 3600);
}

QString Degrees(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("—");
}

// Gives the item of a cell, making it on first use; the table owns it from then on. Later updates
// reuse the item and change only its text and colour, so a selection survives a poll. Alignment is
// set once here, with the numeric columns to the right.
QTableWidgetItem* Cell(QTableWidget& table, int row, int column) {
    QTableWidgetItem* item = table.item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setTextAlignment(column >= ValueColumn && column <= MeanColumn ? Qt::AlignRight | Qt::AlignVCenter
                                                                               : Qt::AlignLeft | Qt::AlignVCenter);
        table.setItem(row, column, item);
    }
    return item;
}

} // namespace

// m_trend is built from m_session.Trend(), so m_session has to be declared before it in the class.
// The calls in the body depend on their order too: BuildLayout fills m_texts and SetUpTable sets
// the column count, and Retranslate needs both to put its texts anywhere.
LiveMonitorWindow::LiveMonitorWindow(PortArbiter& arbiter, MessagePresenter& messages, PanelReader panel,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), m_arbiter(arbiter), m_messages(messages), m_panel(std::move(panel)),
      m_stations(new QLineEdit(QStringLiteral("1"))), m_interval(new QLineEdit(QStringLiteral("1"))),
      m_start(new QPushButton), m_stop(new QPushButton), m_listenOnly(new QCheckBox), m_logEnabled(new QCheckBox), m_logPath(new QLineEdit),
      m_logDaily(new QCheckBox),
      m_span(new QComboBox), m_status(new QLabel), m_logStatus(new QLabel), m_mouseValue(new QLabel),
      m_table(new QTableWidget), m_trend(new TrendView(m_session.Trend())) {
    SetUpControls();
    const ActionButtons buttons = BuildLayout();
    SetUpTable();
    ConnectControls(buttons);
    ConnectSession();
    SetStatus([] { return tr("未开始"); });
    Retranslate();
    UpdateButtons();
    resize(1100, 760);
}

void LiveMonitorWindow::SetUpControls() {
    setObjectName(QStringLiteral("LiveMonitor"));
    // The names tests and the screenshots find the controls by.
    const std::pair<QWidget*, const char*> names[] = {
        {m_stations, "stations"}, {m_interval, "interval"},     {m_start, "start"},       {m_stop, "stop"},
        {m_listenOnly, "listenOnly"}, {m_logEnabled, "logEnabled"}, {m_logPath, "logPath"}, {m_logDaily, "logDaily"},
        {m_status, "status"},     {m_span, "span"},             {m_logStatus, "logStatus"}, {m_table, "table"},
        {m_trend, "trend"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
    m_interval->setMaximumWidth(70);
    m_status->setWordWrap(true); // a long reason must not widen the window
    m_logStatus->setWordWrap(true);
    // The entries start empty and only fix the count; Retranslate gives them their texts.
    for (std::size_t i = 0; i < std::size(Spans); ++i)
        m_span->addItem(QString());
    // The box's signal is not connected yet, so choosing the entry does not reach the chart, and
    // the span is passed on by the next line.
    m_span->setCurrentIndex(DefaultSpan);
    m_trend->SetSpanMs(Spans[DefaultSpan].ms);
}

// Lays out the controls and fills m_texts. The widgets are made without a parent; installing the
// layouts and the splitter gives them one, and with it an owner. The three buttons that have no
// member of their own are handed back for ConnectControls.
LiveMonitorWindow::ActionButtons LiveMonitorWindow::BuildLayout() {
    const ActionButtons buttons{new QPushButton, new QPushButton, new QPushButton};
    auto* stationsLabel = new QLabel;
    auto* intervalLabel = new QLabel;
    auto* spanLabel = new QLabel;
    // Every text of the window with the control it goes to, set again when the language changes.
    m_texts = {
        {m_start, QT_TR_NOOP("开始")},           {m_stop, QT_TR_NOOP("停止")},
        {m_listenOnly, QT_TR_NOOP("只监听")},
        {m_logEnabled, QT_TR_NOOP("记录CSV")},   {m_logDaily, QT_TR_NOOP("按日分文件")},
        {buttons.browseLog, QT_TR_NOOP("浏览…")}, {buttons.follow, QT_TR_NOOP("跟随最新")},
        {buttons.exportPng, QT_TR_NOOP("导出PNG…")}, {stationsLabel, QT_TR_NOOP("站号")},
        {intervalLabel, QT_TR_NOOP("间隔(秒)")}, {spanLabel, QT_TR_NOOP("时间跨度")},
    };

    auto* controls = new QHBoxLayout;
    controls->addWidget(stationsLabel);
    controls->addWidget(m_stations, 2);
    controls->addWidget(intervalLabel);
    controls->addWidget(m_interval);
    controls->addWidget(m_listenOnly);
    controls->addWidget(m_start);
    controls->addWidget(m_stop);
    controls->addSpacing(12);
    controls->addWidget(m_logEnabled);
    controls->addWidget(m_logPath, 3);
    controls->addWidget(buttons.browseLog);
    controls->addWidget(m_logDaily);

    auto* chartControls = new QHBoxLayout;
    chartControls->addWidget(spanLabel);
    chartControls->addWidget(m_span);
    chartControls->addWidget(buttons.follow);
    chartControls->addWidget(buttons.exportPng);
    chartControls->addWidget(m_mouseValue, 1);

    auto* chartPane = new QWidget;
    auto* chartLayout = new QVBoxLayout(chartPane);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addLayout(chartControls);
    chartLayout->addWidget(m_trend, 1);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_table);
    splitter->addWidget(chartPane);
    // Extra height is shared 2 to 3 between the table and the chart.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_logStatus);
    return buttons;
}

void LiveMonitorWindow::SetUpTable() {
    m_table->setColumnCount(ColumnCount);
    m_table->verticalHeader()->hide();
    // Compact rows: a station's nine rows should fit at once.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void LiveMonitorWindow::ConnectControls(const ActionButtons& buttons) {
    connect(m_start, &QPushButton::clicked, this, &LiveMonitorWindow::StartMonitor);
    connect(m_stop, &QPushButton::clicked, this, &LiveMonitorWindow::StopMonitor);
    connect(buttons.browseLog, &QPushButton::clicked, this, &LiveMonitorWindow::ChooseLogFile);
    connect(buttons.exportPng, &QPushButton::clicked, this, &LiveMonitorWindow::ChoosePngFile);
    connect(buttons.follow, &QPushButton::clicked, m_trend, &TrendView::Follow);
    // The index is -1 when the box has no current entry, which must not be used to index Spans.
    connect(m_span, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_trend->SetSpanMs(Spans[index].ms);
    });
    connect(m_trend, &TrendView::valueUnderMouse, m_mouseValue, &QLabel::setText);
    connect(m_logEnabled, &QCheckBox::toggled, this, &LiveMonitorWindow::OnLogTicked);
}

void LiveMonitorWindow::ConnectSession() {
    connect(&m_session, &MonitorSession::started, this, &LiveMonitorWindow::OnStarted);
    // The session did not get going, so the port is given back before anything else. The message
    // is captured by value because the status line calls the function again at later refreshes,
    // long after this signal.
    connect(&m_session, &MonitorSession::failed, this, [this](const QString& message) {
        m_lease.reset();
        SetStatus([message] { return message; }, true);
        UpdateButtons();
        m_messages.Show(this, tr("实时监测"), message, MessagePresenter::Icon::Warning);
    });
    connect(&m_session, &MonitorSession::pollDone, this, [this] {
        UpdateTable();
        m_trend->Refresh();
    });
    // The lease is kept here: the session goes on by itself when the device returns, and it needs
    // the port still reserved for that.
    connect(&m_session, &MonitorSession::portLost, this, [this](const QString& message) {
        SetStatus([message] { return tr("串口已断开（%1），已有数据保留，设备恢复后自动继续。").arg(message); }, true);
    });
    connect(&m_session, &MonitorSession::portBack, this,
            [this] { SetStatus([this] { return tr("串口已恢复，继续监测 %1").arg(m_session.Settings().port); }); });
    connect(&m_session, &MonitorSession::moduleChanged, this, &LiveMonitorWindow::OnModuleChanged);
    // The signal carries the newly missed polls, and the window adds them up from the start of
    // monitoring: 2 and then 3 show as 5. ShowStatus appends the total to whatever status is
    // current, so no status text is replaced.
    connect(&m_session, &MonitorSession::missedPolls, this, [this](long long polls) {
        m_missedPolls += polls;
        m_lastMissedMs = m_session.Now();
        ShowStatus();
    });
    connect(&m_session, &MonitorSession::logFailed, this, [this](const QString& message) {
        SetLogStatus([message] { return tr("CSV记录已停止：%1（监测继续）").arg(message); }, true);
        UntickLog();
    });
}

// Ticking or unticking starts or ends the log in the middle of a session. Without a running
// session the tick is only a wish, which OnStarted acts on through StartLogIfAsked.
void LiveMonitorWindow::OnLogTicked(bool on) {
    if (!m_session.Running())
        return;
    if (on)
        StartLogIfAsked();
    else {
        m_session.StopLog();
        SetLogStatus({});
    }
}

// Runs once the session reports that it has started. The log is started here rather than in
// StartMonitor, so a session that fails to start leaves no log begun.
void LiveMonitorWindow::OnStarted() {
    SetStatus([this] {
        return m_session.ListenOnly() ? tr("只监听 %1：显示线上另一主站读到的数据，本程序不发送任何数据。").arg(m_session.Settings().port)
                                      : tr("正在监测 %1").arg(m_session.Settings().port);
    });
    Retranslate(); // the title and the table say whether it only listens
    StartLogIfAsked();
    UpdateButtons();
}

// Keeps m_otherModules as the set of stations where another module answers, each with the present
// ID first and the starting ID second. Suppose stations 3 and 5 both changed: when 3 is back to
// its starting ID, the status still lists 5, and only when 5 is back too does the message about
// continuing normally appear.
void LiveMonitorWindow::OnModuleChanged(int station, std::uint16_t expected, std::uint16_t id) {
    if (id != expected)
        m_otherModules[station] = {id, expected};
    else if (m_otherModules.erase(station) != 0 && m_otherModules.empty())
        return SetStatus([=] { return tr("站%1又由开始时的模块（ID %2）应答，继续监测。").arg(station).arg(id); });
    // Every station that answers with another module now, not only the last one found.
    SetStatus([others = m_otherModules] {
        QStringList stations;
        for (const auto& [number, ids] : others)
            stations << tr("站%1 ID %2（开始时是 ID %3）").arg(number).arg(ids.first).arg(ids.second);
        return tr("另一个模块在应答：%1。它的数据在表中和CSV记录中都标为另一模块（状态 other module）。")
            .arg(stations.join(tr("，")));
    }, true);
}

// Sets every text that depends on the language or on listen-only mode. That is why starting and
// stopping call it too, not only a language change. It ends with ShowStatus and UpdateTable, which
// build their own translated texts afresh.
void LiveMonitorWindow::Retranslate() {
    const bool listening = m_session.ListenOnly();
    setWindowTitle(listening ? tr("实时监测（只监听）") : tr("实时监测"));
    m_listenOnly->setToolTip(tr("不发送任何数据：显示线上另一主站（如PLC）轮询时读到的温度"));
    m_stations->setToolTip(tr("要监测的站号，如 1,5,9-12"));
    m_interval->setToolTip(tr("0.2~3600秒"));
    m_logPath->setPlaceholderText(tr("CSV文件"));
    // m_texts holds plain widgets, so the cast finds which setText applies; check boxes count as
    // buttons here.
    for (const auto& [control, text] : m_texts) {
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(tr(text));
        else if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(tr(text));
    }
    for (int i = 0; i < m_span->count() && i < static_cast<int>(std::size(Spans)); ++i)
        m_span->setItemText(i, QCoreApplication::translate("LiveMonitor", Spans[i].text));
    m_table->setHorizontalHeaderLabels(
        {listening ? tr("站号（只监听）") : tr("站号"), tr("通道"), listening ? tr("听到的值(℃)") : tr("当前值(℃)"),
         tr("最小"), tr("最大"), tr("平均"), tr("提示")});
    ShowStatus();
    UpdateTable();
}

void LiveMonitorWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

void LiveMonitorWindow::UntickLog() {
    const QSignalBlocker quiet(m_logEnabled); // unticking by hand would also clear the reason shown
    m_logEnabled->setChecked(false);
}

// Ends the log and then the session while the widgets and the other members still exist. Unlike
// StopMonitor it updates no control.
LiveMonitorWindow::~LiveMonitorWindow() {
    m_session.StopLog();
    m_session.Stop();
}

// Everything the user may have entered wrongly is checked before the port is asked for, so a
// refusal there has no lease to give back. True means only that the session was told to start;
// whether it did is reported later by its started or failed signal.
bool LiveMonitorWindow::StartMonitor() {
    // Reports a refusal both in the status line and as a message, and returns false so that
    // callers can return its result directly.
    const auto fail = [this](const QString& message) {
        SetStatus([message] { return message; }, true);
        m_messages.Show(this, tr("实时监测"), message, MessagePresenter::Icon::Warning);
        return false;
    };
    const StationsResult stations = ParseStations(m_stations->text());
    if (!stations.error.isEmpty())
        return fail(stations.error);
    const IntervalResult interval = ParseInterval(m_interval->text());
    if (!interval.error.isEmpty())
        return fail(interval.error);
    if (m_logEnabled->isChecked() && m_logPath->text().trimmed().isEmpty())
        return fail(tr("请选择CSV文件，或不勾选记录CSV。"));
    const PanelChoiceResult panel = m_panel();
    if (!panel.choice)
        return fail(panel.error);
    QString refusal;
    // A null lease means that the port was refused, and the arbiter has put the reason in refusal.
    // On success the member keeps the lease after this function returns.
    m_lease = m_arbiter.Acquire(panel.choice->port, tr("实时监测"), PortArbiter::Use::Long, &refusal);
    if (!m_lease)
        return fail(refusal);
    SessionSettings settings{panel.choice->port, panel.choice->line, stations.stations, *interval.ms,
                             m_listenOnly->isChecked()};
    m_trend->SetStations(stations.stations);
    // What the last run left behind is cleared before the next SetStatus, because ShowStatus would
    // otherwise append the old count of missed polls to the new text.
    m_otherModules.clear();
    m_missedPolls = 0;
    // Set before Start, so that a status set by one of the session's signals replaces this one and
    // is not overwritten by it.
    SetStatus([port = settings.port] { return tr("正在打开 %1…").arg(port); });
    m_session.Start(settings);
    // Comes after Start because the rows follow the stations in the session's settings, not the
    // text in the input field.
    BuildTable();
    UpdateButtons();
    return true;
}

// Also runs when the window closes, whether or not a session is running. The session stops before
// the lease is given back, so that the port is not offered to another user while it is still in
// use here.
void LiveMonitorWindow::StopMonitor() {
    m_session.StopLog();
    m_session.Stop();
    m_lease.reset();
    // The log line is cleared only when the log names no current file; otherwise its last text
    // stays readable after the stop.
    if (!m_logStatus->text().isEmpty() && m_session.Log().CurrentFile().isEmpty())
        SetLogStatus({});
    SetStatus([] { return tr("已停止"); });
    Retranslate();
    UpdateButtons();
}

// Called both when a session starts and when the box is ticked; the check for a running log keeps
// the second call from starting another. A log that cannot start does not stop the monitoring: the
// reason is shown and the box unticked, so that it matches what is happening.
void LiveMonitorWindow::StartLogIfAsked() {
    if (!m_logEnabled->isChecked() || m_session.Log().Running())
        return;
    QString error;
    if (!m_session.StartLog({m_logPath->text().trimmed(), m_logDaily->isChecked()}, &error)) {
        SetLogStatus([error] { return tr("CSV记录未能开始：%1（监测继续）").arg(error); }, true);
        UntickLog();
        return;
    }
    SetLogStatus([file = m_session.Log().CurrentFile()] { return tr("CSV记录到 %1").arg(file); });
}

// Empties the table first, so that all cells are made anew even when the new run has as many
// stations as the last one and UpdateTable would see no change in the row count.
void LiveMonitorWindow::BuildTable() {
    m_table->clearSpans();
    m_table->setRowCount(0);
    UpdateTable();
}

// Each station takes a block of SeriesPerStation rows in the order of the settings. With nine rows
// each, the second station starts at row 9, and its CH3 (series 2) is row 11. Cells are updated in
// place at each poll; rows are made again only when the number of stations changes.
void LiveMonitorWindow::UpdateTable() {
    const auto& stations = m_session.Settings().stations;
    const int rowsPerStation = monitor::SeriesPerStation;
    // The spans belong to the old blocks of rows, so they go before the count changes.
    if (m_table->rowCount() != static_cast<int>(stations.size()) * rowsPerStation) {
        m_table->clearSpans();
        m_table->setRowCount(static_cast<int>(stations.size()) * rowsPerStation);
    }
    // One instant serves all stations, so the ages shown in one update can be compared.
    const std::int64_t now = m_session.Now();
    const QColor staleColour = palette().color(QPalette::Disabled, QPalette::Text);
    const QColor textColour = palette().color(QPalette::Text);
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const int station = stations[s];
        const int top = static_cast<int>(s) * rowsPerStation;
        const auto row = m_session.Table().Row(station, now);
        // The station cell covers its whole block. The span is set only when it is not there yet,
        // which leaves later polls nothing to do.
        if (m_table->rowSpan(top, StationColumn) != rowsPerStation)
            m_table->setSpan(top, StationColumn, rowsPerStation, 1);
        QTableWidgetItem* stationCell = Cell(*m_table, top, StationColumn);
        // Silence comes first: the mark for another module is considered only while the station
        // answers. Without a row neither applies, and the plain station number is shown.
        const bool silent = row && !row->answering;
        const bool other = row && row->answering && m_session.OtherModule(station);
        stationCell->setText(silent  ? tr("站%1\n无应答").arg(station)
                             : other ? tr("站%1\n另一模块").arg(station)
                                     : tr("站%1").arg(station));
        stationCell->setForeground(silent || other ? ErrorColour : textColour);
        for (int series = 0; series < rowsPerStation; ++series) {
            const int r = top + series;
            Cell(*m_table, r, ChannelColumn)
                ->setText(series == monitor::ModuleSeries ? tr("模块温度") : QStringLiteral("CH%1").arg(series + 1));
            QTableWidgetItem* value = Cell(*m_table, r, ValueColumn);
            QStringList hints;
            // The table has nothing for this station yet. The dashes, colour and empty hint are
            // written out each time, since the reused cells may still show earlier contents.
            if (!row) {
                value->setText(QStringLiteral("—"));
                value->setForeground(textColour);
                for (int c = MinColumn; c <= MeanColumn; ++c)
                    Cell(*m_table, r, c)->setText(QStringLiteral("—"));
                Cell(*m_table, r, HintColumn)->setText({});
                continue;
            }
            const monitor::LiveCell& cell = row->cells[static_cast<std::size_t>(series)];
            QString text = cell.open ? tr("断线") : Degrees(cell.value);
            // The age is added only to something that was read. A stale 23.4 from 75'000 ms ago
            // shows "23.4  (1分钟前)", while a cell that never had a value keeps its bare dash.
            if (cell.stale && (cell.value || cell.open))
                text += QStringLiteral("  (%1)").arg(Age(cell.ageMs));
            value->setText(text);
            // A broken wire stays red even when the reading is stale; grey is for old values only.
            value->setForeground(cell.open ? ErrorColour : cell.stale ? staleColour : textColour);
            Cell(*m_table, r, MinColumn)->setText(Degrees(cell.min));
            Cell(*m_table, r, MaxColumn)->setText(Degrees(cell.max));
            Cell(*m_table, r, MeanColumn)->setText(Degrees(cell.mean));
            // Only the channels have health hints, not the module's own temperature. Series count
            // from 0 and channels from 1, hence the + 1.
            if (series < monitor::ModuleSeries)
                for (const auto hint : m_session.Hints(station, series + 1))
                    if (hint != calibration::HealthHint::Open) // already shown as the value
                        hints << HintName(hint);
            Cell(*m_table, r, HintColumn)->setText(hints.join(tr("，")));
        }
    }
}

// The settings read at the start are locked while a session runs. The log controls are left alone
// here, because a log may be started and ended during a session.
void LiveMonitorWindow::UpdateButtons() {
    const bool running = m_session.Running();
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_stations->setEnabled(!running);
    m_interval->setEnabled(!running);
    m_listenOnly->setEnabled(!running);
}

// Stores the function, not its result, so that the text can be made again later. Whatever it
// captures has to be held by value or live as long as the window.
void LiveMonitorWindow::SetStatus(Text text, bool error) {
    m_statusText = {std::move(text), error};
    ShowStatus();
}

void LiveMonitorWindow::SetLogStatus(Text text, bool error) {
    m_logStatusText = {std::move(text), error};
    ShowStatus();
}

// Evaluates both stored texts and writes them to their labels. An empty function, as
// SetLogStatus({}) leaves it, gives an empty line.
void LiveMonitorWindow::ShowStatus() {
    for (const auto& [label, shown] : {std::pair{m_status, &m_statusText}, std::pair{m_logStatus, &m_logStatusText}}) {
        QString text = shown->text ? shown->text() : QString();
        if (label == m_status && m_missedPolls > 0) // told beside whatever else the status line says
            text += QLatin1Char('\n') + tr("轮询用时超过间隔：已跳过%1次轮询（最近一次在%2），可加大间隔或减少站号。")
                                            .arg(m_missedPolls)
                                            .arg(QDateTime::fromMSecsSinceEpoch(m_lastMissedMs).toString(QStringLiteral("HH:mm:ss")));
        label->setText(text);
        // Starts from the window's palette each time, so the red of an earlier error is gone once
        // a normal text follows.
        QPalette palette = this->palette();
        if (shown->error)
            palette.setColor(QPalette::WindowText, ErrorColour);
        label->setPalette(palette);
    }
}

QString LiveMonitorWindow::Status() const {
    return m_status->text() + QLatin1Char('\n') + m_logStatus->text();
}

// Choosing an existing file brings up no question about overwriting. The path only goes into the
// field and is read when a log next starts; a log already running keeps its file.
void LiveMonitorWindow::ChooseLogFile() {
    const QString path = QFileDialog::getSaveFileName(this, tr("CSV文件"), m_logPath->text(), tr("CSV文件 (*.csv)"),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        m_logPath->setText(path);
}

void LiveMonitorWindow::ChoosePngFile() {
    const QString path = QFileDialog::getSaveFileName(this, tr("导出PNG"), QString(), tr("PNG图片 (*.png)"));
    if (path.isEmpty())
        return;
    // An empty result means that the file was written; otherwise it is the reason, shown together
    // with the path.
    if (const QString why = ExportPng(path); !why.isEmpty())
        m_messages.Show(this, tr("导出PNG"), tr("无法写入%1：%2").arg(path, why), MessagePresenter::Icon::Warning);
}

// The picture is the chart widget as it stands, so its size, span and position are those of the
// window. It is grabbed before the file is touched, and the callback only encodes it.
QString LiveMonitorWindow::ExportPng(const QString& path) {
    const QPixmap chart = m_trend->grab();
    return SaveWhole(path, [&chart](QIODevice& file) { return chart.save(&file, "PNG"); });
}

// Closing only hides a window unless it is set to be deleted, so monitoring is stopped here and
// not left to the destructor; the port would otherwise stay taken by a window nobody sees.
void LiveMonitorWindow::closeEvent(QCloseEvent* event) {
    StopMonitor();
    event->accept();
}

} // namespace mv61q::livemonitor
