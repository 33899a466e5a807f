// SPDX-License-Identifier: MIT
#include "TTestHelpers.h"

#include "command/TCommandInput.h"
#include "command/TCommandLine.h"
#include "command/TCommandTable.h"
#include "settings/quick/TSettingsQuick.h"

#include "platform/TError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

// Not in the form a save writes, so that any write would show in the bytes.
const QByteArray Sample("<?xml version=\"1.0\"?>\n<root>\n <Network><ProxyHost>proxy</ProxyHost>"
                        "<ProxyPort>8080</ProxyPort></Network>\n <Display><Note>one\ntwo"
                        "</Note></Display>\n</root>\n");
const QByteArray Unchanged("(unchanged)");
const QByteArray NoFile("(no file)");
// The program's help, which starts with its usage line.
const QByteArray Help("(help)");

// The sample with ProxyPort set to 3128, as a save writes it.
const QByteArray ChangedPort("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  "
                             "<ProxyPort>3128</ProxyPort></Network>\r\n  <Display>\r\n  "
                             "<Note>one\ntwo</Note></Display>\r\n  </root>\r\n");
// The family takes the letter case of the latest change, as in the window.
const QByteArray TwoChanged("<root><network>\r\n  <ProxyHost>p.example</ProxyHost>\r\n  "
                            "<ProxyPort>3128</ProxyPort></network>\r\n  <Display>\r\n  "
                            "<Note>one\ntwo</Note></Display>\r\n  </root>\r\n");
// The sample as export prints it.
const QByteArray Exported(
    "[\n    {\n        \"family\": \"Network\",\n        \"name\": \"ProxyHost\",\n        "
    "\"value\": \"proxy\"\n    },\n    {\n        \"family\": \"Network\",\n        "
    "\"name\": \"ProxyPort\",\n        \"value\": \"8080\"\n    },\n    {\n        "
    "\"family\": \"Display\",\n        \"name\": \"Note\",\n        \"value\": "
    "\"one\\ntwo\"\n    }\n]\n");

// How long a run of the program may take, given how long it may take where it runs natively.
// Under Wine a start alone takes seconds, and many times that on a loaded machine: there every
// run may take ten minutes, so that a slow machine makes the suite slow, not red
// (scripts/test-windows.sh lifts QtTest's time limit for a function to match).
constexpr int ProgramWaitMs(int nativeMs = 30000)
{
#ifdef Q_OS_WIN
    Q_UNUSED(nativeMs);
    return 10 * 60 * 1000;
#else
    return nativeMs;
#endif
}

} // namespace

// Whether this build runs under AddressSanitizer, whose runtime makes system calls of its own.
static constexpr bool AddressSanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

class TestCommand : public QObject
{
    Q_OBJECT

private:
    // Removed with all it holds when the test object goes.
    QTemporaryDir FDir;
    // Raised before each use, so the first file is s1.xml. Qt Test runs all rows on one object, so
    // the number keeps rising from row to row and from test to test, and no row finds the file of
    // an earlier one.
    int FCounter = 0;
    // The program, copied where the ordinary user that some tests play can run it: the build
    // may lie in a folder only root may enter (root's home).
    QString FProgramForOthers;

    // Whether the command given these arguments is answered on a copy of the file's bytes by
    // the work on a saved file (export, list, get, set, unset), which the command asks first with
    // the same operands; false when that leaves it to the store. The arguments end in the operands.
    bool QuickPathAnswers(const QByteArray& content, const QStringList& arguments)
    {
        const QString path = FDir.filePath(QStringLiteral("path%1.xml").arg(++FCounter));
        WriteBytes(path, content);
        const auto last = [&](qsizetype n) { return arguments.sliced(arguments.size() - n); };
        if (arguments.contains(QLatin1String("export")) ||
            arguments.contains(QLatin1String("list")))
            return QuickListSettings(path, [](const QString&, const QString&, const QString&) {});
        if (arguments.contains(QLatin1String("get")))
            return QuickGetValue(path, last(2)[0], last(2)[1]).has_value();
        if (arguments.contains(QLatin1String("set")))
            return QuickSetValue(path, last(3)[0], last(3)[1], last(3)[2]).has_value();
        // One setting removed, without options, as the command asks.
        if (arguments.contains(QLatin1String("unset")))
            return arguments.size() - arguments.indexOf(QLatin1String("unset")) == 3 &&
                   QuickUnsetValue(path, last(2)[0], last(2)[1]).has_value();
        return false;
    }

