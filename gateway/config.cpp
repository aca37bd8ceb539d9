/*
 * Turns the gateway's YAML text into a checked Config, or into one error text that names the file
 * and, where known, the line. LoadConfig reads the file, ParseConfig parses it, and Load walks the
 * sections, with one loader per section and small helpers that check single values. The first
 * thing found wrong is thrown as a Refusal and caught in ParseConfig, so a half-filled Config is
 * not returned. The process environment is reached only through the function passed in, and only
 * for the broker password.
 */
#include "config.h"

#ifdef MV61Q_GATEWAY_RECORDS
#include "location.h"
#endif

#include "private_file.h"

#include <yaml-cpp/yaml.h>

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace mv61q::gateway {

namespace {

// 1 MiB for the configuration; the limit below, 64 KiB, holds for the certificate and key files it
// names.
constexpr std::size_t MaxConfigBytes = 1 << 20;
constexpr std::size_t MaxKeyBytes = 64 * 1024;

// Thrown inside the loader; becomes "FILE:LINE: reason".
struct Refusal {
    int line; // 1-based; 0 when the file as a whole is meant
    std::string reason;
};

[[noreturn]] void Refuse(const YAML::Node& node, std::string reason) {
    throw Refusal{node.Mark().is_null() ? 0 : node.Mark().line + 1, std::move(reason)};
}

// The cast is needed because std::isalnum is undefined for negative values, which a plain char can
// hold for bytes above 0x7F.
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Names go into topics and labels, so '/', '+', '#' and spaces must not get in. LineNameOfPort
// keeps to the same alphabet and the same 64 characters.
bool IsName(const std::string& text) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), IsNameCharacter);
}

// The members of a mapping by key, each key once and each known; `node` must be a mapping.
std::map<std::string, YAML::Node> Members(const YAML::Node& node, const std::string& what,
                                          const std::vector<std::string>& known) {
    if (!node.IsMap())
        Refuse(node, what + " must be a mapping of keys to values");
    std::map<std::string, YAML::Node> members;
    for (const auto& pair : node) {
        if (!pair.first.IsScalar())
            Refuse(pair.first, "a key of " + what + " must be a plain word");
        const std::string key = pair.first.Scalar();
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            std::string list;
            for (const std::string& k : known)
                list += (list.empty() ? "" : ", ") + k;
            Refuse(pair.first, "unknown key '" + key + "' in " + what + " (known: " + list + ")");
        }
        // emplace keeps the first value and reports the second, so a repeated key is refused
        // instead of one of the two values silently winning.
        if (!members.emplace(key, pair.second).second)
            Refuse(pair.first, "'" + key + "' is given twice in " + what);
    }
    return members;
}

// A key with nothing after it is a null node, not a scalar, and is refused here like a list or a
// mapping; so is a quoted empty string. Callers may therefore use front() and back() on the
// result.
std::string Scalar(const YAML::Node& node, const std::string& key) {
    if (!node.IsScalar() || node.Scalar().empty())
        Refuse(node, key + " must be a single value");
    return node.Scalar();
}

std::string NameValue(const YAML::Node& node, const std::string& key) {
    const std::string text = Scalar(node, key);
    if (!IsName(text))
        Refuse(node, key + " '" + text + "' must be 1 to 64 letters, digits, '_' or '-'");
    return text;
}

