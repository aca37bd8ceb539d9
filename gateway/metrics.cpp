/*
 * Turns each station poll into Prometheus samples and removes samples that no longer hold. The
 * constructor registers one family per metric; the series inside are added when a line, station or
 * failure reason first appears, and pointers to them are kept per station. Record is the main
 * path: it counts the poll, then either counts the failure and clears the readings, or puts the
 * new readings in place. The registry's families own every series, so a kept pointer must be
 * dropped together with the series it names.
 */
#include "metrics.h"

#include "registers.h"

namespace mv61q::gateway {

namespace {

using prometheus::Labels;

// The reference returned belongs to the registry and stays valid as long as the registry does. The
// gateway label is set on the family, so code that adds a series never has to give it.
template <typename Builder> auto& Build(Builder builder, const char* name, const char* help, const std::string& gateway,
                                        prometheus::Registry& registry) {
    return builder.Name(name).Help(help).Labels({{"gateway", gateway}}).Register(registry);
}

// Upper bounds in seconds, in rising order as the histogram requires; it adds the unbounded bucket
// itself. A poll of 0.03 s falls in the bucket up to 0.05.
const prometheus::Histogram::BucketBoundaries PollBuckets{0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

} // namespace

// m_registry must stay the first member declared: members are initialised in that order, and each
// family below is registered in it. The three MQTT metrics have no further labels, so their single
// series is added here and reads 0 from the start.
Metrics::Metrics(const std::string& gateway)
    : m_registry(std::make_shared<prometheus::Registry>()),
      m_temperature(Build(prometheus::BuildGauge(), "mv61q_temperature_celsius",
                          "Temperature of a thermocouple channel in degrees Celsius (no sample while it is open)",
                          gateway, *m_registry)),
      m_channelOpen(Build(prometheus::BuildGauge(), "mv61q_channel_open",
                          "1 while a channel's thermocouple is open (broken or not connected), else 0", gateway,
                          *m_registry)),
      m_moduleTemperature(Build(prometheus::BuildGauge(), "mv61q_module_temperature_celsius",
                                "The module's own temperature (its cold junction) in degrees Celsius", gateway,
                                *m_registry)),
      m_up(Build(prometheus::BuildGauge(), "mv61q_up", "1 when the station's last poll was answered, else 0", gateway,
                 *m_registry)),
      m_polls(Build(prometheus::BuildCounter(), "mv61q_polls_total", "Polls of a station, answered or not", gateway,
                    *m_registry)),
      m_failures(Build(prometheus::BuildCounter(), "mv61q_poll_failures_total",
                       "Polls of a station that got no good answer, by reason", gateway, *m_registry)),
      m_pollSeconds(Build(prometheus::BuildHistogram(), "mv61q_poll_seconds",
                          "Time a station's poll took on the line, from the first request to the last answer",
                          gateway, *m_registry)),
      m_skipped(Build(prometheus::BuildCounter(), "mv61q_polls_skipped_total",
                      "Polls of a line left out because the poll before took longer than the interval", gateway,
                      *m_registry)),
      m_mqttConnected(Build(prometheus::BuildGauge(), "mv61q_mqtt_connected", "1 while connected to the MQTT broker",
                            gateway, *m_registry)
                          .Add({})),
      m_mqttBuffered(Build(prometheus::BuildGauge(), "mv61q_mqtt_buffered_messages",
                           "State messages waiting for the broker (kept while it is away)", gateway, *m_registry)
                         .Add({})),
      m_mqttDropped(Build(prometheus::BuildCounter(), "mv61q_mqtt_dropped_messages_total",
                          "State messages dropped because the buffer was full while the broker was away", gateway,
                          *m_registry)
                        .Add({})) {}

// The reference to the map's slot lets the first call for a line store its new histogram. All
// stations of a line share it, so Forget leaves it in place.
prometheus::Histogram& Metrics::PollSeconds(const std::string& line) {
    prometheus::Histogram*& histogram = m_histograms[line];
    if (!histogram)
        histogram = &m_pollSeconds.Add({{"line", line}}, PollBuckets);
    return *histogram;
}

// Remove destroys the gauge, so the slots are nulled afterwards, or the next poll would use a dead
// pointer. With empty slots, as on a second missed poll in a row, this does nothing. The up, poll
// and failure series stay.
void Metrics::ClearReadings(StationSeries& series) {
    for (auto* gauge : series.temperature)
        if (gauge)
            m_temperature.Remove(gauge);
    for (auto* gauge : series.open)
        if (gauge)
            m_channelOpen.Remove(gauge);
    if (series.module)
        m_moduleTemperature.Remove(series.module);
    series.temperature.fill(nullptr);
    series.open.fill(nullptr);
    series.module = nullptr;
}

void Metrics::Record(const StationPoll& poll) {
    const std::string station = std::to_string(poll.station);
    const Labels where{{"line", poll.line}, {"station", station}};
    StationSeries& series = m_stations[{poll.line, poll.station}];
    // up and polls are always made together, so testing one is enough, here and in Forget.
    if (!series.up) {
        series.up = &m_up.Add(where);
        series.polls = &m_polls.Add(where);
    }
    series.polls->Increment();
    series.up->Set(poll.ok ? 1 : 0);
    // A poll with no measured time is left out, as it would count as a very fast one. The duration
    // is in microseconds: 250000 becomes 0.25.
    if (poll.duration.count() > 0)
        PollSeconds(poll.line).Observe(static_cast<double>(poll.duration.count()) / 1e6);
    if (!poll.ok) {
        const std::string reason = ReasonName(poll.reason);
        // A reason's series first appears with its first failure; later ones find the pointer in
        // the map.
        prometheus::Counter*& failures = series.failures[reason];
        if (!failures)
            failures = &m_failures.Add({{"line", poll.line}, {"station", station}, {"reason", reason}});
        failures->Increment();
        ClearReadings(series);
        return;
    }
    // The labels follow the module: a changed type or another module replaces the series (without a
    // moment in which a scrape would find none).
    const std::string id = std::to_string(poll.identity.id);
    // Add returns the existing gauge when the labels are unchanged, so slot equals gauge and
    // nothing is removed. With new labels the new gauge is added before the old one goes. Without
    // a value, gauge is null and the old series is only removed.
    const auto place = [](prometheus::Family<prometheus::Gauge>& family, prometheus::Gauge*& slot,
                          const Labels& labels, std::optional<double> value) {
        prometheus::Gauge* gauge = value ? &family.Add(labels) : nullptr;
        if (slot && slot != gauge)
            family.Remove(slot);
        slot = gauge;
        if (gauge)
            gauge->Set(*value);
    };
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        // A code without a letter still gives a usable label, made of "code " and its number.
        const auto letter = TypeLetterOfCode(poll.identity.types[i]);
        const Labels labels{{"line", poll.line},
                            {"station", station},
                            {"channel", std::to_string(i + 1)},
                            {"module_id", id},
                            {"type", letter ? std::string(1, *letter) : "code " + std::to_string(poll.identity.types[i])}};
        const auto celsius = poll.temperatures[i].Celsius();
        // This gauge always gets a value, 0 or 1, while an open channel passes an empty value on
        // the next line and so loses its temperature series.
        place(m_channelOpen, series.open[i], labels, celsius ? 0.0 : 1.0);
        place(m_temperature, series.temperature[i], labels, celsius);
    }
    place(m_moduleTemperature, series.module, {{"line", poll.line}, {"station", station}, {"module_id", id}},
          poll.moduleTemperature.Celsius());
}

// Uses find, as operator[] would create an entry for an unknown station. If the station is polled
// again later, Record makes new series and its counters begin at 0.
void Metrics::Forget(const std::string& line, std::uint8_t station) {
    const auto found = m_stations.find({line, station});
    if (found == m_stations.end())
        return;
    StationSeries& series = found->second;
    ClearReadings(series);
    if (series.up) {
        m_up.Remove(series.up);
        m_polls.Remove(series.polls);
    }
    for (auto& [reason, counter] : series.failures)
        m_failures.Remove(counter);
    // Comes last, because series refers into the entry erased here.
    m_stations.erase(found);
}

// Needs no kept pointer: Add gives back the line's existing counter. polls is added to the total,
// so 2 and then 3 make 5.
void Metrics::AddSkipped(const std::string& line, long long polls) {
    m_skipped.Add({{"line", line}}).Increment(static_cast<double>(polls));
}

void Metrics::SetMqtt(bool connected, std::size_t buffered) {
    m_mqttConnected.Set(connected ? 1 : 0);
    m_mqttBuffered.Set(static_cast<double>(buffered));
}

// count is the number dropped since the last call, not the running total, because it is added to
// the counter.
void Metrics::AddDropped(std::uint64_t count) {
    m_mqttDropped.Increment(static_cast<double>(count));
}

} // namespace mv61q::gateway
