// SPDX-License-Identifier: MIT
// Loading the store from its file.

#include "settings/read/TSettingsLoad.h"
#include "settings/read/TSettingsReader.h"
#include "settings/read/TSettingsScanner.h"

#include "platform/TDebugOutput.h"

namespace {

const QString ReadErrorPrefix = QStringLiteral("Error while trying to read XML :: ");

} // namespace

QString LoadedText(int count)
{
    return QStringLiteral("Loaded %1 settings...").arg(count);
}

TSettingsRead ReadSettingsOf(TFileContents& file, const QString& fileName,
                             const TReadProgress& progress, const TReadScope& scope)
{
    TSettingsRead read;
    if (file.Error.isEmpty()) {
        // Read into a list of its own, so that a file that breaks off half-way changes nothing.
        // The scanner gives back what it has read, so a large file does not stay in memory
        // beside its settings; where it hands over to the general reader, the file is read anew.
        read = ReadSettingsFast(std::move(file.Bytes), progress, scope);
        if (!read.Ok)
            file = ReadFileContents(fileName);
        if (!read.Ok && file.Error.isEmpty())
            read = ReadSettingsXml(file.Bytes, scope);
        file.Bytes = QByteArray();
        if (read.Ok && read.Respelled) {
            // Rare in a settings file; the bytes were given back as they were read.
            file = ReadFileContents(fileName);
            return ReadSettingsOf(file, fileName, progress, {});
        }
        if (file.Error.isEmpty())
            file.Error = read.Error;
    }
    return read;
}

bool TSettingsObject::LoadSettings()
{
    return LoadFrom(ReadFileContents(FileName));
}

bool TSettingsObject::LoadFrom(TFileContents&& file, const TReadProgress& progress,
                               const TReadScope& scope)
{
    TSettingsRead read = ReadSettingsOf(file, FileName, progress, scope);
    if (!read.Ok) {
        OutputDebugLine(ReadErrorPrefix + file.Error);
        FReadFailed = true;
        FReadError = file.Error;
        return false;
    }

    // Settings held before the read are not in the file: then the store differs from it.
    FModified = FItems.Count() > 0;
    if (FItems.Count() == 0) {
        FItems = std::move(read.Items);
        FChanged.clear();
        FReadValues.clear();
    } else {
        for (const TSetting& s : read.Items)
            FItems.Set(s.Family, s.Name, s.Value);
    }
    FReadFailed = false;
    FReadError.clear();
    FStamp = file.Stamp;
    OutputDebugLine(LoadedText(read.Count));
    return true;
}
