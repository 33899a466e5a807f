// Reading and writing the settings file:
//
//   <root><Family>\r\n  <Name>value</Name>\r\n  <Other/></Family>\r\n  ...</root>
//
// Each element under the root is a family, each element under a family a setting, whose value
// is the text it holds.

#include "settings/TSettings.h"
#include "settings/TSettingsReader.h"
#include "settings/TXmlText.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"

#include <QDir>

namespace {

const QString ReadErrorPrefix = QStringLiteral("Error while trying to read XML :: ");

// Written between elements, so that the file reads well in a text editor.
constexpr char Separator[] = "\r\n  ";

} // namespace

bool TSettingsObject::LoadSettings()
{
    return LoadFrom(ReadFileContents(FileName));
}

bool TSettingsObject::LoadFrom(TFileContents file)
{
    TSettingsRead read;
    if (file.Error.isEmpty()) {
        // Read into a list of its own, so that a file that breaks off half-way changes nothing.
        read = ReadSettings(file.Bytes);
        file.Bytes = QByteArray();
        file.Error = read.Error;
    }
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
    } else {
        for (const TSetting& s : read.Items)
            FItems.Set(s.Family, s.Name, s.Value);
    }
    FReadFailed = false;
    FReadError.clear();
    FStamp = file.Stamp;
    OutputDebugLine(QStringLiteral("Loaded %1 settings...").arg(read.Count));
    return true;
}

QByteArray TSettingsObject::BuildDocument() const
{
    // Check everything first, so that a store that cannot be written leaves the file as it is.
    for (int f = 0; f < FItems.FamilyCount(); ++f) {
        const std::vector<int>& entries = FItems.FamilyEntries(f);
        const QString& family = FItems.At(entries.front()).Family;
        if (!IsXmlElementName(family))
            throw TError(QStringLiteral("Cannot save the settings: the family name \"%1\" is "
                                        "not a valid XML element name")
                             .arg(family));
        for (int entry : entries) {
            const TSetting& s = FItems.At(entry);
            if (!IsXmlElementName(s.Name))
                throw TError(QStringLiteral("Cannot save the settings: the setting name \"%1\" "
                                            "in family \"%2\" is not a valid XML element name")
                                 .arg(s.Name, family));
            const int bad = FirstNonXmlChar(s.Value);
            if (bad >= 0)
                throw TError(QStringLiteral("Cannot save the settings: the value of setting "
                                            "\"%1\" in family \"%2\" holds the character U+%3, "
                                            "which an XML file cannot hold")
                                 .arg(s.Name, family,
                                      QString::number(bad, 16).toUpper().rightJustified(
                                          4, QLatin1Char('0'))));
        }
    }

    QByteArray out;
    if (FItems.FamilyCount() == 0) {
        out.append("<root/>\r\n");
        return out;
    }
    out.append("<root>");
    for (int f = 0; f < FItems.FamilyCount(); ++f) {
        const std::vector<int>& entries = FItems.FamilyEntries(f);
        // Entries whose families differ only in letter case share the element, named as the
        // first of them writes its family.
        const QString& family = FItems.At(entries.front()).Family;
        out.append('<');
        AppendUtf8(out, family);
        out.append('>');
        for (int entry : entries) {
            const TSetting& s = FItems.At(entry);
            out.append(Separator);
            out.append('<');
            AppendUtf8(out, s.Name);
            if (s.Value.isEmpty()) {
                out.append("/>");
                continue;
            }
            out.append('>');
            AppendXmlContent(out, s.Value);
            out.append("</");
            AppendUtf8(out, s.Name);
            out.append('>');
        }
        out.append("</");
        AppendUtf8(out, family);
        out.append('>');
        out.append(Separator);
    }
    out.append("</root>\r\n");
    return out;
}

void TSettingsObject::SaveSettings()
{
    if (FReadFailed)
        throw TError(QStringLiteral("The settings file %1 could not be read (%2), so it is not "
                                    "overwritten")
                         .arg(QDir::toNativeSeparators(FileName), FReadError));
    ReplaceFileContents(FileName, BuildDocument());
    FModified = false;
    FStamp = TFileStamp::Of(FileName);
}
