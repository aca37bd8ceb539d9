/*
 * Turns the exchanges with modules into records for a sink: write records, checked against later
 * reads, and sightings of modules. Exchanged is the entry point: it first hands on writes that
 * waited too long, then passes a write to OnWrite and a good read to OnRead. OnWrite queues
 * answered and unanswered writes of readable registers in m_pending; OnRead settles those it
 * covers, stores the values in m_stations and may call Seen. Age is checked only during an
 * exchange, so a quiet line keeps its writes pending until Flush, Detach or destruction.
 */
#include "exchange_log.h"

#include "module_client.h"
#include "registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace mv61q::records {

namespace {

using client::ErrorKind;

// How long a write waits for a read that covers it before it is handed on without one.
constexpr int ReadBackWaitSeconds = 30;
// How often a module that stays where it is and as it is counts as seen again.
constexpr int SightingEverySeconds = 60;

QString Text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsWrite(const Request& request) {
    return request.function == fn::WriteSingleRegister || request.function == fn::WriteMultipleRegisters;
}

} // namespace

QString RegisterName(std::uint16_t reg) {
    const auto place = PlaceOf(reg);
    if (!place)
        return QStringLiteral("register 0x%1").arg(reg, 4, 16, QLatin1Char('0'));
    const Quantity quantity = place->block->quantity;
    if (quantity == Quantity::CommReset)
        return QStringLiteral("communication reset");
    if (IsPerChannel(quantity))
        return QStringLiteral("%1 %2").arg(Text(place->block->name)).arg(place->index + 1);
    return Text(place->block->name);
}

// Falls back to hex for registers outside the map and for quantities with no wording here; a baud,
// parity or stop-bits code that is not recognised shows as "code" and its number.
QString RegisterValueText(std::uint16_t reg, std::uint16_t value) {
    const auto place = PlaceOf(reg);
    const auto hex = [value] { return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); };
    if (!place)
        return hex();
    switch (place->block->quantity) {
    case Quantity::Type:
    case Quantity::Offset:
        return client::ChannelValueText(place->block->quantity, value);
    case Quantity::BaudCode:
        if (const auto rate = BaudRateOfCode(value))
            return QString::number(*rate);
        return QStringLiteral("code %1").arg(value);
    case Quantity::ParityCode:
        return IsValidParityCode(value) ? Text(ParityName(value)) : QStringLiteral("code %1").arg(value);
    case Quantity::StopBitsCode:
        return IsValidStopBitsCode(value) ? Text(StopBitsName(value)) : QStringLiteral("code %1").arg(value);
    case Quantity::StationAddress:
        return QString::number(value);
    default:
        return hex();
    }
}

ExchangeLog::ExchangeLog(QString program, Sink sink, Clock clock)
    : m_program(std::move(program)), m_user(OsUser()), m_sink(std::move(sink)), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

// Pending writes reach the sink from here, so whatever the sink uses must outlive this object
// unless Detach was called first.
ExchangeLog::~ExchangeLog() {
    Flush();
}

void ExchangeLog::Flush() {
    std::vector<Pending> pending;
    // The list is emptied before the first record goes out, so a sink that calls back into the log
    // does not disturb this loop.
    pending.swap(m_pending);
    for (Pending& p : pending)
        Hand(std::move(p));
}

void ExchangeLog::Detach() {
    // Flush must precede clearing the sink, because Emit drops records once there is none.
    Flush();
    m_sink = nullptr;
}

void ExchangeLog::Emit(Record record) {
    if (m_sink)
        m_sink(std::move(record));
}

void ExchangeLog::Hand(Pending pending) {
    // A write that got its answer but no read afterwards is "answered": it was taken, not checked.
    Emit(std::move(pending.record));
}

void ExchangeLog::HandOlderThan(const QDateTime& time) {
    std::vector<Pending> keep;
    for (Pending& p : m_pending) {
        if (p.sent < time)
            Hand(std::move(p));
        else
            keep.push_back(std::move(p));
    }
    m_pending.swap(keep);
}

void ExchangeLog::Exchanged(const client::ExchangeSite& site, const Request& request,
                            const client::Result<Answer>& result) {
    // Stale writes leave before this exchange is looked at, so a read that arrives more than 30 s
    // after a write no longer confirms it.
    HandOlderThan(m_clock().addSecs(-ReadBackWaitSeconds));
    if (IsWrite(request))
        return OnWrite(site, request, result);
    // A failed or unfitting read changes nothing: known values stay and waiting writes keep
    // waiting.
    if (request.IsRead() && result.ok() && result->Fits())
        OnRead(site, request, *result);
}

