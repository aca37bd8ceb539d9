// The program's entry: a Qt application whose first window is the splash.

#include "module1.h"
#include "resources/app_resources.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(MV61Q_VERSION));
    QApplication::setWindowIcon(mv61q::AppIcon());
    mv61q::Main();
    return QApplication::exec();
}
