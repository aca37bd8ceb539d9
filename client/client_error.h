#pragma once

// Every failure of the module client as a kind and one line of English. The command-line tool turns
// the kind into its exit status; the window can show its own text for each kind (and for the reason
// an open failed).

#include "open_failure.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv61q::client {

enum class ErrorKind {
    None,
    CannotOpen,  // the port or connection cannot be opened (openFailure says why for a serial device)
    NoAnswer,    // nothing came within the time-out
    BadAnswer,   // bytes came, but no valid answer among them (wrong CRC, another station, garbage)
    PortLost,    // the device went away or the connection closed
    Exception,   // the module refused the request (exceptionCode)
    Mismatch,    // a read-back differs from what was written, or the module is not what was expected
    NotPossible, // the request cannot be carried out on this connection or with these values
    Cancelled,
};

struct ClientError {
    ErrorKind kind = ErrorKind::None;
    QString message;
    std::uint8_t exceptionCode = 0;
    OpenFailure openFailure;
    // What had been carried out when it failed (the writes that went in, by name), so that a caller
    // can say exactly what changed.
    QStringList completed;

    explicit operator bool() const { return kind != ErrorKind::None; }
};

ClientError MakeError(ErrorKind kind, QString message);
ClientError ExceptionError(std::uint8_t station, std::uint8_t code);

// Either a value or the error that kept it from coming.
template <typename T> struct Result {
    std::optional<T> value;
    ClientError error;

    static Result Ok(T v) { return Result{std::move(v), {}}; }
    static Result Fail(ClientError e) { return Result{std::nullopt, std::move(e)}; }
    bool ok() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

} // namespace mv61q::client
