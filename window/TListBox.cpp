// SPDX-License-Identifier: MIT
#include "window/TListBox.h"

#include "window/TAnnouncement.h"

#include <QKeyEvent>
#include <QListView>

TListBox::TListBox(QWidget* parent) : QComboBox(parent) {}

void TListBox::showPopup()
{
    // An empty list opens nothing.
    if (count() == 0) {
        TellEmpty();
        return;
    }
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

void TListBox::focusInEvent(QFocusEvent* event)
{
    // Read with the list's name and kind once the screen reader asks, after this event. A list
    // with items describes its item chosen, which the window sets.
    if (count() == 0 && accessibleDescription() != FEmptyText)
        setAccessibleDescription(FEmptyText);
    QComboBox::focusInEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event)
{
    // Space, F4 and Alt+Down open the list, which tells it.
    if (count() == 0 && !(event->modifiers() & Qt::AltModifier)) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            TellEmpty();
            break;
        default:
            break;
        }
    }
    QComboBox::keyPressEvent(event);
}

void TListBox::TellEmpty()
{
    TAnnouncement::Say(window(), FEmptyText);
}
