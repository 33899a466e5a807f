// SPDX-License-Identifier: MIT
#include "window/uTweakForm.h"
#include "ui_uTweakForm.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "platform/TWriteLock.h"
#include "window/TAnnouncement.h"
#include "window/TBusyCursor.h"
#include "window/TErrorBox.h"
#include "window/TFindPopup.h"
#include "window/TLineEditAccessible.h"
#include "window/TRecoveryFile.h"
#include "window/TSpokenValue.h"
#include "window/TWaitBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QResource>
#include <QScopeGuard>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

std::unique_ptr<TSettingsObject> SettingsStore;

// The window's picture and icons live in this library; a static library registers its
// resources itself. Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitTweakerResources()
{
    Q_INIT_RESOURCE(tweaker);
}

namespace {
// Lists open as a list of at most their maxVisibleItems rows, with a scroll bar for the rest.
// Some styles open them as a menu over the current item instead, which ignores that limit and
// scrolls with arrows.
class TTweakStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The picture beside the title, 32 x 32 points. It is kept as raw RGBA bytes beside its PNG: the
// first PNG a process decodes costs 2.5 ms, most of it looking through the image plugins, and the
// window's start is 60. scripts/make-title-picture.py makes the bytes from the PNG.
QPixmap TitlePicture(qreal scale)
{
    // On a screen of twice the pixels, the picture drawn at twice the size, not scaled up.
    if (scale > 1.25) {
        QPixmap sharp(QStringLiteral(":/icons/tweaker-64.png"));
        sharp.setDevicePixelRatio(2);
        return sharp;
    }
    const QByteArray pixels =
        QResource(QStringLiteral(":/icons/tweaker-32.rgba")).uncompressedData();
    if (pixels.size() != 32 * 32 * 4)
        return QPixmap(QStringLiteral(":/icons/tweaker-32.png"));
    return QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(pixels.constData()), 32, 32,
                                     32 * 4, QImage::Format_RGBA8888));
}
} // namespace

void InitApplication()
{
    InitTweakerResources();
    // Wraps the style the user chose, or the platform's.
    if (!dynamic_cast<TTweakStyle*>(QApplication::style()))
        QApplication::setStyle(new TTweakStyle(QApplication::style()));
    TErrorBox::SetCaption(QStringLiteral("Trevona Tweaker"));
    // Where Tahoma is missing, a face of similar width keeps the texts within the layout.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
}

// The program's icon, in every size the window system may show. The window sets it once it has
// drawn itself: the window system takes every size at once, and decoding the seven pictures
// (12 ms) before that held back the window's first picture by as much.
static void SetApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tweaker-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

