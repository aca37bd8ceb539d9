/*
 * Runs a calibration as a chain of asynchronous requests in which each answer starts the next
 * step. Start reads the module; ReadTemperatures and OnReadings then loop through a single-shot
 * timer, and m_phase decides whether a reading serves the wait, the samples or the confirmation.
 * Compute turns the samples into offsets and verdicts, and the session rests until Write or
 * Decline is called. WriteNext goes through the channels one by one, after which new samples
 * measure the error that is left. All steps fill m_result, and every ending goes through Conclude,
 * which emits it.
 */
#include "session.h"

#include "window_stats.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace mv61q::calibration {

using client::ClientError;
using client::ErrorKind;
using client::Item;
using client::ModuleReading;
using client::Result;

// Stops at the first problem and returns its text; an empty text means the setup can run. Start
// calls this before anything is sent to the module.
QString CheckSetup(const CalibrationSetup& setup) {
    if (setup.channels.empty())
        return QStringLiteral("no channel to calibrate");
    // Later steps index arrays with channel - 1 and do not check the range again.
    for (int channel : setup.channels)
        if (channel < 1 || channel > Channels)
            return QStringLiteral("channel %1 is not 1..8").arg(channel);
    // Equal means that both were given or neither: exactly one source of the reference is
    // accepted.
    if (setup.reference.has_value() == setup.referenceChannel.has_value())
        return QStringLiteral("give a reference temperature or a reference channel");
    if (setup.reference && !std::isfinite(*setup.reference))
        return QStringLiteral("the reference temperature is not a number");
    if (setup.referenceChannel) {
        if (*setup.referenceChannel < 1 || *setup.referenceChannel > Channels)
            return QStringLiteral("the reference channel %1 is not 1..8").arg(*setup.referenceChannel);
        if (std::count(setup.channels.begin(), setup.channels.end(), *setup.referenceChannel) != 0)
            return QStringLiteral("channel %1 is the reference: it cannot be calibrated against itself")
                .arg(*setup.referenceChannel);
    }
    if (setup.samples < 1)
        return QStringLiteral("at least one sample is needed");
    if (setup.interval.count() < 0)
        return QStringLiteral("the interval cannot be negative");
    // An unnamed reference skips these checks; Judge then leaves the channels unjudged.
    if (setup.ReferenceNamed()) {
        const records::ReferenceStandard& reference = setup.referenceStandard;
        if (!std::isfinite(reference.expandedUncertainty) || reference.expandedUncertainty < 0 ||
            !std::isfinite(reference.coverageFactor) || reference.coverageFactor <= 0)
            return QStringLiteral("the reference standard's uncertainty needs U of at least 0 °C and a coverage "
                                  "factor k over 0");
        if (!reference.validUntil.isValid())
            return QStringLiteral("the reference standard's certificate needs the date it is valid until");
        if (setup.ReferenceExpired(QDate::currentDate()) && !setup.allowExpiredReference)
            return ExpiredReferenceText(reference);
    }
    // NaN compares false with both limits, so it takes the isfinite test to catch it.
    if (setup.ambient && (!std::isfinite(*setup.ambient) || *setup.ambient < -50 || *setup.ambient > 100))
        return QStringLiteral("the ambient temperature is not -50..100 °C");
    return {};
}

// The last day still counts: with validUntil equal to today this is false, and it turns true the
// day after.
bool CalibrationSetup::ReferenceExpired(const QDate& today) const {
    return ReferenceNamed() && referenceStandard.validUntil < today;
}

QString ExpiredReferenceText(const records::ReferenceStandard& reference) {
    return QStringLiteral("the reference standard %1 (serial %2, certificate %3) expired on %4: a calibration "
                          "against it is not traceable")
        .arg(reference.name, reference.serial, reference.certificate, reference.validUntil.toString(Qt::ISODate));
}

