#pragma once

// The program's pictures, compiled into it: the window icon and the splash picture.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace mv61q {

// Resource paths, for code that wants to read the files themselves.
inline const QString IconResource = QStringLiteral(":/mv61q/mv61q.ico");
inline const QString SplashResource = QStringLiteral(":/mv61q/splash.jpg");

// The icon of the windows and of the program file: two 24 x 24 images, 256 colours and 32-bit colour.
QIcon AppIcon();

// The splash picture, 800 x 641.
QPixmap SplashPicture();

} // namespace mv61q
