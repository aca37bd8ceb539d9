#pragma once

// A full disk for one test: while a FileSizeLimit lives, no file of this process may grow beyond the
// limit (RLIMIT_FSIZE). A write past it fails with EFBIG ("File too large") instead of raising SIGXFSZ,
// which is ignored meanwhile. Child processes started meanwhile inherit the limit; start them before.

#include <csignal>
#include <sys/resource.h>

namespace mv61q::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace mv61q::testing
