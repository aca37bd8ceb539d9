#pragma once

// The transport for an endpoint: a serial port, RTU over TCP or Modbus TCP.

#include "transport.h"

#include <memory>

namespace mv61q::client {

inline constexpr milliseconds DefaultConnectTimeout{5000};

std::unique_ptr<Transport> MakeTransport(const Endpoint& endpoint, const LineCodes& line,
                                         milliseconds connectTimeout = DefaultConnectTimeout);

} // namespace mv61q::client
