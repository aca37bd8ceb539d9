/*
 * Reads a small file whole, or gives back a reason that starts with its path. The public readers
 * share Read, which opens first and then checks and reads that same descriptor, so that the file
 * checked is the file read. ReadPasswordFile goes through ReadPrivateFile, then trims the line
 * break and checks what is left.
 */
#include "private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv61q::gateway {

namespace {

constexpr std::size_t MaxPasswordBytes = 4096;

FileText Failure(const std::string& path, const std::string& reason) {
    return {std::nullopt, path + ": " + reason};
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

FileText Read(const std::string& path, std::size_t maxBytes, bool secret) {
    // Without blocking: a FIFO would otherwise wait for a writer before fstat could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failure(path, std::strerror(errno));
    // Closes the descriptor on every return below, refusals included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Failure(path, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Failure(path, S_ISDIR(status.st_mode) ? "a folder, not a file" : "not a regular file");
    // Only the bits for others count: 0640 passes, while 0644 is refused because 0644 & 0007 is 4.
    if (secret && (status.st_mode & S_IRWXO) != 0)
        return Failure(path, "holds a secret but every user may read or write it (mode " + ModeText(status.st_mode) +
                                 "); make it private: chmod o-rwx " + path);
    if (static_cast<std::size_t>(status.st_size) > maxBytes)
        return Failure(path, "larger than " + std::to_string(maxBytes) + " bytes");
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failure(path, std::strerror(errno));
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > maxBytes) // it grew while being read
            return Failure(path, "larger than " + std::to_string(maxBytes) + " bytes");
    }
    return {std::move(text), {}};
}

} // namespace

FileText ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    return Read(path, maxBytes, false);
}

FileText ReadPrivateFile(const std::string& path, std::size_t maxBytes) {
    return Read(path, maxBytes, true);
}

FileText ReadPasswordFile(const std::string& path) {
    FileText file = ReadPrivateFile(path, MaxPasswordBytes);
    if (!file.text)
        return file;
    std::string& text = *file.text;
    // One line break goes, and in this order: "abc\r\n" loses \n, then \r. Spaces stay part of the
    // password, and a second \n is left for the check below to refuse.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        return Failure(path, "is empty; it should hold the password");
    // The length is given because a plain C string would end at the \0, and NUL bytes would not be
    // searched for.
    if (text.find_first_of(std::string("\n\0", 2)) != std::string::npos)
        return Failure(path, "holds more than one line; it should hold the password alone");
    return file;
}

} // namespace mv61q::gateway
