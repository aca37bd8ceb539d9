#pragma once

// Statistics of one channel's readings over a sliding time window: how many, the mean, the standard
// deviation, the drift (least-squares slope, degrees per minute), and whether the readings stayed at
// one value. Time is passed in (seconds on any monotonic clock), so the logic is tested without one.

#include <cstddef>
#include <deque>
#include <optional>

namespace mv61q::calibration {

class WindowStats {
public:
    explicit WindowStats(double windowSeconds);

    // A reading at `timeS`; readings older than the window are dropped.
    void Add(double timeS, double celsius);
    void Clear();

    std::size_t Count() const { return m_points.size(); }
    // Seconds between the oldest and the newest reading held.
    double Covered() const;
    std::optional<double> Mean() const;
    // Sample standard deviation; nothing with fewer than two readings.
    std::optional<double> StdDev() const;
    // Degrees Celsius per minute; nothing with fewer than two readings or no time between them.
    std::optional<double> DriftPerMinute() const;
    // The spread around the drift line (the noise, with a steady rise or fall taken out).
    std::optional<double> ResidualStdDev() const;
    // Largest minus smallest reading held; 0 when empty.
    double Range() const;
    // Every reading held has the same value (and there are at least two).
    bool Constant() const;
    double WindowSeconds() const { return m_window; }

private:
    struct Point {
        double t;
        double v;
    };
    double m_window;
    std::deque<Point> m_points;
};

} // namespace mv61q::calibration
