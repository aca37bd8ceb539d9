#pragma once

// The gateway's configuration file (YAML): what to poll, where to publish. Loading is strict: an
// unknown key, a key given twice, a bad value or a file that cannot be read is refused with the file,
// the line and the reason, and nothing of it is used. The MQTT password never stands in this file: it
// comes from a file of its own (password_file) or from the environment (MV61Q_MQTT_PASSWORD).

#include "endpoint.h"
#include "line_codes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mv61q::gateway {

using std::chrono::milliseconds;

inline constexpr const char* PasswordVariable = "MV61Q_MQTT_PASSWORD";

struct LineConfig {
    std::string name;     // in topics and labels: the one given, or the port made topic-safe
    client::Endpoint port;
    LineCodes line;       // the serial line's settings (over TCP they only size the time-outs)
    std::vector<std::uint8_t> stations;
    milliseconds interval{2000};
    std::optional<milliseconds> timeout; // a fixed time-out per request; else one that follows the line
    milliseconds backoff{30000};         // how often a station that stopped answering is tried
    milliseconds refresh{600000};        // how often types and offsets are read again
    bool operator==(const LineConfig&) const = default;
};

struct MqttConfig {
    bool tls = false;
    std::string host;
    std::uint16_t port = 1883;
    std::string clientId;
    std::string username;
    std::string passwordFile;
    std::string password; // read from passwordFile or the environment when the file is loaded
    std::string caFile;   // mqtts: the CA that signed the broker's certificate (else the system's)
    std::string certFile; // an optional client certificate ...
    std::string keyFile;  // ... and its key
    std::string topicPrefix = "mv61q";
    bool homeAssistant = false;
    std::string discoveryPrefix = "homeassistant";
    std::size_t bufferMessages = 10000; // state messages kept while the broker is away
    bool operator==(const MqttConfig&) const = default;
};

struct PrometheusConfig {
    std::string listen; // HOST:PORT
    bool operator==(const PrometheusConfig&) const = default;
};

struct Config {
    std::string gateway;
    std::optional<MqttConfig> mqtt;
    std::optional<PrometheusConfig> prometheus;
    // The records whose calibration due dates are served as mv61q_calibration_due_seconds (with
    // prometheus): an SQLite file or a postgresql:// URL, as mv61q-cli --records. Empty: none.
    std::string records;
    std::vector<LineConfig> lines;
    bool operator==(const Config&) const = default;
};

struct LoadedConfig {
    std::optional<Config> config;
    std::string error; // "FILE:LINE: reason" when nothing was loaded
};

// Reads and checks the file (and the password it refers to). `environment` looks a variable up
// (getenv in the program; a table in tests).
LoadedConfig LoadConfig(const std::string& path, const std::function<const char*(const char*)>& environment);
// The same from text already read; `path` names it in errors.
LoadedConfig ParseConfig(const std::string& text, const std::string& path,
                         const std::function<const char*(const char*)>& environment);

// A port as a name that is safe in MQTT topics, Prometheus labels and Home Assistant ids:
// "/dev/ttyUSB0" -> "ttyUSB0", "rtu+tcp://10.0.4.20:4001" -> "rtu_tcp_10_0_4_20_4001".
std::string LineNameOfPort(const client::Endpoint& port);

// What --check-config prints: every line and station that would be polled, and where it goes.
std::string DescribeConfig(const Config& config);

// "2s", "500ms", "1.5s", "10m", "1h"; nothing for anything else.
std::optional<milliseconds> ParseDuration(const std::string& text);

} // namespace mv61q::gateway
