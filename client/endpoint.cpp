/*
 * Turns the text a user gives for a port into an Endpoint, and an Endpoint back into text.
 * ParseEndpoint chooses the form by its prefix and leaves both TCP schemes to ParseTcp; a failure
 * comes back as a message instead of an endpoint. Nothing is opened or looked up here. Prefixes
 * match in any case, while Text writes them one way, so "com3" comes back as "COM3".
 */
#include "endpoint.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mv61q::client {

namespace {

constexpr std::string_view ModbusTcpScheme = "tcp://";
constexpr std::string_view RtuOverTcpScheme = "rtu+tcp://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The length is compared first, because std::equal reads as many characters from `text` as the
    // prefix has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::optional<long> Decimal(std::string_view digits, long max) {
    // Digits only, with no sign, blank or leading zero, so "COM03" and port "0502" are refused. At
    // most six digits always fit a long, which is why the result of from_chars needs no check.
    if (digits.empty() || digits.size() > 6 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value >= 1 && value <= max ? std::optional<long>(value) : std::nullopt;
}

bool HostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

ParsedEndpoint Failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

// `text` must already be known to begin with `scheme`, in any case; only its length is used to
// skip it.
ParsedEndpoint ParseTcp(std::string_view text, std::string_view scheme, Endpoint::Kind kind) {
    const std::string_view rest = text.substr(scheme.size());
    std::string host;
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') { // [IPv6]:PORT
        const auto close = rest.find(']');
        // In "[::1]:502" the bracket closes at index 4, the colon must follow at 5 and the port
        // starts at 6. The size is checked before rest[close + 1] is read.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return Failure("'" + std::string(text) + "': write an IPv6 address as [ADDRESS]:PORT");
        host = std::string(rest.substr(1, close - 1));
        // The dot is allowed for addresses with an IPv4 tail, such as ::ffff:10.0.0.5.
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return Failure("'" + std::string(text) + "': not an IPv6 address");
        portText = rest.substr(close + 2);
    } else {
        // Split at the last colon: an IPv6 address without brackets, as in "::1:502", leaves "::1"
        // as the host, which HostCharacter then refuses for its colons.
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return Failure("'" + std::string(text) + "': the TCP port is missing (" + std::string(scheme) +
                           "HOST:PORT)");
        host = std::string(rest.substr(0, colon));
        portText = rest.substr(colon + 1);
        // 253 characters is the longest a DNS name can be when written out.
        if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), HostCharacter))
            return Failure("'" + std::string(text) + "': not a host name or address");
    }
    const auto port = Decimal(portText, 65535);
    if (!port)
        return Failure("'" + std::string(text) + "': the TCP port must be a number 1..65535");
    Endpoint endpoint;
    endpoint.kind = kind;
    endpoint.host = std::move(host);
    endpoint.tcpPort = static_cast<std::uint16_t>(*port);
    return {endpoint, {}};
}

} // namespace

std::string Endpoint::Text() const {
    switch (kind) {
    case Kind::Serial:
        // A port number wins over a device path; 0 means that the path was given.
        return portNumber != 0 ? "COM" + std::to_string(portNumber) : devicePath;
    case Kind::ModbusTcp:
    case Kind::RtuOverTcp: {
        // A parsed host with a colon can only be IPv6, as other hosts may not hold one. The
        // brackets taken off in parsing are put back, so that the text can be parsed again.
        const bool ipv6 = host.find(':') != std::string::npos;
        return std::string(kind == Kind::ModbusTcp ? ModbusTcpScheme : RtuOverTcpScheme) +
               (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(tcpPort);
    }
    }
    return {};
}

ParsedEndpoint ParseEndpoint(std::string_view text) {
    if (text.empty())
        return Failure("the port is empty");
    if (StartsWithNoCase(text, RtuOverTcpScheme))
        return ParseTcp(text, RtuOverTcpScheme, Endpoint::Kind::RtuOverTcp);
    if (StartsWithNoCase(text, ModbusTcpScheme))
        return ParseTcp(text, ModbusTcpScheme, Endpoint::Kind::ModbusTcp);
    // Whatever begins with "COM" is held to be a port number, so "company" gets the message about
    // COM numbers and not the general one at the end.
    if (StartsWithNoCase(text, "COM")) {
        const auto number = Decimal(text.substr(3), MaxPortNumber);
        if (!number)
            return Failure("'" + std::string(text) + "': a port number is COM1..COM" + std::to_string(MaxPortNumber));
        Endpoint endpoint;
        endpoint.portNumber = static_cast<int>(*number);
        return {endpoint, {}};
    }
    // A path must show itself as one by its start: "./ttyUSB0" is taken, "ttyUSB0" is not.
    if (text.front() == '/' || text.rfind("./", 0) == 0 || text.rfind("../", 0) == 0) {
        // A string_view can hold a NUL, but a system call that takes a C string would end the path
        // there.
        if (text.find('\0') != std::string_view::npos)
            return Failure("the device path holds a NUL character");
        Endpoint endpoint;
        endpoint.devicePath = std::string(text);
        return {endpoint, {}};
    }
    return Failure("'" + std::string(text) +
                   "': a port is COMn, a device path, tcp://HOST:PORT or rtu+tcp://HOST:PORT");
}

} // namespace mv61q::client
