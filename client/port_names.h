#pragma once

// Serial ports by number, exactly as the window numbers them (pins included).

#include <QString>

#include <map>

namespace mv61q::client {

// Port number -> device path of every port the window would list.
std::map<int, QString> NumberedPorts();

// The device path of COMn; empty when n names no device.
QString DevicePathOfPort(int number);

} // namespace mv61q::client
