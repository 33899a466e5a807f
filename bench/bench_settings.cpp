// SPDX-License-Identifier: MIT
// Measures the settings store on generated files.
//
//   bench_settings                         every size and shape, each in a process of its own
//   bench_settings --size N [SHAPE] [VALUES]  one size; SHAPE is unique (the default) or
//                                          repeated, VALUES distinct (the default) or few-values
//   bench_settings --generate N FILE [SHAPE] [FORM]  writes a file of N settings
//   bench_settings --generate-window FILE  writes the million settings that --window uses
//   bench_settings --hostile               times reading or refusing hostile files
//   bench_settings --window                what the window waits for at a million settings:
//                                          listing a family of 300,000 names, and each
//                                          keystroke of a search
//   bench_settings --compare N [SHAPE] [FORM]  the whole-process edit of one value side by side
//                                          with xmlstarlet, pugixml, expat and cp, through
//                                          hyperfine; FORM is saved (the default: as the
//                                          tweaker saves), unsaved (a declaration, bare line
//                                          feeds), other (that, and empty settings written
//                                          <X></X>) or commented (that, with comments and
//                                          names beyond ASCII); then the tweaker's peak memory for
//                                          get, set and export against the file's size
//   bench_settings --compare-reads N [SHAPE] [FORM]  get, families, names and export --json
//                                          beside a pugixml program printing the same
//   bench_settings --compare-export N [SHAPE] [FORM]  every setting listed: export --json
//                                          beside xmlstarlet sel
//   bench_settings --compare-commands N [SHAPE] [FORM]  every command of trevona-settings side
//                                          by side, each on a fresh copy, with its peak memory
//   bench_settings --compare-read FILE     the whole-process read of one value from FILE beside
//                                          xmlstarlet sel and git config --get
//
// A file of N settings holds one family with a tenth of them and families of 100 for the rest;
// a tenth of the settings are empty (<X/>) and a tenth hold references (&amp;, &#13;). Each
// setting holds a value of its own. Wherever SHAPE and FORM are taken, few-values gives the
// settings nine values in all, and pi adds one processing instruction between two settings.

#include "settings/read/TSettingsLoad.h"
#include "settings/store/TSettings.h"
#include "settings/store/TSettingsSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The two shapes of generated file. Unique: one family with a tenth of the settings and families
// of 100 for the rest, every name different. Repeated: families of 100 settings whose names
// repeat from family to family, the shape a real settings file has.
enum class TShape { Unique, Repeated };

// Saved: exactly as the tweaker's save writes a file, the form a file keeps once the tweaker
// saved it. Unsaved: as an editor or a script might leave it, with a declaration and bare line
// feeds, which the command also changes on its bytes, laying it out anew. Other: as another
// XML writer might write it, with empty settings written <X></X> as well, which the command
// reads through its store, as the window reads every file. Commented: as people write files by
// hand, the other form with a comment after the declaration and one inside a family, and one
// setting name in a hundred in the user's language (Größe, Şehir, Ünvan).
enum class TForm { Saved, Unsaved, Other, Commented };

const char* FormName(TForm form)
{
    return form == TForm::Saved     ? "saved"
           : form == TForm::Unsaved ? "unsaved"
           : form == TForm::Other   ? "other"
                                    : "commented";
}

// The values. Distinct: each setting its own, as in a real file. Few: nine values in all, which
// a store that keeps each distinct text once holds nine times.
enum class TValues { Distinct, Few };

struct TFileKind
{
    TShape Shape = TShape::Unique;
    TForm Form = TForm::Saved;
    TValues Values = TValues::Distinct;
    // One processing instruction between two settings of the second family.
    bool Instruction = false;
};

// The shape, form, values and instruction named among the words (unique or repeated; saved,
// unsaved, other or commented; few-values; pi).
TFileKind KindOf(const QStringList& words)
{
    TFileKind kind;
    if (words.contains(QStringLiteral("repeated")))
        kind.Shape = TShape::Repeated;
    if (words.contains(QStringLiteral("few-values")))
        kind.Values = TValues::Few;
    if (words.contains(QStringLiteral("pi")))
        kind.Instruction = true;
    if (words.contains(QStringLiteral("unsaved")))
        kind.Form = TForm::Unsaved;
    if (words.contains(QStringLiteral("other")))
        kind.Form = TForm::Other;
    if (words.contains(QStringLiteral("commented")))
        kind.Form = TForm::Commented;
    return kind;
}

const char* const Values[] = {"True",           "1920",   "C:\\Users\\Public\\Zemplar\\Export",
                              "medium quality", "0.75",   "Arial;10;bold",
                              "False",          "#3A6EA5"};

// What a file of the kind is called in the benchmark's reports.
QByteArray KindText(TFileKind kind)
{
    return QByteArray(kind.Shape == TShape::Unique ? "unique" : "repeated") + " names, " +
           FormName(kind.Form) + " file, " +
           (kind.Values == TValues::Distinct ? "distinct values" : "few values") +
           (kind.Instruction ? ", one processing instruction" : "");
}

