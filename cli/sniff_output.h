#pragma once

// What `mv61q-cli sniff` prints, by format: a line of words per event in text, one JSON object per line
// (a request with its answer, or what the line carried besides), CSV with a header line; the figures per
// station at the end, as text and as one JSON object.

#include "arguments.h"
#include "bus_figures.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace mv61q::cli {

// The CSV header line; empty for the other formats.
QString SniffHeader(Format format);

// One event at `time` (the wall-clock time of its first byte) as a line of the format.
QString SniffRow(Format format, const QDateTime& time, const BusEvent& event);

// The figures per station: a block of text, and a JSON object {"event":"figures","stations":[...]}.
QString FiguresText(const std::vector<StationFigures>& stations, double listenedSeconds);
QJsonObject FiguresJson(const std::vector<StationFigures>& stations, double listenedSeconds);

} // namespace mv61q::cli
