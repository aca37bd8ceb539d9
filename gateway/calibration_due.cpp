/*
 * A thread of its own refreshes a map of due dates, and Collect turns that map into gauge values
 * whenever it is called. Read does the slow work on local variables and takes m_mutex only to
 * publish the result, so the two sides meet briefly at m_due. The same mutex and m_wake carry the
 * stop request from the destructor to Loop.
 */
#include "calibration_due.h"

#include "gateway.h"
#include "store.h"

#include <prometheus/metric_family.h>

namespace mv61q::gateway {

// m_thread is declared last in the class, so the mutex, the flags and the map exist before Loop
// can touch them; keep it last.
CalibrationDue::CalibrationDue(std::string gateway, records::Location location, std::chrono::milliseconds refresh)
    : m_gateway(std::move(gateway)), m_location(std::move(location)), m_refresh(refresh),
      m_thread([this] { Loop(); }) {}

CalibrationDue::~CalibrationDue() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between Loop's check of
        // m_stop and its wait.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool CalibrationDue::Serves(const std::string& gateway, const records::Location& location) const {
    return gateway == m_gateway && location.Describe() == m_location.Describe();
}

void CalibrationDue::Loop() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // Read locks m_mutex itself, so holding it here would deadlock.
        lock.unlock();
        Read();
        lock.lock();
        m_wake.wait_for(lock, m_refresh, [this] { return m_stop; });
    }
}

// The store is opened and closed on this thread each time: a database that went away is simply
// tried again at the next refresh.
void CalibrationDue::Read() {
    QString error;
    std::map<int, QDateTime> due;
    {
        const std::unique_ptr<records::Store> store = records::Store::Open(m_location, error);
        const records::Table modules =
            store ? store->Modules({QDateTime::currentDateTimeUtc(), std::nullopt}) : records::Table{};
        if (store && modules.error.isEmpty()) {
            const qsizetype id = modules.columns.indexOf(QStringLiteral("module_id"));
            const qsizetype at = modules.columns.indexOf(QStringLiteral("due"));
            for (const QVariantList& row : modules.rows)
                if (!row[at].isNull())
                    due[row[id].toInt()] = QDateTime::fromString(row[at].toString(), Qt::ISODateWithMs);
        } else if (store) {
            error = modules.error;
        }
    }
    // Taken only after the store is closed, so Collect does not wait for the database.
    const std::lock_guard lock(m_mutex);
    if (!error.isEmpty()) {
        if (!m_failing)
            LogLine(QStringLiteral("calibration due dates: cannot read the records at %1: %2; the last ones read "
                                   "stay served")
                        .arg(m_location.Describe(), error));
        m_failing = true;
        return;
    }
    if (m_failing)
        LogLine(QStringLiteral("calibration due dates: the records at %1 can be read again").arg(m_location.Describe()));
    m_failing = false;
    // The whole map is replaced, so a module no longer in the records loses its series.
    m_due = std::move(due);
}

std::vector<prometheus::MetricFamily> CalibrationDue::Collect() const {
    prometheus::MetricFamily family;
    family.name = "mv61q_calibration_due_seconds";
    family.help = "Seconds until a module's calibration is due by the records (negative: overdue)";
    family.type = prometheus::MetricType::Gauge;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::lock_guard lock(m_mutex);
    for (const auto& [id, due] : m_due) {
        prometheus::ClientMetric metric;
        metric.label = {{"gateway", m_gateway}, {"module_id", std::to_string(id)}};
        // Due in 1500 ms gives 1.5; due 90 s ago gives -90.
        metric.gauge.value = static_cast<double>(now.msecsTo(due)) / 1000.0;
        family.metric.push_back(std::move(metric));
    }
    return {family};
}

} // namespace mv61q::gateway
