// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// Has a screen reader read a short text out now, wherever the focus is: the count of a search,
// the line chosen, "Settings saved". Qt 6.4 has no announcement, and Orca as Debian 12 ships
// it reads neither a changed description nor a changed name (Qt sends the object where Orca
// expects the text), but it reads a notification that appears. The text goes in an invisible
// notification of the window, shown anew for each text.
class TAnnouncement : public QWidget
{
    Q_OBJECT

public:
    static void Say(QWidget* window, const QString& text);

private:
    explicit TAnnouncement(QWidget* window);
};
