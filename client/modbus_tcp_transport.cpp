#include "modbus_tcp_transport.h"

#include "codec.h"

#include <QModbusReply>
#include <QVariant>

namespace mv61q::client {

ModbusTcpTransport::ModbusTcpTransport(Endpoint endpoint, LineCodes line, milliseconds connectTimeout,
                                       QObject* parent)
    : Transport(std::move(endpoint), line, parent),
      m_connect(*this, connectTimeout, [this] { m_client.disconnectDevice(); }) {
    m_client.setNumberOfRetries(0); // retries are the caller's, as on every transport
    connect(&m_client, &QModbusDevice::stateChanged, this, &ModbusTcpTransport::OnStateChanged);
    connect(&m_client, &QModbusDevice::errorOccurred, this, [this](QModbusDevice::Error error) {
        if (!m_connect.Pending() || error != QModbusDevice::ConnectionError)
            return;
        const QString reason = m_client.errorString();
        m_client.disconnectDevice();
        m_connect.Fail(reason);
    });
}

ModbusTcpTransport::~ModbusTcpTransport() {
    Abandon();
    m_client.disconnect(this);
    m_client.disconnectDevice();
}

void ModbusTcpTransport::Open(OpenDone done) {
    if (m_open)
        return OpenDoneLater(std::move(done));
    m_connect.Begin(std::move(done));
    m_client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QString::fromStdString(endpoint().host));
    m_client.setConnectionParameter(QModbusDevice::NetworkPortParameter, endpoint().tcpPort);
    if (!m_client.connectDevice())
        m_connect.Fail(m_client.errorString());
}

void ModbusTcpTransport::OnStateChanged(QModbusDevice::State state) {
    if (state == QModbusDevice::ConnectedState && m_connect.Pending()) {
        m_open = true;
        m_connect.Finish({});
    } else if (state == QModbusDevice::UnconnectedState && m_open) {
        m_open = false;
        Abandon();
        ReportLoss(MakeError(ErrorKind::PortLost, QStringLiteral("the connection to %1 closed")
                                                      .arg(QString::fromStdString(endpoint().Text()))));
    }
}

bool ModbusTcpTransport::IsOpen() const {
    return m_open;
}

void ModbusTcpTransport::Close() {
    m_open = false;
    Abandon();
    m_client.disconnectDevice();
    FailAll(MakeError(ErrorKind::PortLost, QStringLiteral("the connection to %1 was closed")
                                               .arg(QString::fromStdString(endpoint().Text()))));
}

void ModbusTcpTransport::Abandon() {
    if (m_reply != nullptr) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void ModbusTcpTransport::Start(const Job& job) {
    const Request& request = job.request;
    if (!m_open) {
        Complete(Result<Answer>::Fail(MakeError(
            ErrorKind::PortLost, QStringLiteral("%1 is not connected").arg(QString::fromStdString(endpoint().Text())))));
        return;
    }
    // The PDU is the RTU frame without its station and CRC.
    const QByteArray data(reinterpret_cast<const char*>(request.frame.data()) + 2,
                          static_cast<qsizetype>(request.frame.size()) - 4);
    const QModbusRequest pdu(static_cast<QModbusPdu::FunctionCode>(request.function), data);
    m_client.setTimeout(static_cast<int>(std::max<milliseconds::rep>(job.timeout.count(), 10)));
    QModbusReply* reply = m_client.sendRawRequest(pdu, request.station);
    if (reply == nullptr) {
        Complete(Result<Answer>::Fail(MakeError(
            ErrorKind::PortLost,
            QStringLiteral("cannot send to %1: %2").arg(QString::fromStdString(endpoint().Text()), m_client.errorString()))));
        return;
    }
    m_reply = reply;
    const milliseconds timeout = job.timeout;
    connect(reply, &QModbusReply::finished, this,
            [this, reply, request, timeout] { OnReplyFinished(reply, request, timeout); });
}

void ModbusTcpTransport::OnReplyFinished(QModbusReply* reply, const Request& request, milliseconds timeout) {
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    const QModbusResponse raw = reply->rawResult();
    switch (reply->error()) {
    case QModbusDevice::TimeoutError:
        Complete(Result<Answer>::Fail(NoAnswerError(request, timeout, {}, AnswerStatus::TooShort, 0)));
        return;
    case QModbusDevice::ReplyAbortedError:
    case QModbusDevice::ConnectionError:
        Complete(Result<Answer>::Fail(MakeError(ErrorKind::PortLost, reply->errorString())));
        return;
    default:
        break;
    }
    // Qt 6.4 reads the function code of an exception response sign-extended into its FunctionCode enum,
    // so that the PDU claims to be invalid and reading its code is undefined. An exception is known by
    // the reply's ProtocolError instead, and its function is the request's; only data() is read.
    const bool exception = reply->error() == QModbusDevice::ProtocolError;
    if (!exception && (reply->error() != QModbusDevice::NoError || !raw.isValid())) {
        Complete(Result<Answer>::Fail(
            MakeError(ErrorKind::BadAnswer, QStringLiteral("no valid answer from station %1: %2")
                                                .arg(request.station)
                                                .arg(reply->errorString()))));
        return;
    }
    // The RTU frame this answer stands for, so that it meets the same checks.
    Bytes frame{request.station, static_cast<std::uint8_t>(exception ? request.function | 0x80 : raw.functionCode())};
    const QByteArray body = raw.data();
    frame.insert(frame.end(), body.begin(), body.end());
    AppendCrc(frame);
    Answer answer = CheckAnswer(request, frame);
    if (answer.status == AnswerStatus::Fits || answer.status == AnswerStatus::Exception)
        Complete(Result<Answer>::Ok(std::move(answer)));
    else
        Complete(Result<Answer>::Fail(NoAnswerError(request, timeout, frame, answer.status, answer.station)));
}

} // namespace mv61q::client
