// The yardstick for the window's start: an empty Qt window of the tweaker's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(428, 300);
    window.show();
    return app.exec();
}