QByteArray GenerateFile(int count, TFileKind kind)
{
    const TShape shape = kind.Shape;
    const TForm form = kind.Form;
    const bool distinct = kind.Values == TValues::Distinct;
    static const char* const Words[] = {"Enabled", "Port",  "Path",    "Host",   "Timeout",
                                        "Mode",    "Level", "Color",   "Width",  "Height",
                                        "Name",    "Size",  "Retries", "Format", "Language",
                                        "Scale",   "Limit", "Delay",   "Cache",  "Quality"};
    QByteArray out;
    out.reserve(qsizetype(count) * 52);
    const QByteArray separator = form == TForm::Saved ? "\r\n  " : "\n  ";
    static const char* const WideWords[] = {"Gr\xC3\xB6\xC3\x9F"
                                            "e",
                                            "\xC5\x9E"
                                            "ehir",
                                            "\xC3\x9C"
                                            "nvan"};
    const bool commented = form == TForm::Commented;
    out.append(form == TForm::Saved ? "<root>"
               : commented          ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<!-- Zemplar 5 settings, edited by hand -->\n<root>"
                                    : "<?xml version=\"1.0\"?>\n<root>");
    int written = 0;
    int families = 0;
    auto family = [&](const QByteArray& name, int settings) {
        out.append('<').append(name).append('>');
        const bool second = families++ == 1;
        if (commented && second)
            out.append(separator).append("<!-- the proxy goes here -->");
        for (int i = 0; i < settings; ++i, ++written) {
            if (kind.Instruction && second && i == 1)
                out.append(separator).append("<?zemplar-editor version=\"5.2\"?>");
            const QByteArray setting =
                commented && written % 100 == 51
                    ? WideWords[(written / 100) % 3] + QByteArray::number(written)
                : shape == TShape::Unique
                    ? "Setting" + QByteArray::number(written).rightJustified(7, '0')
                    : QByteArray(Words[i % 20]) +
                          (i < 20 ? QByteArray() : QByteArray::number(i / 20));
            // As real files are: one setting in ten is empty, written <X/> as our own save
            // writes it, and one in ten holds references.
            out.append(separator).append('<').append(setting);
            if (written % 10 == 3) {
                out.append(form == TForm::Other || commented ? "></" + setting + '>'
                                                             : QByteArray("/>"));
                continue;
            }
            out.append('>');
            out.append(written % 10 == 7 ? "Fish &amp; Chips" : Values[written % 8]);
            // A distinct value: the setting's own number, as in "Export 12345".
            if (distinct)
                out.append(' ').append(QByteArray::number(written));
            if (written % 10 == 7)
                out.append("&#13;");
            out.append("</").append(setting).append('>');
        }
        out.append("</").append(name).append('>').append(separator);
    };
    if (shape == TShape::Unique)
        family("LargeFamily", count / 10);
    for (int f = 0; written < count; ++f)
        family("Family" + QByteArray::number(f).rightJustified(5, '0'), qMin(100, count - written));
    out.append(form == TForm::Saved ? "</root>\r\n" : "</root>\n");
    return out;
}

// A memory figure of this process from /proc/self/status, in bytes: VmHWM is the peak
// resident memory since the last ResetPeak, VmRSS the resident memory now.
qint64 StatusBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs body the given number of times and prints the shortest time, which is the least
// disturbed by other work on the machine, and the highest peak memory.
double CpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class Body> void Measure(const char* what, Body body, int repeats = 1)
{
    double best = 0, bestCpu = 0;
    qint64 before = 0, peak = 0;
    for (int run = 0; run < repeats; ++run) {
        ResetPeak();
        const qint64 current = StatusBytes("VmRSS");
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = CpuMs();
        body(run);
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpu = CpuMs() - cpuStart;
        if (run == 0 || cpu < bestCpu)
            bestCpu = cpu;
        const qint64 high = StatusBytes("VmHWM");
        if (run == 0 || ms < best)
            best = ms;
        if (run == 0 || high - current > peak - before) {
            before = current;
            peak = high;
        }
    }
    std::printf("  %-28s %9.1f ms (cpu %9.1f ms)   peak %7.1f MiB (+%.1f MiB)\n", what, best,
                bestCpu, peak / 1048576.0, (peak - before) / 1048576.0);
}

int RunSize(int count, TFileKind kind)
{
    const TShape shape = kind.Shape;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zemplar5.xml"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(GenerateFile(count, kind)) < 0)
            return 1;
    }
    const qint64 size = QFileInfo(path).size();
    std::printf("%d settings, %s %.1f MiB\n", count, KindText(kind).constData(), size / 1048576.0);

    // Loading is measured once: a store reads its file when it is made.
    TSettingsObject* store = nullptr;
    Measure("load", [&](int) { store = new TSettingsObject(path); });
    const QString largest =
        shape == TShape::Unique ? QStringLiteral("LargeFamily") : QStringLiteral("Family00000");
    QStringList families, names;
    Measure(
        "GetFamilies",
        [&](int) {
            families.clear();
            store->GetFamilies(families);
        },
        3);
    Measure(
        "GetNames (largest family)",
        [&](int) {
            names.clear();
            store->GetNames(largest, names);
        },
        3);
    std::printf("  (%lld families, %lld names in the largest)\n", qlonglong(families.size()),
                qlonglong(names.size()));
    Measure(
        "SetValue on every entry",
        [&](int run) {
            // A new value each run, so that every call really changes its entry.
            const QString value = QStringLiteral("changed %1").arg(run);
            const int n = store->Items().Count();
            for (int i = 0; i < n; ++i) {
                const TSetting& s = store->Items().At(i);
                store->SetValue(s.Family, s.Name, value);
            }
        },
        3);
    Measure(
        "save", [&](int) { store->SaveSettings(); }, 3);
    // Another program rewrote the file meanwhile, one value changed: the save reads it again
    // and tells what changed. The newer files are made beforehand; a run only renames one in.
    {
        const TSetting first = store->Items().At(0);
        QByteArray theirs = store->Document();
        const QByteArray value = first.Value.toUtf8();
        theirs.replace(theirs.indexOf(">" + value + "<") + 1, value.size(), "theirs");
        for (int run = 0; run < 3; ++run) {
            QFile newer(path + QStringLiteral(".newer%1").arg(run));
            if (!newer.open(QIODevice::WriteOnly) || newer.write(theirs) < 0)
                return 1;
        }
        Measure(
            "save over a newer file",
            [&](int run) {
                QFile::remove(path);
                QFile::rename(path + QStringLiteral(".newer%1").arg(run), path);
                store->SetValue(first.Family, first.Name, QStringLiteral("mine %1").arg(run));
                store->SaveSettings();
            },
            3);
    }
    store->Close();
    delete store;
    return 0;
}

