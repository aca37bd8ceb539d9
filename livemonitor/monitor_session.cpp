/*
 * Runs one monitoring session at a time, fed either by a poller that asks the stations or by a
 * listener that decodes another master's traffic. Polled rows go through OnRow and Record, heard
 * ones through OnHeard, and both end in Add, which hands the sample to the trend, the table, the
 * log and the health checks. Start ends an earlier run first. Every run takes a new m_generation,
 * and callbacks left over from an earlier run compare their number with it and do nothing.
 */
#include "monitor_session.h"

#include "endpoint.h"
#include "line_listener.h"
#include "port_names.h"
#include "make_transport.h"
#include "module_client.h"
#include "poller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace mv61q::livemonitor {

using namespace client;

namespace {

// Texts are marked with QT_TRANSLATE_NOOP where they are written, so that lupdate finds them.
QString Tr(const char* text) {
    return QCoreApplication::translate("LiveMonitor", text);
}

} // namespace

MonitorSession::MonitorSession(QObject* parent)
    : QObject(parent), m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // Qt's default coarse timer may be off by some 5 % of the interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MonitorSession::Tick);
    connect(&m_log, &monitor::CsvLog::Failed, this, &MonitorSession::logFailed);
}

// The poller is built on the client, so it is destroyed first. No stopped() is emitted from here.
MonitorSession::~MonitorSession() {
    ++m_generation;
    m_poller.reset();
    m_client.reset();
}

void MonitorSession::Start(const SessionSettings& settings) {
    Stop();
    const auto endpoint = ParseEndpoint(settings.port.toStdString());
    if (!endpoint.endpoint) {
        emit failed(Tr(QT_TRANSLATE_NOOP("LiveMonitor", "端口%1无效：%2")).arg(settings.port, QString::fromStdString(endpoint.error)));
        return;
    }
    // Reached only with a port that parses, so a mistyped one leaves the settings and data of the
    // last run in place.
    m_settings = settings;
    Reset();
    if (settings.listenOnly) {
        const Endpoint& where = *endpoint.endpoint;
        // A network endpoint yields an empty path and is refused below; a port given by number is
        // looked up, and any other serial port already carries its path.
        const QString path = !where.IsSerial()      ? QString()
                             : where.portNumber != 0 ? DevicePathOfPort(where.portNumber)
                                                     : QString::fromStdString(where.devicePath);
        if (path.isEmpty()) {
            emit failed(Tr(QT_TRANSLATE_NOOP("LiveMonitor", "只监听需要一个串口（COMn或设备路径），%1不是。")).arg(settings.port));
            return;
        }
        return StartListening(path);
    }
    m_client = std::make_unique<ModuleClient>(MakeTransport(*endpoint.endpoint, settings.line), ClientOptions{});
    // Set before the port is open, so that Stop can cancel an opening under way; m_opening keeps
    // Tick idle until the callback has run.
    m_running = true;
    m_opening = true;
    const unsigned generation = ++m_generation;
    const QPointer<MonitorSession> self(this);
    // The callback may come after the session was deleted or after another Stop or Start; the
    // guarded pointer covers the first case, the generation the others.
    m_client->transport().Open([self, generation](ClientError error) {
        if (!self || generation != self->m_generation)
            return;
        self->m_opening = false;
        if (error) {
            self->m_running = false;
            self->m_client.reset();
            emit self->failed(Tr(QT_TRANSLATE_NOOP("LiveMonitor", "无法打开%1：%2")).arg(self->m_settings.port, error.message));
            return;
        }
        emit self->started();
        // A slot on started() may have called Stop, or Stop and then Start. In the second case
        // m_running is true again, and only the generation shows that this callback belongs to the
        // earlier run.
        if (self->m_running && generation == self->m_generation)
            self->StartPolling();
    });
}

void MonitorSession::StartPolling() {
    m_poller = std::make_unique<Poller>(*m_client, m_settings.stations, std::chrono::milliseconds(m_settings.intervalMs));
    m_poller->SetItems({Item::Temperatures, Item::ModuleTemperature}, {Item::Types});
    // Without timers the poller takes its time from m_now and moves on only when Tick calls Step.
    // m_timer is not started for polling; only listening uses it.
    if (!m_timerDriven)
        m_poller->SetStepped(m_now);
    connect(m_poller.get(), &Poller::row, this, &MonitorSession::OnRow);
    connect(m_poller.get(), &Poller::pollDone, this, &MonitorSession::pollDone);
    connect(m_poller.get(), &Poller::missed, this, &MonitorSession::missedPolls);
    connect(m_poller.get(), &Poller::lostPoll, this, &MonitorSession::RecordGap);
    connect(m_poller.get(), &Poller::portLost, this, [this](const ClientError& error) { OnLost(error.message); });
    connect(m_poller.get(), &Poller::portBack, this, [this] {
        m_lost = false;
        emit portBack();
    });
    connect(m_poller.get(), &Poller::moduleChanged, this, [this](std::uint8_t station, std::uint16_t expected, std::uint16_t id) {
        emit moduleChanged(station, expected, id);
    });
    m_poller->Start();
}

