// SPDX-License-Identifier: MIT
#include "command/TSettingsCommand.h"
#include "command/TUnifiedDiff.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "settings/TSettings.h"
#include "settings/TSettingsQuick.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

using namespace TExitStatus;

namespace {

// Writes UTF-8 text to stream. To a file or a pipe it goes as UTF-8 on every system, whatever
// the locale says; a Windows console shows it in its own code page, where UTF-8 bytes would
// read as mojibake ("├ëcran" for "Écran"), so there it is written as UTF-16 characters.
void WriteText(std::FILE* stream, QByteArrayView utf8)
{
#ifdef Q_OS_WIN
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
        std::fflush(stream);
        const QString text = QString::fromUtf8(utf8);
        for (qsizetype done = 0; done < text.size();) {
            DWORD written = 0;
            const DWORD length = DWORD(qMin<qsizetype>(text.size() - done, 16384));
            if (!::WriteConsoleW(console, text.utf16() + done, length, &written, nullptr) ||
                written == 0)
                break;
            done += written;
        }
        return;
    }
#endif
    std::fwrite(utf8.data(), 1, size_t(utf8.size()), stream);
}

void Print(std::FILE* stream, const QString& text)
{
    WriteText(stream, text.toUtf8());
}

void PrintLines(const QStringList& lines)
{
    for (const QString& line : lines)
        Print(stdout, line + QLatin1Char('\n'));
}

QString JsonText(const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects: a text is written as the one element of an
    // array, which is then taken off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

void PrintJson(const QJsonValue& value)
{
    Print(stdout, JsonText(value) + QLatin1Char('\n'));
}

// Appends text as a JSON string, escaped as QJsonDocument escapes it, so that a streamed list
// reads byte for byte as the document would write it.
void AppendJsonString(QByteArray& out, const QString& text)
{
    out.append('"');
    qsizetype plain = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > plain)
            out.append(QStringView(text).sliced(plain, upTo - plain).toUtf8());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        flush(i);
        plain = i + 1;
        out.append('\\');
        // The short escapes JSON has; any other control character as \u00XX.
        static constexpr struct
        {
            char16_t From;
            char To;
        } Short[] = {{u'"', '"'},  {u'\\', '\\'}, {u'\b', 'b'}, {u'\f', 'f'},
                     {u'\n', 'n'}, {u'\r', 'r'},  {u'\t', 't'}};
        const auto* escape = std::find_if(std::begin(Short), std::end(Short),
                                          [c](const auto& e) { return e.From == c; });
        if (escape != std::end(Short))
            out.append(escape->To);
        else
            out.append("u00").append(QByteArray::number(c, 16).rightJustified(2, '0'));
    }
    flush(text.size());
    out.append('"');
}

// The settings as an indented JSON array of objects, written as they come, so that a large file
// is listed without building the document in memory.
class TJsonList
{
public:
    TJsonList() { FOut.append("["); }
    void Add(const QString& family, const QString& name, const QString& value)
    {
        FOut.append(FCount++ == 0 ? "\n" : ",\n");
        FOut.append("    {\n        \"family\": ");
        AppendJsonString(FOut, family);
        FOut.append(",\n        \"name\": ");
        AppendJsonString(FOut, name);
        FOut.append(",\n        \"value\": ");
        AppendJsonString(FOut, value);
        FOut.append("\n    }");
        if (FOut.size() >= 64 * 1024)
            Flush();
    }
    void Finish()
    {
        FOut.append("\n]\n");
        Flush();
    }

private:
    void Flush()
    {
        WriteText(stdout, FOut);
        FOut.resize(0);
    }

    QByteArray FOut;
    qsizetype FCount = 0;
};

// The settings as lines to grep, "Family.Name=value", written as they come. In a value a
// backslash, line feed, carriage return and tab are written \\, \n, \r and \t, so that every
// setting is one line. With null, each setting is "Family.Name", a line feed, the value as it
// is, and a NUL, as git config -z lists.
class TLineList
{
public:
    explicit TLineList(bool null) : FNull(null) {}
    void Add(const QString& family, const QString& name, const QString& value)
    {
        FOut.append((family + QLatin1Char('.') + name).toUtf8());
        if (FNull) {
            FOut.append('\n').append(value.toUtf8()).append('\0');
        } else {
            FOut.append('=');
            for (const char c : value.toUtf8()) {
                switch (c) {
                case '\\':
                    FOut.append("\\\\");
                    break;
                case '\n':
                    FOut.append("\\n");
                    break;
                case '\r':
                    FOut.append("\\r");
                    break;
                case '\t':
                    FOut.append("\\t");
                    break;
                default:
                    FOut.append(c);
                }
            }
            FOut.append('\n');
        }
        if (FOut.size() >= 64 * 1024)
            Flush();
    }
    void Finish() { Flush(); }

private:
    void Flush()
    {
        WriteText(stdout, FOut);
        FOut.resize(0);
    }

