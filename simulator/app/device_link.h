#pragma once

// A symbolic link to the simulator's device at a path of the user's choice (for example a stable name
// for scripts), made at start and removed at exit; and what a replaced pin named, so that it is given
// back only while that device can still be there.

#include <ctime>
#include <string>
#include <sys/types.h>

namespace mv61q::sim {

// Makes `linkPath` point at `target`. An existing link is replaced only when it is a stale link into
// /dev/pts (a pseudo-terminal that is gone, left behind by an earlier run), and kept when it already points
// at `target`; anything else at that path (a file, a link to a serial adapter that is unplugged) is an
// error and left alone.
bool MakeDeviceLink(const std::string& linkPath, const std::string& target, std::string& error);
// Removes the link if it still points at `target`.
void RemoveDeviceLink(const std::string& linkPath, const std::string& target);

// The device a replaced pin named, as it was when the pin was taken over. A path that leads (itself or
// through links) into /dev/pts names another program's pseudo-terminal, another simulator's say, which
// goes for good when that program ends; any other path (a serial adapter, even unplugged) is the user's.
class ReplacedDevice {
public:
    explicit ReplacedDevice(const std::string& path);
    // Whether a pin to the path may be given back now: always for the user's device; for a pseudo-terminal
    // only while the very one that was there at the take-over still is (not gone, nor a new one of its
    // number).
    bool MayGiveBack() const;

private:
    std::string path_;
    bool pseudoTerminal_ = false;
    bool present_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    timespec changed_{};
};

} // namespace mv61q::sim
