#pragma once

// One calibration by comparison on a module, driven by the event loop over the module client:
//   1. reads the module (ID, line settings, types, offsets);
//   2. polls the temperatures and waits until every chosen channel (and the reference channel) is
//      stable, showing value, drift and spread (or samples at once when asked to); an open channel
//      does not hold the others up (it is refused), an open reference channel does;
//   3. takes the samples and computes each channel's new offset (with the reasons for refusing one);
//      a reference channel's samples must pass the same spread limit, or no channel is written;
//   4. waits for Write() or Decline() (nothing is written without it);
//   5. writes the offsets channel by channel, each read back before the next, so that a module that
//      stops answering leaves a result that names exactly the channels that have their new offset;
//   6. takes a few confirmation samples at the new offsets and shows the error that remains.
// Each channel is then judged: its error as found and as left, the uncertainty budget (the reference
// standard's certificate, the module's resolution, the repeatability, the drift while sampling), the
// tolerance and the decision (calibration/core/uncertainty.h).
// The client (and its open port) belongs to the caller, who keeps it alive until finished().

#include "module_client.h"
#include "offsets.h"
#include "records.h"
#include "stability.h"
#include "uncertainty.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace mv61q::calibration {

struct CalibrationSetup {
    std::uint8_t station = DefaultStation;
    std::vector<int> channels{1, 2, 3, 4, 5, 6, 7, 8}; // 1..8, without the reference channel
    std::optional<double> reference;                   // a typed reference temperature, °C ...
    std::optional<int> referenceChannel;               // ... or the mean of this channel's samples
    int samples = 10;
    std::chrono::milliseconds interval{1000};
    StabilityLimits stability;
    OffsetLimits offsets;
    bool waitForStability = true;
    int confirmationSamples = 3;
    int readFailuresAllowed = 3; // lost polls in a row before the calibration gives up

    // The reference standard behind the reference temperature, from its certificate: its expanded
    // uncertainty is the budget's first term. Without one (no name) the budget lacks that term and no
    // channel is judged. One past its validity is refused unless allowed, and the certificate says so.
    records::ReferenceStandard referenceStandard;
    bool allowExpiredReference = false;
    ToleranceRule tolerance;        // default: class 2 of IEC 60584-1 for each channel's type
    std::optional<double> ambient;  // °C, the conditions of the calibration
    QString operatorName;

    bool ReferenceNamed() const { return !referenceStandard.name.isEmpty(); }
    bool ReferenceExpired(const QDate& today) const;
};

// A setup's faults, for the command line and the dialog; empty when it can run. An expired reference
// standard that is not allowed is one (ExpiredReferenceText says which).
QString CheckSetup(const CalibrationSetup& setup);
QString ExpiredReferenceText(const records::ReferenceStandard& reference);

enum class Phase { Idle, ReadingModule, Waiting, Sampling, AwaitingConfirmation, Writing, Confirming, Done, Failed };

enum class WriteState {
    Refused,      // no new offset (ChannelOffset::refusal says why)
    Unchanged,    // the new offset is the old one: nothing to write
    NotAsked,     // the user did not confirm the write
    Written,      // written and read back
    Acknowledged, // written and echoed by the module, but the read-back got no answer
    Differs,      // written, but the module reads back another value (or refused it)
    Unknown,      // written without an answer: the module may or may not hold the new offset
    NoAnswer,     // written without an answer, and read afterwards: the module holds its old offset
    NotAttempted, // not written: the writes stopped at an earlier channel
};

// Short English text for reports ("written", "not written: ...").
QString WriteStateText(WriteState state);

struct ChannelResult {
    ChannelOffset offset; // samples, mean, spread, old and new offset, refusal
    std::optional<std::uint16_t> typeCode;
    WriteState write = WriteState::Refused;
    QString note; // the reason a write failed
    std::optional<double> confirmationMean;
    std::optional<double> confirmationStdDev;
    std::size_t confirmationSamples = 0;
    std::optional<double> remainingError; // confirmation mean − reference