    // The columns of the tables of runs of the real program, each on a file of its own given
    // with --file. The runs come in several tables, each its own test function: under Wine a
    // run takes seconds, and QtTest's time limit holds for a function with all its rows.
    static void AddRunColumns()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("error"); // what standard error holds; empty: nothing
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("after");
    }
    // Runs the program as the current row of a table of runs says, and compares.
    void RunRow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, output);
        QFETCH(QString, error);
        QFETCH(int, status);
        QFETCH(QByteArray, after);

        const QString path = FDir.filePath(QStringLiteral("s%1.xml").arg(++FCounter));
        if (before != NoFile)
            WriteBytes(path, before);
        QProcess program;
        const QFileInfo beforeInfo(path);
        const QDateTime beforeTime = beforeInfo.exists()
                                         ? beforeInfo.fileTime(QFileDevice::FileMetadataChangeTime)
                                         : QDateTime();
        program.start(QStringLiteral(TREVONA_SETTINGS),
                      QStringList{QStringLiteral("--file"), path} + arguments);
        QVERIFY(program.waitForStarted(ProgramWaitMs()));
        program.write(input);
        program.closeWriteChannel();
        QVERIFY(program.waitForFinished(ProgramWaitMs()));
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        // A message names the path as the system spells it; in JSON its backslashes are escaped.
        QString shown = QDir::toNativeSeparators(path);
        if (error.startsWith(QLatin1Char('{')))
            shown.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        error.replace(QStringLiteral("%1"), shown);
        const QByteArray printed = program.readAllStandardOutput();
        if (output == Help)
            QVERIFY2(printed.startsWith("Usage: trevona-settings [--file PATH]") &&
                         printed.contains("Commands:"),
                     printed.constData());
        else
            QCOMPARE(printed, QByteArray(output).replace("%1", QFile::encodeName(path)));
        if (error.isEmpty())
            QCOMPARE(errors, QString());
        else
            QVERIFY2(errors.contains(error), qPrintable(errors));
        QCOMPARE(program.exitCode(), status);
        if (after == NoFile)
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(ReadBytes(path), after == Unchanged ? before : after);
        // Unchanged means not written at all: the same file, untouched.
        if (after == Unchanged && before != NoFile)
            QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime), beforeTime);
        // Nothing left beside the file.
        QVERIFY(QDir(FDir.path())
                    .entryList(QDir::Files | QDir::Hidden)
                    .filter(QStringLiteral("trevona-save"))
                    .isEmpty());
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test. The order matters: the folder must exist
    // before its permissions are set, and the copy must exist before it is made executable for
    // others.
    void initTestCase()
    {
        // Reachable by the ordinary user that some tests play.
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther;
        // QTemporaryDir makes its folder for the owner alone. Without the right to enter it,
        // another user could reach neither the program's copy nor the settings file, whatever the
        // permissions of those are.
        QVERIFY(QFile::setPermissions(FDir.path(), open));
        FProgramForOthers = FDir.filePath(QStringLiteral("bin/trevona-settings"));
        QVERIFY(QDir().mkpath(FDir.filePath(QStringLiteral("bin"))));
        // mkpath makes the folder under the process's umask, which may withhold the rights of
        // others, so they are set outright.
        QVERIFY(QFile::setPermissions(FDir.filePath(QStringLiteral("bin")), open));
        QVERIFY(QFile::copy(QStringLiteral(TREVONA_SETTINGS), FProgramForOthers));
        QVERIFY(QFile::setPermissions(FProgramForOthers, open));
    }

    // Runs that read the file and write nothing.
    void runsThatRead_data()
    {
        AddRunColumns();
        // clang-format off
        QTest::newRow("families") << QStringList{"families"} << QByteArray() << Sample << QByteArray("Network\nDisplay\n") << "" << 0 << Unchanged;
        QTest::newRow("families as JSON") << QStringList{"families", "--json"} << QByteArray() << Sample << QByteArray("[\"Network\",\"Display\"]\n") << "" << 0 << Unchanged;
        QTest::newRow("names, matched without regard to ASCII case") << QStringList{"names", "NETWORK"} << QByteArray() << Sample << QByteArray("ProxyHost\nProxyPort\n") << "" << 0 << Unchanged;
        QTest::newRow("names of an unknown family") << QStringList{"names", "Audio"} << QByteArray() << Sample << QByteArray() << "trevona-settings: No family Audio.\n" << 1 << Unchanged;
        QTest::newRow("families the store holds apart, beyond ASCII") << QStringList{"families"} << QByteArray() << QByteArray("<r><Caf\xC3\xA9><A>1</A></Caf\xC3\xA9><CAF\xC3\x89><B>2</B></CAF\xC3\x89><caf\xC3\xA9><C>3</C></caf\xC3\xA9></r>") << QByteArray("Caf\xC3\xA9\nCAF\xC3\x89\n") << "" << 0 << Unchanged;
        QTest::newRow("names the store holds apart, beyond ASCII") << QStringList{"names", "F"} << QByteArray() << QByteArray("<r><F><\xC3\xA9>1</\xC3\xA9><e\xCC\x81>2</e\xCC\x81><\xC3\x89>3</\xC3\x89><A>4</A></F></r>") << QByteArray("\xC3\xA9\ne\xCC\x81\n\xC3\x89\nA\n") << "" << 0 << Unchanged;
        QTest::newRow("get prints a value as it is") << QStringList{"get", "Display", "Note"} << QByteArray() << Sample << QByteArray("one\ntwo\n") << "" << 0 << Unchanged;
        QTest::newRow("get as JSON escapes it") << QStringList{"get", "--json", "Display", "Note"} << QByteArray() << Sample << QByteArray("\"one\\ntwo\"\n") << "" << 0 << Unchanged;
        QTest::newRow("get of an unknown setting adds nothing") << QStringList{"get", "Network", "Proxy"} << QByteArray() << Sample << QByteArray() << "trevona-settings: No setting Proxy in family Network.\n" << 1 << Unchanged;
        QTest::newRow("list") << QStringList{"list"} << QByteArray() << Sample << QByteArray("Network.ProxyHost=proxy\nNetwork.ProxyPort=8080\nDisplay.Note=one\\ntwo\n") << "" << 0 << Unchanged;
        QTest::newRow("list -z") << QStringList{"list", "-z"} << QByteArray() << Sample << QByteArray("Network.ProxyHost\nproxy\0Network.ProxyPort\n8080\0Display.Note\none\ntwo\0", 68) << "" << 0 << Unchanged;
        QTest::newRow("list of a file as a save writes it") << QStringList{"list"} << QByteArray() << QByteArray("<root><F>\r\n  <A>a\\b\tc</A></F>\r\n  </root>\r\n") << QByteArray("F.A=a\\\\b\\tc\n") << "" << 0 << Unchanged;
        QTest::newRow("list beyond ASCII") << QStringList{"list"} << QByteArray() << QByteArray("<root><Gr\xC3\xB6\xC3\x9F" "e>\r\n  <\xC3\x9C" "nvan>\xC3\xA9\\\t\xE2\x82\xAC&#13;</\xC3\x9C" "nvan></Gr\xC3\xB6\xC3\x9F" "e>\r\n  </root>\r\n") << QByteArray("Gr\xC3\xB6\xC3\x9F" "e.\xC3\x9C" "nvan=\xC3\xA9\\\\\\t\xE2\x82\xAC\\r\n") << "" << 0 << Unchanged;
        QTest::newRow("list -z beyond ASCII") << QStringList{"list", "-z"} << QByteArray() << QByteArray("<root><Gr\xC3\xB6\xC3\x9F" "e>\r\n  <\xC3\x9C" "nvan>\xC3\xA9\\\t\xE2\x82\xAC&#13;</\xC3\x9C" "nvan></Gr\xC3\xB6\xC3\x9F" "e>\r\n  </root>\r\n") << QByteArray("Gr\xC3\xB6\xC3\x9F" "e.\xC3\x9C" "nvan\n\xC3\xA9\\\t\xE2\x82\xAC\r\0", 24) << "" << 0 << Unchanged;
        QTest::newRow("export") << QStringList{"export"} << QByteArray() << Sample << Exported << "" << 0 << Unchanged;
        QTest::newRow("no file: families fail") << QStringList{"families"} << QByteArray() << NoFile << QByteArray() << "There is no settings file at %1.\n" << 2 << NoFile;
        QTest::newRow("no file: get fails") << QStringList{"get", "Network", "ProxyPort"} << QByteArray() << NoFile << QByteArray() << "There is no settings file at %1.\n" << 2 << NoFile;
        QTest::newRow("no file: export fails") << QStringList{"export"} << QByteArray() << NoFile << QByteArray() << "There is no settings file at %1.\n" << 2 << NoFile;
        QTest::newRow("unreadable file") << QStringList{"families"} << QByteArray() << QByteArray("<root><F>") << QByteArray() << "could not be read: Premature end of document. (line 1, column 10)" << 2 << Unchanged;
        QTest::newRow("get of a missing setting, as JSON") << QStringList{"get", "--json", "Network", "Port"} << QByteArray() << Sample << QByteArray("null\n") << "" << 1 << Unchanged;
        QTest::newRow("get of a missing setting says so") << QStringList{"get", "Network", "Port"} << QByteArray() << Sample << QByteArray() << "trevona-settings: No setting Port in family Network.\n" << 1 << Unchanged;
        QTest::newRow("no file: get with a default prints it") << QStringList{"get", "--default", "3128", "Network", "Port"} << QByteArray() << NoFile << QByteArray("3128\n") << "" << 0 << NoFile;
        QTest::newRow("an unreadable file: get with a default fails") << QStringList{"get", "--default", "3128", "F", "N"} << QByteArray() << QByteArray("<root><F>") << QByteArray() << "could not be read" << 2 << Unchanged;
        QTest::newRow("get with a default") << QStringList{"get", "--default", "3128", "Network", "Port"} << QByteArray() << Sample << QByteArray("3128\n") << "" << 0 << Unchanged;
        // clang-format on
    }
    void runsThatRead() { RunRow(); }

    // Runs that change settings, or would.
    void runsThatWrite_data()
    {
        AddRunColumns();
        // clang-format off
        QTest::newRow("set") << QStringList{"set", "Network", "ProxyPort", "3128"} << QByteArray() << Sample << QByteArray() << "" << 0 << ChangedPort;
        QTest::newRow("set two values in one write") << QStringList{"set", "--json", "Network", "ProxyPort", "3128", "network", "ProxyHost", "p.example"} << QByteArray() << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << TwoChanged;
        QTest::newRow("set that changes nothing writes nothing") << QStringList{"set", "--json", "Network", "ProxyPort", "8080"} << QByteArray() << Sample << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        QTest::newRow("set of an invalid name") << QStringList{"set", "Network", "Proxy Port", "1"} << QByteArray() << Sample << QByteArray() << "Cannot save the settings: the setting name \"Proxy Port\" in family \"Network\" is not a valid XML element name.\n" << 2 << Unchanged;
        QTest::newRow("value from standard input keeps a byte order mark") << QStringList{"set", "--value-from", "-", "F", "N"} << QByteArray("\xEF\xBB\xBFv") << QByteArray("<root/>") << QByteArray() << "" << 0 << QByteArray("<root><F>\r\n  <N>\xEF\xBB\xBFv</N></F>\r\n  </root>\r\n");
#ifndef Q_OS_WIN // under Wine the mark does not reach the program through its command line
        QTest::newRow("an argument keeps a byte order mark") << QStringList{"set", "F", "N", QStringLiteral("\uFEFFv")} << QByteArray() << QByteArray("<root/>") << QByteArray() << "" << 0 << QByteArray("<root><F>\r\n  <N>\xEF\xBB\xBFv</N></F>\r\n  </root>\r\n");
#endif
        QTest::newRow("value from an endless source") << QStringList{"set", "--value-from", "/dev/zero", "F", "N"} << QByteArray() << Sample << QByteArray() << "/dev/zero holds more than 64 MiB, more than the command reads.\n" << 2 << Unchanged;
        QTest::newRow("a family spelled anew in a later setting writes nothing") << QStringList{"set", "--json", "NETWORK", "ProxyPort", "8080"} << QByteArray() << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  </root>\r\n") << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        QTest::newRow("a family spelled anew in its first setting is written") << QStringList{"set", "--json", "NETWORK", "ProxyHost", "proxy"} << QByteArray() << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  </root>\r\n") << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><NETWORK>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></NETWORK>\r\n  </root>\r\n");
        QTest::newRow("no file: set makes it") << QStringList{"set", "F", "N", "v"} << QByteArray() << NoFile << QByteArray() << "" << 0 << QByteArray("<root><F>\r\n  <N>v</N></F>\r\n  </root>\r\n");
        QTest::newRow("unreadable file is not written") << QStringList{"set", "F", "N", "v"} << QByteArray() << QByteArray("<root><F>") << QByteArray() << "could not be read" << 2 << Unchanged;
        QTest::newRow("a value that begins with -") << QStringList{"set", "Network", "ProxyPort", "-v"} << QByteArray() << Sample << QByteArray() << "" << 0 << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>-v</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n");
        QTest::newRow("changes that cancel out write nothing") << QStringList{"set", "--json", "Network", "ProxyPort", "tmp", "Network", "ProxyPort", "8080"} << QByteArray() << Sample << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        QTest::newRow("changes that cancel out after a set that changes nothing write nothing") << QStringList{"set", "--json", "Network", "ProxyPort", "8080", "Network", "ProxyPort", "tmp", "Network", "ProxyPort", "8080"} << QByteArray() << Sample << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        QTest::newRow("a set that changes nothing, then one that changes") << QStringList{"set", "--json", "Network", "ProxyPort", "8080", "Network", "ProxyPort", "3128"} << QByteArray() << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << ChangedPort;
        QTest::newRow("unset") << QStringList{"unset", "--json", "Network", "ProxyHost", "Network", "Nope"} << QByteArray() << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><Network>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n");
        QTest::newRow("unset of nothing held") << QStringList{"unset", "--json", "Network", "Nope"} << QByteArray() << Sample << QByteArray("{\"changed\":false}\n") << "" << 1 << Unchanged;
        QTest::newRow("dry run writes nothing") << QStringList{"set", "--dry-run", "--json", "Network", "ProxyPort", "3128"} << QByteArray() << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << Unchanged;
        QTest::newRow("dry run says what it found") << QStringList{"set", "--dry-run", "Network", "ProxyPort", "3128"} << QByteArray() << Sample << QByteArray("%1 would change.\n") << "" << 0 << Unchanged;
        QTest::newRow("dry run refused as the real run is") << QStringList{"set", "--dry-run", "--json", "Network", "x${HOME}", "1"} << QByteArray() << Sample << QByteArray() << "{\"error\":\"invalid-name\",\"message\":\"Cannot save the settings: the setting name \\\"x${HOME}\\\"" << 2 << Unchanged;
        QTest::newRow("dry run of no change") << QStringList{"set", "--dry-run", "Network", "ProxyPort", "8080"} << QByteArray() << Sample << QByteArray("%1 would not change.\n") << "" << 0 << Unchanged;
        QTest::newRow("dry run with a diff") << QStringList{"unset", "--dry-run", "--diff", "Display", "Note"} << QByteArray() << QByteArray("<root><F><A>1</A></F><Display><Note>x</Note></Display></root>") << QByteArray("--- %1\n+++ %1\n@@ -1 +1,3 @@\n-<root><F><A>1</A></F><Display><Note>x</Note></Display></root>\n\\ No newline at end of file\n+<root><F>\r\n+  <A>1</A></F>\r\n+  </root>\r\n") << "" << 0 << Unchanged;
        QTest::newRow("value from standard input, byte for byte") << QStringList{"set", "--value-from", "-", "F", "N"} << QByteArray("two\nlines\t\n") << QByteArray("<root/>") << QByteArray() << "" << 0 << QByteArray("<root><F>\r\n  <N>two\nlines\t\n</N></F>\r\n  </root>\r\n");
        // clang-format on
    }
    void runsThatWrite()
    {
        RunRow();
    }

    // An import read from the JSON's bytes one entry at a time gives exactly the entries, in
    // their order, and the errors that the listing of the parsed document gives; input in
    // another form than an export's is listed, as before.
    void importReadsAsTheListing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("streamed");
        // clang-format off
        QTest::newRow("export's own output") << Exported << true;
        QTest::newRow("no white space") << QByteArray("[{\"family\":\"F\",\"name\":\"A\",\"value\":\"1\"},{\"family\":\"F\",\"name\":\"B\",\"value\":\"\"}]") << true;
        QTest::newRow("white space everywhere") << QByteArray(" \r\n\t[ \r\n\t{ \t\"family\" \n: \r\"F\" , \"name\"\t:\"A\",\"value\":\"1\" }\n,\n{\"value\":\"2\",\"name\":\"B\",\"family\":\"G\"} ]\r\n\t ") << true;
        QTest::newRow("members in another order, and others beside") << QByteArray("[{\"value\":\"v\",\"x\":\"y\",\"name\":\"N\",\"family\":\"F\",\"family2\":\"z\"}]") << true;
        QTest::newRow("every escape") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20AC\\ud83d\\ude00\\u0041\\u0001\"}]") << true;
        QTest::newRow("escaped member names") << QByteArray("[{\"fam\\u0069ly\":\"F\",\"n\\u0061me\":\"N\",\"value\":\"v\"}]") << true;
        QTest::newRow("UTF-8 beyond ASCII") << QByteArray("[{\"family\":\"Ma\xC3\x9F" "e\",\"name\":\"\xE2\x82\xAC\",\"value\":\"\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9\x7F\"}]") << true;
        QTest::newRow("an empty array") << QByteArray("[]") << true;
        QTest::newRow("an empty array with white space") << QByteArray("[ \n ]\n") << true;
        QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF[{\"family\":\"F\",\"name\":\"N\",\"value\":\"v\"}]") << true;
        QTest::newRow("a member twice") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"1\",\"value\":\"2\"}]") << false;
        QTest::newRow("a number among the members") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"1\",\"n\":1}]") << false;
        QTest::newRow("a number as the value") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":1}]") << false;
        QTest::newRow("a member missing") << QByteArray("[{\"family\":\"F\",\"name\":\"N\"}]") << false;
        QTest::newRow("an empty object") << QByteArray("[{}]") << false;
        QTest::newRow("an entry that is no object") << QByteArray("[\"F\"]") << false;
        QTest::newRow("an object, not an array") << QByteArray("{\"family\":\"F\",\"name\":\"N\",\"value\":\"v\"}") << false;
        QTest::newRow("not JSON") << QByteArray("[\n  {\"family\": }]") << false;
        QTest::newRow("a comma too many") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"v\"},]") << false;
        QTest::newRow("more after the array") << QByteArray("[] x") << false;
        QTest::newRow("not closed") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"v\"}") << false;
        QTest::newRow("a lone surrogate") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"\\ud800\"}]") << false;
        QTest::newRow("a raw control character") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"a\tb\"}]") << false;
        QTest::newRow("bytes that are not UTF-8") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"\xFF\"}]") << false;
        QTest::newRow("an unknown escape") << QByteArray("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"\\x\"}]") << false;
        QTest::newRow("nothing") << QByteArray() << false;
        // clang-format on
    }
    void importReadsAsTheListing()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, streamed);
        const QString path = FDir.filePath(QStringLiteral("import%1.json").arg(++FCounter));
        WriteBytes(path, json);
        QStringList listed;
        QString listedError;
        try {
            listed = ImportedSettings(path);
        } catch (const TError& e) {
            listedError = e.Text();
        }
        QStringList read;
        QString readError;
        try {
            const TImportedSettings imported(path);
            QCOMPARE(imported.Streamed(), streamed);
            // Read twice, as an import --replace reads it.
            for (int pass = 0; pass < 2; ++pass) {
                read.clear();
                imported.Each([&](const QString& family, const QString& name,
                                  const QString& value) { read << family << name << value; });
            }
            QCOMPARE(imported.Count(), read.size() / 3);
        } catch (const TError& e) {
            readError = e.Text();
        }
        QCOMPARE(readError, listedError);
        QCOMPARE(read, listed);
    }

    // Runs that import settings.
    void runsThatImport_data()
    {
        AddRunColumns();
        // clang-format off
        QTest::newRow("import from standard input") << QStringList{"import", "--json", "-"} << QByteArray("[{\"family\":\"Network\",\"name\":\"ProxyPort\",\"value\":\"3128\"}]") << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << ChangedPort;
        QTest::newRow("import of what export gave changes nothing") << QStringList{"import", "--json", "-"} << Exported << Sample << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        QTest::newRow("import of invalid JSON") << QStringList{"import", "-"} << QByteArray("[\n  {\"family\": }]") << Sample << QByteArray() << "- is not valid JSON: object is missing after a comma (line 2, column 14)\n" << 2 << Unchanged;
        QTest::newRow("import of something else") << QStringList{"import", "-"} << QByteArray("[{\"family\":\"F\",\"name\":\"N\"}]") << Sample << QByteArray() << "Entry 1 of - is not an object with the texts family, name and value.\n" << 2 << Unchanged;
        QTest::newRow("import --replace of nothing is refused") << QStringList{"import", "--replace", "-"} << QByteArray("[]") << Sample << QByteArray() << "- holds no settings, and import --replace would remove every setting; add --allow-empty to do that.\n" << 2 << Unchanged;
        QTest::newRow("import --replace --allow-empty of nothing") << QStringList{"import", "--replace", "--allow-empty", "-"} << QByteArray("[]") << Sample << QByteArray() << "" << 0 << QByteArray("<root/>\r\n");
        QTest::newRow("import with a byte order mark") << QStringList{"import", "--json", "-"} << QByteArray("\xEF\xBB\xBF[{\"family\":\"Network\",\"name\":\"ProxyPort\",\"value\":\"3128\"}]") << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << ChangedPort;
        QTest::newRow("import --replace holds exactly the import") << QStringList{"import", "--replace", "-"} << QByteArray("[{\"family\":\"Only\",\"name\":\"One\",\"value\":\"1\"}]") << Sample << QByteArray() << "" << 0 << QByteArray("<root><Only>\r\n  <One>1</One></Only>\r\n  </root>\r\n");
        QTest::newRow("import of one setting into a saved file") << QStringList{"import", "--json", "-"} << QByteArray("[{\"family\":\"Network\",\"name\":\"ProxyPort\",\"value\":\"3128\"}]") << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n") << QByteArray("{\"changed\":true}\n") << "" << 0 << ChangedPort;
        QTest::newRow("import of one setting into a saved file, the value it holds") << QStringList{"import", "--json", "-"} << QByteArray("[{\"family\":\"Network\",\"name\":\"ProxyPort\",\"value\":\"8080\"}]") << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n") << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        QTest::newRow("import of one setting into a saved file, spelt otherwise") << QStringList{"import", "--json", "-"} << QByteArray("[{\"family\":\"network\",\"name\":\"proxyport\",\"value\":\"3128\"}]") << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n") << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <proxyport>3128</proxyport></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n");
        QTest::newRow("import of one setting into a saved file, a new family") << QStringList{"import", "--json", "-"} << QByteArray("[{\"family\":\"Zoom\",\"name\":\"Level\",\"value\":\"a&b\"}]") << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n") << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  <ProxyPort>8080</ProxyPort></Network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  <Zoom>\r\n  <Level>a&amp;b</Level></Zoom>\r\n  </root>\r\n");
        QTest::newRow("import --replace names kept in another letter case") << QStringList{"import", "--json", "--replace", "-"} << QByteArray("[{\"family\":\"network\",\"name\":\"PROXYPORT\",\"value\":\"1\"},{\"family\":\"Display\",\"name\":\"Note\",\"value\":\"one\\ntwo\"}]") << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><network>\r\n  <PROXYPORT>1</PROXYPORT></network>\r\n  <Display>\r\n  <Note>one\ntwo</Note></Display>\r\n  </root>\r\n");
        QTest::newRow("import --replace of a new setting into a family it empties") << QStringList{"import", "--json", "--replace", "-"} << QByteArray("[{\"family\":\"Display\",\"name\":\"New\",\"value\":\"n\"},{\"family\":\"Network\",\"name\":\"ProxyHost\",\"value\":\"proxy\"}]") << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost></Network>\r\n  <Display>\r\n  <New>n</New></Display>\r\n  </root>\r\n");
        QTest::newRow("import --replace naming a setting twice") << QStringList{"import", "--json", "--replace", "-"} << QByteArray("[{\"family\":\"network\",\"name\":\"proxyhost\",\"value\":\"a\"},{\"family\":\"Network\",\"name\":\"ProxyHost\",\"value\":\"b\"},{\"family\":\"DISPLAY\",\"name\":\"note\",\"value\":\"one\\ntwo\"}]") << Sample << QByteArray("{\"changed\":true}\n") << "" << 0 << QByteArray("<root><Network>\r\n  <ProxyHost>b</ProxyHost></Network>\r\n  <DISPLAY>\r\n  <note>one\ntwo</note></DISPLAY>\r\n  </root>\r\n");
        QTest::newRow("import --replace of the file's own settings in another order") << QStringList{"import", "--json", "--replace", "-"} << QByteArray("[{\"family\":\"Display\",\"name\":\"Note\",\"value\":\"one\\ntwo\"},{\"family\":\"Network\",\"name\":\"ProxyHost\",\"value\":\"proxy\"},{\"family\":\"Network\",\"name\":\"ProxyPort\",\"value\":\"8080\"}]") << Sample << QByteArray("{\"changed\":false}\n") << "" << 0 << Unchanged;
        // clang-format on
    }
    void runsThatImport()
    {
        RunRow();
    }

    // Usage errors, help and the version.
    void runsOfTheCommandLine_data()
    {
        AddRunColumns();
        // clang-format off
        QTest::newRow("no command") << QStringList{} << QByteArray() << Sample << QByteArray() << "trevona-settings: no command given\nUsage: trevona-settings " << 64 << Unchanged;
        QTest::newRow("get without a name") << QStringList{"get", "Network"} << QByteArray() << Sample << QByteArray() << "trevona-settings: get needs FAMILY NAME\nUsage: trevona-settings [--file PATH] [--json] [--verbose] get [--json] [--default TEXT] [--] FAMILY NAME\n" << 64 << Unchanged;
        QTest::newRow("--json with a command that prints no JSON") << QStringList{"--json", "list"} << QByteArray() << Sample << QByteArray() << "{\"error\":\"usage\",\"message\":\"list prints no JSON; export prints every setting as JSON\"}\n" << 64 << Unchanged;
        QTest::newRow("--json: no file, as a script reads it") << QStringList{"get", "--json", "Network", "ProxyPort"} << QByteArray() << NoFile << QByteArray() << "{\"error\":\"no-file\",\"message\":\"There is no settings file at %1.\"}\n" << 2 << NoFile;
        QTest::newRow("--json: an unreadable file") << QStringList{"--json", "families"} << QByteArray() << QByteArray("<root><F>") << QByteArray() << "{\"error\":\"unreadable\",\"message\":\"The settings file %1 could not be read: Premature end of document. (line 1, column 10)\"}\n" << 2 << Unchanged;
        QTest::newRow("--json: an invalid name") << QStringList{"set", "--json", "Network", "Proxy Port", "1"} << QByteArray() << Sample << QByteArray() << "{\"error\":\"invalid-name\",\"message\":\"Cannot save the settings: the setting name \\\"Proxy Port\\\" in family \\\"Network\\\" is not a valid XML element name.\"}\n" << 2 << Unchanged;
        QTest::newRow("--json: usage") << QStringList{"--json", "get", "Network"} << QByteArray() << Sample << QByteArray() << "{\"error\":\"usage\",\"message\":\"get needs FAMILY NAME\"}\n" << 64 << Unchanged;
        QTest::newRow("an operand to a command that takes none") << QStringList{"families", "x"} << QByteArray() << Sample << QByteArray() << "trevona-settings: families takes no operands\n" << 64 << Unchanged;
        QTest::newRow("set with a value missing") << QStringList{"set", "Network", "ProxyPort"} << QByteArray() << Sample << QByteArray() << "trevona-settings: set needs FAMILY NAME VALUE...\n" << 64 << Unchanged;
        QTest::newRow("unknown option") << QStringList{"--colour", "families"} << QByteArray() << Sample << QByteArray() << "trevona-settings: no option --colour\n" << 64 << Unchanged;
        QTest::newRow("an option among the operands is an operand") << QStringList{"set", "A", "k1", "--json", "A", "k2"} << QByteArray() << Sample << QByteArray() << "set needs FAMILY NAME VALUE..." << 64 << Unchanged;
        QTest::newRow("-- before an operand") << QStringList{"get", "--", "Network", "ProxyPort"} << QByteArray() << Sample << QByteArray("8080\n") << "" << 0 << Unchanged;
        QTest::newRow("help of a command") << QStringList{"help", "unset"} << QByteArray() << Sample << QByteArray("Usage: trevona-settings [--file PATH] [--json] [--verbose] unset [--json] [--dry-run] [--diff] [--] FAMILY NAME...\n\nRemoves one or more settings, then saves once.\n\nOptions:\n  --json                   Prints machine-readable JSON.\n  --dry-run                Reports whether the file would change, and writes\n                           nothing.\n  --diff                   Prints a unified diff of the file before and after\n                           the change.\n") << "" << 0 << Unchanged;
        QTest::newRow("--help-all") << QStringList{"--help-all"} << QByteArray() << Sample << Help << "" << 0 << Unchanged;
        QTest::newRow("version") << QStringList{"--version"} << QByteArray() << Sample << QByteArray("trevona-settings 1.0.0\n") << "" << 0 << Unchanged;
        // clang-format on
    }
    void runsOfTheCommandLine()
    {
        RunRow();
    }

