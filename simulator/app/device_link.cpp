#include "device_link.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mv61q::sim {

namespace {

std::string ReadLink(const std::string& path) {
    char buffer[PATH_MAX] = {};
    const ssize_t size = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return size < 0 ? std::string{} : std::string(buffer, static_cast<std::size_t>(size));
}

} // namespace

bool MakeDeviceLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = linkPath + " exists and is not a symbolic link: left alone";
            return false;
        }
        const std::string pointed = ReadLink(linkPath);
        if (pointed == target)
            return true; // left by an earlier run on the same device: already right
        struct stat device {};
        const bool stalePseudoTerminal = pointed.starts_with("/dev/pts/") && stat(linkPath.c_str(), &device) != 0;
        if (!stalePseudoTerminal) {
            error = linkPath + " is a link to " + pointed + ", not a stale link into /dev/pts: left alone";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        error = linkPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RemoveDeviceLink(const std::string& linkPath, const std::string& target) {
    if (ReadLink(linkPath) == target)
        unlink(linkPath.c_str());
}

} // namespace mv61q::sim
