#pragma once

// Reading a file that holds a secret (the MQTT password) or that a secret lives in (a TLS key), as
// ssh and most services do: a regular file (never a FIFO or a device, which could block or endlessly
// feed the reader), not readable or writable by every user of the machine. The owner and the group
// may read it, so that a service account in the file's group can be given access.

#include <optional>
#include <string>

namespace mv61q::gateway {

struct FileText {
    std::optional<std::string> text;
    std::string error; // why nothing was read, "PATH: reason"
};

// A regular file of at most maxBytes, read whole.
FileText ReadRegularFile(const std::string& path, std::size_t maxBytes);
// The same, and refused when others may read or write it; for a secret.
FileText ReadPrivateFile(const std::string& path, std::size_t maxBytes);
// A password file's text: one line; its line break, if any, is not part of the password.
FileText ReadPasswordFile(const std::string& path);

} // namespace mv61q::gateway
