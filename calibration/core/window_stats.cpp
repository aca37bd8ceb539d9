/*
 * Keeps timed readings in a queue, oldest at the front, and works the figures out afresh from what
 * the queue holds when they are asked for. Add appends at the back and then trims the front, so
 * readings must come in time order: the trimming and Covered take the front as the oldest and the
 * back as the newest. The drift line is the base of ResidualStdDev, which falls back to StdDev
 * where no useful line exists.
 */
#include "window_stats.h"

#include <algorithm>
#include <cmath>

namespace mv61q::calibration {

WindowStats::WindowStats(double windowSeconds) : m_window(windowSeconds) {}

void WindowStats::Add(double timeS, double celsius) {
    m_points.push_back({timeS, celsius});
    // Strictly older: with a window of 60 s and a reading at 100 s, one at 40 s stays and one at
    // 39.9 s goes. An infinite window drops nothing.
    while (!m_points.empty() && m_points.front().t < timeS - m_window)
        m_points.pop_front();
}

void WindowStats::Clear() {
    m_points.clear();
}

double WindowStats::Covered() const {
    return m_points.empty() ? 0.0 : m_points.back().t - m_points.front().t;
}

std::optional<double> WindowStats::Mean() const {
    if (m_points.empty())
        return std::nullopt;
    double sum = 0;
    for (const Point& p : m_points)
        sum += p.v;
    return sum / static_cast<double>(m_points.size());
}

std::optional<double> WindowStats::StdDev() const {
    if (m_points.size() < 2)
        return std::nullopt;
    const double mean = *Mean();
    double squares = 0;
    for (const Point& p : m_points)
        squares += (p.v - mean) * (p.v - mean);
    return std::sqrt(squares / static_cast<double>(m_points.size() - 1));
}

std::optional<double> WindowStats::DriftPerMinute() const {
    if (m_points.size() < 2)
        return std::nullopt;
    // Least squares on times relative to the first reading, for precision with large clock values.
    const double t0 = m_points.front().t;
    double st = 0, sv = 0;
    for (const Point& p : m_points) {
        st += p.t - t0;
        sv += p.v;
    }
    const double n = static_cast<double>(m_points.size());
    const double mt = st / n;
    const double mv = sv / n;
    double stt = 0, stv = 0;
    for (const Point& p : m_points) {
        stt += (p.t - t0 - mt) * (p.t - t0 - mt);
        stv += (p.t - t0 - mt) * (p.v - mv);
    }
    // Readings that all share one time have no slope; the division below would be 0 / 0.
    if (stt <= 0)
        return std::nullopt;
    // Per second to per minute: 20.0, 20.1 and 20.2 at 0, 10 and 20 s give 2 / 200 = 0.01, so 0.6
    // a minute.
    return stv / stt * 60.0;
}

std::optional<double> WindowStats::ResidualStdDev() const {
    const auto drift = DriftPerMinute();
    // Two points lie exactly on their own line, which would leave n - 2 = 0 as the divisor below.
    if (!drift || m_points.size() < 3)
        return StdDev();
    const double slope = *drift / 60.0;
    const double t0 = m_points.front().t;
    const double n = static_cast<double>(m_points.size());
    double st = 0, sv = 0;
    for (const Point& p : m_points) {
        st += p.t - t0;
        sv += p.v;
    }
    const double intercept = sv / n - slope * st / n;
    double squares = 0;
    for (const Point& p : m_points) {
        const double residual = p.v - (intercept + slope * (p.t - t0));
        squares += residual * residual;
    }
    return std::sqrt(squares / (n - 2));
}

double WindowStats::Range() const {
    if (m_points.empty())
        return 0.0;
    double lo = m_points.front().v, hi = lo;
    for (const Point& p : m_points) {
        lo = std::min(lo, p.v);
        hi = std::max(hi, p.v);
    }
    return hi - lo;
}

bool WindowStats::Constant() const {
    if (m_points.size() < 2)
        return false;
    for (const Point& p : m_points)
        if (p.v != m_points.front().v)
            return false;
    return true;
}

} // namespace mv61q::calibration
