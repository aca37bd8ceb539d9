/*
 * Builds the client's errors; the one for a refused request also keeps the code as a number for
 * callers.
 */
#include "client_error.h"

#include "answers.h"

namespace mv61q::client {

ClientError MakeError(ErrorKind kind, QString message) {
    ClientError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

ClientError ExceptionError(std::uint8_t station, std::uint8_t code) {
    // The name is optional: code 2 gives "exception 2 (NAME)" when it has one and plain "exception
    // 2" when it has none.
    const auto name = ExceptionName(code);
    ClientError error = MakeError(
        ErrorKind::Exception,
        QStringLiteral("station %1 refused the request: exception %2%3")
            .arg(station)
            .arg(code)
            .arg(name.empty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromLatin1(name.data(),
                                                                                           qsizetype(name.size())))));
    error.exceptionCode = code;
    return error;
}

} // namespace mv61q::client