// A store of a million settings, one family of them, "Huge", holding 300,000. Typing the name
// of another family, "HugeToo", in the window passes over "Huge" on the way.
QByteArray GenerateWindowFile()
{
    QByteArray content = "<root>";
    const auto family = [&](const QByteArray& name, const char* setting, int count, int shift) {
        content += "<" + name + ">";
        for (int i = 0; i < count; ++i) {
            const QByteArray tag = setting + QByteArray::number(i);
            content += "<" + tag + ">" + Values[(shift + i) % 8] + "</" + tag + ">";
        }
        content += "</" + name + ">";
    };
    family("Huge", "Setting", 300000, 0);
    family("HugeToo", "Name", 100, 0);
    for (int f = 0; f < 7000; ++f)
        family("Family" + QByteArray::number(f), "Name", 100, f);
    content += "</root>";
    return content;
}

// What the window waits for on that store.
int RunWindow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zemplar5.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(GenerateWindowFile()) < 0)
        return 1;
    file.close();
    TSettingsObject store(path);
    std::printf("%d settings, 300,000 in one family\n", store.Items().Count());

    QStringListModel model;
    Measure(
        "list a family of 300,000",
        [&](int) {
            QStringList names;
            store.GetNames(QStringLiteral("Huge"), names);
            model.setStringList(names);
        },
        3);

    // A search as the window runs it: each keystroke starts it and takes steps until the rows
    // the panel shows are found (or the search ends); the rest runs between events. Each query
    // is typed letter by letter, then taken back by Backspace; the broad ones ("a", "n") match
    // most of the file.
    TSettingsSearch search(store.Items());
    constexpr std::size_t ShownRows = 200;
    for (const char* typed :
         {"setting12345", "zzzz", "warning", "name 12 family3", "GRÖSSE", "al", "name9"}) {
        const QString query = QString::fromUtf8(typed);
        for (const bool back : {false, true}) {
            double slowest = 0;
            QElapsedTimer whole;
            whole.start();
            for (qsizetype n = 1; n <= query.size(); ++n) {
                const QString now = back ? query.left(query.size() - n) : query.left(n);
                QElapsedTimer keystroke;
                keystroke.start();
                search.Start(now);
                while (!search.Step(20000) && search.Matches().size() < ShownRows) {
                }
                slowest = std::max(slowest, keystroke.nsecsElapsed() / 1e6);
                while (!search.Step(20000)) {
                }
            }
            std::printf("  search \"%s\"%s: slowest keystroke to the first %zu rows %.1f ms, "
                        "all of it %.1f ms, %zu found\n",
                        typed, back ? " taken back" : "", ShownRows, slowest,
                        whole.nsecsElapsed() / 1e6, search.Matches().size());
        }
    }
    store.CloseWithoutSaving();
    return 0;
}

// Files made to hurt a reader: each must be read or refused, in time proportional to its size.
int RunHostile()
{
    const auto nested = [](int depth) {
        return "<root><F><S>" + QByteArray("<a>").repeated(depth) + "x" +
               QByteArray("</a>").repeated(depth) + "</S></F></root>";
    };
    const auto attributes = [](int perElement, qsizetype size) {
        QByteArray element = "<S";
        for (int i = 0; i < perElement; ++i)
            element += " a" + QByteArray::number(i) + "=\"\"";
        element += "/>";
        QByteArray out = "<root><F>" + element;
        while (out.size() + element.size() < size)
            out += element;
        return out + "</F></root>";
    };
    const auto entity = [](qsizetype length, int references) {
        return "<!DOCTYPE root [<!ENTITY e \"" + QByteArray(length, 'x') + "\">]><root><F><S>" +
               QByteArray("&e;").repeated(references) + "</S></F></root>";
    };
    QByteArray laughs = "<!DOCTYPE root [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                  ("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    laughs += "]><root><F><S>&l9;</S></F></root>";
    const QByteArray plain = GenerateFile(200000, {}); // about 9 MB
    QByteArray withAttributes = "<root><F>";
    for (int i = 0; withAttributes.size() < (10 << 20); ++i)
        withAttributes += "<S" + QByteArray::number(i) + " a='1' b='2'>value</S" +
                          QByteArray::number(i) + ">\r\n";
    withAttributes += "</F></root>";

    const QList<std::pair<const char*, QByteArray>> files{
        {"60,000 nested elements", nested(60000)},
        {"1,000,000 nested elements", nested(1000000)},
        {"10 MB of nested elements", nested(1430000)},
        {"40,000 attributes on one element", attributes(40000, 0)},
        {"10 MB, one element of 1M attributes", attributes(1000000, 0)},
        {"10 MB, 64 attributes on each element", attributes(MaxXmlAttributes, 10 << 20)},
        {"10 MB, attributes on every setting", withAttributes},
        {"billion laughs", laughs},
        {"100 KB entity referenced 2,000 times", entity(100 * 1024, 2000)},
        {"external entity", "<!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                            "<root><F><S>&x;</S></F></root>"},
        {"10 MB, overlong UTF-8 at the end", plain + "<x>\xc0\xbc</x>"},
        {"10 MB, invalid UTF-8 at the end", plain + "<x>\xff</x>"},
        {"10 MB, NUL byte at the end", plain + QByteArray(1, '\0')},
        {"10 MB, cut off in the middle", plain.left(plain.size() / 2)},
        {"200 MB value", "<root><F><S>" + QByteArray(200 << 20, 'v') + "</S></F></root>"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zemplar5.xml"));
    for (const auto& [what, bytes] : files) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
            return 1;
        file.close();
        QElapsedTimer timer;
        timer.start();
        TSettingsObject store(path);
        const double ms = timer.nsecsElapsed() / 1e6;
        const int settings = store.Items().Count();
        TFileContents contents = ReadFileContents(path);
        const TSettingsRead read = ReadSettingsOf(contents, path);
        std::printf("  %-40s %8.1f MiB %9.1f ms   %s\n", what, bytes.size() / 1048576.0, ms,
                    read.Ok ? qPrintable(QStringLiteral("read, %1 settings").arg(settings))
                            : qPrintable(QStringLiteral("refused: ") + read.Error.left(70)));
    }
    return 0;
}

// The peak resident memory of a command, run once to its end, as GNU time reports it. A child
// forked from this process would not do: it starts with this process's pages, and its peak
// counts them even after it runs another program.
qint64 PeakBytes(const QStringList& command)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("peak"));
    QProcess run;
    run.setStandardOutputFile(QProcess::nullDevice());
    run.start(
        QStringLiteral("/usr/bin/time"),
        QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report} +
            command);
    if (!run.waitForFinished(-1) || run.exitCode() != 0) {
        std::fprintf(stderr, "could not measure %s (apt-get install time)\n",
                     qPrintable(command.join(QLatin1Char(' '))));
        return -1;
    }
    QFile file(report);
    file.open(QIODevice::ReadOnly);
    return file.readAll().trimmed().toLongLong() * 1024;
}

