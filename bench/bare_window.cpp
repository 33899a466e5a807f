// SPDX-License-Identifier: MIT
// The yardstick for the window's start: a bare Qt window of the tweaker's size holding the same
// ten controls in the same places and the same fonts, with no store, no file and no .ui behind
// it. What the tweaker takes beyond it is its own work.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    QWidget window;
    window.setFont(QFont(QStringLiteral("Tahoma"), 8));
    window.setWindowTitle(QStringLiteral("Trevona Settings Tweaker"));
    window.setFixedSize(428, 300);
    auto place = [&](QWidget* control, int x, int y, int width, int height) {
        control->setParent(&window);
        control->setGeometry(x, y, width, height);
    };
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    auto* image = new QLabel;
    image->setPixmap(picture);
    place(image, 8, 8, 33, 33);
    auto* title = new QLabel(QStringLiteral("Advanced Settings Tweaker for Zemplar 5"));
    title->setFont(QFont(QStringLiteral("Tahoma"), 12));
    place(title, 47, 14, 315, 19);
    place(new QLabel(QStringLiteral("Setting Family")), 8, 69, 67, 13);
    place(new QComboBox, 8, 88, 410, 21);
    place(new QLabel(QStringLiteral("Setting Name")), 8, 125, 64, 13);
    place(new QComboBox, 8, 144, 410, 21);
    place(new QLabel(QStringLiteral("Setting Value")), 8, 181, 63, 13);
    place(new QLineEdit, 8, 200, 410, 21);
    auto* care =
        new QLabel(QStringLiteral("Use with care and only if you know what you change :)"));
    QFont bold(QStringLiteral("Tahoma"), 10);
    bold.setBold(true);
    care->setFont(bold);
    place(care, 8, 231, 356, 16);
    place(new QPushButton(QStringLiteral("Save")), 343, 267, 75, 25);
    window.show();
    return app.exec();
}