QString WriteStateText(WriteState state) {
    // There is no default, so a compiler that warns about unhandled enum values points here when a
    // state is added. The empty text below is for a value outside the enum.
    switch (state) {
    case WriteState::Refused:
        return QStringLiteral("not written: refused");
    case WriteState::Unchanged:
        return QStringLiteral("unchanged");
    case WriteState::NotAsked:
        return QStringLiteral("not written: not confirmed");
    case WriteState::Written:
        return QStringLiteral("written");
    case WriteState::Acknowledged:
        return QStringLiteral("written: acknowledged, not read back");
    case WriteState::Differs:
        return QStringLiteral("not written: the module reads back another value");
    case WriteState::Unknown:
        return QStringLiteral("unknown: no answer to the write");
    case WriteState::NoAnswer:
        return QStringLiteral("not written: no answer, the module keeps the old offset");
    case WriteState::NotAttempted:
        return QStringLiteral("not written: the writes stopped before this channel");
    }
    return {};
}

// The error the channel was left with. A measured remaining error comes first. Without one, the
// error as found still holds in the states where the old offset stayed in place. After Written or
// Acknowledged it no longer applies, and after Unknown or Differs the offset itself is in doubt,
// so nothing is returned. A state added later also lands in the default until it is listed here.
std::optional<double> ChannelResult::AsLeft() const {
    if (remainingError)
        return remainingError;
    switch (write) {
    case WriteState::Refused:
    case WriteState::Unchanged:
    case WriteState::NotAsked:
    case WriteState::NoAnswer:
    case WriteState::NotAttempted:
        return asFound; // the offset the error was found at is the one it was left at
    default:
        return std::nullopt;
    }
}

// The offset the module is taken to hold. Acknowledged counts as the new one because the module
// echoed the write, even though no read-back followed. The default returns the old offset, so a
// new state that changes the module must get a case of its own.
std::optional<std::int16_t> ChannelResult::OffsetNow() const {
    switch (write) {
    case WriteState::Written:
    case WriteState::Acknowledged:
        return offset.newOffsetTenths;
    case WriteState::Unknown:
    case WriteState::Differs:
        return std::nullopt;
    default:
        return offset.oldOffsetTenths;
    }
}

// The pointer leads into `channels` and is good only while that vector is not changed. The
// reference channel is kept apart in referenceFigures, so asking for it here gives null.
const ChannelResult* CalibrationResult::Channel(int channel) const {
    for (const ChannelResult& result : channels)
        if (result.offset.channel == channel)
            return &result;
    return nullptr;
}

// The same test by which Compute marks a channel NotAsked: an offset that comes out equal to the
// old one needs no write.
bool CalibrationResult::AnyWritable() const {
    return std::any_of(channels.begin(), channels.end(), [](const ChannelResult& c) {
        return c.offset.Writable() && c.offset.newOffsetTenths != c.offset.oldOffsetTenths;
    });
}

CalibrationSession::CalibrationSession(client::ModuleClient& client, CalibrationSetup setup, QString portText,
                                       QObject* parent, Clock clock)
    : QObject(parent), m_client(client), m_setup(std::move(setup)), m_clock(std::move(clock)) {
    // The default clock counts seconds from construction. The lambda shares ownership of the
    // timer, which keeps it alive as long as any copy of the clock.
    if (!m_clock) {
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        m_clock = [elapsed] { return static_cast<double>(elapsed->nsecsElapsed()) / 1e9; };
    }
    m_result.port = std::move(portText);
    m_result.station = m_setup.station;
    m_result.referenceChannel = m_setup.referenceChannel;
    // Single shot, because the next read is scheduled from the answer to the last one: a slow
    // module delays the loop instead of collecting overlapping reads.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CalibrationSession::ReadTemperatures);
}

// The result gets the phase before the signal goes out, so the copies sent by computed and
// finished carry the phase they were made in.
void CalibrationSession::SetPhase(Phase phase) {
    m_phase = phase;
    m_result.phase = phase;
    emit phaseChanged(phase);
}

// The error is stored before the phase changes and Conclude comes last, so listeners to finished
// get the reason together with the Failed phase. Stopping the timer keeps a scheduled read from
// following the end.
void CalibrationSession::Fail(ClientError error) {
    m_timer.stop();
    m_result.error = std::move(error);
    SetPhase(Phase::Failed);
    Conclude();
}

// The reference channel is read at the same moments as the channels it is compared with.
// CheckSetup has ruled out that it is already in the list, so its samples are not stored twice.
std::vector<int> CalibrationSession::SampledChannels() const {
    std::vector<int> channels = m_setup.channels;
    if (m_setup.referenceChannel)
        channels.push_back(*m_setup.referenceChannel);
    return channels;
}