// Writes content to a new file at path; returns the path.
QString WrittenFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

// The CPU the timed commands are pinned to: 1, or BENCH_CPU where set, to keep off a CPU that
// other work on the machine is pinned to.
QString BenchCpu()
{
    const QString cpu = qEnvironmentVariable("BENCH_CPU");
    return cpu.isEmpty() ? QStringLiteral("1") : cpu;
}

// Runs the commands side by side in one hyperfine run, each pinned to one CPU, after the given
// options (runs, warm-up, preparations); the rows of its results, or nothing when it failed.
std::optional<QJsonArray> Hyperfine(const QTemporaryDir& dir, QStringList options,
                                    const QStringList& commands)
{
    const QString json = dir.filePath(QStringLiteral("results.json"));
    options << QStringLiteral("-N") << QStringLiteral("--export-json") << json
            << QStringLiteral("--style") << QStringLiteral("none");
    for (const QString& c : commands)
        options << QStringLiteral("taskset -c %1 ").arg(BenchCpu()) + c;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QStringLiteral("hyperfine"), options);
    if (!run.waitForFinished(-1) || run.exitCode() != 0) {
        std::fprintf(stderr, "hyperfine failed (apt-get install hyperfine xmlstarlet git)\n");
        return std::nullopt;
    }
    QFile results(json);
    results.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(results.readAll())[QLatin1String("results")].toArray();
}

// The CPU time (user and system) of a hyperfine row, in ms; it survives a busy machine.
double CpuMsOf(const QJsonValue& row)
{
    return (row[QLatin1String("user")].toDouble() + row[QLatin1String("system")].toDouble()) * 1000;
}

// A program built beside the benchmark, by its path from the benchmark's own folder.
static QString BenchProgram(const QString& name)
{
    return QFileInfo(QCoreApplication::applicationFilePath()).dir().filePath(name);
}

