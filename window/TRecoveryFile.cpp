// SPDX-License-Identifier: MIT
#include "window/TRecoveryFile.h"

#include "platform/TError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString RecoveryFilePath(const QString& settingsFile)
{
    // Named after the settings file's path: a file of any name, kept apart from the others.
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(settingsFile).absoluteFilePath().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/trevona-tweaker/recovery/") + QString::fromLatin1(key) +
           QStringLiteral(".json");
}

QString KeepForRecovery(const QString& settingsFile, const std::vector<TSetting>& settings)
{
    const QString path = RecoveryFilePath(settingsFile);
    const QString folder = QFileInfo(path).path();
    auto failed = [&](const QString& why) {
        return TError(QStringLiteral("The changes could not be kept in %1: %2")
                          .arg(QDir::toNativeSeparators(path), why));
    };
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, OwnerOnly | QFileDevice::ExeOwner))
        throw failed(QStringLiteral("its folder could not be made"));
    QJsonArray entries;
    for (const TSetting& s : settings)
        entries.append(QJsonObject{{QStringLiteral("family"), s.Family},
                                   {QStringLiteral("name"), s.Name},
                                   {QStringLiteral("value"), s.Value}});
    const QJsonObject kept{
        {QStringLiteral("file"), QFileInfo(settingsFile).absoluteFilePath()},
        {QStringLiteral("made"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("settings"), entries}};
    QSaveFile file(path);
    // Made for the user alone before a byte of the values goes in.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(OwnerOnly) ||
        file.write(QJsonDocument(kept).toJson()) < 0 || !file.commit())
        throw failed(file.errorString());
    return path;
}

std::optional<TRecovery> FindRecovery(const QString& settingsFile)
{
    QFile file(RecoveryFilePath(settingsFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject kept = QJsonDocument::fromJson(file.readAll()).object();
    TRecovery recovery;
    recovery.SettingsFile = kept[QLatin1String("file")].toString();
    recovery.Made = QDateTime::fromString(kept[QLatin1String("made")].toString(), Qt::ISODate);
    // Another path with the same key, or a file that is not ours, is no recovery of this one.
    if (recovery.SettingsFile != QFileInfo(settingsFile).absoluteFilePath() ||
        !recovery.Made.isValid())
        return std::nullopt;
    for (const QJsonValue entry : kept[QLatin1String("settings")].toArray()) {
        const QJsonObject s = entry.toObject();
        recovery.Settings.emplace_back(s[QLatin1String("family")].toString(),
                                       s[QLatin1String("name")].toString(),
                                       s[QLatin1String("value")].toString());
    }
    if (recovery.Settings.empty())
        return std::nullopt;
    return recovery;
}

QString RecoveryQuestion(const TRecovery& recovery)
{
    // The names tell what the changes were; the values may run over many lines.
    constexpr qsizetype Shown = 5;
    QStringList names;
    for (const TSetting& s : recovery.Settings) {
        if (names.size() == Shown)
            break;
        names << s.Family + QStringLiteral(" \u203A ") + s.Name;
    }
    const qsizetype more = qsizetype(recovery.Settings.size()) - names.size();
    if (more > 0)
        names << QStringLiteral("%1 more").arg(more);
    return QStringLiteral("Changes made on %1 to %2 were not saved: %3.\n\nRestore them, or "
                          "discard them?")
        .arg(QLocale().toString(recovery.Made.toLocalTime(), QLocale::ShortFormat),
             QDir::toNativeSeparators(recovery.SettingsFile), names.join(QStringLiteral(", ")));
}

void RemoveRecovery(const QString& settingsFile)
{
    (void)QFile::remove(RecoveryFilePath(settingsFile));
}