    const bool FNull;
    QByteArray FOut;
};

// A setting's value as get prints it; NotFound when there is none and no default was given.
int PrintValue(const std::optional<QString>& found, const QString& family, const QString& name,
               bool json, const std::optional<QString>& fallback)
{
    if (!found && !fallback) {
        if (json)
            Print(stdout, QStringLiteral("null\n"));
        else
            Print(stderr, QStringLiteral("No setting %1 in family %2.\n").arg(name, family));
        return NotFound;
    }
    const QString value = found ? *found : *fallback;
    if (json)
        PrintJson(value);
    else
        Print(stdout, value + QLatin1Char('\n'));
    return Done;
}

void PrintChanged(bool json, bool changed)
{
    if (json)
        Print(stdout,
              JsonText(QJsonObject{{QStringLiteral("changed"), changed}}) + QLatin1Char('\n'));
}

// Where a JSON parse error lies, counted the way an editor shows it.
QString Position(const QByteArray& text, qsizetype offset)
{
    // Qt gives the offset just past the character it could not take.
    const QByteArray before = text.left(qMax<qsizetype>(offset - 1, 0));
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// The entries of an exported JSON array, in its order, as family, name and value triples.
QStringList ImportedEntries(QByteArray text, const QString& source)
{
    // Editors on Windows start a UTF-8 file with a byte order mark, which JSON does not allow.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw TError(QStringLiteral("%1 is not valid JSON: %2 (%3)")
                         .arg(source, error.errorString(), Position(text, error.offset)));
    if (!document.isArray())
        throw TError(QStringLiteral("%1 does not hold a JSON array of settings").arg(source));
    QStringList triples;
    const QJsonArray entries = document.array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        const QJsonValue family = entry[QLatin1String("family")];
        const QJsonValue name = entry[QLatin1String("name")];
        const QJsonValue value = entry[QLatin1String("value")];
        if (!entries[i].isObject() || !family.isString() || !name.isString() || !value.isString())
            throw TError(QStringLiteral("Entry %1 of %2 is not an object with the texts family, "
                                        "name and value")
                             .arg(i + 1)
                             .arg(source));
        triples << family.toString() << name.toString() << value.toString();
    }
    return triples;
}

// The whole of a file or standard input, up to limit bytes: /dev/zero or an endless pipe is
// refused when it passes that, rather than filling the memory.
QByteArray ReadInput(const QString& source, qint64 limit)
{
    QFile file;
    const bool opened = source == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw TError(QStringLiteral("Cannot read %1: %2").arg(source, file.errorString()));
    const QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Cannot read %1: %2").arg(source, file.errorString()));
    if (bytes.size() > limit)
        throw TError(QStringLiteral("%1 holds more than %2 MiB, more than the command reads")
                         .arg(source)
                         .arg(limit >> 20));
    return bytes;
}

// The most a value read with --value-from and an import may hold.
constexpr qint64 MaxValueBytes = qint64(64) << 20;
constexpr qint64 MaxImportBytes = qint64(1) << 30;

// What a command was asked beyond its operands.
struct TRequest
{
    bool Json = false;
    bool DryRun = false;
    bool Diff = false;
    bool Replace = false;
    bool AllowEmpty = false;
    bool Null = false;
    std::optional<QString> Default;
    std::optional<QString> ValueFrom;
};

class TCommand
{
public:
    // read: the file as the quick path read it, when it did; else the store reads it.
    TCommand(const QString& path, const TRequest& request,
             std::optional<TFileContents> read = std::nullopt)
        : FPath(path),
          FStore(read ? TSettingsObject(path, std::move(*read)) : TSettingsObject(path)),
          FRequest(request)
    {
        // A file that could not be read is no empty store: nothing can be told from it.
        if (!FStore.ReadError().isEmpty())
            throw TError(QStringLiteral("The settings file %1 could not be read: %2")
                             .arg(path, TError::TextOf(FStore.ReadError())));
    }
    ~TCommand() { FStore.CloseWithoutSaving(); }

