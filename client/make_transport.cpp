#include "make_transport.h"

#include "modbus_tcp_transport.h"
#include "serial_transport.h"
#include "tcp_rtu_transport.h"

namespace mv61q::client {

std::unique_ptr<Transport> MakeTransport(const Endpoint& endpoint, const LineCodes& line, milliseconds connectTimeout) {
    switch (endpoint.kind) {
    case Endpoint::Kind::ModbusTcp:
        return std::make_unique<ModbusTcpTransport>(endpoint, line, connectTimeout);
    case Endpoint::Kind::RtuOverTcp:
        return std::make_unique<TcpRtuTransport>(endpoint, line, connectTimeout);
    case Endpoint::Kind::Serial:
        break;
    }
    return std::make_unique<SerialTransport>(endpoint, line);
}

} // namespace mv61q::client
