/*
 * Chooses the transport class by the endpoint's kind and gives each new transport the current
 * observer. That observer is shared by the whole process and handed over at creation, so it has to
 * be set before the transports it is to watch are made.
 */
#include "make_transport.h"

#include "modbus_tcp_transport.h"
#include "serial_transport.h"
#include "tcp_rtu_transport.h"

namespace mv61q::client {

namespace {

// Returned by reference, so that ObserveNewTransports can replace it; it is empty until then.
std::shared_ptr<ExchangeObserver>& NewTransportsObserver() {
    static std::shared_ptr<ExchangeObserver> observer;
    return observer;
}

std::unique_ptr<Transport> Made(const Endpoint& endpoint, const LineCodes& line, milliseconds connectTimeout) {
    switch (endpoint.kind) {
    case Endpoint::Kind::ModbusTcp:
        return std::make_unique<ModbusTcpTransport>(endpoint, line, connectTimeout);
    case Endpoint::Kind::RtuOverTcp:
        return std::make_unique<TcpRtuTransport>(endpoint, line, connectTimeout);
    case Endpoint::Kind::Serial:
        break;
    }
    // Outside the switch, so that every path returns a transport. A serial port has no use for the
    // connect timeout.
    return std::make_unique<SerialTransport>(endpoint, line);
}

} // namespace

std::unique_ptr<Transport> MakeTransport(const Endpoint& endpoint, const LineCodes& line, milliseconds connectTimeout) {
    std::unique_ptr<Transport> transport = Made(endpoint, line, connectTimeout);
    transport->SetObserver(NewTransportsObserver());
    return transport;
}

void ObserveNewTransports(std::shared_ptr<ExchangeObserver> observer) {
    NewTransportsObserver() = std::move(observer);
}

} // namespace mv61q::client