// The whole text must be the number: "12x", "+5", an empty text and a value too large for long
// long all give nullopt. A leading minus is accepted, so callers check the range themselves.
std::optional<long long> Integer(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

long long IntegerValue(const YAML::Node& node, const std::string& key, long long min, long long max) {
    const auto value = Integer(Scalar(node, key));
    if (!value || *value < min || *value > max)
        Refuse(node, key + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return *value;
}

// Only the lower-case words count; "yes", "on" and "True" are refused, although YAML users may
// expect them to work.
bool BoolValue(const YAML::Node& node, const std::string& key) {
    const std::string text = Scalar(node, key);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    Refuse(node, key + " must be true or false");
}

milliseconds DurationValue(const YAML::Node& node, const std::string& key, milliseconds min, milliseconds max) {
    const std::string text = Scalar(node, key);
    const auto value = ParseDuration(text);
    // Limits are shown in seconds whatever unit the user wrote: 100 ms appears as "0.1 s" and 24 h
    // as "86400 s".
    const auto seconds = [](milliseconds ms) {
        std::ostringstream out;
        out << static_cast<double>(ms.count()) / 1000.0 << " s";
        return out.str();
    };
    if (!value)
        Refuse(node, key + " '" + text + "' is no duration; write it with its unit: 500ms, 2s, 10m, 1h");
    if (*value < min || *value > max)
        Refuse(node, key + " must lie between " + seconds(min) + " and " + seconds(max));
    return *value;
}

// A topic prefix: levels of printable text, without wildcards or empty levels.
std::string TopicValue(const YAML::Node& node, const std::string& key) {
    const std::string text = Scalar(node, key);
    // The cast lets the bytes of UTF-8 text above 0x7F pass; as negative chars they would compare
    // below 0x20 and be refused. '+' and '#' are the MQTT wildcards, which a topic published to
    // must not contain.
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '+' && c != '#';
    });
    if (!printable || text.size() > 200 || text.front() == '/' || text.back() == '/' ||
        text.find("//") != std::string::npos)
        Refuse(node, key + " '" + text +
                         "' must be topic levels joined by '/', without '+', '#', empty levels or control characters");
    return text;
}

