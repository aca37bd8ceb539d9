/*
 * Turns a failed open into the text for the user. The failure's kind picks the sentence, and
 * within a kind the optional details decide between a fuller and a shorter wording.
 */
#include "open_failure_text.h"

#include <QCoreApplication>

namespace mv61q {

namespace {

// The translation context of these messages.
class OpenFailureText {
    Q_DECLARE_TR_FUNCTIONS(OpenFailureText)
};

} // namespace

QString OpenFailureMessage(const QString& portEntry, const OpenFailure& failure) {
    // The path is added only when it says something new: "COM3" with device "/dev/ttyUSB0" gives
    // "COM3 (/dev/ttyUSB0)".
    const QString port = failure.device.isEmpty() || failure.device == portEntry
                             ? portEntry
                             : QStringLiteral("%1 (%2)").arg(portEntry, failure.device);
    switch (failure.kind) {
    case OpenFailureKind::None:
        return {};
    case OpenFailureKind::Busy:
        // A process id of 0 means the holder is unknown; a name without an id is not shown. The
        // two strings fill %1 and %2 in one pass, leaving %3 for the number.
        if (failure.holderPid != 0 && !failure.holderName.isEmpty())
            return OpenFailureText::tr("串口 %1 正被其他程序占用: %2 (进程 %3)。\n请先关闭该程序。")
                .arg(port, failure.holderName)
                .arg(failure.holderPid);
        if (failure.holderPid != 0)
            return OpenFailureText::tr("串口 %1 正被其他程序占用 (进程 %2)。\n请先关闭该程序。").arg(port).arg(failure.holderPid);
        return OpenFailureText::tr("串口 %1 正被其他程序占用。\n请先关闭该程序。").arg(port);
    case OpenFailureKind::PermissionDenied:
        // %2 stands twice in this text, and one argument fills both places: the explanation and
        // the command.
        if (!failure.deviceGroup.isEmpty())
            return OpenFailureText::tr("没有权限打开串口 %1。\n该设备属于用户组 %2, 请把当前用户加入该组:\n"
                      "sudo usermod -aG %2 $USER\n然后注销并重新登录。")
                .arg(port, failure.deviceGroup);
        return OpenFailureText::tr("没有权限打开串口 %1。").arg(port);
    case OpenFailureKind::NoSuchDevice:
        return OpenFailureText::tr("串口 %1 已不存在。\n请检查串口适配器是否已插好。").arg(port);
    case OpenFailureKind::NotSerialDevice:
        return OpenFailureText::tr("%1 不是串口设备, 未打开。").arg(port);
    case OpenFailureKind::LineSettingRefused:
        return OpenFailureText::tr("串口 %1 不接受此设置: %2。")
            .arg(port, failure.setting.isEmpty() ? failure.systemMessage : failure.setting);
    case OpenFailureKind::RateWithoutCode:
        return OpenFailureText::tr("无法设置波特率 %1: 串口库没有此波特率。\n请选择其他波特率。").arg(failure.rate);
    case OpenFailureKind::Other:
        break;
    }
    // Reached by Other and by a value outside the enum.
    if (failure.systemMessage.isEmpty())
        return OpenFailureText::tr("串口 %1 无法打开。").arg(port);
    return OpenFailureText::tr("串口 %1 无法打开: %2").arg(port, failure.systemMessage);
}

} // namespace mv61q
