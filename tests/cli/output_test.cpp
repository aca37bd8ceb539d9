// What mv61q-cli prints for a reading, by format: the JSON shapes, CSV rows with ISO 8601 times and
// their UTC offset, InfluxDB line protocol.

#include "output.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace mv61q::cli {
namespace {

using client::Item;
using client::ModuleReading;

ModuleReading Reading() {
    ModuleReading reading;
    reading.asked = 3;
    reading.answered = 3;
    reading.temperatures.emplace();
    const std::array<std::int16_t, 8> tenths{250, -15, 1000, 0, 5, 2500, 3000, TemperatureError};
    for (std::size_t i = 0; i < 8; ++i)
        (*reading.temperatures)[i] = Temperature{tenths[i]};
    reading.types = client::Channels16{0, 1, 2, 3, 4, 5, 6, 7};
    reading.offsets = std::array<std::int16_t, 8>{0, -15, 0, 0, 0, 0, 0, 127};
    reading.station = 3;
    reading.baudCode = 6;
    reading.parityCode = 2;
    reading.stopBitsCode = 2;
    reading.id = 4660;
    reading.moduleTemperature = Temperature{251};
    return reading;
}

const QDateTime At = QDateTime(QDate(2024, 5, 6), QTime(10, 15, 0, 123), QTimeZone(7200));

TEST(Output, JsonShapes) {
    const ModuleReading reading = Reading();
    EXPECT_EQ(JsonText(ReadingJson(reading, Item::Temperatures), true).toStdString(),
              "{\"station\":3,\"temperatures\":[25,-1.5,100,0,0.5,250,300,null]}\n");
    EXPECT_EQ(JsonText(ReadingJson(reading, Item::Id), true).toStdString(), "{\"id\":4660,\"station\":3}\n");
    EXPECT_EQ(JsonText(ReadingJson(reading, Item::All), true).toStdString(),
              "{\"baud\":19200,\"id\":4660,\"module_temperature\":25.1,\"offsets\":[0,-1.5,0,0,0,0,0,12.7],"
              "\"parity\":\"even\",\"station\":3,\"stop_bits\":2,\"temperatures\":[25,-1.5,100,0,0.5,250,300,null],"
              "\"types\":[\"K\",\"J\",\"R\",\"S\",\"T\",\"E\",\"B\",\"N\"]}\n");
    ModuleReading unsupported = Reading();
    unsupported.baudCode = 1;
    EXPECT_EQ(JsonText(ReadingJson(unsupported, Item::Baud), true).toStdString(),
              "{\"baud\":null,\"baud_code\":1,\"station\":3}\n");
}

TEST(Output, TextAndCsv) {
    const ModuleReading reading = Reading();
    EXPECT_EQ(ReadingText(reading, Item::Temperatures).toStdString(),
              "station 3 temperatures (°C): 25.0 -1.5 100.0 0.0 0.5 250.0 300.0 open\n");
    EXPECT_EQ(CsvHeader(Item::Temperatures).join(',').toStdString(), "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8");
    EXPECT_EQ(CsvRow(At, reading, Item::Temperatures).toStdString(),
              "2024-05-06T10:15:00.123+02:00,3,25.0,-1.5,100.0,0.0,0.5,250.0,300.0,\n");
    EXPECT_EQ(CsvRow(At, reading, Item::All).count(','), CsvHeader(Item::All).size() - 1);
    EXPECT_EQ(IsoTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc())).toStdString(),
              "2024-01-02T03:04:05.000+00:00");
    EXPECT_EQ(IsoTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone(-34200))).toStdString(),
              "2024-01-02T03:04:05.000-09:30");
    EXPECT_EQ(CsvLine({"a,b", "say \"hi\"", "plain"}).toStdString(), "\"a,b\",\"say \"\"hi\"\"\",plain\n");
}

