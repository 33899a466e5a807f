// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>

// A list to pick from that stays quick with hundreds of thousands of items: its popup lays the
// rows out from the first one's size, and its parts are made only when the list first opens.
class TListBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);
    void showPopup() override;

private:
    bool FPopupReady = false;
};
