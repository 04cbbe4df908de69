// The yardstick of bench_startup: the least a Qt Widgets program does to show a main window
// with a label and a status bar, built with the same compiler, flags and Qt as tikla.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("Tikla Etäleimaus"));
    window.setCentralWidget(new QLabel(QStringLiteral("Tikla Etäleimaus"), &window));
    window.statusBar()->showMessage(QStringLiteral("Ei yhteyttä"));
    window.resize(640, 360);
    window.show();
    return QApplication::exec();
}
