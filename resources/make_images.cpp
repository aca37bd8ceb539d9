// Draws the program's pictures and writes them into the folder given as the only argument:
//   splash.jpg  800 x 641 colour baseline JPEG shown by the splash window
//   mv61q.ico   the program icon, two 24 x 24 images (256 colours and 32-bit colour)
// Run by make_images.sh; the results are committed, so a normal build does not need this program.
//
// With --icons FOLDER NAME SIZE... it writes only the icon, as PNG files in the layout of the
// desktop's icon theme (FOLDER/<N>x<N>/apps/NAME.png for each size N); the build runs this for the
// installed icons, so they always follow the drawing below.

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cstdio>

namespace {

constexpr int SplashWidth = 800;
constexpr int SplashHeight = 641;
constexpr int IconSize = 24;

const QColor Navy(0x0B, 0x30, 0x58);
const QColor DeepNavy(0x06, 0x1A, 0x33);
const QColor PaleBlue(0xCF, 0xE3, 0xF7);
const QColor MidBlue(0x8F, 0xB6, 0xDD);
const QColor TerminalGreen(0x2E, 0x7D, 0x4F);

QFont ChineseFont(int pixels, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont LatinFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void CentredText(QPainter& p, const QRect& box, const QFont& font, const QColor& colour,
                 const QString& text) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// One channel of the module: a two-screw terminal block, its name, a status light and its type.
void DrawChannel(QPainter& p, int centreX, int channel, const QString& type) {
    const QRect block(centreX - 30, 276, 60, 40);
    p.setPen(QPen(TerminalGreen.darker(140), 1.5));
    p.setBrush(TerminalGreen);
    p.drawRoundedRect(block, 4, 4);
    for (int dx : {-14, 14}) {
        const QPointF screw(centreX + dx, 296);
        p.setPen(QPen(QColor(0x55, 0x5F, 0x69), 1.5));
        p.setBrush(QColor(0xC9, 0xD1, 0xD9));
        p.drawEllipse(screw, 9, 9);
        p.drawLine(screw + QPointF(-5, 5), screw + QPointF(5, -5));
    }
    CentredText(p, QRect(centreX - 38, 322, 76, 24), LatinFont(17, true), QColor(0x1F, 0x3B, 0x57),
                QStringLiteral("CH%1").arg(channel));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0xC8, 0x5A));
    p.drawEllipse(QPointF(centreX, 360), 5, 5);
    p.setBrush(Navy);
    p.drawRoundedRect(QRect(centreX - 15, 376, 30, 26), 5, 5);
    CentredText(p, QRect(centreX - 15, 376, 30, 26), LatinFont(16, true), Qt::white, type);
}

QImage DrawSplash() {
    QImage image(SplashWidth, SplashHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, SplashHeight);
    sky.setColorAt(0, Navy.lighter(115));
    sky.setColorAt(1, DeepNavy);
    p.fillRect(image.rect(), sky);
    // A thin accent line under the title block and above the footer.
    p.fillRect(QRect(200, 214, 400, 2), MidBlue);
    p.fillRect(QRect(200, 546, 400, 1), MidBlue.darker(130));

    CentredText(p, QRect(0, 28, SplashWidth, 100), LatinFont(88, true), Qt::white, QStringLiteral("MV61Q"));
    CentredText(p, QRect(0, 128, SplashWidth, 44), ChineseFont(34), PaleBlue,
                QStringLiteral("八通道热电偶温度变送模块"));
    CentredText(p, QRect(0, 176, SplashWidth, 28), LatinFont(18), MidBlue,
                QStringLiteral("Modbus RTU  ·  RS-485  ·  8 × Thermocouple"));

    // The module seen from the front: terminal row, channel names, lights, type of each channel.
    const QRect body(90, 258, 620, 258);
    QLinearGradient metal(0, body.top(), 0, body.bottom());
    metal.setColorAt(0, QColor(0xF4, 0xF7, 0xFA));
    metal.setColorAt(1, QColor(0xD5, 0xDD, 0xE5));
    p.setPen(QPen(QColor(0x9A, 0xA8, 0xB6), 2));
    p.setBrush(metal);
    p.drawRoundedRect(body, 14, 14);
    const QString types[] = {"K", "J", "R", "S", "T", "E", "B", "N"};
    for (int channel = 1; channel <= 8; ++channel)
        DrawChannel(p, SplashWidth / 2 - 252 + (channel - 1) * 72, channel, types[channel - 1]);

    const QRect plate(body.left() + 30, 424, body.width() - 60, 70);
    p.setPen(Qt::NoPen);
    p.setBrush(Navy);
    p.drawRoundedRect(plate, 8, 8);
    CentredText(p, plate.adjusted(20, 0, -plate.width() / 2, 0), LatinFont(34, true), Qt::white,
                QStringLiteral("MV61Q"));
    CentredText(p, plate.adjusted(plate.width() / 2, 0, -20, 0), ChineseFont(24), PaleBlue,
                QStringLiteral("温度变送模块"));

    CentredText(p, QRect(0, 556, SplashWidth, 40), ChineseFont(30), Qt::white,
                QStringLiteral("温度变送模块调试软件"));
    CentredText(p, QRect(0, 598, SplashWidth, 30), ChineseFont(20), MidBlue,
                QStringLiteral("K  J  R  S  T  E  B  N  八种热电偶可选"));
    return image;
}

