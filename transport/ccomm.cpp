#include "ccomm.h"

#include "global_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv61q {

namespace {

constexpr int PollIntervalMs = 50;
constexpr std::int32_t MinOpenWriteTimeoutMs = 100;

// The slowest rate of the baud table: what the timeout formulas assume when the library reports
// no usable rate, so that they never divide by zero and err on the long side.
constexpr double SlowestTableRate = 50.0;

// Rounds to the nearest whole number, ties to the even one (the default rounding mode).
double RoundHalfEven(double value) {
    return std::nearbyint(value);
}

// Milliseconds per bit at the rate the library reports.
double MillisecondsPerBit(int reportedRate) {
    return 1000.0 / (reportedRate > 0 ? static_cast<double>(reportedRate) : SlowestTableRate);
}

// OpenComm's StopBit (0 one, 1 two) as a stop-bit code; any other value keeps the current code.
std::int16_t StopBitCodeFor(std::int32_t stopBit, std::int16_t current) {
    return stopBit >= 0 && stopBit < Global::StopBitCount ? Global::StopBitCode[stopBit] : current;
}

// OpenComm's Parity (0 None, 1 Odd, 2 Even, the order of the window's list) as a parity code; any
// other value keeps the current code. The code table lists Even before Odd.
std::int16_t ParityCodeFor(std::int32_t parity, std::int16_t current) {
    constexpr int TableIndex[] = {0, 2, 1};
    return parity >= 0 && parity < 3 ? Global::ParityCode[TableIndex[parity]] : current;
}

} // namespace

cComm::cComm(SerialLibrary& library, TickClock& clock, QObject* parent)
    : QObject(parent), m_library(library), m_clock(clock), m_RxChunk(RxChunkSize), m_RxBuffer(RxBufferSize) {
    Global::InitCodeTables();
}

cComm::~cComm() {
    SetTimerActive(false);
    CloseComm();
}

void cComm::SetTimerActive(bool on) {
    if (m_oTimer.isNull())
        return;
    if (on)
        m_oTimer->start();
    else
        m_oTimer->stop();
}

void cComm::InitObject(QTimer* oFrmTimer) {
    if (!m_oTimer.isNull())
        disconnect(m_oTimer, &QTimer::timeout, this, &cComm::Poll);
    m_oTimer = oFrmTimer;
    if (m_oTimer.isNull())
        return;
    m_oTimer->stop();
    m_oTimer->setInterval(PollIntervalMs);
    connect(m_oTimer, &QTimer::timeout, this, &cComm::Poll);
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(LastPortNumber - FirstPortNumber + 1, 0);
    // The list shows what each number stands for now; Open later opens exactly that.
    m_library.RememberPortNumbers();
    std::int32_t count = 0;
    for (int number = FirstPortNumber; number <= LastPortNumber; ++number) {
        if (m_library.sio_open(number) == sio::OK)
            outComPortList[static_cast<std::size_t>(count++)] = number;
        m_library.sio_close(number);
    }
    return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
    if (m_PortOpen)
        return AlreadyOpen;
    m_lastOpenFailure = {};
    m_PortNo = ComPort;
    m_LineBaud = static_cast<std::int16_t>(Global::BaudToCode(Baudrate));
    m_LineStopBits = StopBitCodeFor(StopBit, m_LineStopBits);
    m_LineParity = ParityCodeFor(Parity, m_LineParity);
    if (m_LineBaud == -1) {
        m_lastOpenFailure = CheckRate(Baudrate);
        return NoBaudCode;
    }

    SetTimerActive(false);
    if (m_library.sio_open(m_PortNo) != sio::OK || !ApplyLineSettings()) {
        if (!m_library.LastFailure(m_PortNo, m_lastOpenFailure) || !m_lastOpenFailure.Failed())
            m_lastOpenFailure.kind = OpenFailureKind::Other; // the library could not tell why
        m_library.sio_close(m_PortNo);
        return OpenFailed;
    }
    m_PortOpen = true;
    SetTimerActive(true);
    return Opened;
}

bool cComm::ApplyLineSettings() {
    const int mode = m_LineParity | m_LineDataBits | m_LineStopBits;
    if (m_library.sio_ioctl(m_PortNo, m_LineBaud, mode) != sio::OK)
        return false;
    if (m_library.sio_flowctrl(m_PortNo, 0) != sio::OK)
        return false;
    if (m_library.sio_DTR(m_PortNo, 1) != sio::OK)
        return false;
    if (m_library.sio_RTS(m_PortNo, 1) != sio::OK)
        return false;
    // Three bit times, at least 1 ms each, but never under 100 ms: 100 ms at every rate of the table.
    const double bitMs = std::max(RoundHalfEven(MillisecondsPerBit(m_library.sio_getbaud(m_PortNo))), 1.0);
    const auto timeout = std::max(static_cast<std::int32_t>(bitMs * 3), MinOpenWriteTimeoutMs);
    m_library.sio_SetWriteTimeouts(m_PortNo, timeout);
    return true;
}

void cComm::CloseComm() {
    m_library.sio_close(m_PortNo);
    m_PortOpen = false;
}

void cComm::SendData(const Bytes& arrData) {
    std::int32_t old = 0;
    // Only a timeout that was actually read is put back.
    const bool haveOld = m_library.sio_GetWriteTimeouts(m_PortNo, old) == sio::OK;
    // 512 bit times, at least 512 ms: room for a frame of up to 51 bytes at any rate.
    const double bitMs = std::max(MillisecondsPerBit(m_library.sio_getbaud(m_PortNo)), 1.0);
    m_library.sio_SetWriteTimeouts(m_PortNo, static_cast<std::int32_t>(RoundHalfEven(bitMs * 256 * 2)));
    m_library.sio_write(m_PortNo, arrData.data(), static_cast<int>(arrData.size()));
    if (haveOld)
        m_library.sio_SetWriteTimeouts(m_PortNo, old);
    emit OnSend(arrData);
}

Bytes cComm::GetData() {
    const auto count = static_cast<std::size_t>(std::max(m_DataLen, 1));
    Bytes copy(m_RxBuffer.begin(), m_RxBuffer.begin() + static_cast<std::ptrdiff_t>(count));
    m_DataLen = 0;
    return copy;
}

void cComm::Poll() {
    const int n = m_library.sio_read(m_PortNo, m_RxChunk.data(), RxChunkSize);
    if (n > 0) {
        // Bytes beyond the accumulator's end are dropped: it keeps what came first.
        const int received = std::min(n, RxChunkSize);
        const int room = RxBufferSize - m_DataLen;
        const int kept = std::min(received, room);
        if (kept > 0) {
            std::memcpy(m_RxBuffer.data() + m_DataLen, m_RxChunk.data(), static_cast<std::size_t>(kept));
            m_DataLen += kept;
        }
        m_RxIdle = false;
        m_LastRxTick = m_clock.GetTickCount();
    } else if (n == sio::PortLost && m_PortOpen) {
        // The device went away: the layer has closed it. Show it as closed and tell the listeners once;
        // a frame that was arriving is still announced after the silence, as after CloseComm.
        m_library.sio_close(m_PortNo);
        m_PortOpen = false;
        emit PortLost();
    }
    if (m_RxIdle)
        return;
    // Unsigned difference: right across the wrap of the 32-bit tick counter.
    const std::uint32_t elapsed =
        static_cast<std::uint32_t>(m_clock.GetTickCount()) - static_cast<std::uint32_t>(m_LastRxTick);
    if (elapsed > static_cast<std::uint32_t>(m_GapTimeout)) {
        m_RxIdle = true;
        emit OnComm();
    }
}

} // namespace mv61q
