/*
 * Gives the gateway tests real processes to talk to: a mosquitto broker, the gateway's executable
 * and an MQTT subscriber. The broker and the gateway each get a folder of their own with a
 * configuration file and a log, and run as child processes. A broker comes first, because its port
 * goes into the gateway's configuration through MqttSection and into the subscriber's connection.
 * Messages arrive on libmosquitto's thread and are kept under a mutex, while the test's thread
 * polls for them with WaitUntil. The destructors end what was started and print the logs when the
 * test has failed.
 */
#include "gateway_fixture.h"

#include "line_test_support.h"

#include <mosquitto.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef MV61Q_GATEWAY_EXECUTABLE
#error "MV61Q_GATEWAY_EXECUTABLE must name the mv61q-gateway executable"
#endif

namespace mv61q::testing {

namespace {

// A failing command is recorded as a test failure but does not stop the caller, which goes on with
// whatever output there was.
std::string Run(const std::vector<std::string>& argv) {
    const auto done = sim::test::RunToEnd(argv, 120s);
    if (done.status != 0)
        ADD_FAILURE() << argv[0] << " failed: " << done.output;
    return done.output;
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is the normal answer while the broker is still starting, so it only
    // gives false and WaitUntil tries again.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Puts the variables in front of the command by way of env: {"A=1"} with {"gw", "--config", "x"}
// becomes /usr/bin/env A=1 gw --config x. The program still inherits the test's other variables.
// Since env replaces itself with the program, the process id and signals of the child are the
// program's own.
std::vector<std::string> WithEnvironment(std::vector<std::string> environment, std::vector<std::string> argv) {
    if (environment.empty())
        return argv;
    environment.insert(environment.begin(), "/usr/bin/env");
    environment.insert(environment.end(), argv.begin(), argv.end());
    return environment;
}

} // namespace

std::string MakeFolder(const std::string& name) {
    // One count serves all names, so two brokers in the same test get different folders, for
    // example broker-1 and then broker-2.
    static int made = 0;
    const std::string folder = sim::test::TestDirectory() + "/" + name + "-" + std::to_string(++made);
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

void WriteFile(const std::string& path, const std::string& text, int mode) {
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // mode is set. Setting the mode afterwards makes it exact whatever the umask, also for a file
    // that existed before.
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

int FreePort() {
    // The port in the address stays 0, which lets the kernel choose one at bind; getsockname then
    // tells which one it was.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once and a condition that
    // already holds succeeds even with a timeout of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

Certificates MakeCertificates(const std::string& folder, const std::string& name) {
    const std::string base = folder + "/" + name;
    // The order follows the members of Certificates: ca, cert, key.
    Certificates made{base + "-ca.pem", base + "-server.pem", base + "-server.key"};
    Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name + " test CA",
         "-keyout", base + "-ca.key", "-out", made.ca});
    Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", made.key, "-out",
         base + "-server.csr"});
    WriteFile(base + "-san.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    Run({"openssl", "x509", "-req", "-in", base + "-server.csr", "-CA", made.ca, "-CAkey", base + "-ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", base + "-san.cnf", "-out", made.cert});
    ::chmod(made.key.c_str(), 0644); // the broker reads it as whatever user it runs as
    return made;
}

// Folder and port are chosen once per broker, so a Stop followed by Start comes back at the same
// address with the same files, and clients can reconnect to it.
Broker::Broker(Options options) : m_options(std::move(options)), m_folder(MakeFolder("broker")), m_port(FreePort()) {
    // Run as root, mosquitto would drop to its own user, which cannot read the test's private folders.
    const passwd* user = ::getpwuid(::getuid());
    std::string config = "listener " + std::to_string(m_port) + " 127.0.0.1\n";
    if (user)
        config += "user " + std::string(user->pw_name) + "\n";
    if (m_options.tls)
        config += "cafile " + m_options.certificates.ca + "\ncertfile " + m_options.certificates.cert + "\nkeyfile " +
                  m_options.certificates.key + "\n";
    // A user name alone decides that the broker asks for a login. The password file must exist
    // before the broker starts, and -c creates it.
    if (!m_options.username.empty()) {
        const std::string passwords = m_folder + "/passwords";
        Run({"mosquitto_passwd", "-b", "-c", passwords, m_options.username, m_options.password});
        config += "allow_anonymous false\npassword_file " + passwords + "\n";
    } else {
        // Said outright because newer mosquitto releases turn anonymous clients away from a
        // configured listener by default.
        config += "allow_anonymous true\n";
    }
    // The store lies in the broker's own folder, so a restarted broker finds it again. Zero lifts
    // the limit on messages queued for a client that is away; with a limit, a long absence could
    // lose some.
    if (m_options.persistence)
        config += "persistence true\npersistence_location " + m_folder + "/\nmax_queued_messages 0\n";
    WriteFile(m_folder + "/mosquitto.conf", config);
    // An assertion that fails in Start leaves only Start, so the constructor still completes and
    // the test carries on with the failure recorded.
    Start();
}

Broker::~Broker() {
    Stop();
    // Checked after Stop, so that the printed log also holds what the broker wrote while ending.
    if (::testing::Test::HasFailure())
        std::cerr << "--- mosquitto log ---\n" << Log() << "---\n";
}

void Broker::Start() {
    m_process = std::make_unique<sim::test::ChildProcess>(
        std::vector<std::string>{"mosquitto", "-c", m_folder + "/mosquitto.conf"}, m_folder + "/mosquitto.log");
    ASSERT_TRUE(WaitUntil([&] { return Accepts(m_port); })) << Log();
}

void Broker::Stop() {
    // Without a process there is nothing to do, so the destructor may follow a Stop made by the
    // test.
    if (!m_process)
        return;
    // SIGTERM lets mosquitto end in order and save its persistent state, which a restart test
    // needs. SIGKILL is left for a broker that has not ended after 60 s.
    m_process->Signal(SIGTERM);
    if (!m_process->Wait(60s))
        m_process->Signal(SIGKILL);
    m_process.reset();
}

std::string Broker::Log() const {
    return sim::test::ReadTextFile(m_folder + "/mosquitto.log");
}

Subscriber::Subscriber(const Broker& broker, const std::string& pattern, const std::string& clientId)
    : m_pattern(pattern) {
    mosquitto_lib_init();
    // Without a client id the library makes one up, which it allows only for a clean session. With
    // an id the session is not clean, so the broker keeps it between connections.
    m_mosq = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), clientId.empty(), this);
    mosquitto_message_callback_set(m_mosq, &Subscriber::OnMessage);
    // Subscribed again at every connect: the broker may have been restarted.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void* self, int rc) {
        // A nonzero code means that the broker refused the connection, so there is nothing to
        // subscribe on.
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr, static_cast<Subscriber*>(self)->m_pattern.c_str(), 1);
    });
    // The flag is set when the broker has acknowledged the subscription, not when the request was
    // sent. It stays true through later disconnects.
    mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
        auto* subscriber = static_cast<Subscriber*>(self);
        const std::lock_guard lock(subscriber->m_mutex);
        subscriber->m_subscribed = true;
    });
    const auto& options = broker.options();
    if (!options.username.empty())
        mosquitto_username_pw_set(m_mosq, options.username.c_str(), options.password.c_str());
    if (options.tls)
        mosquitto_tls_set(m_mosq, options.certificates.ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    // A fixed delay of one second keeps the wait short after a broker restart, instead of growing
    // with each failed attempt.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    // This only prepares the connection; the thread started by the next call carries it out, so
    // the callbacks and options must be set before.
    EXPECT_EQ(mosquitto_connect_async(m_mosq, "127.0.0.1", broker.port(), 30), MOSQ_ERR_SUCCESS);
    mosquitto_loop_start(m_mosq);
    // Waiting here means that what a test publishes after the constructor is not missed for lack
    // of a subscription.
    EXPECT_TRUE(WaitUntil([&] { return Subscribed(); })) << "the test's subscriber did not subscribe";
}

