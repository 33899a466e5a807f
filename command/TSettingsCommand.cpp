#include "command/TSettingsCommand.h"

#include "platform/TError.h"
#include "settings/TSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cstdio>

namespace {

constexpr int Done = 0;
constexpr int NotFound = 1;
constexpr int Failed = 2;
constexpr int Usage = 64; // EX_USAGE

// Text goes out as UTF-8 on every system, whatever the locale says.
void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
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

// Where a JSON parse error lies, counted the way an editor shows it.
QString Position(const QByteArray& text, qsizetype offset)
{
    const QByteArray before = text.left(offset);
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// The entries of an exported JSON array, in its order, as family, name and value triples.
QStringList ImportedEntries(const QByteArray& text, const QString& source)
{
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

QByteArray ReadInput(const QString& source)
{
    QFile file;
    const bool opened = source == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw TError(QStringLiteral("Cannot read %1: %2").arg(source, file.errorString()));
    return file.readAll();
}

class TCommand
{
public:
    TCommand(const QString& path, bool json) : FStore(path), FJson(json)
    {
        // A file that could not be read is no empty store: nothing can be told from it.
        if (!FStore.ReadError().isEmpty())
            throw TError(QStringLiteral("The settings file %1 could not be read (%2)")
                             .arg(path, FStore.ReadError()));
    }
    ~TCommand() { FStore.CloseWithoutSaving(); }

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
        return names.isEmpty() ? NotFound : Done;
    }

    int Get(const QString& family, const QString& name)
    {
        // Unlike GetValue, asking never adds the setting.
        const int entry = FStore.Items().Find(family, name);
        if (entry < 0)
            return NotFound;
        const QString& value = FStore.Items().At(entry).Value;
        if (FJson)
            PrintJson(value);
        else
            Print(stdout, value + QLatin1Char('\n'));
        return Done;
    }

    // Sets family, name and value triples; writes once, and only when something changed.
    int Set(const QStringList& triples)
    {
        for (qsizetype i = 0; i + 2 < triples.size(); i += 3)
            FStore.SetValue(triples[i], triples[i + 1], triples[i + 2]);
        const bool changed = FStore.Modified();
        if (changed)
            FStore.SaveSettings();
        if (FJson)
            Print(stdout,
                  JsonText(QJsonObject{{QStringLiteral("changed"), changed}}) + QLatin1Char('\n'));
        return Done;
    }

    int Export()
    {
        QJsonArray entries;
        for (const TSetting& s : FStore.Items())
            entries.append(QJsonObject{{QStringLiteral("family"), s.Family},
                                       {QStringLiteral("name"), s.Name},
                                       {QStringLiteral("value"), s.Value}});
        Print(stdout, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Indented)));
        return Done;
    }

private:
    void PrintList(const QStringList& texts)
    {
        if (FJson)
            PrintJson(QJsonArray::fromStringList(texts));
        else
            PrintLines(texts);
    }

    TSettingsObject FStore;
    bool FJson;
};

const char Summary[] =
    "Reads and changes the settings of Zemplar 5.\n"
    "\n"
    "Commands:\n"
    "  families                       the families, one a line\n"
    "  names FAMILY                   the setting names of a family\n"
    "  get FAMILY NAME                a setting's value\n"
    "  set FAMILY NAME VALUE...       sets one or more settings, then saves once\n"
    "  export                         every setting as JSON\n"
    "  import FILE                    sets every setting of such JSON (- reads standard input)\n"
    "\n"
    "Exit status: 0 done, 1 no such family or setting, 2 error, 64 wrong usage.";

} // namespace

int RunSettingsCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Summary));
    parser.addHelpOption();
    parser.addVersionOption();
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
    parser.addOptions({file, json, verbose});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("families, names, get, set, export or import."));

    auto usage = [&](const QString& problem) {
        Print(stderr, problem + QLatin1Char('\n') + parser.helpText());
        return Usage;
    };
    if (!parser.parse(QStringList{QCoreApplication::applicationName()} + arguments))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, parser.helpText());
        return Done;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return Done;
    }
    if (!parser.isSet(verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const qsizetype operands = args.size() - 1;
    const bool fits = (command == QLatin1String("families") && operands == 0) ||
                      (command == QLatin1String("names") && operands == 1) ||
                      (command == QLatin1String("get") && operands == 2) ||
                      (command == QLatin1String("set") && operands > 0 && operands % 3 == 0) ||
                      (command == QLatin1String("export") && operands == 0) ||
                      (command == QLatin1String("import") && operands == 1);
    if (!fits)
        return usage(command.isEmpty()
                         ? QStringLiteral("No command given.")
                         : QStringLiteral("Wrong use of the command \"%1\".").arg(command));

    try {
        // The import is read first: invalid JSON touches nothing.
        const QStringList imported = command == QLatin1String("import")
                                         ? ImportedEntries(ReadInput(args[1]), args[1])
                                         : QStringList();
        TCommand run(parser.value(file), parser.isSet(json));
        if (command == QLatin1String("families"))
            return run.Families();
        if (command == QLatin1String("names"))
            return run.Names(args[1]);
        if (command == QLatin1String("get"))
            return run.Get(args[1], args[2]);
        if (command == QLatin1String("set"))
            return run.Set(args.mid(1));
        if (command == QLatin1String("export"))
            return run.Export();
        return run.Set(imported);
    } catch (const TError& e) {
        Print(stderr, e.Text() + QLatin1Char('\n'));
    } catch (const std::exception& e) {
        Print(stderr, TError::TextOf(QString::fromLocal8Bit(e.what())) + QLatin1Char('\n'));
    }
    return Failed;
}
