#pragma once

// The transport for an endpoint: a serial port, RTU over TCP or Modbus TCP.

#include "transport.h"

#include <memory>

namespace mv61q::client {

inline constexpr milliseconds DefaultConnectTimeout{5000};

std::unique_ptr<Transport> MakeTransport(const Endpoint& endpoint, const LineCodes& line,
                                         milliseconds connectTimeout = DefaultConnectTimeout);

// Every transport MakeTransport makes from now on reports its exchanges to `observer` (the program's
// records of writes and modules seen), so that work whose clients are made deep inside it (a bus scan,
// a dialog, a gateway's lines) is recorded without each of them being told. Nothing: none. Set from
// the thread that makes the transports.
void ObserveNewTransports(std::shared_ptr<ExchangeObserver> observer);

} // namespace mv61q::client
