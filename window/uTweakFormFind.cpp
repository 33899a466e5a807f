// SPDX-License-Identifier: MIT
// Finding a setting: the Find panel over the lists, and the pick it makes.

#include "window/uTweakForm.h"

#include "ui_uTweakForm.h"

#include "window/TAnnouncement.h"
#include "window/TFindPopup.h"
#include "window/TSpokenValue.h"
#include "window/uTweakFormRun.h"

#include <QApplication>
#include <QPointer>
#include <QStringListModel>

void TfTweak::FitFindPopup(QWidget* popup)
{
    // Over the lists and the value, down to the window's foot, whatever size the window has now:
    // a row below its edge could be chosen without being seen.
    popup->setGeometry(QRect(ui->cbFamily->geometry().topLeft(),
                             QSize(ui->cbFamily->width(), height() - ui->cbFamily->y() - 8)));
}

void TfTweak::FindSetting()
{
    if (!SettingsStore)
        return;
    // Ctrl+F again while it is open goes back to its text.
    for (auto* open : findChildren<TFindPopup*>())
        if (open->isVisible()) {
            open->findChild<QWidget*>(QStringLiteral("edFind"))->setFocus();
            return;
        }
    auto* popup = new TFindPopup(SettingsStore->Items(), this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    connect(popup, &TFindPopup::Chosen, this,
            [this](int entry) { Run([this, entry] { PickSetting(entry); }); });
    // Escape goes back to where the user was.
    connect(popup, &TFindPopup::Dismissed, this,
            [before = QPointer<QWidget>(QApplication::focusWidget())] {
                if (before)
                    before->setFocus();
            });
    FitFindPopup(popup);
    popup->show();
    popup->raise();
    popup->findChild<QWidget*>(QStringLiteral("edFind"))->setFocus();
}

void TfTweak::PickSetting(int entry)
{
    // Copied: choosing the name may add to the store.
    const QString family = SettingsStore->Items().At(entry).Family;
    const QString name = SettingsStore->Items().At(entry).Name;
    // The lists show each family and name once, maybe written in another letter case.
    auto indexOf = [](QComboBox* list, const QString& text) {
        const int exact = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        return exact >= 0 ? exact : list->findText(text, Qt::MatchFixedString);
    };
    // The same steps as a user's pick: the family, then the name.
    const int f = indexOf(ui->cbFamily, family);
    if (f < 0)
        return;
    ui->cbFamily->setCurrentIndex(f);
    cbFamilyChange();
    int n = indexOf(ui->cbName, name);
    // The list shows one entry for texts the locale takes as one, but the store keeps a
    // family spelled otherwise beyond ASCII apart, with names of its own: that spelling joins
    // the list beside the one shown, so that its settings can be chosen and changed.
    if (n < 0 && ui->cbFamily->currentText() != family) {
        FFamilies->insertRows(f + 1, 1);
        FFamilies->setData(FFamilies->index(f + 1), family);
        ui->cbFamily->setCurrentIndex(f + 1);
        cbFamilyChange();
        n = indexOf(ui->cbName, name);
    }
    if (n < 0)
        return;
    ui->cbName->setCurrentIndex(n);
    cbNameChange();
    ui->edValue->setFocus();
    // Typing replaces the value, as after Tab; a long value still shows from its start.
    ui->edValue->setSelection(int(ui->edValue->text().size()), -int(ui->edValue->text().size()));
    // The lists were never visited: a screen reader user hears what was picked, and at most a
    // line of its value, which the box then reads.
    TAnnouncement::Say(this, QStringLiteral("%1 \u203A %2 = %3")
                                 .arg(ui->cbFamily->currentText(), ui->cbName->currentText(),
                                      SpokenValue(ui->edValue->text())));
}
