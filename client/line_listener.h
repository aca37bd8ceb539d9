#pragma once

// Listening to a line without a byte sent: the port opened for reading only, the bytes handed to the bus
// decoder with the time they came, the decoder asked at each tick what ended in silence, and a port that
// goes away told once. With `autoBaud` the line's settings are searched first (each rate and parity in
// turn) and the decoder that found them goes on. The sniffer and the listen-only live monitor both listen
// through this.

#include "bus_decoder.h"
#include "line_search.h"
#include "open_failure.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <optional>
#include <vector>

namespace mv61q::client {

class LineListener : public QObject {
    Q_OBJECT
public:
    // How often the line is looked at when nothing comes: for requests without an answer, and the search.
    static constexpr int TickMs = 50;

    explicit LineListener(QObject* parent = nullptr);
    ~LineListener() override;

    // Opens `devicePath` read-only at `line` (or, with `autoBaud`, at the first setting of the search over
    // `rates` at the line's stop bits); the reason when it cannot. Nothing is told before Start().
    OpenFailure Open(const QString& devicePath, const LineCodes& line, bool autoBaud = false,
                     const std::vector<int>& rates = {});
    void Start();
    // Stops listening and tells what the decoder still held (the search, if still under way, is dropped).
    std::vector<BusEvent> Finish();
    void Close();

    bool IsOpen() const { return m_port.isOpen(); }
    bool Searching() const { return m_search.has_value(); }
    std::size_t Tries() const { return m_search ? m_search->Tries() : m_tries; }
    const LineCodes& Line() const { return m_search ? m_search->Current() : m_line; }
    const QString& DevicePath() const { return m_path; }

    // Now on the clock the decoder's times are counted by.
    static BusTime Now();

signals:
    void heard(const std::vector<mv61q::BusEvent>& events);
    void trying(const mv61q::LineCodes& line);       // the search moved on to this setting
    void found(const mv61q::LineCodes& line);        // the search found the line's setting
    void settingRefused(const mv61q::OpenFailure& failure); // the port takes no such setting: not tried
    void searchFailed();                             // the port takes none of the settings to try
    void lost(const QString& message);               // the port went away; listening ended

private:
    OpenFailure ApplyLine(const LineCodes& line);
    void Read();
    void Tick();
    void TryNext();
    void OnError(QSerialPort::SerialPortError error);
    void Tell(std::vector<BusEvent> events);

    QSerialPort m_port;
    QTimer m_tick;
    QString m_path;
    LineCodes m_line;
    BusDecoder m_decoder;
    std::optional<LineSearch> m_search;
    std::size_t m_tries = 0;
    bool m_lost = false;
};

} // namespace mv61q::client
