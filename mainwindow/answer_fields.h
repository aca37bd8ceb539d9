#pragma once

// What an answer changes in the window: the values of a fitting answer (protocol/answers.h) mapped to
// the boxes and lists that show them, and the words the monitor gives a refusal. Free of widgets:
// the window applies the updates in order.

#include "answers.h"
#include "requests.h"

#include <QtGlobal> // QT_TRANSLATE_NOOP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv61q {

struct FieldUpdate {
    enum class What : std::uint8_t {
        Text,      // `control` gets `text`
        Selection, // list `control` selects entry `index`, as if the user had chosen it; a position the
                   // list does not have leaves it as it is
        Message,   // a message box shows `text` (OK button, no icon); `control` is empty
    };
    std::string control;
    What what = What::Text;
    std::string text;
    int index = -1;
    bool operator==(const FieldUpdate&) const = default;
};

// Text shown when a temperature register reports a failed sensor.
// Marked for the translation files; the window shows them in its language.
inline constexpr std::string_view TemperatureErrorText = QT_TRANSLATE_NOOP("mv61q::frmMain", "错误");
inline constexpr std::string_view CommResetDoneMessage = QT_TRANSLATE_NOOP("mv61q::frmMain", "复位成功");

// A temperature in tenths as text, or "错误" for the open-circuit value.
std::string TemperatureText(int tenths, std::string_view decimalSymbol);

// The updates that an answer brings to the request it was checked against (CheckAnswer). Only a
// fitting answer changes anything: the value of each register goes to its box or list, in register
// order; the echo of the communication reset shows "复位成功". Line-setting codes and the types of
// a read of all eight channels count by their low byte; a single type by its whole register.
std::vector<FieldUpdate> FieldsOfAnswer(const Request& request, const Answer& answer,
                                        std::string_view decimalSymbol);

// The monitor's words for a refusal, in the window's language: "模块拒绝: 非法数据地址 (02)"; codes
// without a name by number.
std::string RefusalWords(std::uint8_t exceptionCode);

} // namespace mv61q
