#pragma once

// Modbus TCP to a gateway: MBAP frames over a TCP connection (protocol's mbap_framing.h). Each answer is
// turned back into the RTU frame it stands for and checked by the same rules as an RTU answer (station =
// unit id, function or its exception, length, echo), so that the operations above never see a
// difference; an answer to another transaction is passed over.
// A Modbus TCP stream has no way back into step once a header cannot be read (another protocol id, a
// length no frame has), and after a time-out the answer may still come: either way the connection is
// dropped, the request fails, and the next request makes the connection again first, as the field's TCP
// masters do. A connection that the gateway closes, or that cannot be made again, is a loss.

#include "mbap_framing.h"
#include "tcp_rtu_transport.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <optional>

namespace mv61q::client {

class ModbusTcpTransport final : public Transport {
    Q_OBJECT

public:
    // At most this many received bytes are kept per exchange for error messages.
    static constexpr std::size_t KeptBytes = 64;

    ModbusTcpTransport(Endpoint endpoint, LineCodes line, milliseconds connectTimeout, QObject* parent = nullptr);
    ~ModbusTcpTransport() override;

    void Open(OpenDone done) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    bool OverNetwork() const override { return true; }

protected:
    void Start(const Job& job) override;
    void Abandon() override;

private:
    enum class Phase { Idle, Connecting, Waiting };
    void Connect(OpenDone done);
    void Transmit();
    void OnReadyRead();
    void OnTimer();
    // No answer within the time-out: it may still come, so the connection goes with the request.
    void GiveUp();
    // Ends the exchange under way with `result`.
    void Finish(Result<Answer> result);
    // Ends it with `error` and drops the connection: whatever the stream holds now cannot be trusted.
    void FailAndDrop(ClientError error);
    void Drop();

    QString m_noLink; // why there is no link
    std::unique_ptr<TcpLink> m_link;
    ConnectAttempt m_connect;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    Phase m_phase = Phase::Idle;
    bool m_open = false;     // for the caller: opened, and neither closed nor lost since
    bool m_dropping = false; // the connection is being dropped on purpose: no loss
    std::optional<Request> m_request;
    milliseconds m_timeout{0};
    std::uint16_t m_transaction = 0;
    MbapReader m_reader;
    Bytes m_received; // the first bytes of this exchange, for error messages
};

} // namespace mv61q::client