#ifdef Q_OS_UNIX
    // A writer into a pipe may pause between two pieces (a remote export on its way, a script
    // that computes the rest): the command reads on until the writer closes the pipe.
    void pausingWriterIsReadToTheEnd_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("setting");
        // clang-format off
        QTest::newRow("set --value-from -") << QStringList{"set", "--value-from", "-", "F", "N"} << QByteArray("part1-") << QByteArray("part2") << QByteArray("<N>part1-part2</N>");
        QTest::newRow("import -") << QStringList{"import", "-"} << QByteArray("[{\"family\":\"F\",") << QByteArray("\"name\":\"N\",\"value\":\"whole\"}]") << QByteArray("<N>whole</N>");
        // clang-format on
    }
    void pausingWriterIsReadToTheEnd()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, setting);
        const QString path = FDir.filePath(QStringLiteral("s%1.xml").arg(++FCounter));
        WriteBytes(path, "<root/>");
        QProcess program;
        program.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"),
                                  QStringLiteral("first=$1 second=$2; shift 2; "
                                                 "{ printf %s \"$first\"; sleep 1; "
                                                 "printf %s \"$second\"; } | \"$@\""),
                                  QStringLiteral("sh"), QString::fromUtf8(first),
                                  QString::fromUtf8(second), QStringLiteral(TREVONA_SETTINGS),
                                  QStringLiteral("--file"), path} +
                          arguments);
        QVERIFY(program.waitForFinished(30000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QVERIFY2(ReadBytes(path).contains(setting), ReadBytes(path).constData());
    }
#endif

    // A file made read-only (on Windows its read-only attribute) is written by no command, a
    // dry run included, and the command says why.
    void readOnlyFileIsNotWritten_data()
    {
        QTest::addColumn<bool>("dryRun");
        // clang-format off
        QTest::newRow("set") << false;
        QTest::newRow("set --dry-run") << true;
        // clang-format on
    }
    // A value joined to its option by '=' is the rest of the word, every later '=' included.
    void optionValueIsTheRestOfTheWord_data()
    {
        QTest::addColumn<QString>("command"); // empty: an option before the command
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fallback");
        // clang-format off
        QTest::newRow("--default=k=v") << "get" << "--default=k=v" << "" << "k=v";
        QTest::newRow("--default== (an equals sign)") << "get" << "--default==" << "" << "=";
        QTest::newRow("--default= (empty)") << "get" << "--default=" << "" << "";
        QTest::newRow("--file=DIR/a=b.xml") << "" << "--file=/srv/a=b/c=d.xml" << "/srv/a=b/c=d.xml" << "";
        // clang-format on
    }
    void optionValueIsTheRestOfTheWord()
    {
        QFETCH(QString, command);
        QFETCH(QString, word);
        QFETCH(QString, file);
        QFETCH(QString, fallback);
        const TCommandDef* def = command.isEmpty() ? nullptr : FindCommand(command);
        QVERIFY(command.isEmpty() || def);
        TRequest request;
        qsizetype next = 0;
        QCOMPARE(ReadOptions({word, QStringLiteral("F")}, next, def, request), QString());
        QCOMPARE(next, 1); // the next word is an operand, or the command
        QCOMPARE(request.File.value_or(QString()), file);
        QCOMPARE(request.Default.value_or(QString()), fallback);
        QCOMPARE(request.File.has_value(), !file.isEmpty());
        QCOMPARE(request.Default.has_value(), command == QLatin1String("get"));
    }

    void readOnlyFileIsNotWritten()
    {
        QFETCH(bool, dryRun);
        const QString path = FDir.filePath(QStringLiteral("read-only-%1.xml").arg(++FCounter));
        WriteBytes(path, Sample);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QStringList arguments{QStringLiteral("--file"),    path,
                              QStringLiteral("set"),       QStringLiteral("Network"),
                              QStringLiteral("ProxyPort"), QStringLiteral("1")};
        if (dryRun)
            arguments.insert(3, QStringLiteral("--dry-run"));
        QProcess program;
        program.start(QStringLiteral(TREVONA_SETTINGS), arguments);
        QVERIFY(program.waitForFinished(ProgramWaitMs(60000)));
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitCode(), 2);
        QVERIFY2(error.startsWith(
                     QStringLiteral("trevona-settings: Cannot save %1: the file is read-only")
                         .arg(QDir::toNativeSeparators(path))),
                 qPrintable(error));
        QCOMPARE(ReadBytes(path), Sample);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

#ifdef Q_OS_UNIX
    // A file root owns that an ordinary user may not write, and one its owner made read-only,
    // which not even root writes.
    void unwritableFileIsReported_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("asOrdinaryUser");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("not the owner") << 0644 << true << false << "the file is not writable; writing it needs the rights of its owner (uid 0): run it as that user or as root";
        QTest::newRow("not the owner, dry run") << 0644 << true << true << "the file is not writable; writing it needs the rights of its owner (uid 0): run it as that user or as root";
        QTest::newRow("read-only, ordinary user") << 0444 << true << false << "the file is read-only; its owner must make it writable first";
        QTest::newRow("read-only, its owner") << 0444 << false << false << "the file is read-only; make it writable first";
        QTest::newRow("read-only, its owner, dry run") << 0444 << false << true << "the file is read-only; make it writable first";
        // clang-format on
    }
    void unwritableFileIsReported()
    {
        QFETCH(int, mode);
        QFETCH(bool, asOrdinaryUser);
        QFETCH(bool, dryRun);
        QFETCH(QString, reason);
        if (::geteuid() != 0)
            QSKIP("playing an ordinary user needs root");
        const QString path = FDir.filePath(QStringLiteral("unwritable.xml"));
        WriteBytes(path, Sample);
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        QProcess program;
        if (asOrdinaryUser)
            program.setChildProcessModifier([] {
                if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                    ::_exit(99);
            });
        QStringList arguments{QStringLiteral("--file"),    path,
                              QStringLiteral("set"),       QStringLiteral("Network"),
                              QStringLiteral("ProxyPort"), QStringLiteral("1")};
        if (dryRun)
            arguments.insert(3, QStringLiteral("--dry-run"));
        program.start(asOrdinaryUser ? FProgramForOthers : QStringLiteral(TREVONA_SETTINGS),
                      arguments);
        QVERIFY2(
            program.waitForFinished(),
            qPrintable(QStringLiteral("the program did not run: %1").arg(program.errorString())));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
                 QStringLiteral("trevona-settings: Cannot save %1: %2.\n").arg(path, reason));
        QCOMPARE(ReadBytes(path), Sample);
        QVERIFY(QFile::remove(path));
    }

