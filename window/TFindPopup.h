// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettingsSearch.h"

#include <QFrame>
#include <QTimer>

class QLabel;
class QLineEdit;
class QListView;
class QStringListModel;

// A small panel over the window that finds any setting: as the user types, it lists the
// settings the words of the text are found in, in store order, as "Family › Name = value".
// Up, Down, Page Up, Page Down, Home, End and Enter (or a click) choose one; Escape, or a click
// elsewhere in the window, closes it and changes nothing. The search runs in short steps between
// events, so typing never waits. It is a child of the window, so that screen readers find it
// there; the text box keeps the focus while the list shows which line is chosen.
class TFindPopup : public QFrame
{
    Q_OBJECT

public:
    TFindPopup(const TSettingsItems& items, QWidget* parent);

    // At most this many settings are listed; a line above the list says how many matched.
    static constexpr int MaxRows = 200;

Q_SIGNALS:
    // The entry number of the setting chosen.
    void Chosen(int entry);
    // Closed by Escape, with nothing chosen.
    void Dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search();
    void SearchOn();
    void ShowMatches();
    void Choose();
    void SelectRow(int row);
    void TellCount(const QString& count, bool done);
    void TellScreenReader(const QString& text);
    void FocusChanged(QWidget* old, QWidget* now);

    const TSettingsItems& FItems;
    TSettingsSearch FSearch;
    QLineEdit* FQuery;
    QListView* FList;
    QStringListModel* FRows;
    QLabel* FCount;
    // The line chosen, or -1.
    int FRow = -1;
    // A new query: its first rows replace the old ones.
    bool FFresh = true;
    QTimer FSearchOn;
};