// The order matters: the unforced loop stop waits for the network thread, which ends only after a
// disconnect. Once it has ended, no callback can use the members, and the client can be destroyed.
Subscriber::~Subscriber() {
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* subscriber = static_cast<Subscriber*>(self);
    // The payload comes with a length and no terminating zero, and the library frees the message
    // after the callback, so everything is copied. The copy is made before the lock is taken, to
    // hold it only briefly.
    Received received{message->topic,
                      std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
                      message->retain, std::chrono::steady_clock::now()};
    const std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_messages.push_back(std::move(received));
}

bool Subscriber::Subscribed() const {
    const std::lock_guard lock(m_mutex);
    return m_subscribed;
}

std::vector<Received> Subscriber::Messages() const {
    // The caller gets a copy and can go through it while further messages arrive.
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<Received> Subscriber::On(const std::string& topic) const {
    std::vector<Received> found;
    // Messages() returns a copy that lives as long as the loop, so moving out of it leaves the
    // stored messages whole. Order of arrival is kept.
    for (Received& message : Messages())
        if (message.topic == topic)
            found.push_back(std::move(message));
    return found;
}

std::optional<Received> Subscriber::WaitFor(const std::string& topic,
                                            const std::function<bool(const Received&)>& accept,
                                            std::chrono::milliseconds timeout) const {
    std::optional<Received> found;
    // Each round looks at the topic's messages from the first one on, including those that came
    // before the call, and the last fitting one wins. `accept` therefore sees the same message
    // again in later rounds and should have no side effects. The lock is not held while it runs.
    WaitUntil(
        [&] {
            for (const Received& message : On(topic))
                if (accept(message))
                    found = message;
            return found.has_value();
        },
        timeout);
    return found;
}

std::optional<Received> Subscriber::WaitForPayload(const std::string& topic, const std::string& payload,
                                                   std::chrono::milliseconds timeout) const {
    return WaitFor(topic, [&](const Received& message) { return message.payload == payload; }, timeout);
}

GatewayProcess::GatewayProcess(const std::string& config, std::vector<std::string> environment)
    : m_folder(MakeFolder("gateway")), m_configPath(m_folder + "/gateway.yaml") {
    WriteFile(m_configPath, config);
    // Returns as soon as the process is started, without waiting for it to be ready; a test waits
    // for a log line or for a message instead.
    m_process = std::make_unique<sim::test::ChildProcess>(
        WithEnvironment(std::move(environment), {MV61Q_GATEWAY_EXECUTABLE, "--config", m_configPath}),
        m_folder + "/gateway.log");
}

GatewayProcess::~GatewayProcess() {
    // A wait of zero only asks whether the process has ended, so a gateway that the test has
    // already stopped gets no signal.
    if (m_process && !m_process->Wait(0ms)) {
        m_process->Signal(SIGTERM);
        if (!m_process->Wait(60s))
            m_process->Signal(SIGKILL);
    }
    if (::testing::Test::HasFailure())
        std::cerr << "--- mv61q-gateway log ---\n" << Log() << "---\n";
}

void GatewayProcess::Rewrite(const std::string& config) {
    // Only the file changes; the running gateway is not told of it here.
    WriteFile(m_configPath, config);
}

void GatewayProcess::Signal(int signal) {
    m_process->Signal(signal);
}

std::optional<int> GatewayProcess::Wait(std::chrono::milliseconds timeout) {
    return m_process->Wait(timeout);
}

std::string GatewayProcess::Log() const {
    return sim::test::ReadTextFile(m_folder + "/gateway.log");
}

bool GatewayProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    // The whole log is searched each time, so a text written before the call counts as well. For a
    // second occurrence the test needs something else to tell them apart.
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeout);
}

