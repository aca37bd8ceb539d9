// Where the records are kept, as a user or a hostile settings file gives it: URLs with a password in
// them, unknown parameters, password files others may read, a FIFO or a directory or another
// program's database where the SQLite file should be, and a queue file with a line that is not a record.

#include "recorder.h"
#include "records_backends.h"
#include "store.h"
#include "test_environment.h"

#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mv61q::testing {
namespace {

using namespace records;
using namespace std::chrono_literals;

TEST(RecordsLocation, UrlsAndPathsAsGiven) {
    struct Case {
        const char* text;
        std::optional<Location::Kind> kind; // nothing: refused
        const char* piece;                  // of the error, or of Describe()
    };
    const Case cases[] = {
        {"none", Location::Kind::None, "none"},
        {"off", Location::Kind::None, "none"},
        {"/var/lib/mv61q/records.sqlite", Location::Kind::Sqlite, "/var/lib/mv61q/records.sqlite"},
        {"postgresql://lab@db.example/records", Location::Kind::Postgres, "postgresql://lab@db.example:5432/records"},
        {"postgres://lab@db.example:6543/records?passfile=/etc/mv61q/pw&sslmode=verify-full", Location::Kind::Postgres,
         "passfile=/etc/mv61q/pw"},
        {"postgresql://lab@/records?host=/run/postgresql", Location::Kind::Postgres, "host=/run/postgresql"},
        {"postgresql://lab:s3cret@db.example/records", std::nullopt, "MV61Q_RECORDS_PASSWORD"},
        {"postgresql://lab@db.example", std::nullopt, "names no database"},
        {"postgresql://lab@db.example/records?sslmode=none", std::nullopt, "sslmode"},
        {"postgresql://lab@db.example/records?options=-c%20log_statement%3Dall", std::nullopt, "unknown parameter"},
        {"postgresql://lab@db.example/records?host=relative", std::nullopt, "absolute path"},
        {"postgresql://lab@/records", std::nullopt, "names no host"},
        {"ftp://example/records", std::nullopt, "postgresql:// URL or the path"},
        {"   ", std::nullopt, "empty"},
    };
    for (const Case& c : cases) {
        const ParsedLocation parsed = ParseLocation(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.location.has_value(), c.kind.has_value()) << c.text << ": " << parsed.error.toStdString();
        const QString shown = parsed.location ? parsed.location->Describe() : parsed.error;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.piece))) << c.text << " -> " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("s3cret"))) << "a password is never repeated: " << shown.toStdString();
        if (c.kind) {
            EXPECT_EQ(parsed.location->kind, *c.kind) << c.text;
        }
    }
    EXPECT_TRUE(QDir::isAbsolutePath(ParseLocation(QStringLiteral("records.sqlite")).location->path));
}

TEST(RecordsLocation, PasswordFileOnlyWhenItIsTheOwnersAlone) {
    const QString path = ScratchFolder() + QStringLiteral("/password");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pa ss\nsecond line\n");
    file.close();
    Location location = *ParseLocation(QStringLiteral("postgresql://lab@db.example/records?passfile=") + path).location;
    QString error;
    ::chmod(path.toLocal8Bit().constData(), 0644);
    EXPECT_TRUE(PasswordOf(location, error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("chmod 600"))) << error.toStdString();
    error.clear();
    ::chmod(path.toLocal8Bit().constData(), 0600);
    EXPECT_EQ(PasswordOf(location, error), QStringLiteral("pa ss"));
    EXPECT_TRUE(error.isEmpty());
    location.passfile = ScratchFolder(); // a folder is no password file
    EXPECT_TRUE(PasswordOf(location, error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("not a file")));
}

TEST(RecordsLocation, WhatIsNotAnSqliteFileOfOursIsRefusedAndLeftAlone) {
    const QString folder = ScratchFolder() + QStringLiteral("/hostile");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/a-folder")));
    const QString fifo = folder + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString text = folder + QStringLiteral("/notes.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString foreign = folder + QStringLiteral("/other.sqlite");
    {
        const Location location = Location::SqliteFile(foreign);
        QString error;
        auto bare = Store::OpenBare(location, error);
        ASSERT_TRUE(bare) << error.toStdString();
        QSqlQuery(bare->Database()).exec(QStringLiteral("CREATE TABLE accounts (name TEXT)"));
    }
    struct Case {
        QString path;
        const char* piece;
    };
    const Case cases[] = {
        {fifo, "not a file"},
        {folder + QStringLiteral("/a-folder"), "not a file"},
        {text, "records at"},
        {foreign, "tables of another program"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(Store::Open(Location::SqliteFile(c.path), error)) << c.path.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.piece))) << error.toStdString();
    }
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray(4096, 'x')) << "a file that is not a database is not written";
}

TEST(RecordsQueue, ALineThatIsNotARecordIsSetAsideAndTheOthersWritten) {
    const Location location = Location::SqliteFile(ScratchFolder() + QStringLiteral("/queue-db/records.sqlite"));
    const QString queue = ScratchFolder() + QStringLiteral("/queue-test.jsonl");
    WriteRecord write;
    write.uid = NewUid();
    write.time = QDateTime::currentDateTimeUtc();
    write.moduleId = 12;
    write.what = QStringLiteral("type 1");
    {
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"kind\":\"write\",\"uid\":\"cut sho\n"); // a program killed mid-line
        file.write(QJsonDocument(ToJson(write)).toJson(QJsonDocument::Compact) + '\n');
    }
    QStringList setAside;
    {
        Recorder recorder(location, {queue, 50ms, {}});
        QObject::connect(&recorder, &Recorder::setAside, &recorder, [&](const QString& m) { setAside << m; });
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.Queued() == 0 && !setAside.isEmpty(); }, 30000));
    }
    QString error;
    auto store = Store::Open(location, error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->Writes(12, std::nullopt).rows.size(), 1u);
    QFile unreadable(queue + QStringLiteral(".unreadable"));
    ASSERT_TRUE(unreadable.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unreadable.readAll().contains("cut sho"));
}

} // namespace
} // namespace mv61q::testing
