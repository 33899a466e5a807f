// SPDX-License-Identifier: MIT
// Saving: the wait for another save of the file, the notice that the file was saved, and the
// lists shown again after a save took in what another program wrote.

#include "window/uTweakForm.h"

#include "ui_uTweakForm.h"

#include "window/TAnnouncement.h"
#include "window/TBusyCursor.h"
#include "window/TErrorBox.h"
#include "window/TWaitBox.h"

#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTimer>
#include <QToolTip>

bool TfTweak::WaitForOtherSave(int waitedMs)
{
    // At the end of the session the edits are kept for the next start rather than waited on.
    if (FEnding)
        return waitedMs < EndingWaitMs && !FWaitBox;
    // Most waits end before anyone could notice them.
    if (waitedMs < 300)
        return true;
    if (!FWaitBox) {
        FWaitBox = new TWaitBox(this);
        FWaitBox->show();
    }
    // The box takes the input; the window behind it only redraws.
    return FWaitBox->Wait(50);
}

void TfTweak::WriteSettings(bool closing)
{
    struct TDone
    {
        TfTweak* Form;
        ~TDone()
        {
            Form->FWriting = false;
            if (SettingsStore)
                SettingsStore->SetClashQuestion(nullptr);
            delete Form->FWaitBox;
            if (Form->FEnding)
                QTimer::singleShot(0, Form, &TfTweak::EndSession);
            else if (std::exchange(Form->FCloseAsked, false))
                QTimer::singleShot(0, Form, &QWidget::close);
        }
    } done{this};
    FWriting = true;
    // A setting both changed is asked about while the window is there to answer.
    FLetGo.clear();
    SettingsStore->SetClashQuestion([this](const TSettingClash& clash) { return AskClash(clash); });
    const TBusyCursor busy;
    if (closing)
        SettingsStore->Close();
    else
        SettingsStore->SaveSettings();
}

void TfTweak::btSaveClick()
{
    if (!SettingsStore)
        return;
    if (FWriting)
        return;
    const int revision = SettingsStore->Revision();
    WriteSettings(false);
    QString others;
    if (SettingsStore->Revision() != revision) {
        RefreshLists();
        others = ShowOtherChanges();
    }
    ShowLineBreaks();
    ConfirmSave(others);
}

void TfTweak::ConfirmSave(const QString& others)
{
    // A tip at the button for the eye, and the button's description for a screen reader, which
    // announces the change; the layout and the caption stay as they are.
    const QString saved = QStringLiteral("Settings saved");
    QToolTip::showText(ui->btSave->mapToGlobal(QPoint(0, ui->btSave->height())), saved, ui->btSave,
                       QRect(), 3000);
    ui->btSave->setAccessibleDescription(saved);
    // What another program changed is heard with it, as the bar shows it.
    TAnnouncement::Say(this, others.isEmpty() ? saved : saved + QStringLiteral(". ") + others);
}

void TfTweak::RefreshLists()
{
    const QString family = ui->cbFamily->currentText();
    const QString name = ui->cbName->currentText();
    // The value's tip, mark and description follow the value shown, once the blocker is gone.
    const auto extras = qScopeGuard([this] {
        UpdateValueTip();
        ShowLineBreaks();
    });
    // The value box shows what the file now holds, which another program may have changed: a
    // later edit of it must start from that, not from what was shown before.
    const QSignalBlocker blocker(ui->edValue);
    QStringList families;
    (void)SettingsStore->GetFamilies(families);
    FFamilies->setStringList(families);
    ui->cbFamily->setCurrentIndex(
        ui->cbFamily->findText(family, Qt::MatchExactly | Qt::MatchCaseSensitive));
    QStringList names;
    if (ui->cbFamily->currentIndex() >= 0)
        (void)SettingsStore->GetNames(family, names);
    FNames->setStringList(names);
    ui->cbName->setCurrentIndex(
        ui->cbName->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (family.isEmpty() || name.isEmpty())
        return;
    const int entry = SettingsStore->Items().Find(family, name);
    if (entry >= 0) {
        if (ui->edValue->text() != SettingsStore->Items().ValueOf(entry)) {
            ui->edValue->setText(SettingsStore->Items().ValueOf(entry));
            ui->edValue->setCursorPosition(0);
        }
        return;
    }
    // Removed by another program: typing on would store nothing, so the box is emptied and the
    // user told, unless the user chose to let it go.
    ui->cbName->setCurrentIndex(-1);
    ui->edValue->setText(QString());
    UpdateValueTip();
    ShowLineBreaks();
    for (const auto& [f, n] : FLetGo)
        if (SameSettingName(f, family) && SameSettingName(n, name))
            return;
    TErrorBox::Tell(this, TErrorBox::TKind::Information,
                    QStringLiteral("Another program removed the setting %1 of family %2 from "
                                   "the settings file.\n\nPick it again to set it anew.")
                        .arg(name, family));
}
