// The pictures compiled into the program: a baseline colour JPEG of 800 x 641 and an icon of two
// 24 x 24 images, one with 256 colours and one with 32-bit colour.

#include "app_resources.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <set>

namespace mv61q {
namespace {

QByteArray ResourceBytes(const QString& path) {
    (void)AppIcon(); // registers the compiled-in resources
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Resources, SplashPictureIsABaselineColourJpegOf800By641) {
    const QByteArray jpeg = ResourceBytes(SplashResource);
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF\xE0")) << "JFIF";
    EXPECT_EQ(jpeg.mid(6, 5), QByteArray("JFIF", 5));
    // Markers cannot occur inside the coded data, so these byte pairs are the frame headers.
    EXPECT_TRUE(jpeg.contains("\xFF\xC0")) << "baseline frame";
    EXPECT_FALSE(jpeg.contains("\xFF\xC2")) << "progressive frame";

    QImageReader reader(SplashResource);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage picture = reader.read();
    EXPECT_EQ(picture.size(), QSize(800, 641));
    EXPECT_FALSE(picture.isGrayscale());
    EXPECT_EQ(SplashPicture().size(), QSize(800, 641));
}

TEST(Resources, IconHoldsTwo24By24ImagesOf256ColoursAnd32Bits) {
    const QByteArray ico = ResourceBytes(IconResource);
    ASSERT_GE(ico.size(), 6 + 2 * 16);
    const auto* bytes = reinterpret_cast<const uchar*>(ico.constData());
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes + 2), 1) << "icon, not cursor";
    ASSERT_EQ(qFromLittleEndian<quint16>(bytes + 4), 2) << "two images";
    std::multiset<int> bitCounts;
    for (int i = 0; i < 2; ++i) {
        const uchar* entry = bytes + 6 + 16 * i;
        EXPECT_EQ(entry[0], 24);
        EXPECT_EQ(entry[1], 24);
        bitCounts.insert(qFromLittleEndian<quint16>(entry + 6));
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        EXPECT_LE(quint64(offset) + size, quint64(ico.size())) << "image " << i << " lies inside the file";
    }
    EXPECT_EQ(bitCounts, (std::multiset<int>{8, 32}));

    QImageReader reader(IconResource);
    EXPECT_EQ(reader.imageCount(), 2) << "both images readable";
    EXPECT_TRUE(AppIcon().availableSizes().contains(QSize(24, 24)));
}

} // namespace
} // namespace mv61q
