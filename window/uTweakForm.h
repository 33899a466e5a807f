// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QKeySequence;
class QComboBox;
class QThread;
class TWaitBox;
class QStringListModel;

namespace Ui {
class TfTweak;
}

// The store of the running program. The window creates it and destroys it, so only one
// window may exist at a time.
extern std::unique_ptr<TSettingsObject> SettingsStore;

// Sets up what the program shares with every window: the application title, which captions
// the message boxes, the fonts and the style. The window sets the icon once it is drawn.
void InitApplication();

// The tweaker's one window: pick a family, then a setting, and edit its value as free text.
// Every change of the text reaches the store at once; Save writes the file, and so does
// destroying the window. Ctrl+F finds any setting by family, name or value.
class TfTweak : public QWidget
{
    Q_OBJECT

public:
    explicit TfTweak(const QString& settingsFileName, QWidget* parent = nullptr);
    ~TfTweak() override;

    // The system or the session ends the program: the closing write is made without asking,
    // since nobody may be there to answer, and the application quits. When the write fails,
    // or another save holds the file for more than a moment, the edits are kept for the next
    // start (TRecoveryFile.h), which offers them. Asked while a save waits for another, it
    // stops the wait and comes once the save is over.
    void EndSession();
    // How long the closing write at the end of a session waits for another save of the file.
    static constexpr int EndingWaitMs = 2000;
    // Shows the window over the others, restored if minimised, and gives it the input.
    void BringToFront();

    // A file of this size or more is read while the window shows, with its progress; a smaller
    // one before the window first shows, in less time than anyone notices.
    static constexpr qint64 LoadInBackgroundBytes = 4 * 1024 * 1024;
    // Called on the reading thread each time the progress of a load in the background is told,
    // with the bytes read so far: lets a test hold a load half-way.
    static std::function<void(qint64 done)> LoadStep;

Q_SIGNALS:
    // The window is placed and has told what it found at the path: it is ready for input.
    void Ready();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate(const QString& settingsFileName);
    // Reads a large file on a thread of its own while the window shows its progress; the lists
    // fill when it ends. Closing the window meanwhile stops the read, and nothing is written.
    void LoadInBackground(const QString& settingsFileName);
    void ShowLoadProgress(qint64 done, qint64 total);
    void FinishLoad();
    // Stops a load in the background, if one runs, and waits for its thread to end.
    void CancelLoad();
    // Tells what was found at the path and that the window is ready, once it is placed and
    // its file is read.
    void TellReady();
    void FormDestroy();
    void cbFamilyChange();
    void cbNameChange();
    void edValueChange();
    void btSaveClick();

    // Beyond the handlers of the layout: telling at start what was found at the path, the
    // value's tooltip, and finding a setting.
    void ShowStartNotice();
    void CentreFrame(int tries);
    void UpdateValueTip();
    void ShowLineBreaks();
    // Tells that the settings are saved, and what another program changed meanwhile.
    void ConfirmSave(const QString& others);
    void TellChosen(QComboBox* list);
    void KeepCareLineRed();
    void FindSetting();
    void FitFindPopup(QWidget* popup);
    void PickSetting(int entry);
    // Lists the families and names again, keeping the ones chosen, after a save took in
    // settings another program had written.
    void RefreshLists();
    // While a save waits for another writer's: keeps the window drawn and offers to stop
    // waiting; false when the user stopped it.
    bool WaitForOtherSave(int waitedMs);
    // Makes the save or closing write, then takes down the box WaitForOtherSave may have shown;
    // an end of the session or a close asked meanwhile comes after it.
    void WriteSettings(bool closing);
    // Offers the edits an earlier session could not write, if any.
    void OfferRecovery();

    // Asked by a save for a setting changed here that another program also changed or removed
    // meanwhile: true keeps the value typed here.
    bool AskClash(const TSettingClash& clash);
    // Tells in the bar above the lists, and to a screen reader, what another program changed
    // in the file, as the last save found it; returns what the bar says, or nothing.
    QString ShowOtherChanges();
    void HideOtherChanges();
    // Lists the settings the bar counts.
    void ListOtherChanges();
    // Moves the controls below the bar down by shift, and the window's foot with them.
    void PlaceUnderBar(int shift);
    // The marks of an edit not saved yet: the * in the title, and the value box's way back to
    // the file's value, which RevertValue takes; edited is ShownEdited's answer.
    void ShowEdited(bool edited);
    bool ShownEdited() const;
    // A mark drawn with glyph at the value box's end, as an action of the box.
    QAction* AddValueMark(QChar glyph, const QString& objectName);
    void RevertValue();
    static QKeySequence RevertKeys();

    // Runs a handler; an error it raises is shown in the error box, and the program goes on.
    template <class Handler> void Run(Handler handler);
    // A handler as a slot that runs it so.
    auto Guard(void (TfTweak::*handler)());

    std::unique_ptr<Ui::TfTweak> ui;
    QStringListModel* FFamilies;
    QStringListModel* FNames;
    bool FShown = false;
    bool FPainted = false;
    bool FFocusShown = false;
    bool FWriting = false;
    // Asked while a save was being made: the end of the session, a close of the window.
    bool FEnding = false;
    bool FCloseAsked = false;
    // A save's question about a setting another program changed is open.
    bool FAsking = false;
    QPointer<TWaitBox> FWaitBox;
    QAction* FLinesMark = nullptr;
    QThread* FLoader = nullptr;
    std::atomic<bool> FCancelLoad{false};
    // What the loading thread made, taken once it has ended.
    std::unique_ptr<TSettingsObject> FLoadedStore;
    QStringList FLoadedFamilies;
    QString FLoadError;
    bool FPlaced = false;
    bool FLoaded = false;
    // The quarters of a load in the background told so far.
    int FLoadQuarters = 0;
    // The title from the layout, which a * marks while an edit is not saved.
    QString FTitle;
    QAction* FRevertMark = nullptr;
    // The changes the bar counts, and how far it moved the controls below it.
    std::vector<TOtherChange> FOtherChanges;
    int FBarShift = 0;
    // The settings the user let go in the save being made, as family and name.
    std::vector<std::pair<QString, QString>> FLetGo;
};