// Returns before the module has answered, with one exception: a setup that fails the check emits
// finished from within this call, so the signals must be connected beforehand.
void CalibrationSession::Start() {
    if (const QString why = CheckSetup(m_setup); !why.isEmpty())
        return Fail(client::MakeError(ErrorKind::NotPossible, why));
    m_result.started = QDateTime::currentDateTime();
    SetPhase(Phase::ReadingModule);
    m_client.Read(m_setup.station, {Item::All}, [this](Result<ModuleReading> reading) {
        // A cancel that came while the request was under way takes effect here, because Cancel
        // does not end a session that is waiting for an answer.
        if (m_cancelled)
            return Fail(client::MakeError(ErrorKind::Cancelled, QStringLiteral("cancelled")));
        if (!reading.ok())
            return Fail(reading.error);
        m_result.moduleId = reading->id;
        m_result.line = reading->Line();
        // The channels are entered before the offsets are checked, so a result that fails for
        // missing offsets still lists them, with their type codes if those were read.
        for (int channel : m_setup.channels) {
            ChannelResult c;
            const auto at = static_cast<std::size_t>(channel - 1);
            c.offset.channel = channel;
            if (reading->offsets)
                c.offset.oldOffsetTenths = (*reading->offsets)[at];
            if (reading->types)
                c.typeCode = (*reading->types)[at];
            m_result.channels.push_back(c);
        }
        if (!reading->offsets)
            return Fail(client::MakeError(ErrorKind::BadAnswer, QStringLiteral("the module's offsets were not read")));
        if (m_setup.referenceChannel) {
            ChannelResult reference;
            const auto at = static_cast<std::size_t>(*m_setup.referenceChannel - 1);
            reference.offset.channel = *m_setup.referenceChannel;
            reference.offset.oldOffsetTenths = (*reading->offsets)[at];
            if (reading->types)
                reference.typeCode = (*reading->types)[at];
            m_result.referenceFigures = reference;
        }
        // The tracker follows the sampled channels, while m_samples gets a slot for every channel
        // of the module, so channel - 1 is the index whichever channels were chosen.
        m_tracker.emplace(SampledChannels(), m_setup.stability);
        m_samples.assign(Channels, {});
        SetPhase(m_setup.waitForStability ? Phase::Waiting : Phase::Sampling);
        ReadTemperatures();
    });
}

// Sets a flag that OnReadings looks at with the next reading of the wait. That reading still goes
// through the tracker first, so the drift at the start of sampling is known here too.
void CalibrationSession::SampleNow() {
    m_sampleNow = true;
}

void CalibrationSession::Cancel() {
    m_cancelled = true;
    // Ends the session at once only between reads or while it awaits confirmation. With a request
    // under way the flag alone is set: the read callbacks test it when the answer comes, and
    // WriteNext tests it before the next channel, so a write already sent is still read back.
    if (m_timer.isActive() || m_phase == Phase::AwaitingConfirmation) {
        m_timer.stop();
        if (m_phase == Phase::AwaitingConfirmation)
            for (ChannelResult& c : m_result.channels)
                if (c.write == WriteState::Refused && c.offset.Writable())
                    c.write = WriteState::NotAsked;
        Fail(client::MakeError(ErrorKind::Cancelled, QStringLiteral("cancelled")));
    }
}

void CalibrationSession::ScheduleRead() {
    m_timer.start(m_setup.interval);
}

void CalibrationSession::ReadTemperatures() {
    if (m_cancelled)
        return Fail(client::MakeError(ErrorKind::Cancelled, QStringLiteral("cancelled")));
    m_client.Read(m_setup.station, {Item::Temperatures}, [this](Result<ModuleReading> reading) {
        if (m_cancelled)
            return Fail(client::MakeError(ErrorKind::Cancelled, QStringLiteral("cancelled")));
        if (!reading.ok() || !reading->temperatures) {
            const ClientError error = reading.ok() ? client::MakeError(ErrorKind::BadAnswer, QStringLiteral("no temperatures"))
                                                   : reading.error;
            emit pollFailed(error);
            // A setting below 1 counts as 1. With 3 allowed, two failures in a row are retried
            // after the interval and the third ends the session. A port that cannot be opened or
            // is lost ends it at the first failure. A failed read adds no sample, so the number of
            // samples asked for is still reached.
            if (++m_failuresInRow >= std::max(1, m_setup.readFailuresAllowed) || error.kind == ErrorKind::CannotOpen ||
                error.kind == ErrorKind::PortLost)
                return Fail(error);
            return ScheduleRead();
        }
        m_failuresInRow = 0;
        Readings readings;
        for (std::size_t i = 0; i < readings.size(); ++i)
            readings[i] = (*reading->temperatures)[i].Celsius();
        OnReadings(readings);
    });
}