template <class Handler> void TfTweak::Run(Handler handler)
{
    QString error;
    try {
        handler();
    } catch (const TSaveCancelled&) {
        // The user stopped the wait: no failure, and nothing is lost.
        if (!FEnding)
            TErrorBox::Tell(this, TErrorBox::TKind::Information,
                            QStringLiteral("Not saved; your changes are kept."));
        return;
    } catch (const TError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (error.isEmpty())
        return;
    // At the end of the session nobody may be there to read a box.
    if (FEnding)
        OutputNoticeLine(error);
    else
        TErrorBox::Show(isVisible() ? this : nullptr, error);
}

auto TfTweak::Guard(void (TfTweak::*handler)())
{
    return [this, handler] { Run([this, handler] { (this->*handler)(); }); };
}

TfTweak::TfTweak(const QString& settingsFileName, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfTweak>()), FFamilies(new QStringListModel(this)),
      FNames(new QStringListModel(this))
{
    InitTweakerResources();
    InstallLineEditAccessible();
    ui->setupUi(this);
    ui->Image1->setPixmap(TitlePicture(devicePixelRatioF()));
    KeepCareLineRed();
    // Labels take the size of their text, so that no font cuts a text short.
    for (QLabel* label : {ui->lbTitle, ui->lbFamily, ui->lbName, ui->lbValue, ui->lbUseWithCare})
        label->adjustSize();
    const QString find = QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText);
    ui->cbFamily->setToolTip(QStringLiteral("Pick a family, then a setting name below. %1 "
                                            "finds any setting by family, name or value.")
                                 .arg(find));
    ui->cbName->setToolTip(QStringLiteral("Pick a setting of the family. %1 finds any setting "
                                          "by family, name or value.")
                               .arg(find));
    // Lists filled through a model in one step: a family of 300,000 names is ready at once.
    ui->cbFamily->setModel(FFamilies);
    ui->cbName->setModel(FNames);

    for (QComboBox* list :
         {static_cast<QComboBox*>(ui->cbFamily), static_cast<QComboBox*>(ui->cbName)})
        connect(list, &QComboBox::currentIndexChanged, this, [this, list] { TellChosen(list); });
    connect(ui->cbFamily, &QComboBox::activated, this, Guard(&TfTweak::cbFamilyChange));
    connect(ui->cbName, &QComboBox::activated, this, Guard(&TfTweak::cbNameChange));
    connect(ui->edValue, &QLineEdit::textChanged, this, Guard(&TfTweak::edValueChange));
    connect(ui->edValue, &QLineEdit::textChanged, this, &TfTweak::UpdateValueTip);
    connect(ui->edValue, &QLineEdit::textChanged, this, &TfTweak::ShowLineBreaks);
    connect(ui->btSave, &QPushButton::clicked, this, Guard(&TfTweak::btSaveClick));
    // The platform's Save keys save, as the button does.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    connect(saveShortcut, &QShortcut::activated, this, Guard(&TfTweak::btSaveClick));
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, Guard(&TfTweak::FindSetting));
    if (QKeySequence(QKeySequence::Find) != QKeySequence(Qt::CTRL | Qt::Key_F)) {
        auto* ctrlF = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
        connect(ctrlF, &QShortcut::activated, this, Guard(&TfTweak::FindSetting));
    }

    ui->pbLoad->hide();
    QFileInfo file(settingsFileName);
    if (file.isFile() && file.size() >= LoadInBackgroundBytes) {
        LoadInBackground(settingsFileName);
    } else {
        Run([&] { FormCreate(settingsFileName); });
        FLoaded = true;
    }
    TWriteLock::SetWaitHandler([this](int waitedMs) { return WaitForOtherSave(waitedMs); });
    // Logging out asks first: the closing write is made then, and when it fails the user may
    // go back, which cancels the logout where the session manager allows it.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!SettingsStore)
            return;
        try {
            SettingsStore->Close();
        } catch (const TError& e) {
            if (manager.allowsInteraction() &&
                !TErrorBox::AskCloseWithoutSaving(this, e.Message())) {
                manager.release();
                manager.cancel();
                return;
            }
            manager.release();
        }
        SettingsStore->CloseWithoutSaving();
    });

    ui->cbFamily->setFocus();
}

void TfTweak::KeepCareLineRed()
{
    // Red under any palette or style sheet, which would otherwise give the line their own
    // colour; on a dark window a lighter red keeps it readable.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QString sheet =
        dark ? QStringLiteral("color: #ff6666;") : QStringLiteral("color: #ff0000;");
    if (ui->lbUseWithCare->styleSheet() != sheet)
        ui->lbUseWithCare->setStyleSheet(sheet);
}

void TfTweak::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        KeepCareLineRed();
    // The focus frame shows from the start, not only once Tab was pressed. Activating the
    // window clears the mark that draws it, so it is set once activation is over.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FFocusShown) {
        FFocusShown = true;
        QTimer::singleShot(0, this, [this] {
            setAttribute(Qt::WA_KeyboardFocusChange);
            update();
        });
    }
}

TfTweak::~TfTweak()
{
    // Nothing is drawn any more: the closing write waits without asking.
    TWriteLock::SetWaitHandler(nullptr);
    CancelLoad();
    Run([this] { FormDestroy(); });
}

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
            delete Form->FWaitBox;
            if (Form->FEnding)
                QTimer::singleShot(0, Form, &TfTweak::EndSession);
            else if (std::exchange(Form->FCloseAsked, false))
                QTimer::singleShot(0, Form, &QWidget::close);
        }
    } done{this};
    FWriting = true;
    const TBusyCursor busy;
    if (closing)
        SettingsStore->Close();
    else
        SettingsStore->SaveSettings();
}

void TfTweak::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    CentreFrame(20);
}

void TfTweak::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (FPainted)
        return;
    FPainted = true;
    // After this paint reaches the screen.
    QTimer::singleShot(0, qApp, &SetApplicationIcon);
}

void TfTweak::CentreFrame(int tries)
{
    // Centred by the frame, not the client area. The window manager tells the frame's size a
    // moment after the window is shown; where there is no frame (no window manager, the
    // offscreen platform) the window is centred as it is once the tries are spent.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && tries > 0) {
        QTimer::singleShot(25, this, [this, tries] { CentreFrame(tries - 1); });
        return;
    }
    if (const QScreen* screen = this->screen()) {
        const QSize outer = size().grownBy(frame);
        move(screen->availableGeometry().center() -
             QPoint(outer.width() / 2 - 1, outer.height() / 2 - 1));
    }
    // What was found at the path is told over the window where it stays.
    QTimer::singleShot(0, this, [this] {
        FPlaced = true;
        TellReady();
    });
}