// The whole-process edit of one value, each tool on a copy of the same file, pinned to one CPU
// and measured side by side in one hyperfine run; cp shows what reading and writing the file
// costs at the least.
int Compare(int count, TFileKind kind)
{
    QTemporaryDir dir;
    const QByteArray content = GenerateFile(count, kind);
    const bool unique = kind.Shape == TShape::Unique;
    const bool saved = kind.Form == TForm::Saved;
    const QString family = unique ? QStringLiteral("LargeFamily") : QStringLiteral("Family00005");
    const QString name = unique ? QStringLiteral("Setting0000005") : QStringLiteral("Port");
    const QString pugixml = BenchProgram(QStringLiteral("pugixml_edit"));
    const QString expat = BenchProgram(QStringLiteral("expat_edit"));
    const QString command = BenchProgram(QStringLiteral("../command/trevona-settings"));
    // Every program starts each run from a fresh copy of the same original and sets a value
    // the original does not hold, so that each one reads, changes and writes the file every
    // time; afterwards each copy is checked for the value.
    const QString original = WrittenFile(dir.filePath(QStringLiteral("original.xml")), content);
    const QString value = QStringLiteral("changed-by-benchmark");
    auto copy = [&](const char* tool) {
        return dir.filePath(QString::fromLatin1(tool) + QStringLiteral(".xml"));
    };
    QList<std::pair<QString, QStringList>> tools{
        {QStringLiteral("tweaker"),
         {command, QStringLiteral("--file"), copy("tweaker"), QStringLiteral("set"), family, name,
          value}},
        {QStringLiteral("xmlstarlet"),
         {QStringLiteral("xmlstarlet"), QStringLiteral("ed"), QStringLiteral("-L"),
          QStringLiteral("-u"), QStringLiteral("/root/%1/%2").arg(family, name),
          QStringLiteral("-v"), value, copy("xmlstarlet")}},
    };
    // The yardsticks write exactly the tweaker's bytes; the expat floor writes the file's own
    // bytes around the value, which are the tweaker's only where the file is as it saves.
    if (QFileInfo::exists(pugixml))
        tools.append({QStringLiteral("pugixml"), {pugixml, copy("pugixml"), family, name, value}});
    if (QFileInfo::exists(expat) && saved)
        tools.append({QStringLiteral("expat"), {expat, copy("expat"), family, name, value}});
    tools.append({QStringLiteral("cp"), {QStringLiteral("cp"), original, copy("cp")}});

    QStringList options{QStringLiteral("--warmup"), QStringLiteral("2"), QStringLiteral("--runs"),
                        count >= 1000000 ? QStringLiteral("7") : QStringLiteral("15")};
    QStringList commands;
    for (const auto& [tool, toolCommand] : tools) {
        options << QStringLiteral("--prepare")
                << QStringLiteral("cp %1 %2").arg(original, copy(qPrintable(tool)));
        commands << toolCommand.join(QLatin1Char(' '));
    }
    const std::optional<QJsonArray> results = Hyperfine(dir, options, commands);
    if (!results)
        return 1;
    const QJsonArray& rows = *results;

    std::printf("whole-process edit, %d settings, %s %.1f MiB (medians, taskset -c %s)\n", count,
                KindText(kind).constData(), content.size() / 1048576.0, qPrintable(BenchCpu()));
    // Each program wrote: its copy holds the new value and as many start tags as the original.
    auto startTags = [](const QByteArray& bytes) {
        qsizetype n = 0;
        for (qsizetype at = bytes.indexOf('<'); at >= 0; at = bytes.indexOf('<', at + 1))
            n += at + 1 < bytes.size() && bytes[at + 1] != '/' && bytes[at + 1] != '?' &&
                 bytes[at + 1] != '!';
        return n;
    };
    const qsizetype tags = startTags(content);
    bool honest = true;
    auto writtenBy = [&](const QString& tool) {
        QFile written(copy(qPrintable(tool)));
        written.open(QIODevice::ReadOnly);
        return written.readAll();
    };
    const QByteArray tweakerBytes = writtenBy(QStringLiteral("tweaker"));
    for (const auto& [tool, toolCommand] : tools) {
        if (tool == QLatin1String("cp"))
            continue;
        const QByteArray bytes = writtenBy(tool);
        if (!bytes.contains(value.toUtf8()) || startTags(bytes) != tags) {
            std::fprintf(stderr, "%s did not write the file as asked\n", qPrintable(tool));
            honest = false;
        }
        if ((tool == QLatin1String("pugixml") || tool == QLatin1String("expat")) &&
            bytes != tweakerBytes) {
            std::fprintf(stderr, "%s wrote other bytes than the tweaker\n", qPrintable(tool));
            honest = false;
        }
    }

    std::printf("  %-12s %10s %10s %8s %12s\n", "tool", "median", "CPU", "tweaker/", "peak memory");
    auto cpu = [&](qsizetype i) { return CpuMsOf(rows[i]); };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const double median = rows[i][QLatin1String("median")].toDouble();
        // Measured on a fresh copy, as the timed runs were.
        QFile::remove(copy(qPrintable(tools[i].first)));
        QFile::copy(original, copy(qPrintable(tools[i].first)));
        std::printf("  %-12s %7.1f ms %7.1f ms %7.2fx %8.1f MiB\n", qPrintable(tools[i].first),
                    median * 1000, cpu(i), cpu(0) / cpu(i), PeakBytes(tools[i].second) / 1048576.0);
    }
    std::printf("  (tweaker/: CPU time of the tweaker over the tool's; every run starts from a "
                "fresh copy and sets a new value; pugixml%s wrote the tweaker's bytes)\n",
                saved ? " and expat" : "");
    // The tweaker's peak memory for each kind of work, against the file's size.
    const QString fresh = copy("tweaker");
    const QList<std::pair<const char*, QStringList>> works{
        {"get", {command, QStringLiteral("--file"), fresh, QStringLiteral("get"), family, name}},
        {"set",
         {command, QStringLiteral("--file"), fresh, QStringLiteral("set"), family, name,
          QStringLiteral("another-value")}},
        {"export --json",
         {command, QStringLiteral("--file"), fresh, QStringLiteral("--json"),
          QStringLiteral("export")}},
    };
    for (const auto& [work, workCommand] : works) {
        // Each on the original: a set leaves the file in the form a save writes.
        QFile::remove(fresh);
        QFile::copy(original, fresh);
        const qint64 peak = PeakBytes(workCommand);
        std::printf("  tweaker %-14s peak %7.1f MiB = %.2fx the file\n", work, peak / 1048576.0,
                    double(peak) / double(content.size()));
    }
    return honest ? 0 : 1;
}

