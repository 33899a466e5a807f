// SPDX-License-Identifier: MIT
// Reading the settings file: before the window shows, or for a large file on a thread of its
// own while the window shows the progress.

#include "window/uTweakForm.h"

#include "ui_uTweakForm.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "window/TAnnouncement.h"
#include "window/TBusyCursor.h"
#include "window/TErrorBox.h"

#include <QFileInfo>
#include <QShortcut>
#include <QStringListModel>
#include <QThread>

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