// Clears what the last run collected. The log is left alone: it begins and ends with StartLog and
// StopLog, so it can span several runs.
void MonitorSession::Reset() {
    m_trend = monitor::TrendStore();
    m_table.Clear();
    m_health.clear();
    m_types.clear();
    m_otherModules.clear();
    m_heardRows = SniffedRows();
    m_heardNew = false;
}

void MonitorSession::StartListening(const QString& devicePath) {
    // The device the port names now: a later reopen takes this one, never another that took the number.
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    m_listener = std::make_unique<LineListener>();
    connect(m_listener.get(), &LineListener::heard, this, &MonitorSession::OnHeard);
    connect(m_listener.get(), &LineListener::lost, this, &MonitorSession::OnLost);
    // canonicalFilePath gives an empty string for a path that does not exist; the path is then
    // tried as it was given. Unlike the transport's, this opening has its result at once.
    const OpenFailure failure = m_listener->Open(canonical.isEmpty() ? devicePath : canonical, m_settings.line);
    if (failure.Failed()) {
        m_listener.reset();
        emit failed(Tr(QT_TRANSLATE_NOOP("LiveMonitor", "无法打开%1：%2")).arg(m_settings.port, DescribeOpenFailure(failure)));
        return;
    }
    m_running = true;
    m_listener->Start();
    const unsigned generation = ++m_generation;
    // Told from the event loop, as an opening for polls is.
    QMetaObject::invokeMethod(this, [this, generation] {
        if (generation != m_generation)
            return;
        emit started();
        if (m_timerDriven)
            m_timer.start(m_settings.intervalMs);
    }, Qt::QueuedConnection);
}

// Turns each decoded exchange into a sample of the same form as a polled one. The wall clock and
// the bus clock are read together once, and a request's age on the bus clock is subtracted from
// the wall time: at 10 000 ms, a request that began 250 ms ago is stamped 9 750.
void MonitorSession::OnHeard(const std::vector<BusEvent>& events) {
    const std::int64_t nowMs = m_now();
    const BusTime busNow = LineListener::Now();
    const auto& watched = m_settings.stations;
    for (const BusEvent& event : events) {
        if (!event.exchange)
            continue;
        // When the request began, on the session's clock.
        const std::int64_t timeMs = nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(busNow - event.Time()).count();
        // Taken before the station filter, so m_heardRows also sees the exchanges of stations that
        // are not watched.
        const auto heard = m_heardRows.Take(*event.exchange, QDateTime::fromMSecsSinceEpoch(timeMs));
        if (!heard || std::find(watched.begin(), watched.end(), heard->row.station) == watched.end())
            continue;
        const Result<ModuleReading>& reading = heard->row.reading;
        monitor::PollSample sample;
        sample.timeMs = timeMs;
        sample.station = heard->row.station;
        if (!reading.ok()) {
            // An exception is an answer in which the module refuses the request; every other error
            // counts as no answer.
            sample.status = reading.error.kind == ErrorKind::Exception ? monitor::PollStatus::Refused
                                                                       : monitor::PollStatus::NoAnswer;
        } else {
            sample.status = monitor::PollStatus::Ok;
            // Series below reg::Channels are the channels, the rest is the module temperature. A
            // value the other master did not read is stored as TemperatureError with its bit set
            // in unheard (series 3 sets bit 3, value 8), so that Add can tell it from an open
            // channel.
            for (std::size_t s = 0; s < sample.raw.size(); ++s) {
                const bool channel = s < reg::Channels;
                if (!heard->heard[s]) {
                    sample.raw[s] = TemperatureError;
                    sample.unheard |= static_cast<std::uint16_t>(1u << s);
                } else {
                    sample.raw[s] = channel ? (*reading->temperatures)[s].raw : reading->moduleTemperature->raw;
                }
            }
        }
        Add(sample);
        // Only noted here; Tick turns any number of heard rows into one pollDone per interval.
        m_heardNew = true;
        emit polled(sample.station);
    }
}

void MonitorSession::ListenAgain() {
    const QString path = m_listener->DevicePath();
    // m_lost stays set when this fails, which is what brings Tick back here.
    if (!QFileInfo::exists(path) || m_listener->Open(path, m_settings.line).Failed())
        return; // tried again at the next tick
    m_listener->Start();
    m_lost = false;
    emit portBack();
}

// Does nothing unless a run is active or opening, so stopped() comes once per run and not after a
// failed opening.
void MonitorSession::Stop() {
    if (!m_running)
        return;
    ++m_generation;
    m_timer.stop();
    // Cleared before anything is closed, so that a loss reported during the closing is dropped by
    // OnLost.
    m_running = m_opening = m_lost = false;
    // The poller stops before the transport it uses is closed further down.
    if (m_poller) {
        m_poller->Stop();
        m_poller.release()->deleteLater(); // it may be inside one of its own signals
    }
    if (m_listener) {
        m_listener->Close();
        m_listener.release()->deleteLater(); // it may be inside its own error report
    }
    if (m_client)
        m_client->transport().Close();
    // Deleted from the event loop: a transport may still be inside one of its own slots.
    if (m_client)
        m_client.release()->deleteLater();
    emit stopped();
}