// Every command of trevona-settings on one file, side by side in one hyperfine run pinned to one
// CPU, each on a fresh copy of the file for every run; a writing command sets a value the file
// does not hold. Afterwards each copy is checked, through the tweaker's own get and export, for
// what the command was to do, and each command's peak memory (the whole process, on a fresh
// copy) is given against the file's size.
int CompareCommands(int count, TFileKind kind)
{
    QTemporaryDir dir;
    const QByteArray content = GenerateFile(count, kind);
    const QString original = WrittenFile(dir.filePath(QStringLiteral("original.xml")), content);
    const QString command = BenchProgram(QStringLiteral("../command/trevona-settings"));
    const bool unique = kind.Shape == TShape::Unique;
    const QString family = unique ? QStringLiteral("LargeFamily") : QStringLiteral("Family00005");
    const QString name = unique ? QStringLiteral("Setting0000005") : QStringLiteral("Port");
    const QString value = QStringLiteral("changed-by-benchmark");
    auto run = [](const QStringList& program, const QByteArray& input = {}) {
        QProcess p;
        p.start(program[0], program.mid(1));
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(-1);
        return std::make_pair(p.exitCode(), p.readAllStandardOutput());
    };
    auto on = [&](const QString& file, const QStringList& arguments) {
        return QStringList{command, QStringLiteral("--file"), file} + arguments;
    };
    // The inputs of the imports: one setting with a new value, and the file's own export.
    const QString one =
        WrittenFile(dir.filePath(QStringLiteral("one.json")),
                    QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("family"), family},
                                                         {QStringLiteral("name"), name},
                                                         {QStringLiteral("value"), value}}})
                        .toJson());
    const QByteArray exported = run(on(original, {QStringLiteral("export")})).second;
    const QString own = WrittenFile(dir.filePath(QStringLiteral("own.json")), exported);
    struct TWork
    {
        const char* Name;
        QStringList Arguments;
        bool Writes;
    };
    const QList<TWork> works{
        {"get", {QStringLiteral("get"), family, name}, false},
        {"families", {QStringLiteral("families")}, false},
        {"names", {QStringLiteral("names"), family}, false},
        {"list", {QStringLiteral("list")}, false},
        {"export --json", {QStringLiteral("--json"), QStringLiteral("export")}, false},
        {"set", {QStringLiteral("set"), family, name, value}, true},
        {"unset", {QStringLiteral("unset"), family, name}, true},
        {"import (one)", {QStringLiteral("import"), one}, true},
        {"import --replace (own)",
         {QStringLiteral("import"), QStringLiteral("--replace"), own},
         true},
    };
    auto copy = [&](qsizetype i) { return dir.filePath(QStringLiteral("copy%1.xml").arg(i)); };
    QStringList options{QStringLiteral("--warmup"), QStringLiteral("1"), QStringLiteral("--runs"),
                        count >= 1000000 ? QStringLiteral("5") : QStringLiteral("10")};
    QStringList commands;
    for (qsizetype i = 0; i < works.size(); ++i) {
        options << QStringLiteral("--prepare") << QStringLiteral("cp %1 %2").arg(original, copy(i));
        commands << on(copy(i), works[i].Arguments).join(QLatin1Char(' '));
    }
    const std::optional<QJsonArray> results = Hyperfine(dir, options, commands);
    if (!results)
        return 1;
    const QJsonArray& rows = *results;

    // What each copy holds after its last timed run.
    auto got = [&](qsizetype i) { return run(on(copy(i), {QStringLiteral("get"), family, name})); };
    bool honest = true;
    auto check = [&](bool ok, const char* work) {
        if (!ok) {
            std::fprintf(stderr, "%s did not do what it was asked\n", work);
            honest = false;
        }
    };
    for (qsizetype i = 0; i < works.size(); ++i) {
        const QString work = QString::fromLatin1(works[i].Name);
        if (!works[i].Writes) {
            check(QFile::exists(copy(i)) && run(on(copy(i), works[i].Arguments)).first == 0 &&
                      run(on(copy(i), {QStringLiteral("export")})).second == exported,
                  works[i].Name);
        } else if (work == QLatin1String("unset")) {
            check(got(i).first == 1, works[i].Name);
        } else if (work.startsWith(QLatin1String("import --replace"))) {
            check(run(on(copy(i), {QStringLiteral("export")})).second == exported, works[i].Name);
        } else {
            check(got(i).second == value.toUtf8() + '\n', works[i].Name);
        }
    }
    std::printf("every command, %d settings, %s %.1f MiB (medians, taskset -c %s)\n", count,
                KindText(kind).constData(), content.size() / 1048576.0, qPrintable(BenchCpu()));
    std::printf("  %-24s %10s %10s %12s %8s\n", "command", "median", "CPU", "peak memory", "/file");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QFile::remove(copy(i));
        QFile::copy(original, copy(i));
        const qint64 peak = PeakBytes(on(copy(i), works[i].Arguments));
        std::printf("  %-24s %7.1f ms %7.1f ms %8.1f MiB %7.2fx\n", works[i].Name,
                    rows[i][QLatin1String("median")].toDouble() * 1000, CpuMsOf(rows[i]),
                    peak / 1048576.0, double(peak) / double(content.size()));
    }
    std::printf("  (every run on a fresh copy; writes checked afterwards; the import --replace "
                "input is %.1f MiB)\n",
                exported.size() / 1048576.0);
    return honest ? 0 : 1;
}
} // namespace

