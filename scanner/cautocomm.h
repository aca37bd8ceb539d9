#pragma once

// cAutoComm: finds the serial port and the baud rate at which a module answers. It tries the ports
// 1 to 16 and on each the rates of BaudList from the slowest up: open, write the probe frame, wait
// a time-out that depends on the rate. The first try that receives anything ends the scan.
//
// It borrows the port object it scans with (InitComm) and owns the timer that paces the scan. The
// scan is a small state machine run on that timer's ticks and on the port object's OnComm; progress
// is reported by four signals, delivered synchronously. A listener must not destroy the scanner
// inside one of them (deleteLater is fine).

#include "bytes.h"
#include "requests.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mv61q {

class cComm;

// The wait for an answer to a probe of `frameBytes` bytes at `rate` bits per second: 4.5 times the
// probe's time on the line (10 bits a byte), rounded to whole milliseconds with ties to the even
// one, and never below 100 ms. 1200 ms at 300 for the 8-byte probe, 100 ms from 4800 up.
std::int32_t ProbeTimeoutMs(std::size_t frameBytes, std::int32_t rate);

class cAutoComm : public QObject {
    Q_OBJECT
public:
    static constexpr std::int32_t FirstPort = 1;
    static constexpr std::int32_t LastPort = 16;
    static constexpr int BaudCount = 11;
    static constexpr int LastBaudIndex = BaudCount - 1;
    // Timer intervals: before the first try, to the next try, and from OnComm to taking the answer.
    static constexpr int StartDelayMs = 300;
    static constexpr int NextTryDelayMs = 10;
    static constexpr int AnswerDelayMs = 300;

    // ScanState values.
    static constexpr std::int32_t Bound = 0;
    static constexpr std::int32_t TryDue = 1;
    static constexpr std::int32_t Waiting = 2;
    static constexpr std::int32_t AnswerComplete = 3;

    explicit cAutoComm(QObject* parent = nullptr);
    ~cAutoComm() override;

    // Binds the scanner to a port object (lent, not owned; it may be destroyed first) and keeps its
    // own copy of the probe frame: by default the probe of every module on the line, station 0
    // reading registers 0 to 4. Closes the port, switches the timer off and sets it to 300 ms. A
    // second call rebinds.
    void InitComm(cComm* oFrmComm, const Bytes& arrSendBuff = ProbeRequest().frame);
    // Starts a scan from the first port; the first try comes at the timer's next tick, 300 ms on.
    void StartAutoDetect();

    // Port number of the current try: 0 before the first, 17 after a scan without an answer.
    std::int32_t ComPort() const { return m_ComPort; }
    // Rate of the current try; 0 while there is none (before the first try, after a scan without
    // an answer).
    std::int32_t Baudrate() const;

    // Read-only views for tests and diagnostics.
    std::int32_t ScanState() const { return m_ScanState; }
    int BaudIndex() const { return m_BaudIndex; }
    bool Scanning() const { return m_scanning; }
    static const std::array<std::int32_t, BaudCount>& BaudList();
    // The timer that paces the scan (for tests that run the scan in virtual time).
    QTimer& Timer() { return m_oTimer; }

public slots:
    // The tick of the scan's timer. The timer is switched off first; a step re-arms it where the
    // scan goes on.
    void Tick();
    // The port object's end-of-frame event.
    void OnComm();

signals:
    // The answer, after its port has been closed. A listener may set isContinue (false on entry)
    // to go on with the next rate of the same port.
    void RecvData(const mv61q::Bytes& outData, bool& isContinue);
    // At the start of every try, before the port is opened.
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    // At the end of every try: isOK after an answer, false after a time-out or a failed open.
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    // Once, when the scan ends, with or without an answer. A listener may destroy the scanner here.
    void AllOK();

private:
    void NextTry();
    void TimeOut();
    void TakeAnswer();
    void Rearm(int intervalMs);
    bool TryCurrent() const;

    QPointer<cComm> m_oComm;
    QTimer m_oTimer{this};
    std::int32_t m_ScanState = Bound;
    std::int32_t m_ComPort = 0;
    int m_BaudIndex = -1;
    Bytes m_ProbeFrame;
    Bytes m_ScanRx;
    bool m_ContinueScan = false;
    // From StartAutoDetect to AllOK.
    bool m_scanning = false;
    // Bytes the port object held when the current try's probe went out.
    std::int32_t m_rxBeforeProbe = 0;
};

} // namespace mv61q