void ExchangeLog::OnRead(const client::ExchangeSite& site, const Request& request, const Answer& answer) {
    // A request to station 0 names no module, so the station in the answer decides whose values
    // these are.
    const int stationNumber = request.station != 0 ? request.station : answer.station;
    Station& station = m_stations[{site.port, stationNumber}];
    for (std::size_t i = 0; i < answer.registers.size(); ++i)
        station.known[static_cast<std::uint16_t>(request.first + i)] = answer.registers[i];
    // The writes this read covers are settled. A new station address is read back at the new station.
    const auto covers = [&](const Pending& p) {
        // After a move from station 1 to 5, the write is recorded under 1 but read back at 5,
        // which the second test matches through the written value.
        const bool here = p.record.station == stationNumber ||
                          (p.reg == reg::StationAddress && p.value == stationNumber);
        // Reading 8 registers from 0x01F4 covers 0x01F4 to 0x01FB; this bound also keeps the index
        // into answer.registers below valid.
        return p.record.port == site.port && here && p.reg >= request.first && p.reg < request.first + answer.registers.size();
    };
    std::vector<Pending> keep;
    for (Pending& p : m_pending) {
        if (!covers(p)) {
            keep.push_back(std::move(p));
            continue;
        }
        const std::uint16_t read = answer.registers[p.reg - request.first];
        p.record.readBack = RegisterValueText(p.reg, read);
        // A write without an answer keeps that outcome even when the read shows the value; only
        // readBack tells what the register held.
        if (p.record.outcome == outcome::Answered)
            p.record.outcome = read == p.value ? outcome::Written : outcome::Differs;
        Hand(std::move(p));
    }
    m_pending.swap(keep);
    // A read of the ID, or of the configuration of a module whose ID is known, is a sighting (a
    // temperature poll is not: it does not tell which module answers).
    const auto covered = [&](std::uint16_t reg) {
        return request.first <= reg && reg < request.first + answer.registers.size();
    };
    // The ID is stored before the test below, so the first read of it already counts as a
    // sighting.
    if (covered(reg::ModuleId))
        station.moduleId = station.known[reg::ModuleId];
    if (station.moduleId && (covered(reg::ModuleId) || covered(reg::Type1) || covered(reg::Offset1)))
        Seen(site, stationNumber);
}

// Builds a sighting from the values known so far; station.moduleId must be set, as OnRead ensures,
// because it is dereferenced without a test.
void ExchangeLog::Seen(const client::ExchangeSite& site, int stationNumber) {
    const Station& station = m_stations[{site.port, stationNumber}];
    ModuleSeen seen;
    seen.moduleId = *station.moduleId;
    seen.time = m_clock();
    seen.port = site.port;
    seen.line = site.serial ? QString::fromStdString(DescribeLine(site.line)) : QString();
    seen.station = stationNumber;
    // The configuration, when the reads so far cover all of it.
    const auto value = [&](std::uint16_t reg) -> std::optional<std::uint16_t> {
        const auto found = station.known.find(reg);
        return found == station.known.end() ? std::nullopt : std::optional(found->second);
    };
    QJsonArray types, offsets;
    // One missing register makes the configuration incomplete: the loop stops and config stays
    // empty rather than partial.
    bool whole = value(reg::StationAddress) && value(reg::BaudCode) && value(reg::ParityCode) && value(reg::StopBitsCode);
    for (int channel = 0; channel < reg::Channels && whole; ++channel) {
        const auto type = value(static_cast<std::uint16_t>(reg::Type1 + channel));
        const auto offset = value(static_cast<std::uint16_t>(reg::Offset1 + channel));
        whole = type && offset;
        if (whole) {
            types.append(client::ChannelValueText(Quantity::Type, *type));
            // A word of 0xFFDD is -35 as a signed value and is stored as -3.5.
            offsets.append(SignedWord(*offset) / 10.0);
        }
    }
    if (whole) {
        const LineCodes line{*value(reg::BaudCode), *value(reg::StopBitsCode), *value(reg::ParityCode)};
        seen.config = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("types"), types},
                                      {QStringLiteral("offsets"), offsets},
                                      {QStringLiteral("station"), *value(reg::StationAddress)},
                                      {QStringLiteral("line"), QString::fromStdString(DescribeLine(line))}})
                .toJson(QJsonDocument::Compact));
    }
    const auto last = m_lastSeen.find(seen.moduleId);
    if (last != m_lastSeen.end()) {
        const ModuleSeen& before = last->second.seen;
        // An empty config counts as unchanged, since it means not everything was read yet, not
        // that settings differ.
        const bool same = before.port == seen.port && before.line == seen.line && before.station == seen.station &&
                          (seen.config.isEmpty() || before.config == seen.config);
        if (same && before.time.secsTo(seen.time) < SightingEverySeconds)
            return;
    }
    // Updated only when a sighting is emitted, so the 60 s run from the last one reported and
    // repeated polling cannot postpone the next.
    m_lastSeen[seen.moduleId] = {seen};
    Emit(seen);
}

