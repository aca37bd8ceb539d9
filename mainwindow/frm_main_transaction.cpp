// One request from frame to answer, one request on the line at a time. The request is written and
// logged, and the window waits for its answer; presses meanwhile are held and go out in order. The
// end of the answer's burst starts Timer1, at whose tick the bytes are checked against the request:
// only an answer to it fills the window's boxes, every frame with a good CRC is logged. When no
// answer comes in time the monitor says so and the next held request goes out. After that, a request
// whose answer a late answer could pass for is preceded by a check (late_answers.h).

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

bool frmMain::SendCommand(const Request& request) {
    if (!oComm || !oComm->PortOpen() || m_scanning) {
        m_messages.Show(this, AppTitleText(), tr("串口未打开!"), MessagePresenter::Icon::Information);
        return false;
    }
    if (m_awaitingAnswer)
        m_held.push_back(request);
    else
        Transmit(request);
    return true;
}

void frmMain::Transmit(const Request& request) {
    // Bytes received before this request cannot be its answer: they are taken now, for the request
    // before it.
    if (oComm->DataLen() > 0) {
        Timer1->stop();
        ProcessResponse();
        if (!oComm || !oComm->PortOpen() || m_awaitingAnswer)
            return; // the port went, or another request went out, while a message box was open
    }
    if (const auto check = m_late.CheckBefore(request)) { // the request itself goes once the check is answered
        m_held.push_front(request);
        PutOnLine(*check, true);
    } else {
        PutOnLine(request, false);
    }
}

void frmMain::PutOnLine(const Request& request, bool check) {
    oComm->SendData(request.frame);
    if (AllowMonitor)
        AppendMonitor(FrameEntry(tr("发送: "), request.frame));
    m_lastRequest = request;
    m_lastIsCheck = check;
    m_late.Sent(request);
    m_awaitingAnswer = true;
    m_waitExtended = false;
    m_answerTimer->start(AnswerWaitMs(request, Global::CodeToBaud(oComm->LineBaud())));
}

void frmMain::SendHeld() {
    if (m_awaitingAnswer || m_held.empty())
        return;
    if (!oComm || !oComm->PortOpen() || m_scanning) {
        ForgetRequests();
        return;
    }
    const Request next = std::move(m_held.front());
    m_held.pop_front();
    Transmit(next);
}

void frmMain::AnswerTimer_Timer() {
    if (!m_awaitingAnswer)
        return;
    const bool answerUnderWay = oComm && (oComm->DataLen() > 0 || Timer1->isActive());
    if (answerUnderWay && !m_waitExtended) {
        m_waitExtended = true;
        m_answerTimer->start(AnswerUnderWayMs);
        return;
    }
    GiveUpWaiting();
}

void frmMain::GiveUpWaiting() {
    m_awaitingAnswer = false;
    // The boxes keep their waiting state; no message box, as a technician polls often.
    if (AllowMonitor && m_lastRequest)
        AppendMonitor(FrameEntry(tr("无应答: "), m_lastRequest->frame));
    if (m_lastRequest)
        m_late.GaveUp(*m_lastRequest);
    // The request the check was for goes no further: an answer to it could not be told from a late one.
    if (m_lastIsCheck && !m_held.empty())
        m_held.pop_front();
    SendHeld();
}

void frmMain::ForgetRequests() {
    m_held.clear();
    m_late.Forget();
    m_awaitingAnswer = false;
    m_answerTimer->stop();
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
    const Bytes frame = oComm->GetData();
    // Too short or a wrong CRC: dropped without a trace.
    if (frame.size() < 3 || !CheckCRC(frame, static_cast<int>(frame.size())))
        return;
    // Copies: a message box lets the event loop run, and a press may send another request meanwhile.
    const std::optional<Request> request = m_lastRequest;
    const bool fromCheck = m_lastIsCheck;
    const Answer answer = request ? CheckAnswer(*request, frame) : Answer{};
    // A refusal has the same length whatever was asked: it may be a late one, so it does not answer a check.
    const bool answered = answer.Fits() || (answer.status == AnswerStatus::Exception && !fromCheck);
    const bool endsWait = m_awaitingAnswer && answered;
    if (endsWait) {
        m_awaitingAnswer = false;
        m_answerTimer->stop();
    }
    // A module answers in order: the answers to what was asked before will not come any more.
    if (answered && request) {
        if (endsWait)
            m_late.Answered(*request, answer.station);
        else
            m_late.CameLate(*request, answer.station);
    }
    if (request && !fromCheck) {
        const std::string decimalSymbol = QLocale().decimalPoint().toStdString();
        for (const FieldUpdate& update : FieldsOfAnswer(*request, answer, decimalSymbol))
            Apply(update);
    }
    if (AllowMonitor) {
        AppendMonitor(FrameEntry(tr("接收: "), frame));
        if (answer.status == AnswerStatus::Exception)
            AppendMonitor(QString::fromStdString(RefusalWords(answer.exceptionCode)));
    }
    if (endsWait)
        SendHeld();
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
