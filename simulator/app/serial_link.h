#pragma once

// The link over a pseudo-terminal that the simulator creates, or over an existing serial device.

#include "link.h"
#include "serial_end.h"

#include <memory>
#include <string>

namespace mv61q::sim {

class SerialLink final : public Link {
public:
    // A new pseudo-terminal when `device` is empty, else that device; both at `line` to begin with.
    static std::unique_ptr<SerialLink> Open(const std::string& device, const LineCodes& line, std::string& error);

    std::string Address() const override { return end_->path(); }
    Transport transport() const override { return Transport::SerialLine; }
    bool Watch(int watch) override;
    void Start(Engine& engine) override;
    bool OnReady(int fd, std::uint32_t events, Engine& engine) override;
    void Write(const Chunk& chunk) override;
    void AfterWrites(const Engine& engine) override;

private:
    SerialLink(std::unique_ptr<SerialEnd> end, const LineCodes& line) : end_(std::move(end)), deviceLine_(line) {}
    // Reads everything the line holds. False when the line is gone.
    bool ReadAll(Engine& engine);
    // A serial device shows nothing of the master: the bytes came at the device's own settings.
    Seen DeviceSeen() const { return ObservedLineOf(deviceLine_); }

    std::unique_ptr<SerialEnd> end_;
    LineCodes deviceLine_;
    bool masterPresent_ = true;
};

} // namespace mv61q::sim