// A blue tile with a white thermometer whose column is red. Drawn on a 24 x 24 grid and scaled to
// the size asked for.
QImage DrawIcon(int size = IconSize) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(size) / IconSize, qreal(size) / IconSize);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x15, 0x65, 0xC0));
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4.5, 4.5);

    QPainterPath thermometer;
    thermometer.addRoundedRect(QRectF(9, 2.5, 6, 14), 3, 3);
    thermometer.addEllipse(QPointF(12, 17.5), 4.5, 4.5);
    p.setBrush(Qt::white);
    // simplified() turns the curves into lines; done at the image's own scale they stay smooth at
    // every size (at 24 x 24 this is the plain simplified path).
    const QTransform toPixels = QTransform::fromScale(qreal(size) / IconSize, qreal(size) / IconSize);
    p.drawPath(toPixels.inverted().map(toPixels.map(thermometer).simplified()));
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawRect(QRectF(11, 8, 2, 9));
    p.drawEllipse(QPointF(12, 17.5), 3, 3);
    p.setPen(QPen(Qt::white, 1));
    for (int y : {5, 8, 11})
        p.drawLine(QPointF(16.5, y + 0.5), QPointF(19, y + 0.5));
    return image;
}

// One icon image as a Windows bitmap: header, palette (8-bit only), colour rows bottom-up, then the
// 1-bit transparency mask, rows padded to four bytes.
QByteArray IconBitmap(const QImage& argb, int bitCount) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const int maskRowBytes = ((IconSize + 31) / 32) * 4;
    const int colourRowBytes = IconSize * bitCount / 8;
    out << quint32(40) << qint32(IconSize) << qint32(IconSize * 2) << quint16(1) << quint16(bitCount)
        << quint32(0) << quint32((colourRowBytes + maskRowBytes) * IconSize) << qint32(0) << qint32(0)
        << quint32(0) << quint32(0);

    QImage indexed;
    if (bitCount == 8) {
        QImage opaque = argb.convertToFormat(QImage::Format_RGB32);
        indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        const QList<QRgb> table = indexed.colorTable();
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < table.size() ? table[i] : 0;
            out << quint8(qBlue(c)) << quint8(qGreen(c)) << quint8(qRed(c)) << quint8(0);
        }
    }
    for (int y = IconSize - 1; y >= 0; --y) {
        for (int x = 0; x < IconSize; ++x) {
            const QRgb c = argb.pixel(x, y);
            if (bitCount == 8)
                out << quint8(indexed.pixelIndex(x, y));
            else
                out << quint8(qBlue(c)) << quint8(qGreen(c)) << quint8(qRed(c)) << quint8(qAlpha(c));
        }
    }
    for (int y = IconSize - 1; y >= 0; --y) {
        QByteArray row(maskRowBytes, '\0');
        for (int x = 0; x < IconSize; ++x)
            if (qAlpha(argb.pixel(x, y)) < 128)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.writeRawData(row.constData(), row.size());
    }
    return data;
}

QByteArray IconFile(const QImage& argb) {
    const QByteArray images[] = {IconBitmap(argb, 8), IconBitmap(argb, 32)};
    const int bitCounts[] = {8, 32};
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(2);
    quint32 offset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        // Width, height, colour count (0: 256 or more), reserved, planes, bits, size, offset.
        out << quint8(IconSize) << quint8(IconSize) << quint8(0) << quint8(0) << quint16(1)
            << quint16(bitCounts[i]) << quint32(images[i].size()) << offset;
        offset += images[i].size();
    }
    for (const QByteArray& image : images)
        out.writeRawData(image.constData(), image.size());
    return file;
}

// The icon as PNG files in the icon theme's layout: FOLDER/<N>x<N>/apps/NAME.png for each size.
int WriteThemeIcons(const QString& folder, const QString& name, const QStringList& sizes) {
    for (const QString& sizeText : sizes) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "icon size %s: not a number from 16 to 1024\n", qPrintable(sizeText));
            return 2;
        }
        const QString sizeFolder = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(sizeFolder, name);
        QImageWriter png(path, "png");
        if (!QDir().mkpath(sizeFolder) || !png.write(DrawIcon(size))) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(png.errorString()));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 5 && arguments[1] == QLatin1String("--icons"))
        return WriteThemeIcons(arguments[2], arguments[3], arguments.mid(4));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n       %s --icons FOLDER NAME SIZE...\n", argv[0],
                     argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    QImageWriter jpeg(folder.filePath(QStringLiteral("splash.jpg")), "jpeg");
    jpeg.setQuality(82);
    jpeg.setOptimizedWrite(true);
    jpeg.setProgressiveScanWrite(false); // baseline
    if (!jpeg.write(DrawSplash())) {
        std::fprintf(stderr, "splash.jpg: %s\n", qPrintable(jpeg.errorString()));
        return 1;
    }

    QFile icon(folder.filePath(QStringLiteral("mv61q.ico")));
    if (!icon.open(QIODevice::WriteOnly) || icon.write(IconFile(DrawIcon())) < 0) {
        std::fprintf(stderr, "mv61q.ico: %s\n", qPrintable(icon.errorString()));
        return 1;
    }
    return 0;
}