// Makes one record per register written, so a request for eight channels gives eight records with
// the same frame, time and outcome.
void ExchangeLog::OnWrite(const client::ExchangeSite& site, const Request& request,
                          const client::Result<Answer>& result) {
    const QDateTime now = m_clock();
    int stationNumber = request.station;
    if (stationNumber == 0 && result.ok())
        stationNumber = result->station;
    const Station& station = m_stations[{site.port, stationNumber}];

    QString outcome = outcome::Answered;
    QString detail;
    if (!result.ok()) {
        detail = result.error.message;
        // NoAnswer leaves open whether the module took the value, so such writes can wait for a
        // read; other errors are Failed and settle at once.
        outcome = result.error.kind == ErrorKind::NoAnswer || result.error.kind == ErrorKind::BadAnswer
                      ? outcome::NoAnswer
                      : outcome::Failed;
    } else if (result->status == AnswerStatus::Exception) {
        outcome = outcome::Refused;
        detail = client::ExceptionError(result->station, result->exceptionCode).message;
    }

    for (std::size_t i = 0; i < request.values.size(); ++i) {
        const auto reg = static_cast<std::uint16_t>(request.first + i);
        const std::uint16_t value = request.values[i];
        // The same request sent again after no answer (a retry) continues the record of the first.
        const auto again = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
            return p.frame == request.frame && p.reg == reg && p.record.outcome == outcome::NoAnswer;
        });
        QString note;
        if (again != m_pending.end()) {
            note = QStringLiteral("sent again after no answer (%1)").arg(again->record.detail);
            // The earlier record is erased, not handed on, and its detail survives in the note.
            // This must come before the loop below, which would otherwise send it to the sink as a
            // separate record.
            m_pending.erase(again);
        }
        // An earlier write of this register still waiting for its read-back is handed on as it stands.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->record.port == site.port && it->record.station == stationNumber && it->reg == reg) {
                Hand(std::move(*it));
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        Pending p;
        p.reg = reg;
        p.value = value;
        p.frame = request.frame;
        p.sent = now;
        WriteRecord& w = p.record;
        w.uid = NewUid();
        w.time = now;
        w.osUser = m_user;
        w.program = m_program;
        w.activity = m_activity;
        w.port = site.port;
        w.line = site.serial ? QString::fromStdString(DescribeLine(site.line)) : QString();
        w.station = stationNumber;
        w.moduleId = station.moduleId;
        w.what = RegisterName(reg);
        // This is the last value read, not the last written, as writes do not update known; it
        // stays unset when the register was never read.
        if (const auto known = station.known.find(reg); known != station.known.end())
            w.before = RegisterValueText(reg, known->second);
        w.written = RegisterValueText(reg, value);
        w.outcome = outcome;
        w.detail = note.isEmpty() ? detail : (detail.isEmpty() ? note : note + QStringLiteral("; ") + detail);
        // Refused and failed writes are settled now; a register no read can show (restart, reset) too.
        const auto place = PlaceOf(reg);
        // Registers outside the map count as unreadable, so their writes are handed on at once.
        const bool readable = place && place->block->readable;
        if (outcome == outcome::Refused || outcome == outcome::Failed || !readable)
            Hand(std::move(p));
        else
            m_pending.push_back(std::move(p));
    }
}

} // namespace mv61q::records
