#pragma once

// cComm: the one object that talks to a serial port. It opens a port with a baud rate, parity and
// stop bits, writes frames, and on each tick of a lent timer (50 ms) takes what the library has
// received; when more than GapTimeout ms pass without new bytes it raises OnComm, and a listener
// takes the frame with GetData.

#include "bytes.h"
#include "open_failure.h"
#include "serial_library.h"
#include "tick_clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <vector>

namespace mv61q {

class cComm : public QObject {
    Q_OBJECT
public:
    // OpenComm result codes.
    static constexpr int Opened = 0;
    static constexpr int OpenFailed = 1;
    static constexpr int AlreadyOpen = 2;
    static constexpr int NoBaudCode = 3;

    static constexpr int RxChunkSize = 1024;
    static constexpr int RxBufferSize = 0x5000; // 20,480 bytes

    // The library and the clock must outlive the object.
    cComm(SerialLibrary& library, TickClock& clock, QObject* parent = nullptr);
    ~cComm() override;

    // Attaches the timer that drives the poll: switched off, interval 50 ms; on after a successful open.
    void InitObject(QTimer* oFrmTimer);
    // Probes port numbers 1..100; outComPortList gets 100 elements, the numbers that opened first.
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    // StopBit: 0 one, 1 two. Parity: 0 none, 1 odd, 2 even. Returns one of the result codes above.
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const Bytes& arrData);
    // All bytes gathered since the last call (one byte, the accumulator's first, when none are).
    Bytes GetData();

    std::int32_t DataLen() const { return m_DataLen; }
    bool PortOpen() const { return m_PortOpen; }
    // Why the last OpenComm failed (kind None after one that opened): a rate without a code, or what
    // the serial library found out about the device.
    const OpenFailure& LastOpenFailure() const { return m_lastOpenFailure; }

    // Read-only views for tests and diagnostics.
    std::int32_t PortNo() const { return m_PortNo; }
    std::int16_t LineBaud() const { return m_LineBaud; }
    std::int16_t LineParity() const { return m_LineParity; }
    std::int16_t LineDataBits() const { return m_LineDataBits; }
    std::int16_t LineStopBits() const { return m_LineStopBits; }
    std::int32_t GapTimeout() const { return m_GapTimeout; }

public slots:
    // One poll tick; connected to the lent timer, callable directly in tests.
    void Poll();

signals:
    void OnComm();
    void OnSend(const mv61q::Bytes& SendBytes);
    // The open device went away (adapter pulled, other side of a pseudo-terminal closed).
    // Raised once; PortOpen is already false.
    void PortLost();

private:
    bool ApplyLineSettings();
    void SetTimerActive(bool on);

    SerialLibrary& m_library;
    TickClock& m_clock;
    QPointer<QTimer> m_oTimer; // lent by the window, which may destroy it first

    bool m_PortOpen = false;
    OpenFailure m_lastOpenFailure;
    std::int32_t m_PortNo = 1;
    std::int16_t m_LineBaud = 12;
    std::int16_t m_LineParity = 0;
    std::int16_t m_LineDataBits = 3;
    std::int16_t m_LineStopBits = 0;
    std::vector<std::uint8_t> m_RxChunk;
    std::vector<std::uint8_t> m_RxBuffer;
    std::int32_t m_DataLen = 0;
    bool m_RxIdle = true;
    std::int32_t m_LastRxTick = 0;
    std::int32_t m_GapTimeout = 100;
};

} // namespace mv61q