// Station 9 and 19200 baud stored, answered at station 3, 9600 8N1 over a serial port: in force is
// where it answered, the stored values are pending. Over TCP the line it answered at is not known.
TEST(Output, StoredSettingsThatWaitForARestartArePending) {
    ModuleReading reading = Reading();
    reading.station = 9;
    const LineCodes at9600{5, 2, 2};
    EXPECT_EQ(JsonText(ReadingJson(reading, Item::Station, at9600), true).toStdString(),
              "{\"pending\":{\"station\":9},\"station\":3}\n");
    EXPECT_EQ(JsonText(ReadingJson(reading, Item::Baud, at9600), true).toStdString(),
              "{\"baud\":9600,\"pending\":{\"baud\":19200},\"station\":3}\n");
    EXPECT_EQ(ReadingText(reading, Item::All, at9600).section('\n', 3, 4).toStdString(),
              "station 3 address: 3, 9 pending (taken at the next restart)\n"
              "station 3 baud: 9600, 19200 pending (taken at the next restart)");
    EXPECT_TRUE(CsvRow(At, reading, Item::All, at9600).endsWith(",9600,even,2,4660,station 9; baud 19200\n"))
        << CsvRow(At, reading, Item::All, at9600).toStdString();
    EXPECT_EQ(CsvHeader(Item::Baud).join(',').toStdString(), "time,station,baud,pending");
    EXPECT_EQ(ReadingText(reading, Item::Baud).toStdString(), "station 3 baud: 19200\n") << "over TCP";
    reading.station = 3;
    EXPECT_FALSE(ReadingText(reading, Item::All, LineCodes{6, 2, 2}).contains(QLatin1String("pending")));
}

TEST(Output, WatchRowsInEveryFormat) {
    const ModuleReading reading = Reading();
    EXPECT_EQ(WatchHeader(Format::Csv).toStdString(), "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status\n");
    EXPECT_TRUE(WatchHeader(Format::Json).isEmpty());
    EXPECT_EQ(WatchRow(Format::Csv, At, reading, "COM1").toStdString(),
              "2024-05-06T10:15:00.123+02:00,3,25.0,-1.5,100.0,0.0,0.5,250.0,300.0,,25.1,ok\n");
    EXPECT_EQ(WatchRow(Format::Influx, At, reading, "rtu+tcp://10.0.0.9:4001").toStdString(),
              "mv61q,port=rtu+tcp://10.0.0.9:4001,station=3 ch1=25.0,ch2=-1.5,ch3=100.0,ch4=0.0,ch5=0.5,"
              "ch6=250.0,ch7=300.0,module=25.1 1714983300123000000\n");
    EXPECT_EQ(WatchRow(Format::Influx, At, reading, "my port,1").section(' ', 0, 1).toStdString(),
              "mv61q,port=my\\ port\\,1,station=3");
    const QString json = WatchRow(Format::Json, At, reading, "COM1");
    EXPECT_TRUE(json.startsWith(QLatin1String("{\"baud\":19200,"))) << json.toStdString();
    EXPECT_TRUE(json.contains(QLatin1String("\"time\":\"2024-05-06T10:15:00.123+02:00\"")));
    EXPECT_EQ(json.count('\n'), 1) << "one object per line";
    // Another module's reading is marked in every format.
    EXPECT_TRUE(WatchRow(Format::Csv, At, reading, "COM1", true).endsWith(",25.1,other module\n"));
    EXPECT_TRUE(WatchRow(Format::Json, At, reading, "COM1", true).contains(QLatin1String("\"status\":\"other module\"")));
    EXPECT_FALSE(json.contains(QLatin1String("\"status\"")));
    EXPECT_TRUE(WatchRow(Format::Influx, At, reading, "COM1", true).startsWith(QLatin1String("mv61q,port=COM1,station=3,other_module=true ch1=")));
    EXPECT_TRUE(WatchRow(Format::Text, At, reading, "COM1", true).endsWith(QLatin1String(" [other module]\n")));
    EXPECT_EQ(WatchFailure(Format::Csv, At, 5, "no answer", "no answer from station 5").toStdString(),
              "2024-05-06T10:15:00.123+02:00,5,,,,,,,,,,no answer\n");
    EXPECT_EQ(WatchFailure(Format::Csv, At, 0, "port lost", "port lost: COM1 went away").toStdString(),
              "2024-05-06T10:15:00.123+02:00,,,,,,,,,,,port lost\n");
    EXPECT_TRUE(WatchFailure(Format::Influx, At, 5, "no answer", "x").isEmpty()) << "a gap is no points";
}

} // namespace
} // namespace mv61q::cli
