// One request from frame to answer, one request on the line at a time. The request is written and
// logged, and the window waits for its answer; presses meanwhile are held and go out in order. The
// end of the answer's burst starts Timer1, at whose tick the bytes are checked against the request:
// only an answer to it fills the window's boxes, every frame with a good CRC is logged. When no
// answer comes in time the monitor says so and the next held request goes out. After that, a request
// whose answer a late answer could pass for is preceded by a check (late_answers.h).
// The rules of the cycle live in the line sequencer (line_sequencer.h); the window carries out what it
// says with its port object, its timers and its monitor pane.

#include "answer_fields.h"
#include "answer_wait.h"
#include "codec.h"
#include "frm_main.h"
#include "global_tables.h"
#include "message_presenter.h"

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

// A monitor entry: its heading, a line break, the frame as hex text.
QString FrameEntry(const QString& heading, const Bytes& frame) {
    return heading + LineBreak + QString::fromStdString(GetHEXString(frame));
}

} // namespace

LineRules frmMain::WindowLineRules() {
    // A check waits as long as its own frames take on the line, like any request of the window.
    return {Framing::Silence, AnswerUnderWayMs, [this](const Request& check) {
                return AnswerWaitMs(check, oComm ? Global::CodeToBaud(oComm->LineBaud()) : 0);
            }};
}

LineMs frmMain::Now() const {
    return m_clock.GetTickCount();
}

bool frmMain::SendCommand(const Request& request) {
    if (!oComm || !oComm->PortOpen() || m_scanning) {
        m_messages.Show(this, AppTitleText(), tr("串口未打开!"), MessagePresenter::Icon::Information);
        return false;
    }
    m_line.Submit(request, AnswerWaitMs(request, Global::CodeToBaud(oComm->LineBaud())), Now());
    RunLine();
    return true;
}

void frmMain::RunLine() {
    // An action may open a message box, whose event loop may bring further events: their actions
    // queue behind, and whichever loop runs takes them in order.
    while (const auto action = m_line.NextAction())
        Carry(*action);
}

void frmMain::Carry(const LineAction& action) {
    switch (action.kind) {
    case LineAction::Kind::TakeInput: {
        // Bytes received before a request cannot be its answer: they are taken now, for the request before.
        Bytes before;
        if (oComm && oComm->DataLen() > 0) {
            Timer1->stop();
            before = oComm->GetData();
        }
        m_line.InputTaken(before, Now());
        break;
    }
    case LineAction::Kind::Write:
        if (!oComm || !oComm->PortOpen() || m_scanning) {
            ForgetRequests(); // the port went or a scan took it: every held press is dropped
            break;
        }
        oComm->SendData(action.request.frame);
        if (AllowMonitor)
            AppendMonitor(FrameEntry(tr("发送: "), action.request.frame));
        break;
    case LineAction::Kind::Arm:
        m_answerTimer->start(action.ms);
        break;
    case LineAction::Kind::Disarm:
        m_answerTimer->stop();
        break;
    case LineAction::Kind::Received:
        if (AllowMonitor) {
            AppendMonitor(FrameEntry(tr("接收: "), action.frame));
            if (action.answer.status == AnswerStatus::Exception)
                AppendMonitor(QString::fromStdString(RefusalWords(action.answer.exceptionCode)));
        }
        break;
    case LineAction::Kind::GaveUp:
        // The boxes keep their waiting state; no message box, as a technician polls often.
        if (AllowMonitor)
            AppendMonitor(FrameEntry(tr("无应答: "), action.request.frame));
        break;
    case LineAction::Kind::LateAnswer:
        ShowAnswer(action.request, action.answer);
        break;
    case LineAction::Kind::Answered:
    case LineAction::Kind::Refused:
    case LineAction::Kind::NoAnswer:
    case LineAction::Kind::Lost:
        RequestEnded(action);
        break;
    case LineAction::Kind::DiscardInput:
        break; // frames ended by silence: what came before a write is taken, never discarded
    }
}

void frmMain::RequestEnded(const LineAction& ending) {
    if (m_requestEnded)
        m_requestEnded(ending);
    if (ending.kind == LineAction::Kind::Answered)
        ShowAnswer(ending.request, ending.answer);
}

void frmMain::ShowAnswer(const Request& request, const Answer& answer) {
    const std::string decimalSymbol = QLocale().decimalPoint().toStdString();
    for (const FieldUpdate& update : FieldsOfAnswer(request, answer, decimalSymbol))
        Apply(update);
}

void frmMain::AnswerTimer_Timer() {
    const bool answerUnderWay = oComm && (oComm->DataLen() > 0 || Timer1->isActive());
    m_line.Expired(Now(), answerUnderWay);
    RunLine();
}

void frmMain::ForgetRequests() {
    m_line.LineClosed();
    RunLine();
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
    if (m_scanning)
        return;
    // A fresh interval, also when one was already running: the answer is decoded one interval after
    // the end of its last burst.
    Timer1->stop();
    Timer1->start();
}

void frmMain::Timer1_Timer() {
    Timer1->stop();
    if (!m_scanning)
        ProcessResponse();
}

void frmMain::ProcessResponse() {
    if (m_scanning || !oComm)
        return;
    // Too short or a wrong CRC: dropped without a trace. Every other frame is logged; it fills the
    // window's boxes only when it answers the last request sent (not a check).
    m_line.Arrived(oComm->GetData(), Now());
    RunLine();
}

void frmMain::Apply(const FieldUpdate& update) {
    const std::string& name = update.control;
    switch (update.what) {
    case FieldUpdate::What::Text:
        if (auto* box = control<QLineEdit>(name.c_str()))
            box->setText(tr(update.text.c_str())); // "错误" is a word; numbers come back as they are
        break;
    case FieldUpdate::What::Selection:
        // As if the user had chosen the entry: the baud list's rule runs on this change too. A
        // position the list does not have leaves it as it is.
        if (auto* list = control<QComboBox>(name.c_str()); list && update.index < list->count())
            list->setCurrentIndex(update.index);
        break;
    case FieldUpdate::What::Message:
        m_messages.Show(this, AppTitleText(), tr(update.text.c_str()), MessagePresenter::Icon::None);
        break;
    }
}

} // namespace mv61q
