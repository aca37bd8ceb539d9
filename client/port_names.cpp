#include "port_names.h"

#include "endpoint.h"
#include "qt_serial_library.h"

namespace mv61q::client {

// The one place that asks the serial layer how ports are numbered: one snapshot of pins and devices.
std::map<int, QString> NumberedPorts() {
    QtSerialLibrary library;
    library.RememberPortNumbers();
    std::map<int, QString> ports;
    for (int number = FirstPortNumber; number <= LastPortNumber; ++number) {
        const QString path = library.PortPath(number);
        if (!path.isEmpty())
            ports.emplace(number, path);
    }
    return ports;
}

QString DevicePathOfPort(int number) {
    const auto ports = NumberedPorts();
    const auto found = ports.find(number);
    return found != ports.end() ? found->second : QString();
}

} // namespace mv61q::client