void TfTweak::TellReady()
{
    if (!FPlaced || !FLoaded)
        return;
    ShowStartNotice();
    Run([this] { OfferRecovery(); });
    Q_EMIT Ready();
}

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

namespace {

// Thrown from the progress of a load that the window stopped.
struct TLoadCancelled
{
};

} // namespace

std::function<void(qint64 done)> TfTweak::LoadStep;

void TfTweak::LoadInBackground(const QString& settingsFileName)
{
    for (QWidget* control : {static_cast<QWidget*>(ui->cbFamily), static_cast<QWidget*>(ui->cbName),
                             static_cast<QWidget*>(ui->edValue), static_cast<QWidget*>(ui->btSave)})
        control->setEnabled(false);
    ui->pbLoad->setFormat(
        QStringLiteral("Reading %1... %p%").arg(QFileInfo(settingsFileName).fileName()));
    ui->pbLoad->setAccessibleName(
        QStringLiteral("Reading %1").arg(QFileInfo(settingsFileName).fileName()));
    FLoadQuarters = 0;
    ui->pbLoad->setValue(0);
    ui->pbLoad->show();
    // Escape ends the program while it reads, as closing the window does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("scStopLoad"));
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    FLoader = QThread::create([this, settingsFileName] {
        std::unique_ptr<TSettingsObject> store;
        QStringList families;
        QString error;
        try {
            store = std::make_unique<TSettingsObject>(
                settingsFileName, ReadFileContents(settingsFileName),
                [this](qint64 done, qint64 total) {
                    if (FCancelLoad.load())
                        throw TLoadCancelled();
                    if (LoadStep)
                        LoadStep(done);
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { ShowLoadProgress(done, total); },
                        Qt::QueuedConnection);
                });
            store->GetFamilies(families);
        } catch (const TLoadCancelled&) {
            return;
        } catch (const TError& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Left for the window's thread, which takes them once this thread has ended.
        FLoadedStore = std::move(store);
        FLoadedFamilies = families;
        FLoadError = error;
        QMetaObject::invokeMethod(this, &TfTweak::FinishLoad, Qt::QueuedConnection);
    });
    FLoader->start();
}

void TfTweak::ShowLoadProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    ui->pbLoad->setValue(int(qMin<qint64>(1000, done * 1000 / total)));
    // A screen reader hears the progress at a calm pace: at each quarter, the end apart, which
    // the loaded lists tell.
    const int quarters = int(qMin<qint64>(3, done * 4 / total));
    if (quarters > FLoadQuarters) {
        FLoadQuarters = quarters;
        TAnnouncement::Say(this, QStringLiteral("%1 % read").arg(quarters * 25));
    }
}

void TfTweak::FinishLoad()
{
    // Closed meanwhile: CancelLoad drops what was read.
    if (!FLoader || FCancelLoad)
        return;
    FLoader->wait();
    delete FLoader;
    FLoader = nullptr;
    delete findChild<QShortcut*>(QStringLiteral("scStopLoad"));
    SettingsStore = std::move(FLoadedStore);
    const QString error = std::exchange(FLoadError, QString());
    if (SettingsStore) {
        FFamilies->setStringList(std::exchange(FLoadedFamilies, QStringList()));
        // A list selects its first item when filled; no family is chosen yet.
        ui->cbFamily->setCurrentIndex(-1);
    }
    ui->pbLoad->hide();
    for (QWidget* control : {static_cast<QWidget*>(ui->cbFamily), static_cast<QWidget*>(ui->cbName),
                             static_cast<QWidget*>(ui->edValue), static_cast<QWidget*>(ui->btSave)})
        control->setEnabled(true);
    ui->cbFamily->setFocus();
    FLoaded = true;
    if (SettingsStore)
        TAnnouncement::Say(this, QStringLiteral("Settings loaded, %1 settings")
                                     .arg(QLocale().toString(SettingsStore->Items().Count())));
    if (!error.isEmpty())
        TErrorBox::Show(this, error);
    TellReady();
}

void TfTweak::CancelLoad()
{
    if (!FLoader)
        return;
    FCancelLoad = true;
    FLoader->wait();
    delete FLoader;
    FLoader = nullptr;
    // A store read in full before the stop goes without its closing write.
    if (FLoadedStore)
        FLoadedStore->CloseWithoutSaving();
    FLoadedStore.reset();
}

