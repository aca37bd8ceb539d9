/*
 * Polls the stations of one line through a client::Poller and turns its rows into StationPoll,
 * identity and availability signals. OnRow remembers each station's identity and last failure;
 * later rows and the offline note draw on them. Port failures and skipped polls are reported so
 * that repeats do not fill the log. Where a handler emits more than once, a QPointer shows whether
 * a receiver has deleted the object in between.
 */
#include "line_poller.h"

#include "make_transport.h"

#include <QPointer>

namespace mv61q::gateway {

using client::ErrorKind;
using client::Item;

const char* ReasonName(FailureReason reason) {
    switch (reason) {
    case FailureReason::NoAnswer:
        return "no answer";
    case FailureReason::BadAnswer:
        return "bad answer";
    case FailureReason::Exception:
        return "exception";
    case FailureReason::PortLost:
        return "port lost";
    }
    return "no answer";
}

namespace {

// An answer that does not match counts as a bad one, and a port that cannot be opened as lost.
// Kinds not listed count as no answer.
FailureReason ReasonOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::BadAnswer:
    case ErrorKind::Mismatch:
        return FailureReason::BadAnswer;
    case ErrorKind::Exception:
        return FailureReason::Exception;
    case ErrorKind::PortLost:
    case ErrorKind::CannotOpen:
        return FailureReason::PortLost;
    default:
        return FailureReason::NoAnswer;
    }
}

client::ClientOptions OptionsOf(const LineConfig& config) {
    client::ClientOptions options;
    // One time-out per poll of a station that does not answer; a missed poll is tried at the next one.
    options.retries = 0;
    if (config.timeout)
        options.timeouts.fixed = *config.timeout;
    return options;
}

// 30000 ms gives "30 s" and 1500 ms gives "1.5 s".
QString SecondsText(milliseconds ms) {
    return QString::number(static_cast<double>(ms.count()) / 1000.0) + QStringLiteral(" s");
}

} // namespace

// The parameter is moved from at once, so everything after it reads m_config. The client and the
// poller are built here, but polling begins only with Start().
LinePoller::LinePoller(LineConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)),
      m_client(std::make_unique<client::ModuleClient>(client::MakeTransport(m_config.port, m_config.line),
                                                      OptionsOf(m_config))),
      m_poller(std::make_unique<client::Poller>(*m_client, m_config.stations, m_config.interval)) {
    m_poller->SetItems({Item::Temperatures, Item::ModuleTemperature}, {Item::Id, Item::Types, Item::Offsets});
    m_poller->SetRefresh(m_config.refresh);
    m_poller->SetOffline(MissesUntilOffline, m_config.backoff);
    m_poller->SetReopenBackoff(ReopenMaxWait);
    connect(m_poller.get(), &client::Poller::row, this, &LinePoller::OnRow);
    connect(m_poller.get(), &client::Poller::availabilityChanged, this, &LinePoller::OnAvailability);
    // A lost port and each failed attempt to reopen it arrive at the same slot, which leaves out
    // repeats of the same reason.
    connect(m_poller.get(), &client::Poller::portLost, this, &LinePoller::PortDown);
    connect(m_poller.get(), &client::Poller::reopenFailed, this, &LinePoller::PortDown);
    connect(m_poller.get(), &client::Poller::portBack, this, &LinePoller::PortUp);
    connect(m_poller.get(), &client::Poller::missed, this, &LinePoller::OnMissed);
}

// The poller works on the client by reference and must be gone before the port is closed.
// Gateway::Apply relies on the close: a new line may open the same port straight afterwards.
LinePoller::~LinePoller() {
    m_poller->Stop();
    m_poller.reset();
    if (m_client->transport().IsOpen())
        m_client->transport().Close();
}

void LinePoller::Start() {
    m_poller->Start();
}

void LinePoller::OnRow(const client::PollRow& row) {
    Station& station = m_stations[row.station];
    StationPoll poll;
    poll.line = m_config.name;
    poll.station = row.station;
    poll.time = row.time;
    poll.duration = row.duration;
    if (!row.reading.ok()) {
        poll.reason = ReasonOf(row.reading.error.kind);
        poll.message = row.reading.error.message;
        // Kept for OnAvailability, whose signal brings no reason of its own.
        station.lastFailure = poll.message;
        emit polled(poll);
        return;
    }
    const client::ModuleReading& reading = *row.reading;
    const QPointer<LinePoller> self(this);
    if (reading.id && reading.types && reading.offsets) {
        const Identity identity{*reading.id, *reading.types, *reading.offsets};
        // Stores the new identity and hands back the previous one, which is empty at the station's
        // first identification.
        const std::optional<Identity> before = std::exchange(station.identity, identity);
        if (before && before->id != identity.id)
            emit note(QStringLiteral("station %1: the module ID was %2 and is %3 now (another module?)")
                          .arg(row.station)
                          .arg(before->id)
                          .arg(identity.id));
        // An empty `before` also differs, so the first identity is always announced. Changed
        // offsets under the same ID are announced too, but without the note above.
        if (self && before != identity)
            emit identified(row.station, identity);
        if (!self)
            return;
    }
    // The poller reads the identity at a station's first poll and at its first after every gap.
    if (!station.identity || !reading.temperatures || !reading.moduleTemperature)
        return;
    // Reached only with a known identity and both readings present; a row lacking one of them
    // emits no poll at all, not even a failed one.
    poll.ok = true;
    // Taken from the station and not from the row, since rows between two identity reads carry
    // none.
    poll.identity = *station.identity;
    poll.temperatures = *reading.temperatures;
    poll.moduleTemperature = *reading.moduleTemperature;
    emit polled(poll);
}

void LinePoller::OnAvailability(std::uint8_t address, bool online) {
    Station& station = m_stations[address];
    const QPointer<LinePoller> self(this);
    if (online) {
        // The flag is set only by an offline report, so a station that answers from the start is
        // not said to answer again.
        if (std::exchange(station.wasOffline, false))
            emit note(QStringLiteral("station %1 answers again").arg(address));
    } else {
        station.wasOffline = true;
        // The failure text and the wait are filled in by one arg call, so a percent sign with a
        // digit inside the failure text is not taken for a placeholder. With the default backoff
        // the note ends in "every 30 s".
        emit note(QStringLiteral("station %1: %2 polls missed (%3); trying it every %4")
                      .arg(address)
                      .arg(MissesUntilOffline)
                      .arg(station.lastFailure, SecondsText(m_config.backoff)));
    }
    if (self)
        emit availabilityChanged(address, online);
}

// `self` is tested before m_skipTold because that member is gone if a receiver of skipped deleted
// the poller.
void LinePoller::OnMissed(long long polls) {
    const QPointer<LinePoller> self(this);
    emit skipped(polls);
    // Told once (an interval too short for the line's stations would fill the log); counted always.
    if (self && !std::exchange(m_skipTold, true))
        emit note(QStringLiteral("a poll of its %1 stations took longer than the %2 ms interval, so %3 poll(s) were "
                                 "left out; mv61q_polls_skipped_total counts them from now on")
                      .arg(m_config.stations.size())
                      .arg(m_config.interval.count())
                      .arg(polls));
}

// Attempts failing with the same text are told once; a different text is told again.
void LinePoller::PortDown(const client::ClientError& error) {
    if (error.message != m_downReason)
        emit portDown(error.message);
    m_downReason = error.message;
}

void LinePoller::PortUp() {
    if (!m_downReason.isEmpty())
        emit portUp();
    // Cleared so that the next loss is told even when its reason is the same as this time.
    m_downReason.clear();
}

} // namespace mv61q::gateway
