#pragma once

#include "settings/TSettings.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TfTweak;
}

// The store of the running program. The window creates it and destroys it, so only one
// window may exist at a time.
extern std::unique_ptr<TSettingsObject> SettingsStore;

// Sets up what the program shares with every window: the application title, which captions
// the error box, and the icon.
void InitApplication();

// The tweaker's one window: pick a family, then a setting, and edit its value as free text.
// Every change of the text reaches the store at once; Save writes the file, and so does
// destroying the window.
class TfTweak : public QWidget
{
    Q_OBJECT

public:
    explicit TfTweak(const QString& settingsFileName, QWidget* parent = nullptr);
    ~TfTweak() override;

private:
    void FormCreate(const QString& settingsFileName);
    void FormDestroy();
    void cbFamilyChange();
    void cbNameChange();
    void edValueChange();
    void btSaveClick();

    // Runs a handler; an error it raises is shown in the error box, and the program goes on.
    template <class Handler> void Guarded(Handler handler);

    std::unique_ptr<Ui::TfTweak> ui;
};
