/*
 * Brings a module to a wanted configuration: reads what it holds, writes the types and offsets
 * that differ, changes station and line settings last and only when asked, then reads back and
 * compares. Each step starts from the answer to the one before, so one request is under way at a
 * time. The run is an object kept alive by the callbacks waiting for those answers. Along the way
 * it sorts every differing field into written or not written, and Finish hands that report to the
 * caller with the error, if there is one.
 */
#include "profile_apply.h"

#include "registers.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace mv61q::client {

namespace {

// The fields share the fate of their request: they are reported written or not written together.
struct FieldWrite {
    Request request;
    QStringList fields; // what it writes, as the report names it
};

// ChangeLine looks these texts up in the list of completed fields that a failed settings change
// returns, so both must be worded alike, as in "baud = 9600".
QString FieldText(const FieldDifference& difference) {
    return QStringLiteral("%1 = %2").arg(difference.field, difference.wanted);
}

// The writes of types and offsets that differ: all eight of a quantity in one request, else one each.
std::vector<FieldWrite> PlanWrites(std::uint8_t station, const ModuleConfig& wanted, const ModuleConfig& actual) {
    std::vector<FieldWrite> writes;
    const auto plan = [&](Quantity quantity, const Channels16& want, const Channels16& have, const QString& name,
                          const std::function<QString(std::uint16_t)>& text) {
        // Channels count from 1, as in requests and reports, while the arrays count from 0.
        std::vector<int> channels;
        for (int channel = 1; channel <= reg::Channels; ++channel)
            if (want[static_cast<std::size_t>(channel - 1)] != have[static_cast<std::size_t>(channel - 1)])
                channels.push_back(channel);
        const auto label = [&](int channel) {
            return QStringLiteral("%1 %2 = %3").arg(name).arg(channel).arg(text(want[static_cast<std::size_t>(channel - 1)]));
        };
        // The block write is used only when all eight differ, so a channel that is already right
        // is never written again. Seven differing channels make seven requests.
        if (channels.size() == reg::Channels) {
            FieldWrite all{WriteChannels(station, quantity, want), {}};
            for (int channel : channels)
                all.fields << label(channel);
            writes.push_back(std::move(all));
            return;
        }
        for (int channel : channels)
            writes.push_back({WriteQuantity(station, quantity, want[static_cast<std::size_t>(channel - 1)], channel),
                              {label(channel)}});
    };
    // Offsets are signed but travel as 16-bit words: -15 (-1.5 °C) becomes 65521. The mapping is
    // one to one, so comparing the words finds the same differences as comparing the offsets.
    const auto words = [](const std::array<std::int16_t, 8>& values) {
        Channels16 raw{};
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<std::uint16_t>(values[i]);
        return raw;
    };
    plan(Quantity::Type, wanted.types, actual.types, QStringLiteral("type"),
         [](std::uint16_t raw) { return ChannelValueText(Quantity::Type, raw); });
    plan(Quantity::Offset, words(wanted.offsets), words(actual.offsets), QStringLiteral("offset"),
         [](std::uint16_t raw) { return ChannelValueText(Quantity::Offset, raw); });
    return writes;
}

// One run of ApplyProfile. It must be owned by a shared_ptr before Start, as shared_from_this
// needs an owner. The client is held by a QPointer because it may be destroyed while the run
// waits.
class ApplyRun : public std::enable_shared_from_this<ApplyRun> {
public:
    ApplyRun(ModuleClient& client, std::uint8_t station, const ModuleConfig& wanted, bool withLine,
             ApplyOptions options, ApplyDone done)
        : m_client(&client), m_station(station), m_wanted(wanted), m_withLine(withLine), m_options(std::move(options)),
          m_done(std::move(done)) {}

    void Start() {
        auto self = shared_from_this();
        // Judged before the first request, so a refused profile leaves the module untouched;
        // wideOffsets lifts the limit.
        if (const QString why = CheckOffsetRange(m_wanted); !why.isEmpty() && !m_options.wideOffsets) {
            const ClientError error = MakeError(ErrorKind::NotPossible, why + QStringLiteral("; nothing was written"));
            // Deferred to the event loop so that done is not called from inside ApplyProfile. With
            // the client as context, the call is dropped if the client is destroyed first.
            QTimer::singleShot(0, m_client, [self, error] { self->Finish(error); });
            return;
        }
        ReadConfig(*m_client, m_station, [self](Result<ModuleConfig> config) {
            if (!config.ok())
                return self->Finish(config.error);
            // The state before is kept ahead of the first write, so the report has it even when a
            // later step fails.
            self->m_report.before = *config;
            self->Plan(*config);
            self->WriteNext();
        });
    }

private:
    void Plan(const ModuleConfig& actual) {
        m_writes = PlanWrites(m_station, m_wanted, actual);
        for (const FieldDifference& difference : CompareConfig(m_wanted, actual)) {
            if (!difference.lineField)
                continue;
            // Without withLine a differing line field is only reported. m_change and m_lineFields
            // then stay empty, and ChangeLine goes straight on to reading back.
            if (!m_withLine) {
                m_report.notWritten << FieldText(difference) + QStringLiteral(" (station and line settings are "
                                                                             "applied only when asked)");
                continue;
            }
            m_lineFields << FieldText(difference);
        }
        if (!m_withLine)
            return;
        // Only settings that differ are filled in, so a module that already agrees gets no
        // settings change at all.
        if (m_wanted.station != actual.station)
            m_change.station = m_wanted.station;
        if (m_wanted.line.baud != actual.line.baud)
            m_change.baudCode = m_wanted.line.baud;
        if (m_wanted.line.parity != actual.line.parity)
            m_change.parityCode = m_wanted.line.parity;
        if (m_wanted.line.stopBits != actual.line.stopBits)
            m_change.stopBitsCode = m_wanted.line.stopBits;
    }

