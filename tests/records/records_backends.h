#pragma once

// The two kinds of records database the tests run against: an SQLite file in a throw-away folder,
// and a database on a PostgreSQL server the test program starts once (postgres_server.h).

#include "location.h"

#include <QString>

#include <optional>

namespace mv61q::testing {

class RecordsBackend {
public:
    virtual ~RecordsBackend() = default;
    // A new, empty database; nothing (and `why`) when this kind cannot run here.
    virtual std::optional<records::Location> Fresh(QString& why) = 0;
    // The database going away (the server stopped; the SQLite file's folder gone) and coming back.
    virtual bool TakeAway(const records::Location& location) = 0;
    virtual bool BringBack(const records::Location& location) = 0;
};

// "sqlite" or "postgres"; the PostgreSQL server starts at the first call and stops when the program ends.
RecordsBackend& Backend(const std::string& name);
// Stops the PostgreSQL server, if one was started (before the program's end).
void StopBackends();
// A folder for the test's own files (queues), removed when the program ends.
QString ScratchFolder();

} // namespace mv61q::testing
