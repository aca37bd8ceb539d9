/*
 * Makes and removes a symbolic link to a device, and records which pseudo-terminal a path led to
 * so that it can be recognised later. Link targets are compared as text, so removal needs the very
 * target string used to make the link. An existing link that already has the wanted target is
 * kept, one into /dev/pts whose end is gone is replaced, and anything else is left alone and
 * reported.
 */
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
    // readlink adds no terminator, so the returned length sets the string's size. A path that is
    // no link gives an empty string.
    const ssize_t size = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return size < 0 ? std::string{} : std::string(buffer, static_cast<std::size_t>(size));
}

// Where `path` leads through symbolic links, followed as text (also when the end does not exist).
std::string LinkEnd(std::string path) {
    // The limit ends the walk when links point at each other in a circle.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat entry {};
        if (lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode))
            return path;
        const std::string pointed = ReadLink(path);
        if (pointed.empty())
            return path;
        const auto slash = path.rfind('/');
        // A relative target counts from the link's own folder: /tmp/a pointing to b leads to
        // /tmp/b.
        path = pointed.starts_with('/') || slash == std::string::npos ? pointed
                                                                      : path.substr(0, slash + 1) + pointed;
    }
    return path;
}

} // namespace

ReplacedDevice::ReplacedDevice(const std::string& path)
    : path_(path), pseudoTerminal_(LinkEnd(path).starts_with("/dev/pts/")) {
    struct stat device {};
    // Leaving here keeps present_ unset, and for a pseudo-terminal MayGiveBack then answers no.
    if (!pseudoTerminal_ || stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return;
    present_ = true;
    device_ = device.st_rdev;
    inode_ = device.st_ino;
    changed_ = device.st_ctim;
}

bool ReplacedDevice::MayGiveBack() const {
    if (!pseudoTerminal_)
        return true;
    struct stat device {};
    // A freed pseudo-terminal number can be handed out again, so the device number alone proves
    // nothing; inode and change time must match as well.
    return present_ && stat(path_.c_str(), &device) == 0 && device.st_rdev == device_ &&
           device.st_ino == inode_ && device.st_ctim.tv_sec == changed_.tv_sec &&
           device.st_ctim.tv_nsec == changed_.tv_nsec;
}

bool MakeDeviceLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat existing {};
    // lstat looks at the link itself, so a link with a missing end is still found here.
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = linkPath + " exists and is not a symbolic link: left alone";
            return false;
        }
        const std::string pointed = ReadLink(linkPath);
        if (pointed == target)
            return true; // left by an earlier run on the same device: already right
        struct stat device {};
        // stat follows the link, so its failure means that the terminal can no longer be reached.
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
    // A link that has since been pointed elsewhere does not match and stays.
    if (ReadLink(linkPath) == target)
        unlink(linkPath.c_str());
}

} // namespace mv61q::sim