// "1-12", "1,5,9-12", 5, or a list of these.
void AddStations(const YAML::Node& node, std::vector<std::uint8_t>& stations) {
    // Each item goes through the same function, so a list may hold ranges or further lists. All of
    // them add to the one vector, which is how a station repeated across items is noticed.
    if (node.IsSequence()) {
        for (const auto& item : node)
            AddStations(item, stations);
        return;
    }
    std::string text = Scalar(node, "stations");
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    std::stringstream items(text);
    std::string item;
    // Always leaves by the throw in Refuse; the code below dereferences first and last on the
    // strength of that. The message quotes the node's text as written, with its spaces.
    const auto bad = [&](const std::string& why) {
        Refuse(node, "stations '" + node.Scalar() + "': " + why +
                         " (write stations as 1-12, 1,5,9 or a list; each 1 to 247, once)");
    };
    while (std::getline(items, item, ',')) {
        // The search starts at the second character so that a leading minus stays part of the
        // number: "-3" is read as -3 and refused as out of range. "9-12" splits into 9 and 12, a
        // lone "5" becomes the range 5 to 5, and "5-" fails because nothing follows the dash.
        const auto dash = item.find('-', 1);
        const auto first = Integer(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : Integer(item.substr(dash + 1));
        if (!first || !last)
            bad("'" + item + "' is not a station or range");
        if (*first < FirstStation || *last > LastStation || *last < *first)
            bad("'" + item + "' is outside 1 to 247");
        // The counter is a long long, and the range was checked before, so the narrowing to one
        // byte below loses nothing. Stations keep the order in which they were written.
        for (long long s = *first; s <= *last; ++s) {
            if (std::find(stations.begin(), stations.end(), s) != stations.end())
                bad("station " + std::to_string(s) + " is named twice");
            stations.push_back(static_cast<std::uint8_t>(s));
        }
    }
    // std::getline yields no last item after a trailing comma, so "1,2," would pass the loop
    // unnoticed. A value of nothing but spaces is empty by now and never entered the loop. An
    // empty item in the middle, as in "1,,2", is already refused there as no number.
    if (text.empty() || text.back() == ',')
        bad("an empty item");
}

LineConfig LoadLine(const YAML::Node& node, std::size_t index) {
    // Counts the entries of the list from 1; this is not the line in the file, which Refuse adds
    // from the node.
    const std::string what = "line " + std::to_string(index + 1);
    const auto members = Members(node, what,
                                 {"port", "name", "baud", "parity", "stop_bits", "stations", "interval", "timeout",
                                  "backoff", "refresh"});
    LineConfig line;
    // Gives null for a key that was not written, so the matching field keeps the default of
    // LineConfig. The pointers lead into members and are good only until this function returns.
    const auto member = [&](const char* key) -> const YAML::Node* {
        const auto found = members.find(key);
        return found == members.end() ? nullptr : &found->second;
    };
    if (!member("port"))
        Refuse(node, what + " needs a port (COMn, a device path, tcp://HOST:PORT or rtu+tcp://HOST:PORT)");
    const client::ParsedEndpoint port = client::ParseEndpoint(Scalar(*member("port"), "port"));
    if (!port.endpoint)
        Refuse(*member("port"), port.error);
    line.port = *port.endpoint;
    // A name taken from the port can equal that of another line, since different characters may
    // become the same '_'. Load compares the final names and asks for an explicit one then.
    line.name = member("name") ? NameValue(*member("name"), "name") : LineNameOfPort(line.port);
    if (const auto* baud = member("baud")) {
        const auto code = BaudCodeOfRate(static_cast<int>(IntegerValue(*baud, "baud", 1, 1000000)));
        // BaudCodeOfRate can also give codes 8 and 9; they are refused for a serial port but let
        // through for a network endpoint.
        if (!code || (line.port.IsSerial() && (*code == 8 || *code == 9)))
            Refuse(*baud, "baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
        line.line.baud = *code;
    }
    if (const auto* parity = member("parity")) {
        const auto code = ParityCodeOfName(Scalar(*parity, "parity"));
        if (!code)
            Refuse(*parity, "parity must be none, odd or even");
        line.line.parity = *code;
    }
    if (const auto* stopBits = member("stop_bits")) {
        const auto code = StopBitsCodeOfName(Scalar(*stopBits, "stop_bits"));
        // One and a half stop bits is a code StopBitsCodeOfName can return, so it has to be ruled
        // out separately.
        if (!code || *code == static_cast<std::uint16_t>(StopBits::OneAndHalf))
            Refuse(*stopBits, "stop_bits must be 1 or 2");
        line.line.stopBits = *code;
    }
    if (!member("stations"))
        Refuse(node, what + " needs stations (e.g. stations: 1-12)");
    AddStations(*member("stations"), line.stations);
    using namespace std::chrono_literals;
    if (const auto* interval = member("interval"))
        line.interval = DurationValue(*interval, "interval", 100ms, 24h);
    if (const auto* timeout = member("timeout"))
        line.timeout = DurationValue(*timeout, "timeout", 10ms, 60s);
    if (const auto* backoff = member("backoff"))
        line.backoff = DurationValue(*backoff, "backoff", 1s, 1h);
    if (const auto* refresh = member("refresh"))
        line.refresh = DurationValue(*refresh, "refresh", 10s, 24h);
    return line;
}

void ParseUrl(const YAML::Node& node, MqttConfig& mqtt) {
    const std::string text = Scalar(node, "url");
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty())
        Refuse(node, "url '" + text + "' must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    if (!url.userInfo().isEmpty())
        Refuse(node, "url '" + text + "' holds a user name or password; give username here and the password in "
                     "password_file or " + PasswordVariable);
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        Refuse(node, "url '" + text + "' must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT], without a path");
    mqtt.tls = scheme == QLatin1String("mqtts");
    mqtt.host = url.host().toStdString();
    // The argument is the port used when the URL names none: 8883 with TLS, 1883 without. The
    // check below calls port() without a default, which gives -1 for a missing port, so it catches
    // only a written 0.
    mqtt.port = static_cast<std::uint16_t>(url.port(mqtt.tls ? 8883 : 1883));
    if (url.port() == 0)
        Refuse(node, "url '" + text + "': the port must be 1 to 65535");
}

// Reads the file just to find out at start-up that it can be read, then drops the text; the
// configuration keeps the path. With secret set, the reading goes through ReadPrivateFile instead
// of ReadRegularFile.
std::string ReadableFile(const YAML::Node& node, const std::string& key, bool secret) {
    const std::string path = Scalar(node, key);
    const FileText file = secret ? ReadPrivateFile(path, MaxKeyBytes) : ReadRegularFile(path, MaxKeyBytes);
    if (!file.text)
        Refuse(node, key + ": " + file.error);
    return path;
}

MqttConfig LoadMqtt(const YAML::Node& node, const std::string& gateway,
                    const std::function<const char*(const char*)>& environment) {
    const auto members = Members(node, "mqtt",
                                 {"url", "client_id", "username", "password", "password_file", "ca_file", "cert_file",
                                  "key_file", "topic_prefix", "home_assistant", "discovery_prefix", "buffer"});
    const auto member = [&](const char* key) -> const YAML::Node* {
        const auto found = members.find(key);
        return found == members.end() ? nullptr : &found->second;
    };
    MqttConfig mqtt;
    // "password" is listed among the known keys only to reach this message, which says where the
    // password belongs; otherwise it would be reported as an unknown key.
    if (member("password"))
        Refuse(*member("password"), std::string("the password is never written in the configuration: put it in a "
                                                "file of its own (password_file, not readable by every user) or in "
                                                "the environment variable ") + PasswordVariable);
    if (!member("url"))
        Refuse(node, "mqtt needs a url (mqtt://HOST:PORT or mqtts://HOST:PORT)");
    ParseUrl(*member("url"), mqtt);
    // The default is at most 14 + 64 = 78 characters, because the gateway name is limited to 64.
    // The length check below can therefore fail only for a client_id that was written, and its
    // node exists to be pointed at.
    mqtt.clientId = member("client_id") ? Scalar(*member("client_id"), "client_id") : "mv61q-gateway-" + gateway;
    if (mqtt.clientId.size() > 256)
        Refuse(*member("client_id"), "client_id is longer than 256 characters");
    if (const auto* username = member("username"))
        mqtt.username = Scalar(*username, "username");
    // The username must be loaded before this. A password file takes precedence over the
    // environment variable, which is not looked at when the file is given. Without a username the
    // variable is ignored rather than refused, and an unset or empty one leaves the password
    // empty.
    if (const auto* file = member("password_file")) {
        if (mqtt.username.empty())
            Refuse(*file, "password_file needs a username");
        mqtt.passwordFile = Scalar(*file, "password_file");
        const FileText password = ReadPasswordFile(mqtt.passwordFile);
        if (!password.text)
            Refuse(*file, "password_file: " + password.error);
        mqtt.password = *password.text;
    } else if (const char* password = environment(PasswordVariable); password && *password && !mqtt.username.empty()) {
        mqtt.password = password;
    }
    // With a plain mqtt URL these files would have no effect, so they are refused instead of
    // leaving the user to believe that the connection is encrypted.
    for (const char* key : {"ca_file", "cert_file", "key_file"})
        if (member(key) && !mqtt.tls)
            Refuse(*member(key), std::string(key) + " needs a TLS connection: url mqtts://HOST:PORT");
    if (const auto* ca = member("ca_file"))
        mqtt.caFile = ReadableFile(*ca, "ca_file", false);
    if (member("cert_file") || member("key_file")) {
        // The refusal points at whichever of the two keys was given, as the other has no line.
        if (!member("cert_file") || !member("key_file"))
            Refuse(member("cert_file") ? *member("cert_file") : *member("key_file"),
                   "a client certificate needs both cert_file and key_file");
        mqtt.certFile = ReadableFile(*member("cert_file"), "cert_file", false);
        mqtt.keyFile = ReadableFile(*member("key_file"), "key_file", true);
    }
    if (const auto* prefix = member("topic_prefix"))
        mqtt.topicPrefix = TopicValue(*prefix, "topic_prefix");
    if (const auto* ha = member("home_assistant"))
        mqtt.homeAssistant = BoolValue(*ha, "home_assistant");
    if (const auto* prefix = member("discovery_prefix"))
        mqtt.discoveryPrefix = TopicValue(*prefix, "discovery_prefix");
    if (const auto* buffer = member("buffer"))
        mqtt.bufferMessages = static_cast<std::size_t>(IntegerValue(*buffer, "buffer", 1, 1000000));
    return mqtt;
}

PrometheusConfig LoadPrometheus(const YAML::Node& node) {
    const auto members = Members(node, "prometheus", {"listen"});
    if (!members.count("listen"))
        Refuse(node, "prometheus needs listen: ADDRESS:PORT (e.g. 127.0.0.1:9761)");
    const YAML::Node& listen = members.at("listen");
    const std::string text = Scalar(listen, "listen");
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:9761"
    // gives "[::1]" and 9761. A missing colon or a port that is no number becomes 0 and fails the
    // range check below.
    const auto colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const long long port = colon == std::string::npos ? 0 : Integer(text.substr(colon + 1)).value_or(0);
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    const QHostAddress address(QString::fromStdString(bracketed ? host.substr(1, host.size() - 2) : host));
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    // Brackets and IPv6 must go together: an IPv6 address without them is refused, and so is an
    // IPv4 address inside them. QHostAddress does no name lookup, so a host name is a null address
    // here and is refused too.
    if (port < 1 || port > 65535 || address.isNull() || ipv6 != bracketed)
        Refuse(listen, "listen '" + text + "' must be an IP address and a port: 127.0.0.1:9761, 0.0.0.0:9761 or "
                       "[::1]:9761");
    return {text};
}

// The records location as mv61q-cli --records takes it, checked here so that a wrong one names its line.
std::string LoadRecords(const YAML::Node& node, bool prometheus) {
    const std::string text = Scalar(node, "records");
#ifdef MV61Q_GATEWAY_RECORDS
    const records::ParsedLocation parsed = records::ParseLocation(QString::fromStdString(text));
    if (!parsed.location)
        Refuse(node, "records: " + parsed.error.toStdString());
    // This comes after the parsing, so it also applies to a location that means no records. With
    // prometheus configured, such a location gives an empty string, which DescribeConfig takes as
    // records not in use.
    if (!prometheus)
        Refuse(node, "records: the calibration due dates are served with prometheus, which is not configured");
    return parsed.location->kind == records::Location::Kind::None ? std::string() : text;
#else
    (void)prometheus;
    Refuse(node, "records: this build keeps no records (it has no Qt SQL)");
    return text;
#endif
}

Config Load(const YAML::Node& root, const std::function<const char*(const char*)>& environment) {
    // A file with only comments also parses to a null node. There is no line worth naming, hence
    // the 0.
    if (!root.IsDefined() || root.IsNull())
        throw Refusal{0, "the file is empty"};
    const auto members = Members(root, "the file", {"gateway", "mqtt", "prometheus", "records", "lines"});
    Config config;
    if (!members.count("gateway"))
        Refuse(root, "gateway: NAME is missing (the name in topics and labels)");
    // The order of the sections matters: LoadMqtt builds its default client ID from the gateway
    // name, and LoadRecords has to know whether prometheus was configured.
    config.gateway = NameValue(members.at("gateway"), "gateway");
    if (members.count("mqtt"))
        config.mqtt = LoadMqtt(members.at("mqtt"), config.gateway, environment);
    if (members.count("prometheus"))
        config.prometheus = LoadPrometheus(members.at("prometheus"));
    if (!config.mqtt && !config.prometheus)
        Refuse(root, "neither mqtt nor prometheus is configured: the polls would go nowhere");
    if (members.count("records"))
        config.records = LoadRecords(members.at("records"), config.prometheus.has_value());
    if (!members.count("lines"))
        Refuse(root, "lines is missing: the ports and stations to poll");
    const YAML::Node& lines = members.at("lines");
    if (!lines.IsSequence() || lines.size() == 0)
        Refuse(lines, "lines must be a list of one or more lines (- port: ...)");
    std::set<std::string> names;
    std::set<std::string> ports;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LineConfig line = LoadLine(lines[i], i);
        // Ports are compared by the text of the parsed endpoint, not by what the user typed. Two
        // entries on one port would compete for it, so their stations have to share an entry.
        if (!ports.insert(line.port.Text()).second)
            Refuse(lines[i], "port " + line.port.Text() + " is given for two lines; put its stations on one line");
        if (!names.insert(line.name).second)
            Refuse(lines[i], "two lines are named '" + line.name + "'; give one of them another name (name: ...)");
        config.lines.push_back(std::move(line));
    }
    return config;
}

} // namespace

