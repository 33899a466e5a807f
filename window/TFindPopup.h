#pragma once

#include "settings/TSettingsSearch.h"

#include <QFrame>
#include <QTimer>

class QLabel;
class QLineEdit;
class QListView;
class QStringListModel;

// A small popup over the window that finds any setting: as the user types, it lists the
// settings whose family, name or value holds the text, ignoring case, in store order, as
// "Family › Name = value". Up, Down and Enter (or a click) choose one; Escape closes it and
// changes nothing. The search runs in short steps between events, so typing never waits.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search();
    void SearchOn();
    void ShowMatches();
    void Choose();

    const TSettingsItems& FItems;
    TSettingsSearch FSearch;
    QLineEdit* FQuery;
    QListView* FList;
    QStringListModel* FRows;
    QLabel* FCount;
    // A new query: its first rows replace the old ones.
    bool FFresh = true;
    QTimer FSearchOn;
};