sim::test::Completed RunGateway(const std::vector<std::string>& args, std::vector<std::string> environment) {
    std::vector<std::string> argv{MV61Q_GATEWAY_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The exit status is left for the caller to judge, as a refused configuration may be just what
    // the test expects.
    return sim::test::RunToEnd(WithEnvironment(std::move(environment), argv), 60s);
}

std::string Scrape(int port) {
    // curl gives up after 30 s, before the outer limit of 60 s, so its own error message is still
    // collected.
    return sim::test::RunToEnd({"curl", "-sS", "--max-time", "30", "http://127.0.0.1:" + std::to_string(port) + "/metrics"},
                               60s)
        .output;
}

// For the line mv61q_up{name="a b"} 1 and the series mv61q_up{ the value is what follows "} ",
// here 1. A line without labels gives no value.
std::optional<double> Sample(const std::string& metrics, const std::string& series) {
    std::size_t at = 0;
    while ((at = metrics.find(series, at)) != std::string::npos) {
        // A match counts only at the start of a line, which passes over the HELP and TYPE lines
        // that hold the name further in.
        if (at == 0 || metrics[at - 1] == '\n') {
            // The value follows the labels' closing brace (label values may hold spaces).
            const auto end = metrics.find('\n', at);
            // The search can run on into a later line, hence the comparison with this line's end.
            // On a last line without a newline `end` is npos, and substr stops at the end of the
            // text.
            const auto labelsEnd = metrics.find("} ", at);
            if (labelsEnd != std::string::npos && labelsEnd < end)
                return std::stod(metrics.substr(labelsEnd + 2, end - labelsEnd - 2));
        }
        ++at;
    }
    return std::nullopt;
}

std::string MqttSection(const Broker& broker, const std::string& extra) {
    const auto& options = broker.options();
    std::string text = "mqtt:\n  url: " + std::string(options.tls ? "mqtts" : "mqtt") + "://127.0.0.1:" +
                       std::to_string(broker.port()) + "\n";
    if (options.tls)
        text += "  ca_file: " + options.certificates.ca + "\n";
    // The user name and password settings are not written here; `extra` carries them. It is
    // appended as it is, so its lines need their own two-space indent to stay within the section.
    return text + extra;
}

} // namespace mv61q::testing
