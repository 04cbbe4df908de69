// The yardstick of bench_startup: the least a Qt Widgets program does to show a main window
// with a label and a status bar, built with the same compiler, flags and Qt as tikla.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("Tikla Etäleimaus"));
    window.setCentralWidget(new QLabel(QStringLiteral("Tikla Etäleimaus"), &window));
    window.statusBar()->showMessage(QStringLiteral("Ei yhteyttä"));
    // TIKLA_MINIMAL_SIZE=WxH gives it tikla's window size, so that the memory of the pixels
    // on screen (the backing store grows with the window) is the same on both sides.
    const QStringList size = qEnvironmentVariable("TIKLA_MINIMAL_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2)
        window.resize(size[0].toInt(), size[1].toInt());
    else
        window.resize(640, 360);
    window.show();
    return QApplication::exec();
}
