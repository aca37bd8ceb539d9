#pragma once

// Waiting for an asynchronous operation from code that reads top to bottom (the command-line tool,
// tests): runs the event loop until the operation's callback has come.

#include "module_client.h"

#include <QEventLoop>

#include <functional>
#include <optional>

namespace mv61q::client {

template <typename T> Result<T> Await(const std::function<void(Callback<T>)>& start) {
    std::optional<Result<T>> result;
    QEventLoop loop;
    start([&result, &loop](Result<T> value) {
        result = std::move(value);
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}

// Opens the transport; the error, or none.
inline ClientError AwaitOpen(Transport& transport) {
    std::optional<ClientError> error;
    QEventLoop loop;
    transport.Open([&error, &loop](ClientError e) {
        error = std::move(e);
        loop.quit();
    });
    if (!error)
        loop.exec();
    return *error;
}

} // namespace mv61q::client
