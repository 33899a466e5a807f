#include "window/uTweakForm.h"
#include "ui_uTweakForm.h"

#include "platform/TError.h"
#include "window/TErrorBox.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QScreen>

std::unique_ptr<TSettingsObject> SettingsStore;

void InitApplication()
{
    // The icons live in this library; a static library must register its resources.
    Q_INIT_RESOURCE(tweaker);
    TErrorBox::SetCaption(QStringLiteral("Trevona Tweaker"));
    // Where Tahoma is missing, a face of similar width keeps the texts within the layout.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tweaker-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

template <class Handler> void TfTweak::Guarded(Handler handler)
{
    try {
        handler();
    } catch (const TError& e) {
        TErrorBox::Show(isVisible() ? this : nullptr, e.Message());
    } catch (const std::exception& e) {
        TErrorBox::Show(isVisible() ? this : nullptr, QString::fromLocal8Bit(e.what()));
    }
}

TfTweak::TfTweak(const QString& settingsFileName, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfTweak>())
{
    ui->setupUi(this);
    ui->Image1->setPixmap(QApplication::windowIcon().pixmap(QSize(32, 32)));
    // Labels take the size of their text, so that no font cuts a text short.
    for (QLabel* label : {ui->lbTitle, ui->lbFamily, ui->lbName, ui->lbValue, ui->lbUseWithCare})
        label->adjustSize();

    connect(ui->cbFamily, &QComboBox::activated, this,
            [this] { Guarded([this] { cbFamilyChange(); }); });
    connect(ui->cbName, &QComboBox::activated, this,
            [this] { Guarded([this] { cbNameChange(); }); });
    connect(ui->edValue, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { edValueChange(); }); });
    connect(ui->btSave, &QPushButton::clicked, this,
            [this] { Guarded([this] { btSaveClick(); }); });

    Guarded([&] { FormCreate(settingsFileName); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ui->cbFamily->setFocus();
}

TfTweak::~TfTweak()
{
    Guarded([this] { FormDestroy(); });
}

void TfTweak::FormCreate(const QString& settingsFileName)
{
    SettingsStore = std::make_unique<TSettingsObject>(settingsFileName);
    ui->cbFamily->clear();
    QStringList families;
    if (SettingsStore->GetFamilies(families) > 0)
        ui->cbFamily->addItems(families);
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

void TfTweak::cbFamilyChange()
{
    if (!SettingsStore || ui->cbFamily->currentText().isEmpty())
        return;
    QStringList names;
    ui->cbName->clear();
    if (SettingsStore->GetNames(ui->cbFamily->currentText(), names) > 0)
        ui->cbName->addItems(names);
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
}

void TfTweak::edValueChange()
{
    if (!SettingsStore)
        return;
    const QString family = ui->cbFamily->currentText();
    const QString name = ui->cbName->currentText();
    if (!family.isEmpty() && !name.isEmpty())
        SettingsStore->SetValue(family, name, ui->edValue->text());
}

void TfTweak::btSaveClick()
{
    if (SettingsStore)
        SettingsStore->SaveSettings();
}
