#pragma once

// Typed operations on the modules of one line, over any transport. Every operation is asynchronous:
// its callback runs later from the event loop with the result or a typed error. A request that gets no
// answer (or none that fits) is sent again up to `retries` times; a refusal (exception) is final.
// Writes of types and offsets are read back and compared; a difference is an error of its own.

#include "module_data.h"
#include "timeouts.h"
#include "transport.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mv61q::client {

struct ClientOptions {
    TimeoutPolicy timeouts;
    int retries = 1;
};

template <typename T> using Callback = std::function<void(Result<T>)>;

// Per-channel values to write: channel 1..8 -> register value.
using ChannelValues = std::map<int, std::uint16_t>;

class ModuleClient : public QObject {
    Q_OBJECT

public:
    // Takes the transport over; it need not be open yet.
    ModuleClient(std::unique_ptr<Transport> transport, ClientOptions options, QObject* parent = nullptr);
    ~ModuleClient() override;

    Transport& transport() { return *m_transport; }
    const ClientOptions& options() const { return m_options; }
    void SetRetries(int retries) { m_options.retries = retries; }
    milliseconds TimeoutOf(const Request& request) const;

    // One request with retries; an exception answer comes back as an Exception error.
    void Transact(const Request& request, Callback<Answer> done);
    // Requests in order; stops at the first failure.
    void TransactAll(std::vector<Request> requests, Callback<std::vector<Answer>> done);

    void Read(std::uint8_t station, const std::vector<Item>& items, Callback<ModuleReading> done);
    // Writes types or offsets of the given channels (all eight in one request when all are given),
    // then reads the block back; Mismatch names every channel that differs. The reading after the
    // write comes back on success.
    void WriteChannels(std::uint8_t station, Quantity quantity, const ChannelValues& values,
                       Callback<ModuleReading> done);
    // Writes RestartCode; the module's echo is the result.
    void Restart(std::uint8_t station, Callback<bool> done);

private:
    void Attempt(const Request& request, int attemptsLeft, Callback<Answer> done);

    std::unique_ptr<Transport> m_transport;
    ClientOptions m_options;
};

// The differences between the values written and those read back, one text per channel
// ("channel 3: wrote J, reads K"); empty when all match.
std::vector<QString> ChannelDifferences(Quantity quantity, const ChannelValues& written, const ModuleReading& reading);

// A register value of a per-channel quantity as a person reads it: a type letter, an offset in °C.
QString ChannelValueText(Quantity quantity, std::uint16_t raw);

} // namespace mv61q::client
