#pragma once

// Modbus TCP to a gateway, on Qt Serial Bus's QModbusTcpClient (it does the MBAP framing). Each answer
// is turned back into the RTU frame it stands for and checked by the same rules as an RTU answer, so
// that the operations above never see a difference.

#include "tcp_rtu_transport.h"

#include <QModbusTcpClient>

namespace mv61q::client {

class ModbusTcpTransport final : public Transport {
    Q_OBJECT

public:
    ModbusTcpTransport(Endpoint endpoint, LineCodes line, milliseconds connectTimeout, QObject* parent = nullptr);
    ~ModbusTcpTransport() override;

    void Open(OpenDone done) override;
    void Close() override;
    bool IsOpen() const override;
    bool OverNetwork() const override { return true; }

protected:
    void Start(const Job& job) override;
    void Abandon() override;

private:
    void OnStateChanged(QModbusDevice::State state);
    void OnReplyFinished(QModbusReply* reply, const Request& request, milliseconds timeout);

    QModbusTcpClient m_client;
    ConnectAttempt m_connect;
    QModbusReply* m_reply = nullptr;
    bool m_open = false;
};

} // namespace mv61q::client