#endif

    void verboseShowsTheStoreLines()
    {
        const QString path = FDir.filePath(QStringLiteral("verbose.xml"));
        WriteBytes(path, Sample);
        QProcess program;
        program.start(QStringLiteral(TREVONA_SETTINGS),
                      {QStringLiteral("--verbose"), QStringLiteral("--file"), path,
                       QStringLiteral("families")});
        QVERIFY(program.waitForFinished(ProgramWaitMs()));
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Loaded 3 settings...")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("Settings loaded")), qPrintable(errors));
    }

    // The man page and the program state the same options: every option of the table is
    // described there, and every option the page names exists. --help-all explains every
    // command.
    void manPageAndTableNameTheSameOptions()
    {
        QFile page(QStringLiteral(TREVONA_SETTINGS_MAN));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // roff writes a hyphen in an option as \-, and switches fonts with \fB, \fI and \fR.
        static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
        const QString text = QString::fromUtf8(page.readAll())
                                 .replace(QLatin1String("\\-"), QLatin1String("-"))
                                 .remove(font);
        QSet<QString> named;
        static const QRegularExpression option(
            QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*|-[a-z])\\b"));
        for (auto match = option.globalMatch(text); match.hasNext();)
            named.insert(match.next().captured(1));
        QSet<QString> stated;
        for (const TOptionDef& def : CommandOptions())
            for (const QString& spelling : def.Spellings())
                stated.insert(spelling);
        QCOMPARE(named - stated, QSet<QString>());
        QCOMPARE(stated - named, QSet<QString>());

        QProcess program;
        program.start(QStringLiteral(TREVONA_SETTINGS), {QStringLiteral("--help-all")});
        QVERIFY(program.waitForFinished(ProgramWaitMs()));
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        for (const TCommandDef& def : Commands())
            QVERIFY2(help.contains(CommandHelp(def)), def.Name);
    }

    // A file as a save writes it is read and changed on its bytes; the same settings in a file
    // of another form go through the store. Each command must answer both alike, to the byte:
    // output, diagnostic lines, status and the file written.
    void savedAndUnsavedFilesAnswerAlike_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("quick"); // whether the work on the saved file's bytes answers
        QTest::addColumn<bool>("del");   // whether the value holds DEL, which a save writes
        for (const bool del : {false, true}) {
            const char* with = del ? ", with DEL" : "";
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s%s", name, with);
            };
            // clang-format off
            row("export") << QStringList{"export"} << true << del;
            row("export as JSON") << QStringList{"--json", "export"} << true << del;
            row("get") << QStringList{"get", "net", "HOST"} << true << del;
            row("get as JSON") << QStringList{"--json", "get", "Net", "Host"} << true << del;
            row("get an empty value") << QStringList{"get", "Cam", "X"} << true << del;
            row("get what is not there") << QStringList{"get", "Net", "None"} << true << del;
            row("get what is not there, as JSON") << QStringList{"--json", "get", "Net", "None"} << true << del;
            row("get with a default") << QStringList{"get", "--default", "d", "Net", "None"} << true << del;
            row("set a new value") << QStringList{"set", "Net", "Port", "81"} << true << del;
            row("set the same value") << QStringList{"--json", "set", "Net", "Port", "80"} << true << del;
            row("set another spelling") << QStringList{"--json", "set", "net", "port", "80"} << false << del;
            row("set a new setting") << QStringList{"set", "NET", "Proxy", "a\tb"} << true << del;
            row("set a new family") << QStringList{"set", "Zoom", "Level", ""} << true << del;
            row("set a name a save refuses") << QStringList{"set", "Net", "1st", "x"} << false << del;
            row("unset") << QStringList{"unset", "Net", "Port"} << true << del;
            row("unset as JSON, spelt otherwise") << QStringList{"--json", "unset", "net", "PORT"} << true << del;
            row("unset what is not there") << QStringList{"unset", "Net", "None"} << true << del;
            row("unset a family's only setting") << QStringList{"unset", "Cam", "X"} << true << del;
            row("unset two") << QStringList{"unset", "Net", "Port", "Cam", "X"} << false << del;
            // clang-format on
        }
    }
    void savedAndUnsavedFilesAnswerAlike()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, quick);
        QFETCH(bool, del);
        // Values that JSON and XML both escape.
        const QByteArray value = del ? "\x7F" : "";
        const QByteArray saved("<root><Net>\r\n  <Port>80</Port>\r\n  <Host>\"a\\b\"&amp;&lt;&gt;"
                               "&#13;\n\t" +
                               value +
                               "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80</Host></Net>\r\n  "
                               "<Cam>\r\n  <X/></Cam>\r\n  </root>\r\n");
        // The quotes as references, which a save does not write, and a document type
        // declaration, which the work on the bytes leaves to the store.
        const QByteArray unsaved(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE root>\n<root>\n<Net><Port>80</Port><Host>&quot;a\\b"
            "&#34;&amp;&lt;&gt;&#13;\n\t" +
            value +
            "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80"
            "</Host></Net>\n<Cam><X></X></Cam>\n</root>\n");
        // The work on the saved file's bytes answers where it should, and never for the other
        // form: the store answers that.
        QCOMPARE(QuickPathAnswers(saved, arguments), quick);
        QVERIFY(!QuickPathAnswers(unsaved, arguments));
        struct TRun
        {
            QByteArray Output, Errors, File;
            int Status = -1;
        };
        auto run = [&](const QByteArray& content) {
            const QString path = FDir.filePath(QStringLiteral("alike%1.xml").arg(++FCounter));
            WriteBytes(path, content);
            QProcess program;
            program.start(QStringLiteral(TREVONA_SETTINGS),
                          QStringList{QStringLiteral("--verbose"), QStringLiteral("--file"), path} +
                              arguments);
            program.waitForFinished(ProgramWaitMs());
            return TRun{program.readAllStandardOutput(),
                        program.readAllStandardError().replace(QFile::encodeName(path), "PATH"),
                        ReadBytes(path), program.exitCode()};
        };
        const TRun quickRun = run(saved);
        const TRun full = run(unsaved);
        QCOMPARE(quickRun.Output, full.Output);
        QCOMPARE(quickRun.Errors, full.Errors);
        QCOMPARE(quickRun.Status, full.Status);
        // Where the store wrote the other file, it wrote the same bytes; where it did not, the
        // saved file was not written either.
        QCOMPARE(quickRun.File, full.File == unsaved ? saved : full.File);
        if (arguments.contains(QLatin1String("export")) &&
            !arguments.contains(QLatin1String("--json"))) {
            // Listed as QJsonDocument lists the same settings.
            const QJsonArray expected{
                QJsonObject{{"family", "Net"}, {"name", "Port"}, {"value", "80"}},
                QJsonObject{{"family", "Net"},
                            {"name", "Host"},
                            {"value", QString::fromUtf8("\"a\\b\"&<>\r\n\t" + value +
                                                        "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80")}},
                QJsonObject{{"family", "Cam"}, {"name", "X"}, {"value", ""}}};
            QCOMPARE(quickRun.Output, QJsonDocument(expected).toJson(QJsonDocument::Indented));
        }
    }

    // Files close to the saved form that the work on a file's bytes must not take as it stands:
    // each command answers as the store answers the same file with a document type declaration
    // in front (which sends it to the store), to the byte, whichever of the two answered the
    // file itself.
    void nearlySavedFilesAnswerAsTheStore_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("quick"); // whether the work on the file's bytes answers
        // Processing instructions in every place outside values that they may stand.
        const QByteArray instructions(
            "<?xml version=\"1.0\"?>\n<?a x?><root><?b?>\r\n  <F>\r\n  "
            "<A>1</A><?c?>\r\n  <B/></F><?d?>\r\n  <G>\r\n  <C>3</C></G>\r\n  "
            "</root><?e?>\n");
        // Values written with references a save does not write, and raw line ends.
        const QByteArray references("<root>\n  <F>\n    <A>&quot;&#233;&gt;&#13;&#10;</A>\n    "
                                    "<B>x>y\r\nz</B>\n  </F>\n</root>\n");
        // clang-format off
        QTest::newRow("white space before a family's end tag") << QByteArray("<root><Net>\r\n  <Port>80</Port>\r\n  </Net>\r\n  </root>\r\n") << QStringList{"set", "Net", "Port", "81"} << true;
        QTest::newRow("a family twice, in another letter case: export") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  <f>\r\n  <A>2</A></f>\r\n  </root>\r\n") << QStringList{"export"} << false;
        QTest::newRow("a family twice, in another letter case: list") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  <f>\r\n  <A>2</A></f>\r\n  </root>\r\n") << QStringList{"list"} << false;
        QTest::newRow("a setting twice, in another letter case: get") << QByteArray("<root><F>\r\n  <A>1</A>\r\n  <B>x</B>\r\n  <a>2</a></F>\r\n  </root>\r\n") << QStringList{"get", "F", "A"} << true;
        QTest::newRow("names beyond ASCII: export") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e></Ma\xC3\x9F" "e>\r\n  <F>\r\n  <\xC3\x9C" "nvan>2</\xC3\x9C" "nvan></F>\r\n  </root>\r\n") << QStringList{"export"} << true;
        QTest::newRow("names beyond ASCII: list") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e></Ma\xC3\x9F" "e>\r\n  <F>\r\n  <\xC3\x9C" "nvan>2</\xC3\x9C" "nvan></F>\r\n  </root>\r\n") << QStringList{"list"} << true;
        QTest::newRow("names beyond ASCII: get one") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e></Ma\xC3\x9F" "e>\r\n  </root>\r\n") << QStringList{"get", "Ma\u00dfe", "Gr\u00f6\u00dfe"} << false;
        QTest::newRow("names beyond ASCII: get the same bytes read as Latin-1") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e></Ma\xC3\x9F" "e>\r\n  </root>\r\n") << QStringList{"get", "Ma\u00c3\u009fe", "Gr\u00c3\u00b6\u00c3\u009fe"} << false;
        QTest::newRow("names beyond ASCII: set an ASCII one") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e></Ma\xC3\x9F" "e>\r\n  <F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"set", "F", "A", "2"} << true;
        QTest::newRow("comments and an empty value open and closed: set") << QByteArray("<!-- a --><root><F>\r\n  <A></A><!-- b --></F>\r\n  <G>\r\n  <B>1</B></G>\r\n  </root>\r\n") << QStringList{"set", "G", "B", "2"} << true;
        QTest::newRow("comments and an empty value open and closed: export") << QByteArray("<!-- a --><root><F>\r\n  <A></A><!-- b --></F>\r\n  <G>\r\n  <B>1</B></G>\r\n  </root>\r\n") << QStringList{"export"} << true;
        QTest::newRow("comments and an empty value open and closed: get") << QByteArray("<!-- a --><root><F>\r\n  <A></A><!-- b --></F>\r\n  <G>\r\n  <B>1</B></G>\r\n  </root>\r\n") << QStringList{"get", "F", "A"} << true;
        QTest::newRow("instructions: set") << instructions << QStringList{"set", "G", "C", "4"} << true;
        QTest::newRow("instructions: set the same value") << instructions << QStringList{"--json", "set", "F", "A", "1"} << true;
        QTest::newRow("instructions: set a new family") << instructions << QStringList{"set", "Z", "N", "n"} << true;
        QTest::newRow("instructions: get") << instructions << QStringList{"get", "F", "A"} << true;
        QTest::newRow("instructions: get what is not there") << instructions << QStringList{"get", "F", "None"} << true;
        QTest::newRow("instructions: list") << instructions << QStringList{"list"} << true;
        QTest::newRow("instructions: export") << instructions << QStringList{"--json", "export"} << true;
        QTest::newRow("instructions: unset") << instructions << QStringList{"unset", "F", "B"} << true;
        QTest::newRow("instructions: unset a family's only setting") << instructions << QStringList{"unset", "G", "C"} << true;
        QTest::newRow("references another writer writes: set") << references << QStringList{"set", "F", "B", "2"} << true;
        QTest::newRow("references another writer writes: set the value held") << references << QStringList{"--json", "set", "F", "A", "\"\u00e9>\r\n"} << true;
        QTest::newRow("references another writer writes: get") << references << QStringList{"get", "F", "A"} << true;
        QTest::newRow("references another writer writes: export") << references << QStringList{"--json", "export"} << true;
        QTest::newRow("references another writer writes: list") << references << QStringList{"list"} << true;
        QTest::newRow("references another writer writes: unset") << references << QStringList{"unset", "F", "B"} << true;
        QTest::newRow("an instruction inside a value: get") << QByteArray("<root><F>\r\n  <A>1<?pi?>2</A></F>\r\n  </root>\r\n") << QStringList{"get", "F", "A"} << false;
        QTest::newRow("an instruction inside a value: set") << QByteArray("<root><F>\r\n  <A>1<?pi?>2</A></F>\r\n  </root>\r\n") << QStringList{"set", "F", "B", "2"} << false;
        // clang-format on
    }
    void nearlySavedFilesAnswerAsTheStore()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, arguments);
        auto run = [&](const QByteArray& content, QByteArray& written) {
            const QString path = FDir.filePath(QStringLiteral("nearly%1.xml").arg(++FCounter));
            WriteBytes(path, content);
            QProcess program;
            program.start(QStringLiteral(TREVONA_SETTINGS),
                          QStringList{QStringLiteral("--file"), path} + arguments);
            program.waitForFinished(ProgramWaitMs());
            written = ReadBytes(path);
            return std::make_pair(program.readAllStandardOutput(), program.exitCode());
        };
        QFETCH(bool, quick);
        // A document type declaration, which the readers pass over, sends the file to the store;
        // it follows the XML declaration, where there is one.
        const qsizetype prolog = file.startsWith("<?xml ") ? file.indexOf("?>") + 2 : 0;
        const QByteArray declared = file.left(prolog) + "<!DOCTYPE root>" + file.mid(prolog);
        QByteArray fileWritten, storeWritten;
        QCOMPARE(QuickPathAnswers(file, arguments), quick);
        QVERIFY(!QuickPathAnswers(declared, arguments));
        const auto fileRun = run(file, fileWritten);
        const auto storeRun = run(declared, storeWritten);
        QCOMPARE(fileRun, storeRun);
        QCOMPARE(fileWritten, storeWritten == declared ? file : storeWritten);
    }

    // Many writers at once, each setting its own value in one file: every one is kept.
    void parallelSetsKeepEveryValue()
    {
        const QString path = FDir.filePath(QStringLiteral("parallel.xml"));
        WriteBytes(path, Sample);
        constexpr int Writers = 40;
        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < Writers; ++i) {
            programs.push_back(std::make_unique<QProcess>());
            programs.back()->start(QStringLiteral(TREVONA_SETTINGS),
                                   {QStringLiteral("--file"), path, QStringLiteral("set"),
                                    QStringLiteral("Parallel"), QStringLiteral("W%1").arg(i),
                                    QString::number(i)});
        }
        for (auto& program : programs) {
            // One may have ended while another was waited for.
            QVERIFY(program->state() == QProcess::NotRunning ||
                    program->waitForFinished(ProgramWaitMs(60000)));
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
            QVERIFY2(program->exitCode() == 0, program->readAllStandardError().constData());
        }
        const QByteArray after = ReadBytes(path);
        for (int i = 0; i < Writers; ++i)
            QVERIFY2(after.contains("<W" + QByteArray::number(i) + ">" + QByteArray::number(i) +
                                    "</W" + QByteArray::number(i) + ">"),
                     qPrintable(QStringLiteral("W%1 lost").arg(i)));
        QVERIFY(after.contains("<ProxyPort>8080</ProxyPort>"));
        QCOMPARE(QDir(FDir.path())
                     .entryList({QStringLiteral("*trevona-save*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

#ifdef Q_OS_UNIX
    // What did not reach standard output (a full disk) and an argument that is not UTF-8 are
    // failures, not successes; nothing is written.
    void failuresAtTheEdgesAreReported()
    {
        const QString path = FDir.filePath(QStringLiteral("edges.xml"));
        WriteBytes(path, Sample);
        QProcess full;
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(QStringLiteral(TREVONA_SETTINGS),
                   {QStringLiteral("--file"), path, QStringLiteral("export")});
        QVERIFY(full.waitForFinished());
        QCOMPARE(full.exitCode(), 2);
        QCOMPARE(full.readAllStandardError(),
                 QByteArray("trevona-settings: write failure on standard output.\n"));

        QProcess invalid;
        invalid.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec \"$0\" --file \"$1\" set F N \"$(printf '\\377')\""),
                       QStringLiteral(TREVONA_SETTINGS), path});
        QVERIFY(invalid.waitForFinished());
        QCOMPARE(invalid.exitCode(), 2);
        QCOMPARE(invalid.readAllStandardError(),
                 QByteArray("trevona-settings: argument 6 is not valid UTF-8.\n"));
        QCOMPARE(ReadBytes(path), Sample);
    }

    // A system call of the save that fails, the first time it is made, fails the save: the file
    // stays as it was and no temporary file is left. Where strace is missing this is skipped.
    void failedSystemCallsFailTheSave_data()
    {
        QTest::addColumn<QString>("call");
        // clang-format off
        QTest::newRow("fchown") << "fchown";
        QTest::newRow("fchmod") << "fchmod";
        QTest::newRow("flistxattr") << "flistxattr";
        QTest::newRow("fgetxattr") << "fgetxattr";
        QTest::newRow("fremovexattr") << "fremovexattr";
        QTest::newRow("pwrite64") << "pwrite64";
        QTest::newRow("fsync") << "fsync";
        QTest::newRow("renameat") << "renameat,renameat2";
        // clang-format on
    }
    void failedSystemCallsFailTheSave()
    {
        QFETCH(QString, call);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString folder = FDir.filePath(QStringLiteral("fault-%1").arg(call));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, Sample);
        if (::setxattr(QFile::encodeName(path).constData(), "user.kept", "1", 1, 0) != 0)
            QSKIP("no extended attributes here");
        QProcess program;
        program.start(strace,
                      {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QStringLiteral("-e"), QStringLiteral("inject=%1:error=EIO:when=1").arg(call),
                       QStringLiteral(TREVONA_SETTINGS), QStringLiteral("--file"), path,
                       QStringLiteral("set"), QStringLiteral("Network"),
                       QStringLiteral("ProxyPort"), QStringLiteral("1")});
        QVERIFY(program.waitForFinished(60000));
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitCode(), 2);
        QVERIFY2(error.startsWith(QStringLiteral("trevona-settings: Cannot save %1: ").arg(path)) &&
                     error.contains(QStringLiteral("Input/output error")),
                 qPrintable(error));
        QCOMPARE(ReadBytes(path), Sample);
        QCOMPARE(FilesLeftIn(folder), QStringList{QStringLiteral("Zemplar5.xml")});
    }

    // A file system that knows no exchange of names refuses it: the new file is renamed over the
    // old one, as the last look allowed.
    void fileSystemWithoutTheExchangeRenamesOver_data()
    {
        QTest::addColumn<QString>("error");
        // clang-format off
        QTest::newRow("EINVAL") << "EINVAL";
        QTest::newRow("ENOSYS") << "ENOSYS";
        QTest::newRow("EOPNOTSUPP") << "EOPNOTSUPP";
        // clang-format on
    }
    void fileSystemWithoutTheExchangeRenamesOver()
    {
        QFETCH(QString, error);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString folder = FDir.filePath(QStringLiteral("no-exchange-%1").arg(error));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, Sample);
        const QString log = folder + QStringLiteral("-strace.log");
        QProcess program;
        program.start(strace,
                      {QStringLiteral("-f"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                       QStringLiteral("trace=renameat,renameat2"), QStringLiteral("-e"),
                       QStringLiteral("inject=renameat2:error=%1").arg(error),
                       QStringLiteral(TREVONA_SETTINGS), QStringLiteral("--file"), path,
                       QStringLiteral("set"), QStringLiteral("Network"),
                       QStringLiteral("ProxyPort"), QStringLiteral("1")});
        QVERIFY(program.waitForFinished(60000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QVERIFY(ReadBytes(log).contains("RENAME_EXCHANGE"));
        QVERIFY(ReadBytes(log).contains("renameat("));
        QVERIFY(ReadBytes(path).contains("<ProxyPort>1</ProxyPort>"));
        QCOMPARE(FilesLeftIn(folder), QStringList{QStringLiteral("Zemplar5.xml")});
    }

    // Once the new file took the old one's place the save has happened: a sync of the folder
    // that fails then is told as a warning, and the command succeeds.
    void failureAfterTheRenameIsAWarning()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString folder = FDir.filePath(QStringLiteral("after-rename"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, Sample);
        QProcess program;
        // The first fsync is the new content's, the second the folder's.
        program.start(strace,
                      {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO:when=2"),
                       QStringLiteral(TREVONA_SETTINGS), QStringLiteral("--file"), path,
                       QStringLiteral("set"), QStringLiteral("--json"), QStringLiteral("Network"),
                       QStringLiteral("ProxyPort"), QStringLiteral("3128")});
        QVERIFY(program.waitForFinished(60000));
        const QString error = QString::fromUtf8(program.readAllStandardError());
        // The rename has put the new content in place, so a status of failure would wrongly tell a
        // script that the old settings still hold.
        QCOMPARE(program.exitCode(), 0);
        // The warning goes to standard error alone, and the JSON on standard output stays one
        // readable value.
        QCOMPARE(program.readAllStandardOutput(), QByteArray("{\"changed\":true}\n"));
        QVERIFY2(error.contains(QStringLiteral("Saved %1, but the folder could not be synced "
                                               "(Input/output error), so the new content may "
                                               "not survive a power loss")
                                    .arg(path)),
                 qPrintable(error));
        QVERIFY(ReadBytes(path).contains("<ProxyPort>3128</ProxyPort>"));
    }

    // Where times step by whole seconds (ext2 with small inodes), a same-size write in the
    // second the save's read looked at the file leaves size and times as they were. Whether the
    // content is compared is decided by when the file was looked at, not by when a long read
    // ended: here the read is held for longer than that decision's window, the other program
    // writes meanwhile, and the save merges its change instead of writing over it.
    void sameSizeWriteDuringALongReadIsMerged()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (::geteuid() != 0 || strace.isEmpty())
            QSKIP("needs root, to mount a file system, and strace");
        const QString folder = FDir.filePath(QStringLiteral("long-read"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/m")));
        // The second read of the file waits 3.5 s; the other program's write comes after the
        // first, and counts only where it fell within the second of the file's last change.
        const QString script = QStringLiteral(R"(
            F=$2/m/Zemplar5.xml
            truncate -s 8M "$2/t.img" && mkfs.ext2 -q -F -I 128 "$2/t.img" >/dev/null 2>&1 &&
                mount -o loop -t ext2 "$2/t.img" "$2/m" || { echo "no image"; exit 0; }
            for try in 1 2 3 4 5 6; do
                printf '<root><F><a>1</a><b>AAAA</b></F><G><s>%08000d</s></G></root>' 0 > "$F"
                before=$(stat -c %Y.%Z "$F"); : > "$2/log"
                strace -qq -o "$2/log" -P "$F" -e trace=read \
                    -e inject=read:delay_enter=3500000:when=2 "$1" --file "$F" set F a 2 &
                pid=$!
                while kill -0 $pid 2>/dev/null && ! grep -q '^read' "$2/log"; do :; done
                printf BBBB | dd of="$F" bs=1 seek=20 conv=notrunc 2>/dev/null
                after=$(stat -c %Y.%Z "$F")
                wait $pid; status=$?
                [ "$after" = "$before" ] || continue
                echo "status $status"; tr -d ' \r\n' < "$F" | head -c 32; exit 0
            done
            echo "no write fell within a second")");
        QProcess run;
        run.start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                   QStringLiteral(TREVONA_SETTINGS), folder});
        QVERIFY(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
        if (output == QLatin1String("no image"))
            QSKIP("no ext2 image could be mounted here");
        QCOMPARE(output, QStringLiteral("status 0\n<root><F><a>2</a><b>BBBB</b></F>"));
    }

    // A companion that replaces the file faster than a save can finish wins every round: the
    // save stops after a few, whatever it does with the newer file (merges it, or, for
    // import --replace, writes over it), and says so.
    void saveAgainstAnEndlessCompanionStops_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // clang-format off
        QTest::newRow("set") << QStringList{"set", "F", "N", "mine"};
        QTest::newRow("set --json, as a script reads it") << QStringList{"set", "--json", "F", "N", "mine"};
        QTest::newRow("import --replace") << QStringList{"import", "--replace", "-"};
        // clang-format on
    }
    void saveAgainstAnEndlessCompanionStops()
    {
        QFETCH(QStringList, arguments);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString folder = FDir.filePath(QStringLiteral("endless-%1").arg(++FCounter));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, "<root><F><N>theirs</N></F></root>");
        QProcess companion;
        companion.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("while :; do printf '<root><F><N>theirs</N></F></root>' "
                                        "> \"$0.new\" && mv \"$0.new\" \"$0\"; done"),
                         path});
        QVERIFY(companion.waitForStarted());
        QProcess program;
        // Every save's sync waits long enough for the companion to come between.
        program.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-o"),
                                          QStringLiteral("/dev/null"), QStringLiteral("-e"),
                                          QStringLiteral("inject=fsync:delay_enter=200000"),
                                          QStringLiteral(TREVONA_SETTINGS),
                                          QStringLiteral("--file"), path} +
                                  arguments);
        program.write("[{\"family\":\"F\",\"name\":\"N\",\"value\":\"mine\"}]");
        program.closeWriteChannel();
        const bool finished = program.waitForFinished(60000);
        companion.kill();
        QVERIFY(companion.waitForFinished());
        QVERIFY(finished);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitCode(), 2);
        QVERIFY2(error.contains(QStringLiteral("another program kept changing the file")),
                 qPrintable(error));
        if (arguments.contains(QLatin1String("--json")))
            QVERIFY2(error.startsWith(QStringLiteral("{\"error\":\"changed-meanwhile\",")),
                     qPrintable(error));
    }

    // --diff shows what diff -u shows between the file before and after the same change made
    // for real: hunks with three lines of context, as many as there are separate changes.
    void diffIsWhatDiffMakes_data()
    {
        // The command with its operands, without --dry-run and --diff, since the test runs it once
        // as it stands and once with them added.
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QByteArray>("file");
        QByteArray saved("<root><F>");
        for (int i = 0; i < 40; ++i)
            saved += "\r\n  <S" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</S" +
                     QByteArray::number(i) + ">";
        saved += "</F>\r\n  </root>\r\n";
        // Written otherwise, and so laid out anew: every line changes, in a diff of many pieces.
        QByteArray indented("<?xml version=\"1.0\"?>\n<root>\n\t<F>\n");
        for (int i = 0; i < 20000; ++i)
            indented += "\t\t<S" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</S" +
                        QByteArray::number(i) + ">\n";
        indented += "\t</F>\n</root>\n";
        // In the row that uses it the old lines of the diff hold the byte 0xE9 as it is in the
        // file, while the new ones are UTF-8. A diff that passed through text would alter that
        // byte.
        const QByteArray latin1("<?xml version=\"1.0\" "
                                "encoding=\"ISO-8859-1\"?>\n<root><F><A>caf\xE9</A></F></root>\n");
        // clang-format off
        QTest::newRow("one setting in the middle") << QStringList{"set", "F", "S20", "x"} << saved;
        QTest::newRow("two far apart: two hunks") << QStringList{"set", "F", "S2", "x", "F", "S35", "y"} << saved;
        QTest::newRow("two close: one hunk") << QStringList{"set", "F", "S10", "x", "F", "S14", "y"} << saved;
        QTest::newRow("the first") << QStringList{"set", "F", "S0", "x"} << saved;
        // S39 is the last of the family, so its line goes and the family's end tag moves up to the
        // line of S38: two old lines give way to one.
        QTest::newRow("removed") << QStringList{"unset", "F", "S39"} << saved;
        QTest::newRow("added at the end") << QStringList{"set", "G", "New", "1"} << saved;
        QTest::newRow("a large file laid out anew") << QStringList{"set", "F", "S5", "x"} << indented;
        QTest::newRow("bytes that are not UTF-8, as they stand") << QStringList{"set", "F", "B", "1"} << latin1;
        // clang-format on
    }
    void diffIsWhatDiffMakes()
    {
        QFETCH(QStringList, change);
        QFETCH(QByteArray, file);
        const QString diff = QStandardPaths::findExecutable(QStringLiteral("diff"));
        if (diff.isEmpty())
            QSKIP("diff is not installed");
        // The counter is raised here and only read in the next line, so the two names of a pair
        // share their number.
        const QString before = FDir.filePath(QStringLiteral("diff-%1-before.xml").arg(++FCounter));
        const QString after = FDir.filePath(QStringLiteral("diff-%1-after.xml").arg(FCounter));
        WriteBytes(before, file);
        WriteBytes(after, file);
        QProcess real;
        // The real change is made to the second file. The dry run works on the first, which must
        // stay as it was, because diff then compares the two.
        real.start(QStringLiteral(TREVONA_SETTINGS),
                   QStringList{QStringLiteral("--file"), after} + change);
        QVERIFY(real.waitForFinished());
        QCOMPARE(real.exitCode(), 0);
        QProcess dry;
        QStringList dryChange = change;
        // Index 1 is right behind the command's name. The options must come before the first
        // operand, or they would be taken for operands.
        dryChange.insert(1, QStringLiteral("--dry-run"));
        dryChange.insert(2, QStringLiteral("--diff"));
        dry.start(QStringLiteral(TREVONA_SETTINGS),
                  QStringList{QStringLiteral("--file"), before} + dryChange);
        QVERIFY(dry.waitForFinished());
        QCOMPARE(dry.exitCode(), 0);
        QProcess reference;
        // The exit code of diff is not checked: it is 1 when the files differ, which is what is
        // wanted here.
        reference.start(diff, {QStringLiteral("-u"), before, after});
        QVERIFY(reference.waitForFinished());
        const QByteArray expected = reference.readAllStandardOutput();
        const QByteArray printed = dry.readAllStandardOutput();
        // The two header lines differ (diff names two files and their times).
        QCOMPARE(printed.mid(printed.indexOf("@@")), expected.mid(expected.indexOf("@@")));
    }

    // The companion takes no lock: it writes the file while a set is between its read and its
    // rename (the sync of the new content is held back to make room). Its change stays, and
    // the set's goes over it, on the quick path (a file as a save writes it, and one it lays
    // out anew) and the store's (a file behind a processing instruction, which only the store
    // reads). A user who may write the file but not the folder writes it in place, after a copy
    // of the old content, whose sync is held back then: the companion's file comes meanwhile; or
    // the line naming the copy is held on standard error (a terminal that stopped output).
    void companionWritingDuringASetIsKept_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("held");
        const QByteArray saved("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  "
                               "<ProxyPort>8080</ProxyPort></Network>\r\n  </root>\r\n");
        // Comments and an empty value with an end tag: still read on its bytes, and laid out anew.
        const QByteArray byHand(
            "<?xml version=\"1.0\"?>\n<!-- by hand -->\n<root>\n  <Network>\n"
            "    <ProxyHost>proxy</ProxyHost>\n    <ProxyPort>8080</ProxyPort>\n"
            "    <!-- was 80 --><NoProxy></NoProxy>\n  </Network>\n</root>\n");
        // Held: the first sync (of the new content, or of the copy written in place), or the
        // first write on standard error (the line naming the copy).
        const QString firstSync = QStringLiteral("fsync:delay_enter=1500000:when=1");
        const QString notice = QStringLiteral("write:delay_enter=1500000:when=1");
        // clang-format off
        QTest::newRow("saved form, renamed over") << saved << true << false << firstSync;
        QTest::newRow("saved form, written in place") << saved << false << false << firstSync;
        QTest::newRow("other form, renamed over") << Sample << true << false << firstSync;
        QTest::newRow("other form, written in place") << Sample << false << false << firstSync;
        QTest::newRow("written by hand, laid out anew, renamed over") << byHand << true << false << firstSync;
        QTest::newRow("written by hand, laid out anew, written in place") << byHand << false << false << firstSync;
        QTest::newRow("store's path, renamed over") << "<?pi?>" + saved << true << false << firstSync;
        QTest::newRow("store's path, written in place") << "<?pi?>" + saved << false << false << firstSync;
        QTest::newRow("set in place, renamed over during the copy") << saved << true << true << firstSync;
        QTest::newRow("set in place, written in place during the copy") << saved << false << true << firstSync;
        QTest::newRow("store's set in place, renamed over during the copy") << "<?pi?>" + saved << true << true << firstSync;
        QTest::newRow("set in place, renamed over while the notice is held") << saved << true << true << notice;
        QTest::newRow("set in place, written in place while the notice is held") << saved << false << true << notice;
        // clang-format on
    }
    void companionWritingDuringASetIsKept()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, renamed);
        QFETCH(bool, inPlace);
        QFETCH(QString, held);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (inPlace && (::geteuid() != 0 || setpriv.isEmpty()))
            QSKIP("playing another user needs root and setpriv");
        if (AddressSanitizerBuild() && held.startsWith(QLatin1String("write:")))
            QSKIP("AddressSanitizer writes to pipes of its own: the first write is not the notice");
        const QString folder = FDir.filePath(QStringLiteral("companion-%1").arg(++FCounter));
        const QString copies = folder + QStringLiteral("-copies");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(copies));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, before);
        QStringList command{QStringLiteral(TREVONA_SETTINGS),
                            QStringLiteral("--file"),
                            path,
                            QStringLiteral("set"),
                            QStringLiteral("Network"),
                            QStringLiteral("ProxyPort"),
                            QStringLiteral("3128")};
        QProcess program;
        if (inPlace) {
            // The file is the other user's to write, the folder is not: the set writes in place
            // and keeps its copy where it is told.
            for (const QString& open : {path, copies})
                QCOMPARE(::chmod(QFile::encodeName(open).constData(), open == path ? 0666 : 01777),
                         0);
            QCOMPARE(::chmod(QFile::encodeName(FDir.path()).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), copies);
            program.setProcessEnvironment(environment);
            command =
                QStringList{setpriv, QStringLiteral("--reuid=65534"),
                            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")} +
                command;
        }
        program.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-o"),
                                          QStringLiteral("/dev/null"), QStringLiteral("-e"),
                                          QStringLiteral("inject=") + held} +
                                  command);
        // The set's temporary file, or its copy of the old file, shows that it has read it.
        if (inPlace)
            QTRY_VERIFY_WITH_TIMEOUT(!QDir(copies).isEmpty(), 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(FilesLeftIn(folder).size() > 1, 20000);
        const QByteArray theirs("<root><Network><ProxyHost>companion</ProxyHost>"
                                "<ProxyPort>8080</ProxyPort></Network></root>");
        if (renamed) {
            WriteBytes(path + QStringLiteral(".new"), theirs);
            QCOMPARE(::chmod(QFile::encodeName(path + QStringLiteral(".new")).constData(), 0666),
                     0);
            QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else {
            WriteBytes(path, theirs);
        }
        QVERIFY(program.waitForFinished(60000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        if (inPlace) {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList()); // the copies of saves that went well are gone
        }
        QCOMPARE(ReadBytes(path), QByteArray("<root><Network>\r\n  <ProxyHost>companion</ProxyHost>"
                                             "\r\n  <ProxyPort>3128</ProxyPort></Network>\r\n  "
                                             "</root>\r\n"));
    }

    // The companion writes the file after the set's last look, while its new file is taking the
    // file's place (the rename held): it renames a new file over the path, or writes the same
    // number of bytes in place. The file it wrote is not lost: the set goes over it, on the
    // quick path and the store's, and nothing is left beside the file. Renamed over once more
    // while its file goes back to the path, the newest one is what the set goes over.
    void companionWritingAtTheRenameIsKept_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("again");
        const QByteArray saved("<root><Network>\r\n  <ProxyHost>proxy</ProxyHost>\r\n  "
                               "<ProxyPort>8080</ProxyPort></Network>\r\n  </root>\r\n");
        // clang-format off
        QTest::newRow("renamed over") << saved << true << false;
        QTest::newRow("written in place, same size") << saved << false << false;
        QTest::newRow("store's path, renamed over") << "<?pi?>" + saved << true << false;
        QTest::newRow("store's path, written in place, same size") << "<?pi?>" + saved << false << false;
        QTest::newRow("renamed over, and again as it goes back") << saved << true << true;
        // clang-format on
    }
    void companionWritingAtTheRenameIsKept()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, renamed);
        QFETCH(bool, again);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString folder = FDir.filePath(QStringLiteral("at-rename-%1").arg(++FCounter));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        QByteArray theirs = before;
        theirs.replace("proxy", "other");
        // The companion's second file changes again what its first one changed.
        QByteArray newest = theirs;
        newest.replace("other", "newest");
        const QStringList set{QStringLiteral("set"), QStringLiteral("Network"),
                              QStringLiteral("ProxyPort"), QStringLiteral("3128")};
        // What the set makes of the companion's file when nothing comes between.
        const QString alone = FDir.filePath(QStringLiteral("at-rename-%1.xml").arg(FCounter));
        WriteBytes(alone, again ? newest : theirs);
        QProcess reference;
        reference.start(QStringLiteral(TREVONA_SETTINGS),
                        QStringList{QStringLiteral("--file"), alone} + set);
        QVERIFY(reference.waitForFinished());
        QCOMPARE(reference.exitCode(), 0);
        const QByteArray expected = ReadBytes(alone);
        QVERIFY(expected.contains(again ? "newest" : "other") && expected.contains("3128"));

        WriteBytes(path, before);
        // The first rename is held (with again, every one); strace's log shows it once the set
        // has reached it.
        const QString log = folder + QStringLiteral("-strace.log");
        QProcess program;
        program.start(
            strace,
            QStringList{QStringLiteral("-f"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                        QStringLiteral("trace=renameat,renameat2"), QStringLiteral("-e"),
                        QStringLiteral("inject=renameat,renameat2:delay_enter=1500000:when=1") +
                            (again ? QStringLiteral("+") : QString()),
                        QStringLiteral(TREVONA_SETTINGS), QStringLiteral("--file"), path} +
                set);
        QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(log).contains("renameat"), 20000);
        if (renamed) {
            WriteBytes(path + QStringLiteral(".new"), theirs);
            QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite)); // not truncated: the size stays
            QCOMPARE(file.write(theirs), theirs.size());
        }
        if (again) {
            // The exchange back is the second rename of the set.
            QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(log).count("renameat2(") >= 2, 20000);
            WriteBytes(path + QStringLiteral(".new"), newest);
            QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                             QFile::encodeName(path).constData()) == 0);
        }
        QVERIFY(program.waitForFinished(60000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QCOMPARE(ReadBytes(path), expected);
        QCOMPARE(FilesLeftIn(folder), QStringList{QStringLiteral("Zemplar5.xml")});
    }
#endif
};

// Makes a main with a QCoreApplication, so the tests run without a display. The class is declared
// in this source file, so the output of moc for it has to be included after it.
QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
