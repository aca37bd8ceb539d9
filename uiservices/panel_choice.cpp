/*
 * Turns the panel's texts into one checked choice, testing port, rate, stop bits with parity, then
 * station, and stopping at the first that fails. The result carries either the choice or an error
 * in the window's language.
 */
#include "panel_choice.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace mv61q {

namespace {

// Texts are marked with QT_TRANSLATE_NOOP where they are written, so that lupdate finds them.
QString Tr(const char* text) {
    return QCoreApplication::translate("PanelChoice", text);
}

} // namespace

PanelChoiceResult ParsePanelChoice(const QString& port, const QString& rate, const QString& stopBits,
                                   const QString& parity, const QString& station) {
    PanelChoiceResult result;
    // COM1 to COM999 pass; COM0, COM01 and an empty text do not.
    static const QRegularExpression portName(QStringLiteral("^COM[1-9][0-9]{0,2}$"));
    if (!portName.match(port).hasMatch()) {
        result.error = Tr(QT_TRANSLATE_NOOP("PanelChoice", "请先在通迅口中选择串口。"));
        return result;
    }
    bool isNumber = false;
    const auto baudCode = BaudCodeOfRate(rate.toInt(&isNumber));
    if (!isNumber || !baudCode) {
        result.error = Tr(QT_TRANSLATE_NOOP("PanelChoice", "模块不支持波特率%1，请选择其他波特率。")).arg(rate);
        return result;
    }
    const auto stopCode = StopBitsCodeOfName(stopBits.toStdString());
    const auto parityCode = ParityCodeOfName(parity.toStdString());
    if (!stopCode || !parityCode) {
        result.error = Tr(QT_TRANSLATE_NOOP("PanelChoice", "请先选择停止位和校验。"));
        return result;
    }
    // The pattern is needed beside toInt, which gives 0 for empty or overflowing text, and 0 is a
    // valid station. It also refuses "+5", which toInt reads as 5, while "007" passes as 7.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}$"));
    const QString stationText = station.trimmed();
    const int stationNumber = stationText.toInt();
    if (!decimal.match(stationText).hasMatch() || stationNumber > LastStation) {
        result.error = Tr(QT_TRANSLATE_NOOP("PanelChoice", "站地址应为0~247的整数。"));
        return result;
    }
    result.choice = PanelChoice{port, LineCodes{*baudCode, *stopCode, *parityCode},
                                static_cast<std::uint8_t>(stationNumber)};
    return result;
}

} // namespace mv61q
