/*
 * Turns the station list and the poll interval, as typed, into checked numbers. Each parser stops
 * at the first problem and returns a translated message with no stations or no interval, so a
 * half-read input never reaches the caller. They share no state and can be called in any order.
 */
#include "monitor_inputs.h"

#include "line_codes.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>
#include <set>

namespace mv61q::livemonitor {

namespace {

// Texts are marked with QT_TRANSLATE_NOOP where they are written, so that lupdate finds them.
QString Tr(const char* text) {
    return QCoreApplication::translate("LiveMonitor", text);
}

} // namespace

StationsResult ParseStations(const QString& text) {
    StationsResult result;
    const QString bad = Tr(QT_TRANSLATE_NOOP("LiveMonitor", "站号列表有误：%1。应为1~247的站号，用逗号分开，可写范围，如 1,5,9-12。"));
    // At most three digits per number, so toInt cannot overflow. "9-12" captures 9 and 12; "5"
    // leaves the second capture empty, which makes it a range of one.
    static const QRegularExpression item(QStringLiteral("^\\s*([0-9]{1,3})\\s*(?:-\\s*([0-9]{1,3})\\s*)?$"));
    std::set<int> seen;
    // Empty parts are kept, so an empty text, "1,,5" and a trailing comma are refused as an empty
    // item.
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const auto match = item.match(part);
        if (!match.hasMatch()) {
            result.error = bad.arg(part.trimmed().isEmpty() ? Tr(QT_TRANSLATE_NOOP("LiveMonitor", "有空项")) : part.trimmed());
            result.stations.clear();
            return result;
        }
        const int first = match.captured(1).toInt();
        const int last = match.captured(2).isEmpty() ? first : match.captured(2).toInt();
        // With first <= last, checking the lower end of one and the upper end of the other bounds
        // both; "12-9" is refused, not swapped.
        if (first < FirstStation || last > LastStation || first > last) {
            result.error = bad.arg(part.trimmed());
            result.stations.clear();
            return result;
        }
        for (int station = first; station <= last; ++station) {
            // The set spans all items, so "1-3,2" fails at the second 2.
            if (!seen.insert(station).second) {
                result.error = Tr(QT_TRANSLATE_NOOP("LiveMonitor", "站号%1重复了。")).arg(station);
                result.stations.clear();
                return result;
            }
            // Counted while the range is unrolled, so a wide range ends at the first station over
            // the limit.
            if (static_cast<int>(seen.size()) > MaxStations) {
                result.error = Tr(QT_TRANSLATE_NOOP("LiveMonitor", "一次最多监测%1个站。")).arg(MaxStations);
                result.stations.clear();
                return result;
            }
            result.stations.push_back(static_cast<std::uint8_t>(station));
        }
    }
    return result;
}

IntervalResult ParseInterval(const QString& secondsText) {
    IntervalResult result;
    bool isNumber = false;
    const double seconds = secondsText.trimmed().toDouble(&isNumber);
    const double ms = seconds * 1000.0;
    // The rounded value is what must lie in range: 0.1996 s is 199.6 ms, becomes 200 and passes.
    // Text such as "inf" can parse as a number, hence the finite check ahead of the rounding.
    if (!isNumber || !std::isfinite(ms) || std::lround(ms) < MinIntervalMs || std::lround(ms) > MaxIntervalMs) {
        result.error = Tr(QT_TRANSLATE_NOOP("LiveMonitor", "采样间隔应为0.2~3600秒。"));
        return result;
    }
    result.ms = static_cast<int>(std::lround(ms));
    return result;
}

} // namespace mv61q::livemonitor