// The number must begin with a digit and hold only digits and a point, which rules out signs,
// exponents, "inf" and ".5s"; "1.2.3s" fails because the number ends early. "1.5m" gives 1.5 *
// 60000 = 90000 ms. Fractions of a millisecond are rounded, and the limit of 1e12 ms keeps the
// result well inside long long. A text without a unit gives nullopt.
std::optional<milliseconds> ParseDuration(const std::string& text) {
    static const std::vector<std::pair<std::string, double>> units{{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}};
    for (const auto& [unit, factor] : units) {
        if (text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0)
            continue;
        const std::string number = text.substr(0, text.size() - unit.size());
        if (unit == "s" && number.back() == 'm')
            continue; // "ms"
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        const bool decimal = !number.empty() && std::isdigit(static_cast<unsigned char>(number.front())) &&
                             number.find_first_not_of("0123456789.") == std::string::npos;
        if (!decimal || error != std::errc{} || end != number.data() + number.size() || value * factor > 1e12)
            return std::nullopt;
        return milliseconds{static_cast<long long>(std::llround(value * factor))};
    }
    return std::nullopt;
}

std::string LineNameOfPort(const client::Endpoint& port) {
    std::string text = port.Text();
    if (text.rfind("/dev/", 0) == 0)
        text.erase(0, 5);
    std::string name;
    for (char c : text) {
        const char safe = IsNameCharacter(c) ? c : '_';
        if (safe == '_' && !name.empty() && name.back() == '_')
            continue; // "://" -> "_"
        name += safe;
    }
    while (!name.empty() && name.front() == '_')
        name.erase(0, 1);
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    if (name.size() > 64)
        name.resize(64);
    return name.empty() ? "line" : name;
}

