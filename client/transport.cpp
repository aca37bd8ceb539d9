/*
 * Runs queued requests one at a time. Send appends a job, a posted StartNext hands the head of the
 * queue to the derived class's Start, and Complete removes it, schedules the next and calls back.
 * FailAll empties the queue instead, and ReportLoss adds the lost signal. Callbacks may destroy
 * the transport, so members are not touched after one has run.
 */
#include "transport.h"

#include "codec.h"

#include <QPointer>

namespace mv61q::client {

Transport::Transport(Endpoint endpoint, LineCodes line, QObject* parent)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_line(line) {}

Transport::~Transport() = default;

ClientError Transport::ChangeLine(const LineCodes&) {
    return MakeError(ErrorKind::NotPossible,
                     QStringLiteral("the line settings of %1 cannot be changed from here")
                         .arg(QString::fromStdString(m_endpoint.Text())));
}

QString Transport::Describe() const {
    const QString where = QString::fromStdString(m_endpoint.Text());
    return m_endpoint.IsSerial() ? QStringLiteral("%1 at %2").arg(where, QString::fromStdString(DescribeLine(m_line)))
                                 : where;
}

void Transport::Send(Request request, milliseconds timeout, Done done) {
    // The wrapper holds its own share of the observer and a copy of the line settings as of now,
    // so a later SetObserver or SetLine does not affect requests already queued.
    if (m_observer) {
        // The observer is told first: the request's own callback may end the transport's life.
        done = [observer = m_observer, site = ExchangeSite{QString::fromStdString(m_endpoint.Text()), m_line,
                                                           m_endpoint.IsSerial()},
                request, done = std::move(done)](Result<Answer> result) {
            observer->Exchanged(site, request, result);
            done(std::move(result));
        };
    }
    m_queue.push_back({std::move(request), timeout, std::move(done)});
    ScheduleNext();
}

void Transport::ScheduleNext() {
    // m_scheduled keeps several Sends in a row from posting StartNext more than once.
    if (m_busy || m_scheduled || m_queue.empty())
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &Transport::StartNext, Qt::QueuedConnection);
}

void Transport::StartNext() {
    m_scheduled = false;
    // Checked again, because FailAll may have emptied the queue after this call was posted.
    if (m_busy || m_queue.empty())
        return;
    m_busy = true;
    // The job stays at the head while under way; appending to a deque keeps this reference valid.
    Start(m_queue.front());
}

void Transport::Complete(Result<Answer> result) {
    // A late completion after FailAll finds nothing busy and is dropped.
    if (!m_busy || m_queue.empty())
        return;
    Done done = std::move(m_queue.front().done);
    m_queue.pop_front();
    m_busy = false;
    // Scheduled before the callback, since this object may be gone afterwards.
    ScheduleNext();
    done(std::move(result)); // last: it may end the transport's life
}

void Transport::OpenDoneLater(OpenDone done, ClientError error) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), error = std::move(error)] { done(error); }, Qt::QueuedConnection);
}

void Transport::FailAll(const ClientError& error) {
    if (m_busy)
        Abandon();
    std::deque<Job> jobs;
    // The jobs move to a local queue first. Requests sent from a callback land in the emptied
    // member queue and are not failed here, and the loop needs nothing of this object if a
    // callback deletes it.
    jobs.swap(m_queue);
    m_busy = false;
    for (Job& job : jobs)
        job.done(Result<Answer>::Fail(error));
}

void Transport::ReportLoss(const ClientError& error) {
    // The pointer turns null if a failed request's callback deletes the transport, and the signal
    // is then skipped.
    const QPointer<Transport> self(this);
    FailAll(error);
    if (self)
        emit lost(error);
}

// With a limit of 32, 40 bytes give the first 32 followed by an ellipsis.
QString HexText(const Bytes& bytes, std::size_t limit) {
    const Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit, bytes.size())));
    QString text = QString::fromStdString(GetHEXString(head));
    if (bytes.size() > limit)
        text += QStringLiteral(" ...");
    return text;
}

ClientError NoAnswerError(const Request& request, milliseconds timeout, const Bytes& received,
                          AnswerStatus rejection, std::uint8_t rejectedStation) {
    const QString within = QStringLiteral("within %1 ms").arg(timeout.count());
    const QString who = request.station == 0 ? QStringLiteral("any station")
                                             : QStringLiteral("station %1").arg(request.station);
    // Silence is NoAnswer; once bytes have arrived the error is BadAnswer, and only then does the
    // rejection matter.
    if (received.empty())
        return MakeError(ErrorKind::NoAnswer, QStringLiteral("no answer from %1 %2").arg(who, within));
    QString what;
    switch (rejection) {
    case AnswerStatus::BadCrc:
        what = QStringLiteral("a frame with a wrong CRC");
        break;
    case AnswerStatus::OtherStation:
        what = QStringLiteral("an answer from station %1").arg(rejectedStation);
        break;
    case AnswerStatus::OtherFunction:
    case AnswerStatus::BadLength:
        what = QStringLiteral("a frame that does not answer this request");
        break;
    case AnswerStatus::EchoMismatch:
        what = QStringLiteral("an echo of another write");
        break;
    default:
        what = QStringLiteral("%1 bytes that are no answer").arg(received.size());
        break;
    }
    return MakeError(ErrorKind::BadAnswer, QStringLiteral("no valid answer from %1 %2; %3 came instead: %4")
                                               .arg(who, within, what, HexText(received)));
}

} // namespace mv61q::client
