// The check every saver makes before its first write: regular files and new files only, everything
// else judged by its kind without being opened (a FIFO would block the test here if it were opened)
// and left as it was; the settings store treats its own file the same way.

#include "port_pins.h"
#include "save_target.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mv61q {
namespace {

bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool IsFifo(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// A listening Unix socket at `path`, closed (its file stays) when the test ends.
class UnixSocket {
public:
    explicit UnixSocket(const QString& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd >= 0 && static_cast<std::size_t>(name.size()) < sizeof address.sun_path) {
            std::copy(name.begin(), name.end(), address.sun_path);
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
    }
    ~UnixSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

TEST(SaveTarget, RegularAndNewFilesOnlyEverythingElseRefusedUnopened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(WriteText(at("old.csv"), "a,b\n"));
    ASSERT_TRUE(MakeFifo(at("fifo")));
    ASSERT_TRUE(QFile::link(at("old.csv"), at("link-to-file")));
    ASSERT_TRUE(QFile::link(at("fifo"), at("link-to-fifo")));
    ASSERT_TRUE(QFile::link(at("new.csv"), at("dangling")));
    ASSERT_TRUE(QFile::link(at("none/new.csv"), at("dangling-into-nothing")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    UnixSocket socket(at("socket"));
    ASSERT_TRUE(socket.bound());

    const struct {
        QString path;
        std::string refusal; // empty: may be saved, whole and appended
    } cases[] = {
        {at("new.csv"), ""},
        {at("old.csv"), ""},
        {at("link-to-file"), ""},
        {at("dangling"), ""},
        {at("fifo"), "it is a FIFO (named pipe), not a regular file"},
        {at("link-to-fifo"), "it is a FIFO (named pipe), not a regular file"},
        {at("socket"), "it is a socket, not a regular file"},
        {at("folder"), "it is a folder, not a regular file"},
        {QStringLiteral("/dev/null"), "it is a character device, not a regular file"},
        {QStringLiteral("/dev/full"), "it is a character device, not a regular file"},
        {at("none/new.csv"), "the folder " + at("none").toStdString() + " does not exist"},
        {at("dangling-into-nothing"), "does not exist"},
        {QString(), "no file name"},
    };
    for (const auto& c : cases) {
        for (const SaveMode mode : {SaveMode::Whole, SaveMode::Append}) {
            const QString why = CheckSaveTarget(c.path, mode);
            if (c.refusal.empty())
                EXPECT_TRUE(why.isEmpty()) << c.path.toStdString() << ": " << why.toStdString();
            else
                EXPECT_TRUE(why.contains(QString::fromStdString(c.refusal))) << c.path.toStdString() << ": " << why.toStdString();
        }
    }
    EXPECT_TRUE(IsFifo(at("fifo")));
    EXPECT_TRUE(NamesStandardOutput(QStringLiteral("-")) && NamesStandardOutput(QStringLiteral("/dev/stdout")));
    EXPECT_FALSE(NamesStandardOutput(QStringLiteral("./-")) || NamesStandardOutput(QStringLiteral("/dev/stderr")));
}

TEST(SaveTarget, AWholeSaveReplacesARegularFileOnlyWhenCompleteAndNothingElse) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("profile.json"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_TRUE(WriteText(file, "old"));
    ASSERT_TRUE(MakeFifo(fifo));
    const auto writeNew = [](QIODevice& device) { return device.write("new") == 3; };

    EXPECT_FALSE(SaveWhole(file, [](QIODevice& device) { return device.write("half") < 0; }).isEmpty());
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old") << "a failed save leaves the old file whole";
    old.close();

    EXPECT_EQ(SaveWhole(file, writeNew), QString());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "new");

    const QString refused = SaveWhole(fifo, writeNew);
    EXPECT_TRUE(refused.startsWith("it is a FIFO")) << refused.toStdString();
    EXPECT_TRUE(IsFifo(fifo)) << "the FIFO is still there";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(), 2)
        << "no temporary file left behind";
}

// The store's file made a FIFO (or a link to a socket; a device would do as well, but a test that
// failed would replace it): every program still starts, the store starts empty and is not saved, the
// file stays as it was, and a pin is refused naming the file.
TEST(SettingsStore, AFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
    const QString file = SettingsFilePath();
    EXPECT_EQ(file, OpenSettings()->fileName()) << "named as Qt's store names it";
    QFile::remove(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QTemporaryDir dir;
    UnixSocket socket(dir.filePath(QStringLiteral("socket")));
    ASSERT_TRUE(socket.bound());
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to a socket" : "a FIFO");
        ASSERT_TRUE(link ? QFile::link(dir.filePath(QStringLiteral("socket")), file) : MakeFifo(file));
        auto settings = OpenSettings();
        EXPECT_FALSE(settings->contains(QStringLiteral("Config/ComPort")));
        settings->setValue(QStringLiteral("Config/ComPort"), 3);
        settings->sync();
        EXPECT_NE(settings->status(), QSettings::NoError) << "nothing saved";
        EXPECT_TRUE(link ? QFileInfo(file).isSymLink() : IsFifo(file)) << "left as it was";
        const PinResult pin = WritePin(9, QStringLiteral("/dev/pts/9"), false);
        EXPECT_FALSE(pin.ok());
        EXPECT_TRUE(pin.message.contains(file + QStringLiteral(": it is "))) << pin.message.toStdString();
        ASSERT_TRUE(QFile::remove(file));
    }
}

} // namespace
} // namespace mv61q