void CalibrationSession::OnReadings(const Readings& readings) {
    switch (m_phase) {
    case Phase::Waiting: {
        // The new reading must be in the tracker before the channels' state is taken from it, or
        // the decision would lag one reading behind.
        m_tracker->Add(m_clock(), readings);
        std::vector<ChannelStability> channels;
        for (int channel : SampledChannels())
            channels.push_back(m_tracker->Channel(channel));
        // An open channel will be refused anyway: it does not hold up the others. The reference channel
        // must be there and stable.
        const double hold = m_setup.stability.holdSeconds;
        const auto held = [hold](const ChannelStability& c) { return c.withinLimits && c.stableForSeconds >= hold; };
        // With every channel open the all_of alone would be true, so the any_of asks for at least
        // one that has held. For a hold of 60 s, channel 1 stable for 75 s and channel 2 open
        // count as stable; if channel 2 is the reference, they do not.
        const bool stable =
            std::any_of(channels.begin(), channels.end(), held) &&
            std::all_of(channels.begin(), channels.end(), [&](const ChannelStability& c) {
                const bool reference = m_setup.referenceChannel == c.channel;
                return held(c) || (c.open && !reference);
            });
        emit stability(channels, stable);
        if (stable || m_sampleNow) {
            // Kept now because the tracker gets no more readings once sampling begins. Compute
            // takes these figures for the uncertainty budget.
            for (const ChannelStability& c : channels)
                m_driftAtSampling[static_cast<std::size_t>(c.channel - 1)] = c.driftPerMinute;
            SetPhase(Phase::Sampling);
        }
        return ScheduleRead(); // the first sample comes one interval after the last stable reading
    }
    case Phase::Sampling:
        // An open channel adds an empty entry instead of none. That keeps each channel's samples
        // in step with m_sampleTimes, which Compute pairs with them by index.
        for (int channel : SampledChannels())
            m_samples[static_cast<std::size_t>(channel - 1)].push_back(readings[static_cast<std::size_t>(channel - 1)]);
        m_sampleTimes.push_back(m_clock());
        ++m_taken;
        emit progress(m_taken, m_setup.samples);
        if (m_taken < m_setup.samples)
            return ScheduleRead();
        return Compute();
    case Phase::Confirming: {
        // No times are kept for these samples: the budget goes on using the drift and the sampling
        // span of the first series.
        for (int channel : SampledChannels())
            m_samples[static_cast<std::size_t>(channel - 1)].push_back(readings[static_cast<std::size_t>(channel - 1)]);
        ++m_taken;
        emit progress(m_taken, m_setup.confirmationSamples);
        if (m_taken < m_setup.confirmationSamples)
            return ScheduleRead();
        if (m_setup.referenceChannel)
            m_result.confirmationReference =
                ReferenceFromSamples(m_samples[static_cast<std::size_t>(*m_setup.referenceChannel - 1)]);
        // A reference channel is measured anew, as its temperature may have moved since the first
        // samples; a reference given as a number is used unchanged.
        const std::optional<double> reference =
            m_setup.referenceChannel ? m_result.confirmationReference : m_result.reference;
        for (ChannelResult& c : m_result.channels) {
            // The old offset is passed as 0 because just the deviation and the count are taken
            // from these figures.
            const ChannelOffset figures =
                SampleFigures(c.offset.channel, m_samples[static_cast<std::size_t>(c.offset.channel - 1)], 0, m_setup.offsets);
            c.confirmationMean = ReferenceFromSamples(m_samples[static_cast<std::size_t>(c.offset.channel - 1)]);
            c.confirmationStdDev = figures.stdDev;
            c.confirmationSamples = figures.samples;
            // Without a mean or a reference the remaining error stays empty, and AsLeft falls back
            // on the write state.
            if (c.confirmationMean && reference)
                c.remainingError = *c.confirmationMean - *reference;
        }
        return Finish();
    }
    default:
        return;
    }
}