    // A command that reads settings from a file that is not there fails: an empty listing
    // would pass for a file without settings, and an import --replace of it would empty
    // another.
    TCommand& Existing()
    {
        if (FStore.FileState() == TSettingsObject::TFileState::Missing)
            throw TError(QStringLiteral("There is no settings file at %1")
                             .arg(QDir::toNativeSeparators(FPath)));
        return *this;
    }

    int Families()
    {
        QStringList families;
        FStore.GetFamilies(families);
        PrintList(families);
        return Done;
    }

    int Names(const QString& family)
    {
        QStringList names;
        FStore.GetNames(family, names);
        PrintList(names);
        if (!names.isEmpty())
            return Done;
        if (!FRequest.Json)
            Print(stderr, QStringLiteral("No family %1.\n").arg(family));
        return NotFound;
    }

    int Get(const QString& family, const QString& name)
    {
        // Unlike GetValue, asking never adds the setting.
        const int entry = FStore.Items().Find(family, name);
        return PrintValue(entry < 0 ? std::nullopt
                                    : std::optional<QString>(FStore.Items().At(entry).Value),
                          family, name, FRequest.Json, FRequest.Default);
    }

    // Sets family, name and value triples; writes once, and only when the settings differ
    // afterwards, so that changes that cancel out write nothing. Only the entries touched are
    // remembered: a copy of every entry would double the memory of a large file.
    int Set(const QStringList& triples)
    {
        const int countBefore = FStore.Items().Count();
        std::vector<std::pair<int, TSetting>> touched;
        for (qsizetype i = 0; i + 2 < triples.size(); i += 3) {
            const int entry = FStore.Items().Find(triples[i], triples[i + 1]);
            const bool seen = std::any_of(touched.begin(), touched.end(),
                                          [&](const auto& t) { return t.first == entry; });
            if (entry >= 0 && !seen)
                touched.emplace_back(entry, FStore.Items().At(entry));
            FStore.SetValue(triples[i], triples[i + 1], triples[i + 2]);
        }
        bool changed = FStore.Items().Count() != countBefore;
        bool respelled = false;
        for (const auto& [entry, before] : touched) {
            const TSetting& now = FStore.Items().At(entry);
            changed = changed || now.Value != before.Value;
            respelled = respelled || now.Family != before.Family || now.Name != before.Name;
        }
        // A name spelled anew changes the file only where the save writes that spelling: a
        // family element is named after its first setting.
        if (!changed && respelled)
            changed = FStore.Document() != ReadFileContents(FPath).Bytes;
        return Finish(changed, Done);
    }

    // Removing a setting always changes the file.
    int Unset(const QStringList& pairs)
    {
        const bool any = FStore.DeleteValues(pairs) > 0;
        return Finish(any, any ? Done : NotFound);
    }

    // The imported settings over the file's; with --replace, they are all it holds afterwards.
    int Import(const QStringList& triples)
    {
        const std::vector<TSetting> before(FStore.Items().begin(), FStore.Items().end());
        if (FRequest.Replace) {
            FStore.SaveExactly();
            // The imported names, matched as the store matches them, through its own index.
            TSettingsItems imported;
            for (qsizetype i = 0; i + 2 < triples.size(); i += 3)
                imported.Set(triples[i], triples[i + 1], QString());
            QStringList others;
            for (const TSetting& s : before)
                if (imported.Find(s.Family, s.Name) < 0)
                    others << s.Family << s.Name;
            (void)FStore.DeleteValues(others);
        }
        for (qsizetype i = 0; i + 2 < triples.size(); i += 3)
            FStore.SetValue(triples[i], triples[i + 1], triples[i + 2]);
        // Removed and added again is no change: the lists are compared whole.
        const auto& items = FStore.Items();
        bool changed = before.size() != size_t(items.Count());
        for (size_t i = 0; !changed && i < before.size(); ++i) {
            const TSetting& now = items.At(int(i));
            changed = before[i].Family != now.Family || before[i].Name != now.Name ||
                      before[i].Value != now.Value;
        }
        return Finish(changed, Done);
    }

