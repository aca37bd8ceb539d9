#pragma once

// The real parts around mv61q-gateway in its tests: a mosquitto broker started on 127.0.0.1 (a free
// port, a throw-away configuration, TLS with certificates made by openssl when asked), a subscriber on
// it (libmosquitto), the gateway itself as a process with a configuration file, and its /metrics.

#include "child_process.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace mv61q::testing {

using namespace std::chrono_literals;

// A folder of its own under the test run's folder.
std::string MakeFolder(const std::string& name);
void WriteFile(const std::string& path, const std::string& text, int mode = 0644);
// A TCP port nothing listens on now.
int FreePort();
// Runs `done` every 50 ms until it holds or `timeout` passes (a bound for a hang, never a measure).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s);

// A CA and a certificate for 127.0.0.1 signed by it, made by openssl in `folder`.
struct Certificates {
    std::string ca, cert, key;
};
Certificates MakeCertificates(const std::string& folder, const std::string& name);

class Broker {
public:
    struct Options {
        bool tls = false;
        Certificates certificates;
        std::string username; // with a password: no anonymous clients
        std::string password;
        bool persistence = false; // sessions and retained messages kept across a restart
    };
    explicit Broker(Options options);
    ~Broker();

    void Start(); // and wait until it accepts connections
    void Stop();  // SIGTERM and wait
    int port() const { return m_port; }
    const Options& options() const { return m_options; }
    std::string Log() const;

private:
    Options m_options;
    std::string m_folder;
    int m_port = 0;
    std::unique_ptr<sim::test::ChildProcess> m_process;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point at;
    QJsonObject Json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object(); }
};

class Subscriber {
public:
    // Connects (as the broker's user, over TLS when it has it) and subscribes to `pattern`. With a
    // client id the session persists (it gets the messages published while it was away).
    Subscriber(const Broker& broker, const std::string& pattern, const std::string& clientId = {});
    ~Subscriber();

    std::vector<Received> Messages() const;
    std::vector<Received> On(const std::string& topic) const;
    // The last message on a topic, waiting for one that satisfies `accept`.
    std::optional<Received> WaitFor(const std::string& topic, const std::function<bool(const Received&)>& accept,
                                    std::chrono::milliseconds timeout = 60s) const;
    std::optional<Received> WaitForPayload(const std::string& topic, const std::string& payload,
                                           std::chrono::milliseconds timeout = 60s) const;
    bool Subscribed() const;

private:
    static void OnMessage(mosquitto*, void*, const mosquitto_message*);
    std::string m_pattern;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Received> m_messages;
    bool m_subscribed = false;
};

class GatewayProcess {
public:
    // Writes the configuration to a file of its own and starts mv61q-gateway --config on it.
    explicit GatewayProcess(const std::string& config, std::vector<std::string> environment = {});
    ~GatewayProcess();

    const std::string& configPath() const { return m_configPath; }
    void Rewrite(const std::string& config);
    void Signal(int signal);
    std::optional<int> Wait(std::chrono::milliseconds timeout = 60s);
    std::string Log() const;
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 60s) const;
    pid_t pid() const { return m_process->pid(); }

private:
    std::string m_folder;
    std::string m_configPath;
    std::unique_ptr<sim::test::ChildProcess> m_process;
};

// mv61q-gateway run to its end with these arguments (a configuration check, a refusal).
sim::test::Completed RunGateway(const std::vector<std::string>& args, std::vector<std::string> environment = {});

// GET http://127.0.0.1:PORT/metrics.
std::string Scrape(int port);
// The value of the first sample whose line starts with `series` ("mv61q_up{...").
std::optional<double> Sample(const std::string& metrics, const std::string& series);

// The configuration text of a broker section: url (and username, password_file, ca_file) for `broker`.
std::string MqttSection(const Broker& broker, const std::string& extra = {});

} // namespace mv61q::testing
