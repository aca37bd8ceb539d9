#pragma once

// Every request a transport sent and how it went, for whoever keeps a record of the work done on
// modules (the records of writes and of modules seen). The one hook of the write paths: every
// operation of the module client, the settings change, profiles and calibrations send their
// requests through a transport, so an observer set on it sees all of them, whichever program runs.
// It is told before the request's own callback runs, from the event loop, and must not send
// requests itself or wait for anything.

#include "answers.h"
#include "client_error.h"
#include "line_codes.h"
#include "requests.h"

#include <QString>

namespace mv61q::client {

// Where a request went: the port as the user names it and the line settings it was sent at.
struct ExchangeSite {
    QString port;
    LineCodes line;
    bool serial = true; // over TCP the line settings are the device server's, not known here
};

class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    virtual void Exchanged(const ExchangeSite& site, const Request& request, const Result<Answer>& result) = 0;
};

} // namespace mv61q::client