// One value read by a whole process from a small real file, as scripts do in loops: the
// command's start-up against xmlstarlet on the same file and git config on the same settings
// written as an ini file, side by side in one hyperfine run, pinned to one CPU.
int CompareRead(const QString& example)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("example.ini"));
    {
        QFile file(ini);
        file.open(QIODevice::WriteOnly);
        file.write("[network]\n\tproxyport = 8080\n\tproxyhost = proxy.example.org\n");
    }
    const QString command = BenchProgram(QStringLiteral("../command/trevona-settings"));
    const QStringList commands{
        QStringLiteral("%1 --file %2 get Network ProxyPort").arg(command, example),
        QStringLiteral("xmlstarlet sel -t -v /root/Network/ProxyPort %1").arg(example),
        QStringLiteral("git config --file %1 --get network.proxyport").arg(ini),
    };
    const std::optional<QJsonArray> results =
        Hyperfine(dir,
                  {QStringLiteral("--warmup"), QStringLiteral("5"), QStringLiteral("--runs"),
                   QStringLiteral("100")},
                  commands);
    if (!results)
        return 1;
    const QJsonArray& rows = *results;
    auto cpu = [&](qsizetype i) { return CpuMsOf(rows[i]); };
    std::printf("whole-process read of one value from %s (taskset -c %s)\n", qPrintable(example),
                qPrintable(BenchCpu()));
    std::printf("  %-12s %10s %10s %8s\n", "tool", "median", "CPU", "tweaker/");
    const char* names[] = {"tweaker", "xmlstarlet", "git config"};
    for (qsizetype i = 0; i < rows.size(); ++i)
        std::printf("  %-12s %7.1f ms %7.1f ms %7.2fx\n", names[i],
                    rows[i][QLatin1String("median")].toDouble() * 1000, cpu(i), cpu(0) / cpu(i));
    return 0;
}

// The whole-process reads (get, families, names, export --json) beside a pugixml program that
// parses the file and prints the same, each pair side by side in one hyperfine run pinned to one
// CPU; every output is checked against the other's, and the peak memory of both is given
// against the file's size.
int CompareReads(int count, TFileKind kind)
{
    QTemporaryDir dir;
    const QByteArray content = GenerateFile(count, kind);
    const QString file = WrittenFile(dir.filePath(QStringLiteral("settings.xml")), content);
    const QString command = BenchProgram(QStringLiteral("../command/trevona-settings"));
    const QString pugixml = BenchProgram(QStringLiteral("pugixml_read"));
    if (!QFileInfo::exists(pugixml)) {
        std::fprintf(stderr, "pugixml_read was not built (apt-get install libpugixml-dev)\n");
        return 1;
    }
    const bool unique = kind.Shape == TShape::Unique;
    const QString family = unique ? QStringLiteral("LargeFamily") : QStringLiteral("Family00005");
    const QString name = unique ? QStringLiteral("Setting0000005") : QStringLiteral("Port");
    struct TWork
    {
        const char* Name;
        QStringList Tweaker;
        QStringList Pugixml;
    };
    const QList<TWork> works{
        {"get", {QStringLiteral("get"), family, name}, {QStringLiteral("get"), family, name}},
        {"families", {QStringLiteral("families")}, {QStringLiteral("families")}},
        {"names", {QStringLiteral("names"), family}, {QStringLiteral("names"), family}},
        {"export --json",
         {QStringLiteral("--json"), QStringLiteral("export")},
         {QStringLiteral("export")}},
    };
    auto output = [](const QStringList& program) {
        QProcess run;
        run.start(program[0], program.mid(1));
        run.waitForFinished(-1);
        return run.exitCode() == 0 ? run.readAllStandardOutput() : QByteArray();
    };
    std::printf("whole-process reads, %d settings, %s %.1f MiB (medians, taskset -c %s)\n", count,
                KindText(kind).constData(), content.size() / 1048576.0, qPrintable(BenchCpu()));
    std::printf("  %-14s %12s %12s %9s %22s %22s\n", "work", "tweaker CPU", "pugixml CPU",
                "tweaker/", "tweaker peak", "pugixml peak");
    bool honest = true;
    for (const TWork& work : works) {
        const QStringList tweaker =
            QStringList{command, QStringLiteral("--file"), file} + work.Tweaker;
        const QStringList yardstick = QStringList{pugixml, file} + work.Pugixml;
        const QByteArray listed = output(tweaker);
        if (listed.isEmpty() || listed != output(yardstick)) {
            std::fprintf(stderr, "%s: the outputs differ\n", work.Name);
            honest = false;
        }
        const std::optional<QJsonArray> results =
            Hyperfine(dir,
                      {QStringLiteral("--warmup"), QStringLiteral("2"), QStringLiteral("--runs"),
                       count >= 1000000 ? QStringLiteral("7") : QStringLiteral("15")},
                      {tweaker.join(QLatin1Char(' ')), yardstick.join(QLatin1Char(' '))});
        if (!results)
            return 1;
        const QJsonArray& rows = *results;
        const qint64 tweakerPeak = PeakBytes(tweaker);
        const qint64 pugixmlPeak = PeakBytes(yardstick);
        std::printf("  %-14s %9.1f ms %9.1f ms %8.2fx %9.1f MiB = %4.2fx %9.1f MiB = %4.2fx\n",
                    work.Name, CpuMsOf(rows[0]), CpuMsOf(rows[1]),
                    CpuMsOf(rows[0]) / CpuMsOf(rows[1]), tweakerPeak / 1048576.0,
                    double(tweakerPeak) / double(content.size()), pugixmlPeak / 1048576.0,
                    double(pugixmlPeak) / double(content.size()));
    }
    std::printf("  (tweaker/: CPU time of the tweaker over pugixml's; peaks against the file's "
                "size; outputs checked equal)\n");
    return honest ? 0 : 1;
}

