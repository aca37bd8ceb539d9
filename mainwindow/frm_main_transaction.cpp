// One request from frame to answer: the frame is completed and written, the end of the answer's burst
// starts Timer1, and at its tick the bytes are checked, decoded by the request kind in force and logged
// in the monitor pane.

#include "codec.h"
#include "decoder.h"
#include "frm_main.h"
#include "message_presenter.h"
#include "request_kind.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <string>

namespace mv61q {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

QString HexText(const Bytes& frame) {
    return QString::fromStdString(GetHEXString(frame));
}

} // namespace

bool frmMain::SendCommand(std::string_view commandText) {
    const auto frame = CompleteFrame(commandText);
    if (!frame)
        return false;
    if (!oComm || !oComm->PortOpen()) {
        m_messages.Show(this, AppTitle, QStringLiteral("串口未打开!"), MessagePresenter::Icon::Information);
        return false;
    }
    oComm->SendData(*frame);
    if (AllowMonitor)
        AppendMonitor(QStringLiteral("发送: ") + LineBreak + HexText(*frame));
    return true;
}

void frmMain::AppendMonitor(const QString& text) {
    auto* monitor = control<QPlainTextEdit>("txtMonitor");
    // Inserting at the end touches only the last paragraph: the pane's text is never copied whole.
    // One paragraph per entry: its inner line breaks become line separators, which look and copy
    // the same (toPlainText() gives "\n" for both) but halve the paragraphs the pane keeps.
    QString entry = text;
    entry.replace(LineBreak, QChar(QChar::LineSeparator));
    QTextCursor cursor(monitor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(entry + LineBreak);
    monitor->setTextCursor(cursor);
}

void frmMain::oComm_OnComm() {
    if (PendingRequest == kind::Scan)
        return;
    // A fresh interval, also when one was already running: the answer is decoded one interval after
    // the end of its last burst.
    Timer1->stop();
    Timer1->start();
}

void frmMain::Timer1_Timer() {
    Timer1->stop();
    if (PendingRequest != kind::Scan)
        ProcessResponse();
}

void frmMain::ProcessResponse() {
    if (PendingRequest == kind::Scan || !oComm)
        return;
    const Bytes frame = oComm->GetData();
    // Too short or a wrong CRC: dropped without a trace.
    if (!AcceptResponse(frame))
        return;
    const std::string decimalSymbol = QLocale().decimalPoint().toStdString();
    for (const FieldUpdate& update : DecodeResponse(PendingRequest, frame, decimalSymbol))
        Apply(update);
    if (AllowMonitor)
        AppendMonitor(QStringLiteral("接收: ") + LineBreak + HexText(frame));
}

void frmMain::Apply(const FieldUpdate& update) {
    const std::string& name = update.control;
    switch (update.what) {
    case FieldUpdate::What::Text:
        if (auto* box = control<QLineEdit>(name.c_str()))
            box->setText(QString::fromStdString(update.text));
        break;
    case FieldUpdate::What::Selection:
        // As if the user had chosen the entry: the baud list's rule runs on this change too.
        if (auto* list = control<QComboBox>(name.c_str()); list && update.index < list->count())
            list->setCurrentIndex(update.index);
        break;
    case FieldUpdate::What::Message:
        m_messages.Show(this, AppTitle, QString::fromStdString(update.text), MessagePresenter::Icon::None);
        break;
    }
}

} // namespace mv61q