void CalibrationSession::Compute() {
    // The reference has to be settled before the loop, since each channel's offset and error are
    // worked out against it. Nothing is sent to the module here: the session stops in
    // AwaitingConfirmation.
    bool referenceTrusted = true;
    if (m_result.referenceFigures) {
        ChannelOffset& figures = m_result.referenceFigures->offset;
        figures = SampleFigures(figures.channel, m_samples[static_cast<std::size_t>(figures.channel - 1)],
                                figures.oldOffsetTenths, m_setup.offsets);
        if (figures.refusal == Refusal::Open || figures.refusal == Refusal::NoSamples)
            return Fail(client::MakeError(ErrorKind::NotPossible,
                                          QStringLiteral("the reference channel %1 read open while sampling")
                                              .arg(figures.channel)));
        // A noisy reference gives every channel a wrong offset: its figures are shown, nothing is written.
        referenceTrusted = figures.refusal == Refusal::None;
        m_result.reference = figures.mean;
    } else {
        m_result.reference = m_setup.reference;
    }
    for (ChannelResult& c : m_result.channels) {
        // The assignment below replaces the whole offset struct, so the old value is set aside for
        // the comparison that follows.
        const std::int16_t old = c.offset.oldOffsetTenths;
        c.offset = ComputeOffset(c.offset.channel, m_samples[static_cast<std::size_t>(c.offset.channel - 1)],
                                 *m_result.reference, old, m_setup.offsets);
        // Applied only to offsets that could otherwise be written, so a channel refused for a
        // reason of its own keeps that reason.
        if (c.offset.Writable() && !referenceTrusted)
            c.offset.refusal = Refusal::ReferenceTooNoisy;
        // NotAsked is what WriteNext looks for, so this choice decides which channels get written.
        // An old offset of 3 tenths that comes out as 3 again is Unchanged and causes no write.
        if (c.offset.Writable())
            c.write = c.offset.newOffsetTenths == old ? WriteState::Unchanged : WriteState::NotAsked;
        else
            c.write = WriteState::Refused;
        // Positive when the channel reads high: a mean of 100.4 °C against a reference of 100.0 °C
        // gives +0.4.
        if (c.offset.mean)
            c.asFound = *c.offset.mean - *m_result.reference;
        // The drift the wait ended with; without a wait, the drift over the samples themselves.
        c.driftPerMinute = m_driftAtSampling[static_cast<std::size_t>(c.offset.channel - 1)];
        if (!c.driftPerMinute) {
            // The infinite window keeps every sample, however long the sampling took. Open samples
            // are left out along with their times, so they do not bend the line.
            WindowStats overSamples(std::numeric_limits<double>::infinity());
            const auto& samples = m_samples[static_cast<std::size_t>(c.offset.channel - 1)];
            for (std::size_t i = 0; i < samples.size() && i < m_sampleTimes.size(); ++i)
                if (samples[i])
                    overSamples.Add(m_sampleTimes[i], *samples[i]);
            c.driftPerMinute = overSamples.DriftPerMinute();
        }
        // From first to last: 10 samples taken 2 s apart span 18 s, not 20.
        if (m_sampleTimes.size() >= 2)
            c.samplingSeconds = m_sampleTimes.back() - m_sampleTimes.front();
        // Has to come after the lines above: it reads the deviation, the drift and the span, and
        // through AsLeft the write state and the error as found.
        Judge(c);
    }
    SetPhase(Phase::AwaitingConfirmation);
    emit computed(m_result);
}

// Ends as Done, not as a failure. The channels stay NotAsked, so AsLeft reports the error as found
// for them. In any other phase the call is ignored.
void CalibrationSession::Decline() {
    if (m_phase != Phase::AwaitingConfirmation)
        return;
    SetPhase(Phase::Done);
    Conclude();
}

void CalibrationSession::Write() {
    // The phase changes before the first request goes out, so a second call returns here instead
    // of starting a second chain of writes.
    if (m_phase != Phase::AwaitingConfirmation)
        return;
    SetPhase(Phase::Writing);
    WriteNext(0);
}

