#pragma once

// mv61q_calibration_due_seconds{module_id}: how long until each module's calibration is due, from the
// records (negative once overdue; a module never calibrated has no due date and no series). A thread
// of its own reads the records when it starts and then once a minute, so that a scrape never waits
// for the database; a scrape counts down from the due dates last read. Records that cannot be read
// are told once and the last due dates stay served.

#include "location.h"

#include <prometheus/collectable.h>

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace mv61q::gateway {

class CalibrationDue : public prometheus::Collectable {
public:
    CalibrationDue(std::string gateway, records::Location location,
                   std::chrono::milliseconds refresh = std::chrono::minutes{1});
    ~CalibrationDue() override;

    std::vector<prometheus::MetricFamily> Collect() const override;
    bool Serves(const std::string& gateway, const records::Location& location) const;

private:
    void Loop();
    void Read();

    const std::string m_gateway;
    const records::Location m_location;
    const std::chrono::milliseconds m_refresh;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_failing = false;               // told once until the records can be read again
    std::map<int, QDateTime> m_due;       // by module ID
    std::thread m_thread;
};

} // namespace mv61q::gateway
