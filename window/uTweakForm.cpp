// SPDX-License-Identifier: MIT
// The window's start: the application's setup, the title picture and icon, placing the window,
// the notice of what was found at the path, and the lists.

#include "window/uTweakForm.h"
#include "ui_uTweakForm.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "platform/TWriteLock.h"
#include "window/TAnnouncement.h"
#include "window/TErrorBox.h"
#include "window/TFindPopup.h"
#include "window/TLineEditAccessible.h"
#include "window/uTweakFormRun.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProxyStyle>
#include <QResource>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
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
    InstallLineEditAccessible();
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

auto TfTweak::Guard(void (TfTweak::*handler)())
{
    return [this, handler] { Run([this, handler] { (this->*handler)(); }); };
}

TfTweak::TfTweak(const QString& settingsFileName, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfTweak>()), FFamilies(new QStringListModel(this)),
      FNames(new QStringListModel(this))
{
    InitTweakerResources();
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
    connect(ui->btMergedShow, &QPushButton::clicked, this, Guard(&TfTweak::ListOtherChanges));
    connect(ui->btMergedClose, &QToolButton::clicked, this, &TfTweak::HideOtherChanges);
    FTitle = windowTitle();
    // Back to the file's value of the setting shown, from anywhere in the window.
    auto* revertShortcut = new QShortcut(RevertKeys(), this);
    revertShortcut->setObjectName(QStringLiteral("scRevert"));
    connect(revertShortcut, &QShortcut::activated, this, Guard(&TfTweak::RevertValue));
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

void TfTweak::BringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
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
