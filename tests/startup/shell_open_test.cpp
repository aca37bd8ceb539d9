// ShellOpen: blank texts open nothing; other texts go to the desktop service unchanged.

#include "shell_open.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace mv61q {
namespace {

// Stands in for the desktop's handler of one address scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST(ShellOpen, BlankTextOpensNothing) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    for (const QString& text : {QString(), QString(14, u' '), QStringLiteral(" \t ")}) {
        EXPECT_FALSE(ShellOpen(text, QString(), ShowNoActivate)) << '"' << text.toStdString() << '"';
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST(ShellOpen, AnAddressReachesTheDesktopAsItIs) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("mv61q-test"), &recorder, "open");
    EXPECT_TRUE(ShellOpen(QStringLiteral("mv61q-test:probe?a=1&b=2"), QString(), ShowNoActivate));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mv61q-test"));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0].toString(), QStringLiteral("mv61q-test:probe?a=1&b=2"));
}

} // namespace
} // namespace mv61q

#include "shell_open_test.moc"