// Every setting listed by a whole process: export --json beside xmlstarlet sel printing each
// setting's family, name and value, pinned to one CPU, each listing checked for every setting.
int CompareExport(int count, TFileKind kind)
{
    QTemporaryDir dir;
    const QByteArray content = GenerateFile(count, kind);
    const QString file = WrittenFile(dir.filePath(QStringLiteral("settings.xml")), content);
    const QString command = BenchProgram(QStringLiteral("../command/trevona-settings"));
    const QStringList tweaker{command, QStringLiteral("--file"), file, QStringLiteral("--json"),
                              QStringLiteral("export")};
    const QStringList xmlstarlet{QStringLiteral("xmlstarlet"),
                                 QStringLiteral("sel"),
                                 QStringLiteral("-t"),
                                 QStringLiteral("-m"),
                                 QStringLiteral("/*/*/*"),
                                 QStringLiteral("-v"),
                                 QStringLiteral("name(..)"),
                                 QStringLiteral("-o"),
                                 QStringLiteral("|"),
                                 QStringLiteral("-v"),
                                 QStringLiteral("name()"),
                                 QStringLiteral("-o"),
                                 QStringLiteral("|"),
                                 QStringLiteral("-v"),
                                 QStringLiteral("."),
                                 QStringLiteral("-n"),
                                 file};
    // Each lists every setting: one object, or one line (no generated value holds a line feed).
    auto listed = [](const QStringList& program, const QByteArray& marker) {
        QProcess run;
        run.start(program[0], program.mid(1));
        run.waitForFinished(-1);
        return run.readAllStandardOutput().count(marker);
    };
    const qsizetype tweakerCount = listed(tweaker, "\"family\": ");
    const qsizetype xmlstarletCount = listed(xmlstarlet, "\n");
    const std::optional<QJsonArray> results =
        Hyperfine(dir,
                  {QStringLiteral("--warmup"), QStringLiteral("1"), QStringLiteral("--runs"),
                   count >= 1000000 ? QStringLiteral("5") : QStringLiteral("15")},
                  {tweaker.join(QLatin1Char(' ')), xmlstarlet.join(QLatin1Char(' '))});
    if (!results)
        return 1;
    const QJsonArray& rows = *results;
    std::printf("every setting listed, %d settings, %s %.1f MiB (medians, taskset -c %s)\n", count,
                KindText(kind).constData(), content.size() / 1048576.0, qPrintable(BenchCpu()));
    std::printf("  %-22s %10s %10s %8s %12s\n", "tool", "median", "CPU", "tweaker/", "peak memory");
    const QStringList* programs[] = {&tweaker, &xmlstarlet};
    const char* names[] = {"tweaker export --json", "xmlstarlet sel"};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qint64 peak = PeakBytes(*programs[i]);
        std::printf("  %-22s %7.1f ms %7.1f ms %7.2fx %8.1f MiB = %.2fx the file\n", names[i],
                    rows[i][QLatin1String("median")].toDouble() * 1000, CpuMsOf(rows[i]),
                    CpuMsOf(rows[0]) / CpuMsOf(rows[i]), peak / 1048576.0,
                    double(peak) / double(content.size()));
    }
    if (tweakerCount != count || xmlstarletCount != count) {
        std::fprintf(stderr, "listed %lld and %lld settings of %d\n", qint64(tweakerCount),
                     qint64(xmlstarletCount), count);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));
    const QStringList args = app.arguments().mid(1);

    if (args.size() >= 2 && args[0] == QStringLiteral("--size"))
        return RunSize(args[1].toInt(), KindOf(args.mid(2)));
    if (args.size() >= 3 && args[0] == QStringLiteral("--generate")) {
        QFile file(args[2]);
        const TFileKind kind = KindOf(args.mid(3));
        return file.open(QIODevice::WriteOnly) &&
                       file.write(GenerateFile(args[1].toInt(), kind)) >= 0
                   ? 0
                   : 1;
    }
    if (args.size() == 2 && args[0] == QStringLiteral("--generate-window")) {
        QFile file(args[1]);
        return file.open(QIODevice::WriteOnly) && file.write(GenerateWindowFile()) >= 0 ? 0 : 1;
    }
    if (args.size() >= 2 && args[0] == QStringLiteral("--compare"))
        return Compare(args[1].toInt(), KindOf(args.mid(2)));
    if (args.size() >= 2 && args[0] == QStringLiteral("--compare-reads"))
        return CompareReads(args[1].toInt(), KindOf(args.mid(2)));
    if (args.size() >= 2 && args[0] == QStringLiteral("--compare-commands"))
        return CompareCommands(args[1].toInt(), KindOf(args.mid(2)));
    if (args.size() >= 2 && args[0] == QStringLiteral("--compare-export"))
        return CompareExport(args[1].toInt(), KindOf(args.mid(2)));
    if (args.size() == 2 && args[0] == QStringLiteral("--compare-read"))
        return CompareRead(args[1]);
    if (args.size() == 1 && args[0] == QStringLiteral("--window"))
        return RunWindow();
    if (args.size() == 1 && args[0] == QStringLiteral("--hostile"))
        return RunHostile();
    if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_settings [--size N | --generate N FILE | "
                             "--generate-window FILE | --hostile | --window | "
                             "--compare N [SHAPE] [FORM] | --compare-reads N [SHAPE] [FORM] | "
                             "--compare-export N [SHAPE] [FORM] | "
                             "--compare-commands N [SHAPE] [FORM] | "
                             "--compare-read FILE]\n");
        return 2;
    }
    for (const char* shape : {"unique", "repeated"}) {
        for (const char* values : {"distinct-values", "few-values"}) {
            for (int count : {1000, 10000, 100000, 1000000}) {
                // A process for each size, so that one size's memory does not count for the next.
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                child.start(app.applicationFilePath(),
                            {QStringLiteral("--size"), QString::number(count),
                             QString::fromLatin1(shape), QString::fromLatin1(values)});
                if (!child.waitForFinished(-1) || child.exitCode() != 0)
                    return 1;
            }
        }
    }
    return 0;
}