    // Sends the write at m_next and calls itself again from the answer. m_next moves on only after
    // a good answer, so on an error it still points at the write that failed, which Interrupted
    // counts on.
    void WriteNext() {
        if (!m_client)
            return;
        if (m_next == m_writes.size())
            return ChangeLine();
        // A stop is looked for between writes only; one already sent is left to get its answer.
        if (m_options.change.stopRequested && m_options.change.stopRequested())
            return Interrupted(MakeError(ErrorKind::Cancelled, QStringLiteral("interrupted between two writes")), false);
        auto self = shared_from_this();
        m_client->Transact(m_writes[m_next].request, [self](Result<Answer> answer) {
            if (!answer.ok())
                return self->Interrupted(answer.error);
            self->m_report.written << self->m_writes[self->m_next].fields;
            ++self->m_next;
            self->WriteNext();
        });
    }

    // `sent`: the write at m_next went out (a stop comes before it).
    void Interrupted(const ClientError& error, bool sent = true) {
        // A write whose answer never came may or may not have been taken; it is not counted as written.
        const bool unknown = sent && error.kind != ErrorKind::Exception;
        // With three writes and a time-out on the second, the first is already listed as written,
        // the second is marked as sent without an answer, and the third is plainly not written. An
        // exception is an answer by which the module refused, so that write gets no such mark.
        for (std::size_t i = m_next; i < m_writes.size(); ++i) {
            for (const QString& field : m_writes[i].fields)
                m_report.notWritten << (i == m_next && unknown ? field + QStringLiteral(" (sent, but no answer came: "
                                                                                       "the module may have taken it)")
                                                               : field);
        }
        // Station and line settings come after all these writes, so none of them has been tried
        // yet.
        m_report.notWritten << m_lineFields;
        Finish(error);
    }

    // Comes after the types and offsets because their requests were built for the old station
    // address. WriteNext, the only caller, has just checked m_client.
    void ChangeLine() {
        if (m_change.Empty())
            return ReadBack();
        // Refused before anything of the line is written, so the fields stay "not written".
        if (ClientError error = CheckSettingsChange(m_client->transport(), m_change)) {
            m_report.notWritten << m_lineFields;
            return Finish(error);
        }
        auto self = shared_from_this();
        ChangeSettings(*m_client, m_station, m_change, m_options.change, [self](Result<SettingsOutcome> outcome) {
            if (!outcome.ok()) {
                // A settings change can fail halfway, so each field is sorted by whether it was
                // completed before the error.
                for (const QString& field : self->m_lineFields)
                    (outcome.error.completed.contains(field) ? self->m_report.written : self->m_report.notWritten) << field;
                return self->Finish(outcome.error);
            }
            self->m_report.written << self->m_lineFields;
            // The module now answers at this address; reading back from the old one would get no
            // answer from it.
            self->m_station = static_cast<std::uint8_t>(outcome->station);
            self->ReadBack();
        });
    }

    // Runs even when nothing had to be written, so success rests on what the module holds and not
    // on its having acknowledged the writes.
    void ReadBack() {
        if (!m_client)
            return;
        auto self = shared_from_this();
        ReadConfig(*m_client, m_station, [self](Result<ModuleConfig> config) {
            if (!config.ok())
                return self->Finish(config.error);
            self->m_report.after = *config;
            // Without withLine, line differences are already listed as not written and do not make
            // the run fail.
            for (const FieldDifference& difference : CompareConfig(self->m_wanted, *config))
                if (self->m_withLine || !difference.lineField)
                    self->m_report.remaining.push_back(difference);
            if (self->m_report.remaining.empty())
                return self->Finish({});
            QStringList texts;
            for (const FieldDifference& difference : self->m_report.remaining)
                texts << DescribeDifference(difference);
            self->Finish(MakeError(ErrorKind::Mismatch,
                                   QStringLiteral("the module reads back other values than the profile: %1")
                                       .arg(texts.join(QStringLiteral("; ")))));
        });
    }

    // Called at most once in a run: every path that reaches it ends there.
    void Finish(const ClientError& error) { m_done(m_report, error); }

    QPointer<ModuleClient> m_client;
    // Changes to the new address once ChangeLine has succeeded.
    std::uint8_t m_station;
    ModuleConfig m_wanted;
    bool m_withLine;
    ApplyOptions m_options;
    ApplyDone m_done;
    ApplyReport m_report;
    std::vector<FieldWrite> m_writes;
    std::size_t m_next = 0;
    SettingsChange m_change;
    QStringList m_lineFields;
};

} // namespace

// Asks for all items, so that types, offsets, station and line settings come from one reading. A
// failed reading passes its error on unchanged.
void ReadConfig(ModuleClient& client, std::uint8_t station, Callback<ModuleConfig> done) {
    client.Read(station, {Item::All}, [done](Result<ModuleReading> reading) {
        if (!reading.ok())
            return done(Result<ModuleConfig>::Fail(reading.error));
        done(Result<ModuleConfig>::Ok(*ConfigOf(*reading)));
    });
}

// The pointer made here is gone when the call returns; from then on the callbacks taken in Start
// own the run. The configuration and options are copied into it, so the caller's need not outlive
// the call.
void ApplyProfile(ModuleClient& client, std::uint8_t station, const ModuleConfig& wanted, bool withLine,
                  const ApplyOptions& options, ApplyDone done) {
    std::make_shared<ApplyRun>(client, station, wanted, withLine, options, std::move(done))->Start();
}

} // namespace mv61q::client