void TfTweak::FormCreate(const QString& settingsFileName)
{
    const TBusyCursor busy;
    SettingsStore = std::make_unique<TSettingsObject>(settingsFileName);
    FFamilies->setStringList(QStringList());
    QStringList families;
    if (SettingsStore->GetFamilies(families) > 0)
        FFamilies->setStringList(families);
    // A list selects its first item when filled; no family is chosen yet.
    ui->cbFamily->setCurrentIndex(-1);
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

void TfTweak::BringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfTweak::EndSession()
{
    FEnding = true;
    // A save that waits for another writer stops waiting; the end comes once it is over.
    if (FWriting)
        return;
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

void TfTweak::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (auto* open : findChildren<TFindPopup*>())
        FitFindPopup(open);
    // Maximised, the window grows and the controls keep their places; otherwise it keeps its
    // size, whatever the border is dragged to.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    if (size() != minimumSize())
        QTimer::singleShot(0, this, [this] {
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                resize(minimumSize());
        });
}

void TfTweak::cbFamilyChange()
{
    if (!SettingsStore || ui->cbFamily->currentText().isEmpty())
        return;
    QStringList names;
    FNames->setStringList(QStringList());
    if (SettingsStore->GetNames(ui->cbFamily->currentText(), names) > 0)
        FNames->setStringList(names);
    ui->cbName->setCurrentIndex(-1);
    // Values typed before were stored as they were typed; with no name chosen this stores
    // nothing.
    ui->edValue->setText(QString());
}

void TfTweak::cbNameChange()
{
    if (!SettingsStore || ui->cbName->currentText().isEmpty())
        return;
    // When the value differs from the text shown, setting it stores it back under the texts
    // the lists show, so the entry takes their letter case.
    ui->edValue->setText(
        SettingsStore->GetValue(ui->cbFamily->currentText(), ui->cbName->currentText(), QString()));
    // A long value shows from its start.
    ui->edValue->setCursorPosition(0);
    ShowLineBreaks();
}

void TfTweak::edValueChange()
{
    if (!SettingsStore)
        return;
    // Saved no longer holds once the value changed: Tab to Save must not say it does.
    if (!ui->btSave->accessibleDescription().isEmpty())
        ui->btSave->setAccessibleDescription(QString());
    const QString family = ui->cbFamily->currentText();
    const QString name = ui->cbName->currentText();
    if (!family.isEmpty() && !name.isEmpty())
        SettingsStore->SetValue(family, name, ui->edValue->text());
}

void TfTweak::btSaveClick()
{
    if (!SettingsStore)
        return;
    if (FWriting)
        return;
    const int revision = SettingsStore->Revision();
    WriteSettings(false);
    if (SettingsStore->Revision() != revision)
        RefreshLists();
    ConfirmSave();
}

void TfTweak::TellChosen(QComboBox* list)
{
    // A screen reader reads the description when the list takes the focus: the item chosen
    // comes first. The arrow keys change the item of a closed list, which Orca does not read
    // from Qt's list, so the new item is told.
    const QString chosen = list->currentText();
    list->setAccessibleDescription(
        chosen.isEmpty() ? QString() : chosen + QStringLiteral(". ") + list->toolTip());
    const auto* view = list->findChild<QAbstractItemView*>();
    if (list->hasFocus() && !(view && view->isVisible()))
        TAnnouncement::Say(this, chosen);
}

void TfTweak::ConfirmSave()
{
    // A tip at the button for the eye, and the button's description for a screen reader, which
    // announces the change; the layout and the caption stay as they are.
    const QString saved = QStringLiteral("Settings saved");
    QToolTip::showText(ui->btSave->mapToGlobal(QPoint(0, ui->btSave->height())), saved, ui->btSave,
                       QRect(), 3000);
    ui->btSave->setAccessibleDescription(saved);
    TAnnouncement::Say(this, saved);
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
    // user told.
    ui->cbName->setCurrentIndex(-1);
    ui->edValue->setText(QString());
    UpdateValueTip();
    ShowLineBreaks();
    TErrorBox::Tell(this, TErrorBox::TKind::Information,
                    QStringLiteral("Another program removed the setting %1 of family %2 from "
                                   "the settings file.\n\nPick it again to set it anew.")
                        .arg(name, family));
}

void TfTweak::ShowStartNotice()
{
    if (!SettingsStore)
        return;
    const QString path = QDir::toNativeSeparators(SettingsStore->FileName);
    switch (SettingsStore->FileState()) {
    case TSettingsObject::TFileState::Read: {
        // Told now, not after an hour of edits.
        const QString problem = WriteProblem(SettingsStore->FileName);
        if (!problem.isEmpty())
            TErrorBox::Tell(this, TErrorBox::TKind::Warning,
                            QStringLiteral("The settings file %1 can be read but not saved: %2\n\n"
                                           "Changes made here cannot be saved.")
                                .arg(path, TError::TextOf(problem)));
        return;
    }
    case TSettingsObject::TFileState::Missing:
        TErrorBox::Tell(this, TErrorBox::TKind::Information,
                        QStringLiteral("There is no settings file at %1.\n\nSave will create "
                                       "it.")
                            .arg(path));
        return;
    case TSettingsObject::TFileState::NotRegular:
    case TSettingsObject::TFileState::Unreadable:
        TErrorBox::Tell(this, TErrorBox::TKind::Warning,
                        QStringLiteral("The settings file %1 could not be read: %2.\n\nThe "
                                       "tweaker shows no settings and will not change the file.")
                            .arg(path, SettingsStore->ReadError()));
        return;
    }
}

void TfTweak::UpdateValueTip()
{
    // The start of the value, line breaks and tabs as they are, when the box cannot show it
    // all: a few lines, each cut to a length that fits on any screen, and the value's length.
    constexpr int TipLines = 6;
    constexpr qsizetype TipLineLength = 80;
    const QString value = ui->edValue->text();
    const int room = ui->edValue->width() - 8;
    const bool hidden = value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\t')) ||
                        value.contains(QLatin1Char('\r')) ||
                        ui->edValue->fontMetrics().horizontalAdvance(value) > room;
    if (!hidden) {
        ui->edValue->setToolTip(QString());
        return;
    }
    QStringList lines;
    QStringView rest(value);
    while (!rest.isEmpty() && lines.size() < TipLines) {
        qsizetype end = 0;
        while (end < rest.size() && end < TipLineLength && rest[end] != QLatin1Char('\n') &&
               rest[end] != QLatin1Char('\r'))
            ++end;
        if (end == TipLineLength && end < rest.size() && rest[end - 1].isHighSurrogate())
            --end; // a character outside the basic plane stays whole
        // A line cut for length is cut after its last space, where it has one, not in a word.
        if (end == TipLineLength && end < rest.size() && !rest[end].isSpace()) {
            const qsizetype space = rest.first(end).lastIndexOf(QLatin1Char(' '));
            if (space > 0)
                end = space + 1;
        }
        lines.append(rest.first(end).toString());
        rest = rest.sliced(end);
        if (rest.startsWith(u"\r\n"))
            rest = rest.sliced(2);
        else if (rest.startsWith(QLatin1Char('\n')) || rest.startsWith(QLatin1Char('\r')))
            rest = rest.sliced(1);
    }
    QString tip = lines.join(QLatin1Char('\n')).toHtmlEscaped();
    if (!rest.isEmpty())
        tip += QStringLiteral("\n\u2026 %1 characters").arg(QLocale().toString(value.size()));
    // The lines are cut already: the tip wraps none, so tab columns stay in line.
    ui->edValue->setToolTip(QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(tip));
}

void TfTweak::ShowLineBreaks()
{
    // The box shows a line break as a space: a mark at its end says how many lines the value
    // has, for the eye and for a screen reader, and the value stays as it is.
    const QString value = ui->edValue->text();
    const qsizetype lines = value.isEmpty()
                                ? 1
                                : value.count(QLatin1Char('\n')) + value.count(QLatin1Char('\r')) -
                                      value.count(QStringLiteral("\r\n")) + 1;
    if (!FLinesMark && lines > 1) {
        QPixmap mark(QSize(16, 16) * devicePixelRatioF());
        mark.setDevicePixelRatio(devicePixelRatioF());
        mark.fill(Qt::transparent);
        QPainter painter(&mark);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("\u00B6"));
        painter.end();
        FLinesMark = ui->edValue->addAction(QIcon(mark), QLineEdit::TrailingPosition);
        FLinesMark->setObjectName(QStringLiteral("acLineBreaks"));
    }
    const QString text = lines > 1 ? QStringLiteral("The value has %1 lines; the box shows each "
                                                    "line break as a space.")
                                         .arg(lines)
                                   : QString();
    if (FLinesMark) {
        FLinesMark->setVisible(lines > 1);
        FLinesMark->setText(text);
        FLinesMark->setToolTip(text);
    }
    // A screen reader reads the description with the value: which setting it is (after a
    // pick in Find the lists were never visited), and how many lines it has.
    QStringList description;
    if (!ui->cbName->currentText().isEmpty())
        description << ui->cbFamily->currentText() + QStringLiteral(" \u203A ") +
                           ui->cbName->currentText();
    if (lines > 1)
        description << QStringLiteral("%1 lines").arg(lines);
    ui->edValue->setAccessibleDescription(description.join(QStringLiteral(", ")));
}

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
