// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>

// A list to pick from that stays quick with hundreds of thousands of items: its popup lays the
// rows out from the first one's size, and its parts are made only when the list first opens.
// While it has no items, a screen reader hears so, in the words of emptyText: as the list's
// description when it takes the focus, and at each key that would pick or show an item.
class TListBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString emptyText READ EmptyText WRITE SetEmptyText)

public:
    explicit TListBox(QWidget* parent = nullptr);
    void showPopup() override;

    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString& text) { FEmptyText = text; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TellEmpty();

    bool FPopupReady = false;
    QString FEmptyText;
};