// One channel at a time, each read back before the next: when the module stops answering, every
// channel before the failing one is known to hold its new offset and every one after it its old one.
void CalibrationSession::WriteNext(std::size_t index) {
    // Passes over the refused and unchanged channels. With the states Refused, NotAsked,
    // Unchanged, NotAsked, a start at 0 writes index 1, then index 3, and then runs off the end.
    while (index < m_result.channels.size() && m_result.channels[index].write != WriteState::NotAsked)
        ++index;
    if (index >= m_result.channels.size()) {
        // No channel is left to write. The samples and the count are cleared so that the
        // confirmation does not mix in readings made with the old offsets. Without confirmation
        // samples the session finishes here, and AsLeft has no figure for the channels that were
        // written.
        SetPhase(Phase::Confirming);
        m_samples.assign(Channels, {});
        m_taken = 0;
        if (m_setup.confirmationSamples <= 0)
            return Finish();
        return ScheduleRead();
    }
    // Tested between channels, so those already written keep their state and the ones still
    // waiting are marked as not attempted.
    if (m_cancelled) {
        for (ChannelResult& c : m_result.channels)
            if (c.write == WriteState::NotAsked)
                c.write = WriteState::NotAttempted;
        return Fail(client::MakeError(ErrorKind::Cancelled, QStringLiteral("cancelled while writing")));
    }
    ChannelResult& c = m_result.channels[index];
    // The signed offset travels as its 16-bit two's complement: -5 tenths, or -0.5 °C, is sent as
    // 0xFFFB.
    const auto value = static_cast<std::uint16_t>(*c.offset.newOffsetTenths);
    m_client.Transact(WriteQuantity(m_setup.station, Quantity::Offset, value, c.offset.channel),
                      [this, index](Result<Answer> echo) {
                          if (!echo.ok()) {
                              // An exception is an answer, so there is nothing left to find out.
                              // Any other error leaves it open whether the write arrived, and
                              // Unknown makes StopWriting read the offsets once more.
                              const bool refused = echo.error.kind == ErrorKind::Exception;
                              return StopWriting(index, refused ? WriteState::Differs : WriteState::Unknown, echo.error);
                          }
                          // The module took it (its echo says so); the read-back shows it holds it.
                          m_client.Read(m_setup.station, {Item::Offsets}, [this, index](Result<ModuleReading> reading) {
                              ChannelResult& c = m_result.channels[index];
                              if (!reading.ok() || !reading->offsets)
                                  return StopWriting(index, WriteState::Acknowledged, reading.error);
                              const std::int16_t now = (*reading->offsets)[static_cast<std::size_t>(c.offset.channel - 1)];
                              if (now != c.offset.newOffsetTenths)
                                  return StopWriting(
                                      index, WriteState::Differs,
                                      client::MakeError(ErrorKind::Mismatch,
                                                        QStringLiteral("channel %1: wrote %2 °C, reads back %3 °C")
                                                            .arg(c.offset.channel)
                                                            .arg(QString::fromStdString(TenthsText(*c.offset.newOffsetTenths)),
                                                                 QString::fromStdString(TenthsText(now)))));
                              c.write = WriteState::Written;
                              emit channelWritten(c.offset.channel, c.write);
                              // The index may now be past the last channel, which WriteNext takes
                              // as the end of the writes.
                              WriteNext(index + 1);
                          });
                      });
}

// A write that did not go through as it should ends the writes: the channels after it keep their old
// offset, and the result says why.
void CalibrationSession::StopWriting(std::size_t index, WriteState state, const ClientError& error) {
    ChannelResult& c = m_result.channels[index];
    c.write = state;
    c.note = error.message;
    emit channelWritten(c.offset.channel, c.write);
    // Channels before the failing one have left NotAsked by now, so the loop over all of them
    // changes only those still waiting.
    for (ChannelResult& later : m_result.channels)
        if (later.write == WriteState::NotAsked)
            later.write = WriteState::NotAttempted;
    m_result.error = error;
    // Only Unknown calls for another read. A cancelled session sends no further request, and its
    // channel stays Unknown.
    if (state == WriteState::Unknown && !m_cancelled)
        return SettleAfterFailedWrite();
    m_timer.stop();
    SetPhase(Phase::Failed);
    Conclude();
}