    // The judgement (after the samples, and again once the calibration ends).
    std::optional<double> asFound;        // mean at the old offset − reference
    std::optional<double> driftPerMinute; // the drift the stability term is taken from
    double samplingSeconds = 0;           // from the first sample to the last
    std::optional<UncertaintyBudget> budget;
    std::optional<double> tolerance;      // ± °C
    Decision decision;

    // The offset the module holds now, as far as is known.
    std::optional<std::int16_t> OffsetNow() const;
    // The error as the channel was left: the remaining error; without confirmation samples the error
    // as found when the offset was left as it was; nothing when that is not known.
    std::optional<double> AsLeft() const;
};

struct CalibrationResult {
    QDateTime started;
    QString port; // as the user names it ("COM3", "/dev/ttyUSB0", "tcp://...")
    std::uint8_t station = DefaultStation;
    std::optional<std::uint16_t> moduleId;
    std::optional<LineCodes> line;
    std::optional<double> reference; // the reference used (typed, or the reference channel's mean)
    std::optional<int> referenceChannel;
    std::optional<double> confirmationReference; // the reference channel's mean while confirming
    // The reference channel's type, samples, mean and spread (its refusal when they are no reference).
    std::optional<ChannelResult> referenceFigures;
    std::vector<ChannelResult> channels;
    Phase phase = Phase::Idle; // Done, or Failed with `error`
    client::ClientError error;

    const ChannelResult* Channel(int channel) const;
    bool AnyWritable() const;
};

class CalibrationSession : public QObject {
    Q_OBJECT

public:
    // Seconds on a monotonic clock; tests may pass their own.
    using Clock = std::function<double()>;

    CalibrationSession(client::ModuleClient& client, CalibrationSetup setup, QString portText,
                       QObject* parent = nullptr, Clock clock = {});

    void Start();
    // Starts sampling now, stable or not (the technician's call).
    void SampleNow();
    // After computed(): writes the writable offsets, or records that they were not written.
    void Write();
    void Decline();
    // Stops at the next step; a write under way is finished and read back first.
    void Cancel();

    Phase phase() const { return m_phase; }
    const CalibrationResult& result() const { return m_result; }
    const CalibrationSetup& setup() const { return m_setup; }

signals:
    void phaseChanged(mv61q::calibration::Phase phase);
    // While waiting: each chosen channel's value, drift and spread, and whether all are stable.
    void stability(const std::vector<mv61q::calibration::ChannelStability>& channels, bool stable);
    // Samples or confirmation samples taken so far.
    void progress(int done, int total);
    // The offsets are computed: show them, then call Write() or Decline().
    void computed(const mv61q::calibration::CalibrationResult& result);
    // One channel's write is settled.
    void channelWritten(int channel, mv61q::calibration::WriteState state);
    // A poll was lost (the calibration goes on until readFailuresAllowed in a row).
    void pollFailed(const mv61q::client::ClientError& error);
    void finished(const mv61q::calibration::CalibrationResult& result);

private:
    void SetPhase(Phase phase);
    void Fail(client::ClientError error);
    void ScheduleRead();
    void ReadTemperatures();
    void OnReadings(const Readings& readings);
    void Compute();
    void WriteNext(std::size_t index);
    void StopWriting(std::size_t index, WriteState state, const client::ClientError& error);
    void SettleAfterFailedWrite();
    void Finish();
    // Every end comes here: the channels are judged, then finished() is emitted.
    void Conclude();
    void Judge(ChannelResult& channel) const;
    std::vector<int> SampledChannels() const;

    client::ModuleClient& m_client;
    CalibrationSetup m_setup;
    Clock m_clock;
    CalibrationResult m_result;
    Phase m_phase = Phase::Idle;
    std::optional<StabilityTracker> m_tracker;
    std::vector<std::vector<std::optional<double>>> m_samples; // per channel 1..8
    std::vector<double> m_sampleTimes;                          // seconds on m_clock, one per sample
    std::array<std::optional<double>, Channels> m_driftAtSampling{}; // after a wait: each channel's drift then
    int m_taken = 0;
    int m_failuresInRow = 0;
    bool m_sampleNow = false;
    bool m_cancelled = false;
    QTimer m_timer;
};

} // namespace mv61q::calibration
