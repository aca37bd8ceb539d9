#pragma once

// PtyPair: a pseudo-terminal for integration tests. The slave side (SlavePath(), e.g. /dev/pts/7)
// stands for a serial port that the tool opens through the real serial layer; the test plays the
// far end on the master side: Send() puts bytes on the line towards the tool, Receive() collects
// what the tool wrote. CloseMaster() makes the far end go away, as a pulled USB adapter would.
//
// PinPort()/UnpinPort() write the tool's settings store (section "Ports", key "COM<n>"), so that
// port number n reaches the slave. Use them after UseTemporaryConfigHome() (test_environment.h)
// so that the real user's settings are never touched.
//
// POSIX only (posix_openpt).

#include "bytes.h"

#include <QString>

#include <cstddef>

namespace mv61q::testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // False when the pseudo-terminal could not be made; SlavePath() is then empty.
    bool Ok() const { return m_master >= 0; }
    const QString& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // Writes bytes towards the tool; true when all were written.
    bool Send(const Bytes& bytes);
    // Reads what the tool wrote until `count` bytes have come or timeoutMs has passed.
    Bytes Receive(std::size_t count, int timeoutMs);
    // Bytes the tool wrote that are waiting now, without waiting for more.
    Bytes ReceiveAvailable();
    void CloseMaster();

private:
    int m_master = -1;
    QString m_slavePath;
};

void PinPort(int number, const QString& devicePath);
void UnpinPort(int number);

} // namespace mv61q::testing