// After a failed write, one more read of the offsets settles what the module holds, if it answers.
void CalibrationSession::SettleAfterFailedWrite() {
    // The phase stays Writing until the answer comes, and this callback does not test m_cancelled,
    // so a cancel in the meantime does not change the outcome.
    m_client.Read(m_setup.station, {Item::Offsets}, [this](Result<ModuleReading> reading) {
        if (reading.ok() && reading->offsets) {
            for (ChannelResult& c : m_result.channels) {
                if (c.write != WriteState::Unknown)
                    continue;
                const std::int16_t now = (*reading->offsets)[static_cast<std::size_t>(c.offset.channel - 1)];
                // With old 2 and new 5 tenths, a reading of 5 means Written and 2 means NoAnswer;
                // at 7 the state stays Unknown and the note tells the value. No second
                // channelWritten follows, so listeners learn the settled state from finished.
                if (now == c.offset.newOffsetTenths)
                    c.write = WriteState::Written;
                else if (now == c.offset.oldOffsetTenths)
                    c.write = WriteState::NoAnswer;
                c.note += QStringLiteral("; read afterwards: %1 °C").arg(QString::fromStdString(TenthsText(now)));
            }
        }
        m_timer.stop();
        // Failed even when the write turns out to have gone through: the later channels were not
        // attempted and no confirmation was made.
        SetPhase(Phase::Failed);
        Conclude();
    });
}

void CalibrationSession::Finish() {
    m_timer.stop();
    SetPhase(Phase::Done);
    Conclude();
}

// The budget from the channel's own figures: the repeatability from whichever of the samples and the
// confirmation samples gives the larger standard deviation of the mean, so that U covers the error as
// found and as left alike. The tolerance at the reference temperature for the channel's type.
void CalibrationSession::Judge(ChannelResult& c) const {
    BudgetInputs inputs;
    // Without a named reference standard referenceU keeps its default of 0, so the budget holds
    // just the channel's own terms.
    if (m_setup.ReferenceNamed()) {
        inputs.referenceU = m_setup.referenceStandard.expandedUncertainty;
        inputs.referenceK = m_setup.referenceStandard.coverageFactor;
    }
    inputs.stdDev = c.offset.stdDev;
    inputs.samples = c.offset.samples;
    // A set without a deviation or with fewer than two samples counts as 0 and so cannot win the
    // comparison. A deviation of 0.06 over 9 samples gives 0.02 and one of 0.05 over 4 gives
    // 0.025: the confirmation is used although its deviation is smaller.
    const auto ofMean = [](std::optional<double> s, std::size_t n) {
        return s && n >= 2 ? *s / std::sqrt(static_cast<double>(n)) : 0.0;
    };
    if (ofMean(c.confirmationStdDev, c.confirmationSamples) > ofMean(inputs.stdDev, inputs.samples)) {
        inputs.stdDev = c.confirmationStdDev;
        inputs.samples = c.confirmationSamples;
    }
    inputs.driftPerMinute = c.driftPerMinute;
    inputs.samplingMinutes = c.samplingSeconds / 60.0;
    c.budget = ComputeBudget(inputs);
    const auto letter = c.typeCode ? TypeLetterOfCode(*c.typeCode) : std::nullopt;
    // A channel can be judged more than once, so the tolerance of an earlier run must not outlast
    // one that finds none.
    c.tolerance.reset();
    // A class needs the thermocouple's type letter, a fixed tolerance does not: for it, '?' fills
    // the unused argument. A class without a known letter leaves the tolerance empty.
    if (m_result.reference && (letter || !m_setup.tolerance.thermocoupleClass))
        c.tolerance = Tolerance(m_setup.tolerance, letter.value_or('?'), *m_result.reference);
    // Without a named reference standard the budget lacks its largest term: nothing is judged.
    c.decision = m_setup.ReferenceNamed() && c.budget ? Decide(c.AsLeft(), c.budget->expanded, c.tolerance) : Decision{};
}

void CalibrationSession::Conclude() {
    // Judged again because the writes and the confirmation may have changed the error as left and
    // the repeatability since Compute. A channel without a mean, as after a cancel during the
    // wait, has no figures and keeps its defaults. The signal comes last so that the result it
    // carries is complete.
    for (ChannelResult& c : m_result.channels)
        if (c.offset.mean)
            Judge(c);
    emit finished(m_result);
}

} // namespace mv61q::calibration
