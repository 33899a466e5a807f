// SPDX-License-Identifier: MIT
// Closing the window and ending the session: the closing write, what is kept when it fails,
// and the edits an earlier session kept.

#include "window/uTweakForm.h"

#include "ui_uTweakForm.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "window/TErrorBox.h"
#include "window/TRecoveryFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>

void TfTweak::OfferRecovery()
{
    // Only a store that can be saved takes the edits back.
    if (!SettingsStore || SettingsStore->FileState() == TSettingsObject::TFileState::Unreadable)
        return;
    const std::optional<TRecovery> kept = FindRecovery(SettingsStore->FileName);
    if (!kept)
        return;
    if (TErrorBox::AskRestore(this, RecoveryQuestion(*kept))) {
        for (const TSetting& s : kept->Settings)
            SettingsStore->SetValue(s.Family, s.Name, s.Value);
        RefreshLists();
    }
    // Restored, the edits are the window's own again, written by Save and on close.
    RemoveRecovery(SettingsStore->FileName);
}

void TfTweak::FormDestroy()
{
    if (!SettingsStore)
        return;
    // The store goes whether or not its closing write succeeds.
    const std::unique_ptr<TSettingsObject> store = std::move(SettingsStore);
    store->Close();
}

void TfTweak::closeEvent(QCloseEvent* event)
{
    // The closing write is made while the window is still there: when it fails, the user
    // decides whether the edits go, and may go back to save them another way.
    // A close asked for while a save waits for another writer comes after it.
    if (FWriting) {
        FCloseAsked = true;
        event->ignore();
        return;
    }
    // Closed while the file is read: the program ends, and nothing is written. The read stops
    // at its next step, which the window's end waits for.
    if (FLoader) {
        FCancelLoad = true;
        event->accept();
        return;
    }
    QString error;
    try {
        if (SettingsStore)
            WriteSettings(true);
    } catch (const TError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // Asked only when something would be lost: a store unchanged since it was read or saved
    // loses nothing (the start notice told why the file cannot be saved).
    if (!error.isEmpty() && SettingsStore && !SettingsStore->Modified())
        OutputDebugLine(QStringLiteral("Settings not written on close :: ") + error);
    else if (!error.isEmpty() && !TErrorBox::AskCloseWithoutSaving(this, error)) {
        event->ignore();
        return;
    }
    if (SettingsStore)
        SettingsStore->CloseWithoutSaving(); // written, or given up: the destructor writes nothing
    QWidget::closeEvent(event);
}

void TfTweak::EndSession()
{
    FEnding = true;
    // A save that waits for another writer stops waiting; the end comes once it is over. A
    // question the save asks waits for nobody now: closed, it keeps the value typed here.
    if (FWriting) {
        if (FAsking)
            if (QWidget* question = QApplication::activeModalWidget())
                question->close();
        return;
    }
    CancelLoad();
    if (SettingsStore) {
        QString error;
        try {
            SettingsStore->Close();
        } catch (const TError& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!error.isEmpty()) {
            QString kept;
            try {
                const std::vector<TSetting> changed = SettingsStore->ChangedSettings();
                if (!changed.empty())
                    kept = QStringLiteral("; the changes are kept in %1 and offered at the next "
                                          "start")
                               .arg(QDir::toNativeSeparators(
                                   KeepForRecovery(SettingsStore->FileName, changed)));
            } catch (const TError& e) {
                kept = QStringLiteral("; ") + e.Message();
            }
            OutputNoticeLine(QStringLiteral("Settings not written on close :: ") + error + kept);
        }
        SettingsStore->CloseWithoutSaving();
    }
    hide();
    QCoreApplication::quit();
}
