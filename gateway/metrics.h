#pragma once

// The gateway's Prometheus metrics (prometheus-cpp), served on /metrics. Every series carries the
// gateway's name; a station's series carry its line and station. An open channel has no temperature
// sample (mv61q_channel_open says 1 instead), and a missed poll removes the station's temperatures
// rather than leaving the last ones to be scraped as if they were new. Further metrics are one more
// family below and one more line where their value is known.

#include "station_poll.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <map>
#include <memory>

namespace mv61q::gateway {

class Metrics {
public:
    explicit Metrics(const std::string& gateway);

    std::shared_ptr<prometheus::Registry> registry() const { return m_registry; }

    // One poll of a station, good or missed.
    void Record(const StationPoll& poll);
    // A station no longer polled: all its series go.
    void Forget(const std::string& line, std::uint8_t station);
    // Polls of a line left out because the poll before ran past their time.
    void AddSkipped(const std::string& line, long long polls);
    void SetMqtt(bool connected, std::size_t buffered);
    void AddDropped(std::uint64_t count);

private:
    struct StationSeries {
        std::array<prometheus::Gauge*, 8> temperature{};
        std::array<prometheus::Gauge*, 8> open{};
        prometheus::Gauge* module = nullptr;
        prometheus::Gauge* up = nullptr;
        prometheus::Counter* polls = nullptr;
        std::map<std::string, prometheus::Counter*> failures; // by reason
    };
    void ClearReadings(StationSeries& series);
    prometheus::Histogram& PollSeconds(const std::string& line);

    std::shared_ptr<prometheus::Registry> m_registry;
    prometheus::Family<prometheus::Gauge>& m_temperature;
    prometheus::Family<prometheus::Gauge>& m_channelOpen;
    prometheus::Family<prometheus::Gauge>& m_moduleTemperature;
    prometheus::Family<prometheus::Gauge>& m_up;
    prometheus::Family<prometheus::Counter>& m_polls;
    prometheus::Family<prometheus::Counter>& m_failures;
    prometheus::Family<prometheus::Histogram>& m_pollSeconds;
    prometheus::Family<prometheus::Counter>& m_skipped;
    prometheus::Gauge& m_mqttConnected;
    prometheus::Gauge& m_mqttBuffered;
    prometheus::Counter& m_mqttDropped;
    std::map<std::pair<std::string, std::uint8_t>, StationSeries> m_stations;
    std::map<std::string, prometheus::Histogram*> m_histograms;
};

} // namespace mv61q::gateway