    // Hands every setting to entry, in store order.
    void Each(const TSettingVisit& entry)
    {
        for (const TSetting& s : FStore.Items())
            entry(s.Family, s.Name, s.Value);
    }

private:
    // Writes when the settings changed (unless only a dry run was asked), shows the change
    // with --diff, and reports it with --json.
    int Finish(bool changed, int status)
    {
        if (changed && FRequest.Diff) {
            const TFileContents old = ReadFileContents(FPath);
            Print(stdout, UnifiedDiff(FPath, old.Bytes, FStore.Document()));
        }
        if (changed && FRequest.DryRun) {
            // Fails where the real run would, without writing.
            const QString problem = WriteProblem(FPath);
            if (!problem.isEmpty())
                throw TError(SaveFailureText(FPath, problem));
        }
        if (changed && !FRequest.DryRun)
            FStore.SaveSettings();
        // A dry run says what it found, as the JSON line says it; a real run writes quietly.
        if (FRequest.DryRun && !FRequest.Json && !FRequest.Diff)
            Print(stdout, changed ? QStringLiteral("%1 would change.\n").arg(FPath)
                                  : QStringLiteral("%1 would not change.\n").arg(FPath));
        PrintChanged(FRequest.Json, changed);
        return status;
    }

    void PrintList(const QStringList& texts)
    {
        if (FRequest.Json)
            PrintJson(QJsonArray::fromStringList(texts));
        else
            PrintLines(texts);
    }

    const QString FPath;
    TSettingsObject FStore;
    const TRequest FRequest;
};

// What each command does, given the settings file's path and its operands (with a value read
// by --value-from appended). Where the file is as a save writes it, a single get, set or
// export works on its bytes; everything else goes through the store.
using TCommandRun = int (*)(const QString& path, const TRequest& request,
                            const QStringList& values);

int RunFamilies(const QString& path, const TRequest& request, const QStringList&)
{
    return TCommand(path, request).Existing().Families();
}

int RunNames(const QString& path, const TRequest& request, const QStringList& values)
{
    return TCommand(path, request).Existing().Names(values[0]);
}

int RunGet(const QString& path, const TRequest& request, const QStringList& values)
{
    std::optional<TFileContents> read;
    if (const auto found = QuickGetValue(path, values[0], values[1], &read))
        return PrintValue(*found, values[0], values[1], request.Json, request.Default);
    return TCommand(path, request, std::move(read)).Existing().Get(values[0], values[1]);
}

int RunSet(const QString& path, const TRequest& request, const QStringList& values)
{
    std::optional<TFileContents> read;
    if (values.size() == 3 && !request.DryRun && !request.Diff) {
        if (const std::optional<bool> changed =
                QuickSetValue(path, values[0], values[1], values[2], &read)) {
            PrintChanged(request.Json, *changed);
            return Done;
        }
    }
    return TCommand(path, request, std::move(read)).Set(values);
}

int RunUnset(const QString& path, const TRequest& request, const QStringList& values)
{
    return TCommand(path, request).Unset(values);
}

// Hands every setting to list, from a saved file's bytes where it can, else through the store,
// which takes the bytes already read; then finishes the list.
template <class TList> int ListSettings(const QString& path, const TRequest& request, TList& list)
{
    const TSettingVisit add = [&](const QString& family, const QString& name,
                                  const QString& value) { list.Add(family, name, value); };
    std::optional<TFileContents> read;
    if (!QuickListSettings(path, add, &read))
        TCommand(path, request, std::move(read)).Existing().Each(add);
    list.Finish();
    return Done;
}

int RunList(const QString& path, const TRequest& request, const QStringList&)
{
    TLineList list(request.Null);
    return ListSettings(path, request, list);
}

int RunExport(const QString& path, const TRequest& request, const QStringList&)
{
    TJsonList list;
    return ListSettings(path, request, list);
}

int RunImport(const QString& path, const TRequest& request, const QStringList& values)
{
    // Read first, so that invalid input touches nothing.
    const QStringList triples = ImportedEntries(ReadInput(values[0], MaxImportBytes), values[0]);
    if (request.Replace && triples.isEmpty() && !request.AllowEmpty)
        throw TError(QStringLiteral("%1 holds no settings, and import --replace would remove "
                                    "every setting; add --allow-empty to do that")
                         .arg(values[0]));
    return TCommand(path, request).Import(triples);
}

// The commands: their operands, the options each takes after its name, what it does, and its
// help; the parsing, the usage lines and the help all come from this table.
struct TCommandDef
{
    const char* Name;
    const char* Operands;
    qsizetype MinOperands;
    // Operands beyond the least come in groups of this many; 0: no more.
    qsizetype Group;
    // The options it takes after its name, space-separated; "name=" takes a value.
    const char* Options;
    const char* Help;
    TCommandRun Run; // none for help, which needs no file

