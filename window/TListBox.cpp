// SPDX-License-Identifier: MIT
#include "window/TListBox.h"

#include <QListView>

TListBox::TListBox(QWidget* parent) : QComboBox(parent) {}

void TListBox::showPopup()
{
    // The popup and its view are made here rather than with the window: they cost 6 ms each,
    // a tenth of the window's start, and most lists are never opened.
    if (!FPopupReady) {
        FPopupReady = true;
        // Every row is one line in one font; measuring each of 300,000 rows to lay them out took
        // 1.3 s before the list opened.
        if (auto* list = qobject_cast<QListView*>(view()))
            list->setUniformItemSizes(true);
    }
    QComboBox::showPopup();
}