LoadedConfig ParseConfig(const std::string& text, const std::string& path,
                         const std::function<const char*(const char*)>& environment) {
    // Refusals are the loader's own findings; YAML::Exception covers text that the library cannot
    // parse. Both come out as path, line if known, and reason, with no configuration set.
    try {
        return {Load(YAML::Load(text), environment), {}};
    } catch (const Refusal& refusal) {
        return {std::nullopt, path + (refusal.line > 0 ? ":" + std::to_string(refusal.line) : "") + ": " +
                                  refusal.reason};
    } catch (const YAML::Exception& error) {
        return {std::nullopt, path + (error.mark.is_null() ? "" : ":" + std::to_string(error.mark.line + 1)) +
                                  ": not valid YAML: " + error.msg};
    }
}

LoadedConfig LoadConfig(const std::string& path, const std::function<const char*(const char*)>& environment) {
    const FileText file = ReadRegularFile(path, MaxConfigBytes);
    // The reader's message is passed on as it is, without the path put before it as in
    // ParseConfig.
    if (!file.text)
        return {std::nullopt, file.error};
    return ParseConfig(*file.text, path, environment);
}

// Tells where the password came from but never prints it. An empty password counts as none, even
// if a file was named. Line settings are shown for serial ports only, and a time-out only when one
// was set.
std::string DescribeConfig(const Config& config) {
    std::ostringstream out;
    out << "gateway " << config.gateway << "\n";
    if (config.mqtt) {
        const MqttConfig& m = *config.mqtt;
        out << "mqtt: " << (m.tls ? "mqtts://" : "mqtt://") << m.host << ":" << m.port << " as " << m.clientId
            << (m.username.empty() ? "" : ", user " + m.username)
            << (m.password.empty() ? ", no password" : m.passwordFile.empty() ? ", password from the environment"
                                                                              : ", password from " + m.passwordFile)
            << "; topics " << m.topicPrefix << "/" << config.gateway << "/..."
            << (m.homeAssistant ? "; Home Assistant discovery under " + m.discoveryPrefix + "/" : "")
            << "; up to " << m.bufferMessages << " messages kept while the broker is away\n";
    }
    if (config.prometheus)
        out << "prometheus: http://" << config.prometheus->listen << "/metrics\n";
    if (!config.records.empty())
        out << "records: " << config.records << " (calibration due dates)\n";
    for (const LineConfig& line : config.lines) {
        out << "line " << line.name << ": " << line.port.Text();
        if (line.port.IsSerial())
            out << " at " << DescribeLine(line.line);
        out << ", every " << line.interval.count() << " ms";
        if (line.timeout)
            out << ", time-out " << line.timeout->count() << " ms";
        out << ", stations";
        for (std::uint8_t station : line.stations)
            out << " " << static_cast<int>(station);
        out << "\n";
    }
    return out.str();
}

} // namespace mv61q::gateway