// Polling, this only steps the poller, which reports gaps itself through lostPoll. Listening, it
// records one gap per tick while the port is away and then tries to reopen it.
void MonitorSession::Tick() {
    if (!m_running || m_opening)
        return;
    if (m_poller)
        return m_poller->Step();
    if (m_lost) {
        RecordGap();
        return ListenAgain();
    }
    // The flag is read and cleared in one step, so an interval in which nothing was heard emits no
    // pollDone.
    if (std::exchange(m_heardNew, false))
        emit pollDone();
}

bool MonitorSession::Polling() const {
    return m_poller && m_poller->Polling();
}

void MonitorSession::OnRow(const PollRow& row) {
    const std::uint8_t station = row.station;
    Result<ModuleReading> reading = row.reading;
    // An answer counts only with both the channel and the module temperatures. Anything less
    // becomes a failure, which is recorded as NoAnswer and protects the dereferences below.
    if (reading.ok() && (!reading->temperatures || !reading->moduleTemperature))
        reading = Result<ModuleReading>::Fail(MakeError(ErrorKind::BadAnswer, QStringLiteral("incomplete answer")));
    if (!reading.ok())
        return Record(station, reading.error.kind == ErrorKind::Exception ? monitor::PollStatus::Refused
                                                                          : monitor::PollStatus::NoAnswer);
    // Rows without types leave the remembered ones as they are; they last until Reset.
    if (reading->types) {
        auto& types = m_types[station];
        for (std::size_t c = 0; c < types.size(); ++c)
            types[c] = (*reading->types)[c];
    }
    // Failed polls have returned above, so a station keeps its mark through a gap until it answers
    // again.
    if (row.otherModule)
        m_otherModules.insert(station);
    else
        m_otherModules.erase(station);
    // Entries 0 to 7 are the channels, entry 8 is the module temperature.
    std::array<std::int16_t, 9> raw{};
    for (std::size_t c = 0; c < 8; ++c)
        raw[c] = (*reading->temperatures)[c].raw;
    raw[8] = reading->moduleTemperature->raw;
    Record(station, row.otherModule ? monitor::PollStatus::OtherModule : monitor::PollStatus::Ok, raw);
}

// Each poll missed while the port is away is a gap in the chart, the table and the log.
void MonitorSession::RecordGap() {
    for (const std::uint8_t station : m_settings.stations)
        Record(station, monitor::PollStatus::PortLost);
    emit pollDone();
}

// Gaps and failures leave raw at its default of zeros, so the status, not the values, marks them
// as empty.
void MonitorSession::Record(std::uint8_t station, monitor::PollStatus status, const std::array<std::int16_t, 9>& raw) {
    monitor::PollSample sample;
    sample.timeMs = m_now();
    sample.station = station;
    sample.status = status;
    sample.raw = raw;
    Add(sample);
    emit polled(station);
}

// Trend, table and a running log take every sample, whatever its status; the health checks take
// only Ok samples with all channels heard. Whether a session runs is not checked, so recorded
// polls can be replayed without a port.
void MonitorSession::Add(const monitor::PollSample& sample) {
    m_trend.Add(sample);
    m_table.Add(sample);
    if (m_log.Running())
        m_log.Append(sample);
    if (sample.status != monitor::PollStatus::Ok)
        return; // another module's readings would mix into the first one's health hints
    // The mask keeps the channel bits only: with eight channels it is 255, so a sample that lacks
    // just the module temperature (bit 8, value 256) still reaches the health checks.
    if ((sample.unheard & ((1u << reg::Channels) - 1)) != 0)
        return; // a channel not heard is no open channel
    calibration::Readings readings;
    for (std::size_t c = 0; c < readings.size(); ++c)
        readings[c] = Temperature{sample.raw[c]}.Celsius();
    // Types may not have been read yet, and the listening path never fills them; the health check
    // then gets eight empty entries. Its clock is in seconds.
    const auto types = m_types.find(sample.station);
    m_health[sample.station].Add(static_cast<double>(sample.timeMs) / 1000.0, readings,
                                 types != m_types.end() ? types->second
                                                        : std::array<std::optional<std::uint16_t>, 8>{});
}

bool MonitorSession::OtherModule(int station) const {
    return m_otherModules.contains(station);
}

// Looked up with find, so asking about a station without a usable sample returns no hints and
// creates no entry.
std::vector<calibration::HealthHint> MonitorSession::Hints(int station, int channel) const {
    const auto found = m_health.find(station);
    return found == m_health.end() ? std::vector<calibration::HealthHint>{} : found->second.Hints(channel);
}

// Reports a loss once: further errors are dropped until the port is back and m_lost is cleared.
void MonitorSession::OnLost(const QString& message) {
    if (!m_running || m_lost)
        return;
    m_lost = true;
    emit portLost(message);
}

bool MonitorSession::StartLog(const monitor::CsvLog::Options& options, QString* error) {
    return m_log.Start(options, error);
}

void MonitorSession::StopLog() {
    m_log.Stop();
}

} // namespace mv61q::livemonitor
