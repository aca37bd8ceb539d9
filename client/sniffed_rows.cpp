/*
 * Folds overheard read exchanges into one kept reading per answering station and hands out rows
 * copied from it. An answered read first updates the kept reading and its heard flags, and gives a
 * row only if it touched the temperature registers. A failed temperature read gives a row that
 * holds an error and leaves the kept values as they were.
 */
#include "sniffed_rows.h"

#include "registers.h"

namespace mv61q::client {

namespace {

// Half-open overlap test, so one shared register is enough. A read starting two registers before
// Temperature1 counts when it asks for 3, but not for 2, because its end then equals Temperature1.
bool ReadsTemperatures(const Request& request) {
    const unsigned first = request.first;
    const unsigned end = first + request.count;
    return request.IsRead() && first < reg::Temperature1 + reg::Channels && end > reg::Temperature1;
}

} // namespace

std::optional<SniffedRow> SniffedRows::Take(const Exchange& exchange, const QDateTime& time) {
    const Request& request = exchange.request;
    if (!request.IsRead())
        return std::nullopt;
    // A read sent to station 0 and answered by 5 is kept under 5; without an answering station the
    // addressed one is used.
    const std::uint8_t station = exchange.answeredBy != 0 ? exchange.answeredBy : request.station;
    const bool temperatures = ReadsTemperatures(request);
    const QString heard = QStringLiteral(" (heard on the line)");
    switch (exchange.outcome) {
    case Outcome::Answered: {
        Kept& kept = m_latest[station];
        kept.reading.asked = request.station;
        kept.reading.answered = station;
        kept.reading.Take(exchange.values);
        for (const RegisterValue& value : exchange.values) {
            // Channel 1 sets slot 0, and the slot after the last channel is the module
            // temperature. Flags are set and never cleared.
            if (value.quantity == Quantity::Temperature)
                kept.heard[static_cast<std::size_t>(value.channel - 1)] = true;
            else if (value.quantity == Quantity::ModuleTemperature)
                kept.heard[reg::Channels] = true;
        }
        // The values are already stored here, so only the row is withheld.
        if (!temperatures)
            return std::nullopt;
        return SniffedRow{{time, station, Result<ModuleReading>::Ok(kept.reading)}, kept.heard};
    }
    case Outcome::Refused:
        if (!temperatures)
            return std::nullopt;
        return SniffedRow{{time, station, Result<ModuleReading>::Fail(ExceptionError(station, exchange.exceptionCode))}};
    case Outcome::NoAnswer:
    case Outcome::Damaged:
        if (!temperatures)
            return std::nullopt;
        return SniffedRow{{time, station,
                       Result<ModuleReading>::Fail(MakeError(
                           exchange.outcome == Outcome::NoAnswer ? ErrorKind::NoAnswer : ErrorKind::BadAnswer,
                           QStringLiteral("station %1 %2").arg(station).arg(exchange.outcome == Outcome::NoAnswer
                                                                                ? QStringLiteral("did not answer")
                                                                                : QStringLiteral("answered with a wrong CRC")) +
                               heard))}};
    case Outcome::Broadcast:
    case Outcome::CaptureEnded:
        break;
    }
    return std::nullopt;
}

} // namespace mv61q::client
