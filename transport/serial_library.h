#pragma once

// The serial library the port object drives, as one small interface: the real one sits on
// Qt Serial Port (QtSerialLibrary), tests use a scripted fake. Ports are numbered from 1 to 100.
// Every operation returns 0 (or a count) on success and a negative code on failure.

#include "port_numbering.h" // FirstPortNumber, LastPortNumber

#include <cstdint>

namespace mv61q {

struct OpenFailure; // open_failure.h

namespace sio {
inline constexpr int OK = 0;
// No such port number, or the port is not open.
inline constexpr int BadPort = -1;
// The device exists but could not be opened (in use, no rights, not a terminal).
inline constexpr int OpenFailed = -2;
// A code out of range.
inline constexpr int BadParam = -3;
// The device refused a setting or a transfer.
inline constexpr int IoError = -4;
// The device went away while open; the layer has closed it.
inline constexpr int PortLost = -5;
} // namespace sio

class SerialLibrary {
public:
    virtual ~SerialLibrary() = default;

    // Fixes what each port number stands for, as the port list is built: from now on number n opens
    // the device it stood for at this call, or nothing when that device has gone. Before the first
    // call a number stands for what it names at each open.
    virtual void RememberPortNumbers() {}

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    // Baud code and line-mode word (parity | data bits | stop bits) of the code tables.
    virtual int sio_ioctl(int port, int baud, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int state) = 0;
    virtual int sio_RTS(int port, int state) = 0;
    // The port's current rate in bits per second (0 or negative when unknown).
    virtual int sio_getbaud(int port) = 0;
    // Returns at once: the number of bytes placed in buf (0: nothing pending), or a negative code.
    virtual int sio_read(int port, std::uint8_t* buf, int len) = 0;
    // Waits at most the port's total write timeout; the number of bytes written or a negative code.
    virtual int sio_write(int port, const std::uint8_t* buf, int len) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) = 0;

    // Why the last sio_open or line-setting call on this port number failed: true with `failure` set,
    // false when that call succeeded or the library cannot tell. The result codes stay as they are:
    // this only lets the window say why an Open was refused.
    virtual bool LastFailure(int port, OpenFailure& failure) const {
        (void)port;
        (void)failure;
        return false;
    }
};

} // namespace mv61q
