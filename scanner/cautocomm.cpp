#include "cautocomm.h"

#include "ccomm.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace mv61q {

namespace {

constexpr std::array<std::int32_t, cAutoComm::BaudCount> Rates{300,   600,   1200,  2400,  4800,  9600,
                                                               19200, 38400, 56000, 57600, 115200};

constexpr double BitsPerByte = 10.0;
constexpr double TimeoutFactor = 4.5;
constexpr std::int32_t MinTimeoutMs = 100;

} // namespace

std::int32_t ProbeTimeoutMs(std::size_t frameBytes, std::int32_t rate) {
    if (rate <= 0)
        return MinTimeoutMs;
    // In this order, in double precision; nearbyint rounds ties to even in the default rounding mode.
    const double ms = static_cast<double>(frameBytes) * BitsPerByte / rate * TimeoutFactor * 1000.0;
    const double rounded = std::nearbyint(ms);
    if (rounded >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return std::max(static_cast<std::int32_t>(rounded), MinTimeoutMs);
}

cAutoComm::cAutoComm(QObject* parent) : QObject(parent) {
    m_oTimer.setInterval(StartDelayMs);
    connect(&m_oTimer, &QTimer::timeout, this, &cAutoComm::Tick);
}

// Being a QObject, the scanner's connection to the port object ends with it.
cAutoComm::~cAutoComm() = default;

const std::array<std::int32_t, cAutoComm::BaudCount>& cAutoComm::BaudList() {
    return Rates;
}

void cAutoComm::InitComm(cComm* oFrmComm, const Bytes& arrSendBuff) {
    if (oFrmComm != nullptr)
        oFrmComm->CloseComm();
    m_oTimer.stop();
    m_oTimer.setInterval(StartDelayMs);
    if (m_oComm)
        disconnect(m_oComm, nullptr, this, nullptr);
    m_oComm = oFrmComm;
    if (m_oComm)
        connect(m_oComm, &cComm::OnComm, this, &cAutoComm::OnComm);
    m_ProbeFrame = arrSendBuff;
    m_ScanState = Bound;
    m_ComPort = 0;
    m_BaudIndex = -1;
    m_scanning = false;
}

void cAutoComm::StartAutoDetect() {
    m_ScanState = TryDue;
    m_ComPort = 0;
    m_BaudIndex = -1;
    m_scanning = true;
    m_oTimer.start();
}

std::int32_t cAutoComm::Baudrate() const {
    return m_BaudIndex >= 0 && m_BaudIndex < BaudCount ? Rates[static_cast<std::size_t>(m_BaudIndex)] : 0;
}

bool cAutoComm::TryCurrent() const {
    return m_scanning && m_ComPort >= FirstPort && m_ComPort <= LastPort && m_BaudIndex >= 0 &&
           m_BaudIndex < BaudCount;
}

void cAutoComm::Rearm(int intervalMs) {
    m_oTimer.stop();
    m_oTimer.setInterval(intervalMs);
    m_oTimer.start();
}

void cAutoComm::OnComm() {
    // Bytes count as an answer only to a try: before the first try of a scan, after its end, or
    // when the scanner was never started there is no port and rate to report them with.
    if (!TryCurrent())
        return;
    Rearm(AnswerDelayMs);
    m_ScanState = AnswerComplete;
}

void cAutoComm::Tick() {
    m_oTimer.stop();
    if (!m_scanning || !m_oComm)
        return;
    switch (m_ScanState) {
    case TryDue:
        NextTry();
        break;
    case Waiting:
        TimeOut();
        break;
    case AnswerComplete:
        TakeAnswer();
        break;
    default:
        break;
    }
}

void cAutoComm::NextTry() {
    if (m_BaudIndex == LastBaudIndex || m_ComPort == 0) {
        m_BaudIndex = -1;
        ++m_ComPort;
        if (m_ComPort > LastPort) {
            m_scanning = false;
            emit AllOK();
            return;
        }
    }
    ++m_BaudIndex;
    const std::int32_t port = m_ComPort;
    const std::int32_t rate = Baudrate();
    emit StartDetect(port, rate);
    // The tick does not let the event loop run in its middle: closing releases the device before
    // it returns and writing waits until the bytes are out, so nothing needs to run between the
    // steps; the poll and the window run as soon as the tick returns. A nested event loop here would
    // let OnComm, a click or the window's close (which releases this scanner) cut into the tick.
    m_oComm->CloseComm();
    const std::int32_t opened = m_oComm->OpenComm(port, rate, 0, 0);
    if (m_oComm->PortOpen()) {
        m_rxBeforeProbe = m_oComm->DataLen();
        m_oComm->SendData(m_ProbeFrame);
        m_ScanState = Waiting;
        Rearm(ProbeTimeoutMs(m_ProbeFrame.size(), rate));
        return;
    }
    emit EndDetect(port, rate, false);
    // A rate without a line code says nothing about the port: only that rate is skipped. Any other
    // failure to open leaves the port at once.
    if (opened != cComm::NoBaudCode)
        m_BaudIndex = LastBaudIndex;
    Rearm(NextTryDelayMs);
    m_ScanState = TryDue;
}

void cAutoComm::TimeOut() {
    // The port object announces a frame only after 100 ms of silence, checked every 50 ms: at the
    // fast rates that is later than the time-out. Bytes that came during this try are its answer
    // arriving, so the try waits for it as after OnComm instead of handing it to the next try.
    if (m_oComm->DataLen() > m_rxBeforeProbe) {
        Rearm(AnswerDelayMs);
        m_ScanState = AnswerComplete;
        return;
    }
    m_oComm->CloseComm();
    Rearm(NextTryDelayMs);
    m_ScanState = TryDue;
    emit EndDetect(m_ComPort, Baudrate(), false);
}

void cAutoComm::TakeAnswer() {
    m_ScanRx = m_oComm->GetData();
    m_ContinueScan = false;
    m_oComm->CloseComm();
    const std::int32_t port = m_ComPort;
    const std::int32_t rate = Baudrate();
    emit RecvData(m_ScanRx, m_ContinueScan);
    emit EndDetect(port, rate, true);
    if (m_ContinueScan) {
        Rearm(NextTryDelayMs);
        m_ScanState = TryDue;
        return;
    }
    m_scanning = false;
    // A listener may destroy the scanner here: nothing of it is touched afterwards.
    emit AllOK();
}

} // namespace mv61q
