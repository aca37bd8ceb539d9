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
        struct stat pointed {};
        const bool replaceable = S_ISLNK(existing.st_mode) &&
                                 (ReadLink(linkPath) == target || stat(linkPath.c_str(), &pointed) != 0);
        if (!replaceable) {
            error = linkPath + " exists and is not a stale link";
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