    QStringList OptionList() const
    {
        return QString::fromLatin1(Options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
};

const TCommandDef Commands[] = {
    {"families", "", 0, 0, "json", "the families, one a line", RunFamilies},
    {"names", "FAMILY", 1, 0, "json", "the setting names of a family", RunNames},
    {"get", "FAMILY NAME", 2, 0,
     "json default=", "a setting's value; --default TEXT is printed when there is none", RunGet},
    {"set", "FAMILY NAME VALUE...", 3, 3, "json dry-run diff value-from=",
     "sets one or more settings, then saves once; --value-from FILE (- standard input) takes "
     "the value of one setting from a file, byte for byte",
     RunSet},
    {"unset", "FAMILY NAME...", 2, 2, "json dry-run diff",
     "removes one or more settings, then saves once", RunUnset},
    {"list", "", 0, 0, "null",
     "every setting as a line Family.Name=value, to grep; --null (-z) "
     "ends each with a NUL and writes the value as it is",
     RunList},
    {"export", "", 0, 0, "json", "every setting as JSON", RunExport},
    {"import", "FILE", 1, 0, "json replace allow-empty dry-run diff",
     "sets every setting of such JSON (- reads standard input); --replace removes the others, "
     "and with --allow-empty an empty listing removes every setting",
     RunImport},
    {"help", "[COMMAND]", 0, 1, "", "what a command does", nullptr},
};

const TCommandDef* FindCommand(const QString& name)
{
    for (const TCommandDef& def : Commands)
        if (name == QLatin1String(def.Name))
            return &def;
    return nullptr;
}

const char Program[] = "trevona-settings";

QString UsageLine(const TCommandDef* def)
{
    QString line =
        QStringLiteral("Usage: %1 [--file PATH] [--json] [--verbose] ").arg(QLatin1String(Program));
    if (!def)
        return line + QStringLiteral("COMMAND [OPTIONS] [--] OPERANDS...");
    line += QLatin1String(def->Name);
    for (const QString& option : def->OptionList())
        line += option.endsWith(QLatin1Char('='))
                    ? QStringLiteral(" [--%1 %2]")
                          .arg(option.chopped(1), option == QLatin1String("default=")
                                                      ? QStringLiteral("TEXT")
                                                      : QStringLiteral("FILE"))
                    : QStringLiteral(" [--%1]").arg(option);
    if (*def->Operands)
        line += QStringLiteral(" [--] ") + QLatin1String(def->Operands);
    return line;
}

QString CommandHelp(const TCommandDef& def)
{
    return UsageLine(&def) + QStringLiteral("\n\n%1.\n").arg(QLatin1String(def.Help));
}

const char Summary[] =
    "Reads and changes the settings of Zemplar 5.\n"
    "\n"
    "Commands:\n"
    "  families                       the families, one a line\n"
    "  names FAMILY                   the setting names of a family\n"
    "  get FAMILY NAME                a setting's value (--default TEXT when there is none)\n"
    "  set FAMILY NAME VALUE...       sets one or more settings, then saves once\n"
    "  unset FAMILY NAME...           removes one or more settings, then saves once\n"
    "  list [-z]                      every setting as a line Family.Name=value\n"
    "  export                         every setting as JSON\n"
    "  import FILE                    sets every setting of such JSON (- reads standard input)\n"
    "  help COMMAND                   what a command does, and its options\n"
    "\n"
    "A command's own options (--dry-run, --diff, --value-from, --default, --replace) come\n"
    "right after its name; after them, or after --, every argument is an operand.\n"
    "\n"
    "Exit status: 0 done, 1 no such family or setting, 2 error, 64 wrong usage.";

} // namespace

int RunSettingsCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Summary));
    // The first operand is the command; everything after it is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption helpAll(QStringLiteral("help-all"),
                                     QStringLiteral("Shows this help, and Qt's own options."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version."));
    const QCommandLineOption file(QStringLiteral("file"),
                                  QStringLiteral("Works on the settings file at <path> instead of "
                                                 "%1.")
                                      .arg(SettingsFilePath()),
                                  QStringLiteral("path"), SettingsFilePath());
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Prints machine-readable JSON."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Shows the store's diagnostic lines on "
                                                    "standard error."));
    parser.addOptions({help, helpAll, version, file, json, verbose});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("families, names, get, set, unset, list, "
                                                "export, import or help."));

    auto usage = [&](const QString& problem, const TCommandDef* def) {
        Print(stderr, QStringLiteral("%1: %2\n%3\nSee %1 --help.\n")
                          .arg(QLatin1String(Program), problem, UsageLine(def)));
        return Usage;
    };
    // Qt's help names the program by the path it was started from.
    auto helpText = [&] {
        QString text = parser.helpText();
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        return UsageLine(nullptr) + text.mid(end);
    };
    if (!parser.parse(QStringList{QLatin1String(Program)} + arguments))
        return usage(parser.errorText(), nullptr);
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        Print(stdout, helpText());
        return Done;
    }
    if (parser.isSet(version)) {
        Print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return Done;
    }
    if (!parser.isSet(verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"), nullptr);
    const TCommandDef* def = FindCommand(args[0]);
    if (!def)
        return usage(QStringLiteral("no command \"%1\"").arg(args[0]), nullptr);

    // The command's own options, up to its first operand or --.
    TRequest request;
    request.Json = parser.isSet(json);
    qsizetype next = 1;
    for (; next < args.size() &&
           (args[next].startsWith(QLatin1String("--")) || args[next] == QLatin1String("-z"));
         ++next) {
        // -z is the short form of --null, as git and grep spell it.
        const QString argument =
            args[next] == QLatin1String("-z") ? QStringLiteral("--null") : args[next];
        if (argument == QLatin1String("--")) {
            ++next;
            break;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString option = argument.mid(2, equals < 0 ? -1 : equals - 2);
        if (option == QLatin1String("help")) {
            Print(stdout, CommandHelp(*def));
            return Done;
        }
        const QStringList options = def->OptionList();
        const bool takesValue = options.contains(option + QLatin1Char('='));
        if (!takesValue && !options.contains(option))
            return usage(
                QStringLiteral("%1 has no option --%2").arg(QLatin1String(def->Name), option), def);
        if (!takesValue && equals >= 0)
            return usage(QStringLiteral("--%1 takes no value").arg(option), def);
        QString value;
        if (takesValue) {
            if (equals >= 0)
                value = argument.mid(equals + 1);
            else if (++next < args.size())
                value = args[next];
            else
                return usage(QStringLiteral("--%1 needs a value").arg(option), def);
        }
        if (option == QLatin1String("json"))
            request.Json = true;
        else if (option == QLatin1String("dry-run"))
            request.DryRun = true;
        else if (option == QLatin1String("diff"))
            request.Diff = true;
        else if (option == QLatin1String("replace"))
            request.Replace = true;
        else if (option == QLatin1String("allow-empty"))
            request.AllowEmpty = true;
        else if (option == QLatin1String("null"))
            request.Null = true;
        else if (option == QLatin1String("default"))
            request.Default = value;
        else if (option == QLatin1String("value-from"))
            request.ValueFrom = value;
    }
    const QStringList operands = args.mid(next);
    const QString command = QLatin1String(def->Name);
    const qsizetype least = request.ValueFrom ? 2 : def->MinOperands;
    const qsizetype group = request.ValueFrom ? 0 : def->Group;
    const qsizetype count = operands.size();
    const bool fits =
        count >= least && (group == 0                         ? count == least
                           : command == QLatin1String("help") ? count <= 1
                                                              : (count - least) % group == 0);
    if (!fits)
        return usage(QStringLiteral("%1 needs %2")
                         .arg(command, request.ValueFrom ? QStringLiteral("FAMILY NAME")
                                                         : QLatin1String(def->Operands)),
                     def);
    if (command == QLatin1String("help")) {
        const TCommandDef* about = operands.isEmpty() ? nullptr : FindCommand(operands[0]);
        if (!operands.isEmpty() && !about)
            return usage(QStringLiteral("no command \"%1\"").arg(operands[0]), nullptr);
        Print(stdout, about ? CommandHelp(*about) : helpText());
        return Done;
    }

    try {
        QStringList values = operands;
        if (request.ValueFrom) {
            const QByteArray bytes = ReadInput(*request.ValueFrom, MaxValueBytes);
            // Byte for byte: a leading U+FEFF is part of the value.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                          QStringDecoder::Flag::ConvertInitialBom);
            const QString value = utf8(bytes);
            if (utf8.hasError())
                throw TError(QStringLiteral("%1 is not valid UTF-8").arg(*request.ValueFrom));
            values.append(value);
        }
        return def->Run(parser.value(file), request, values);
    } catch (const TError& e) {
        Print(stderr, QLatin1String(Program) + QStringLiteral(": ") + e.Text() + QLatin1Char('\n'));
    } catch (const std::exception& e) {
        Print(stderr, QLatin1String(Program) + QStringLiteral(": ") +
                          TError::TextOf(QString::fromLocal8Bit(e.what())) + QLatin1Char('\n'));
    }
    return Failed;
}
