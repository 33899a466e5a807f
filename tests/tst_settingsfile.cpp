// SPDX-License-Identifier: MIT
#include "TLogCapture.h"
#include "TTestHelpers.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "settings/quick/TQuickChange.h"
#include "settings/read/TSettingsLoad.h"
#include "settings/read/TSettingsReader.h"
#include "settings/read/TSettingsScanner.h"
#include "settings/store/TSettings.h"
#include "settings/store/TSettingsBuilder.h"
#include "settings/write/TSettingsWriter.h"
#include "settings/xml/TXmlChars.h"
#include "settings/xml/TXmlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

// Checks how settings files are read, changed, merged and written, using real files in a temporary
// folder. Most tests put bytes on disk, open a store on them or call a reader directly, and
// compare the store's entries, its log or the bytes left behind. The two quick ways are held
// against slower references: the scanner against the general reader, and changes on raw bytes
// against a read, edit and write. A store may write once more when it is destroyed, so inner
// scopes fix the moment at which a file is compared. The tests share the folder and a counter that
// keeps their file names apart.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files of earlier rows stay on disk while later rows
    // run; the folder and what is in it go when the object is destroyed.
    QTemporaryDir FDir;
    // Raised before each use, so the first name is f1.xml and no number comes twice in a run. The
    // folder names in fileChangedDuringTheSaveIsNotReplaced draw on it too.
    int FCounter = 0;
    // Makes up a name and creates nothing: the tests that need a missing file, such as the first
    // part of closingWrite, depend on that.
    QString NewPath() { return FDir.filePath(QStringLiteral("f%1.xml").arg(++FCounter)); }
    // Each call makes a file of its own, even for equal bytes, so a test can read one copy and let
    // a store write over another.
    QString FileWith(const QByteArray& bytes)
    {
        const QString path = NewPath();
        WriteBytes(path, bytes);
        return path;
    }
    // The settings of a file holding bytes, read as a load reads them.
    TSettingsRead ReadAsLoaded(const QByteArray& bytes)
    {
        // Goes through a file but without a store: the test sees Ok, Error, Items and Count of a
        // refused file as well, and no closing write follows.
        const QString path = FileWith(bytes);
        TFileContents file = ReadFileContents(path);
        return ReadSettingsOf(file, path);
    }

    // Writes bytes over the file in place, with its times put back to the nanosecond, as a
    // program that hides its change would.
    static void RewriteKeepingTimes(const QString& path, const QByteArray& bytes)
    {
#ifdef Q_OS_WIN
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        // Share mode 0 makes the open fail while another handle to the file is open. OPEN_EXISTING
        // neither creates nor cuts the file, so new bytes shorter than the old ones would leave
        // the old end in place; the caller passes the same size.
        const HANDLE file = ::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        // The check macros return from the function they stand in, which is why this helper
        // returns void. A failure here is recorded, but the calling test runs on.
        QVERIFY(file != INVALID_HANDLE_VALUE);
        FILETIME created, accessed, written;
        DWORD done = 0;
        // The order counts: the times are taken before the write and put back after it, through
        // one handle. A step that fails skips the rest, and the handle is still closed before the
        // check below can return.
        const bool ok = ::GetFileTime(file, &created, &accessed, &written) &&
                        ::WriteFile(file, bytes.constData(), DWORD(bytes.size()), &done, nullptr) &&
                        ::SetFileTime(file, &created, &accessed, &written);
        ::CloseHandle(file);
        // WriteFile reports the bytes written separately from its success, so both are checked.
        QVERIFY(ok && done == DWORD(bytes.size()));
#else
        // Taken before the file is opened for writing. It holds the access and modification times
        // to restore; the change time cannot be set by a program and moves with the write.
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        QFile file(path);
        // ReadWrite, unlike WriteOnly alone, does not empty the file, so here too the new bytes
        // must be as long as the old.
        QVERIFY(file.open(QIODevice::ReadWrite)); // in place: the same inode
        QCOMPARE(file.write(bytes), bytes.size());
        // Closed before the times are set: QFile buffers its writes, and a flush after utimensat
        // would move the modification time again.
        file.close();
        // The order is laid down by utimensat: access time first, modification time second, both
        // with nanoseconds.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
#endif
    }

private Q_SLOTS:
    // Pins the written layout byte for byte. A line end and two spaces come before each setting, a
    // family's end tag follows its last setting directly, and a line end and two spaces come after
    // each family, which also puts them before the root's end tag. A change of this layout shows
    // up in the other tests that compare saved bytes.
    void writesTheDocumentExactly()
    {
        const QString path = NewPath();
        {
            TSettingsObject store(path);
            store.SetValue(QStringLiteral("F1"), QStringLiteral("S1"), QStringLiteral("a<b & c>d"));
            // A parser turns a raw carriage return with its line feed into a line feed alone. The
            // carriage return is therefore written as a character reference, while the line feed
            // can stand as it is.
            store.SetValue(QStringLiteral("F2"), QStringLiteral("S2"),
                           QStringLiteral("two\r\nlines"));
            // The family differs from F1 only in letter case, so S3 joins F1's element ahead of
            // F2, although it was set after it. A null string is written as an empty element.
            store.SetValue(QStringLiteral("f1"), QStringLiteral("S3"), QString());
            // Names and value go out as UTF-8, and the spaces around the euro sign belong to the
            // value.
            store.SetValue(QStringLiteral("Größe"), QStringLiteral("Maß"), QStringLiteral(" € "));
            store.SaveSettings();
        }
        // The literals are broken before some letters because a hexadecimal escape takes in every
        // hex digit that follows: the e of the name would otherwise become part of the escape
        // before it.
        QCOMPARE(ReadBytes(path),
                 QByteArray("<root><F1>\r\n  <S1>a&lt;b &amp; c&gt;d</S1>\r\n  <S3/></F1>\r\n  "
                            "<F2>\r\n  <S2>two&#13;\nlines</S2></F2>\r\n  "
                            "<Gr\xc3\xb6\xc3\x9f"
                            "e>\r\n  <Ma\xc3\x9f> \xe2\x82\xac </Ma\xc3\x9f></Gr\xc3\xb6\xc3\x9f"
                            "e>\r\n  </root>\r\n"));

        const QString emptyPath = NewPath();
        TSettingsObject empty(emptyPath);
        // An explicit save makes the file even for an empty store; closing alone would not, as
        // closingWrite shows.
        empty.SaveSettings();
        QCOMPARE(ReadBytes(emptyPath), QByteArray("<root/>\r\n"));
    }

    void readsBackWhatItWrote_data()
    {
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("plain") << QStringLiteral("1920x1080");
        QTest::newRow("empty") << QString();
        // White space at either end and the line feed inside must come back untrimmed; the reader
        // may not take it for layout.
        QTest::newRow("white space at the ends") << QStringLiteral("  \t padded \n ");
        QTest::newRow("only spaces") << QStringLiteral("   ");
        // Holds a carriage return before a line feed, one alone and one at the end. Written raw,
        // all three would come back as line feeds or vanish into one.
        QTest::newRow("line ends of every kind") << QStringLiteral("a\r\nb\rc\nd\r");
        // The sequence of two closing brackets and a greater-than sign may not stand raw in XML
        // text, so escaping only the less-than sign and the ampersand would give a file that no
        // parser takes.
        QTest::newRow("markup") << QStringLiteral("<x a=\"1\">&amp;</x> ]]> '");
        // The emoji is two UTF-16 units in the string and four bytes in the file. The ligature at
        // the end is fine in a value, though savesExactlyTheNamesTheReaderReads shows it refused
        // in a name.
        QTest::newRow("beyond the BMP and accents") << QStringLiteral("😀 Ünïcødé ĳ");
        QTest::newRow("Windows path") << QStringLiteral("C:\\Users\\Public\\Zemplar");
        // clang-format on
    }
    void readsBackWhatItWrote()
    {
        QFETCH(QString, value);
        const QString path = NewPath();
        // The second Cam entry is set after Net, so the order of setting and the order in the file
        // differ. The tested value stands both in a family of its own and beside another setting.
        const TEntries written{{"Cam", "Zoom", "2"},
                               {"Net", "Value", value},
                               {"Cam", "Mode", value},
                               {"Écran", "Größe", "x"}};
        {
            TSettingsObject store(path);
            for (const QStringList& e : written)
                store.SetValue(e[0], e[1], e[2]);
            store.SaveSettings();
        }
        TSettingsObject again(path);
        // Grouped by family, each family in the order of its first entry.
        QCOMPARE(EntriesOf(again), (TEntries{written[0], written[2], written[1], written[3]}));
    }

    // Families are matched without regard to letter case and the element takes the first spelling:
    // after the file is read back, B belongs to Cam, not CAM. For a setting set twice it is the
    // later spelling that stays, as the repeated setting in readsSettingsAndReportsThem shows.
    void mixedCaseFamiliesShareOneElement()
    {
        const QString path = NewPath();
        {
            TSettingsObject store(path);
            store.SetValue(QStringLiteral("Cam"), QStringLiteral("A"), QStringLiteral("1"));
            store.SetValue(QStringLiteral("CAM"), QStringLiteral("B"), QStringLiteral("2"));
        } // written on closing
        QCOMPARE(ReadBytes(path),
                 QByteArray("<root><Cam>\r\n  <A>1</A>\r\n  <B>2</B></Cam>\r\n  </root>\r\n"));
        TSettingsObject again(path);
        QCOMPARE(EntriesOf(again), (TEntries{{"Cam", "A", "1"}, {"Cam", "B", "2"}}));
    }

    void readsSettingsAndReportsThem_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<TEntries>("entries");
        // The complete log of one load, in order, so a stray line fails the row too.
        QTest::addColumn<QStringList>("lines");

        // clang-format off
        QTest::newRow("empty root") << QByteArray("<root/>") << TEntries{} << QStringList{"Loaded 0 settings...", "Settings loaded"};
        // Port takes the first place with 1 and A the second; PORT then replaces the value and the
        // spelling in the first place. Two entries are left, while the log counts the three
        // setting elements that were read.
        QTest::newRow("repeated setting: second wins, first place, both counted") << QByteArray("<root><F><Port>1</Port><A>x</A><PORT>2</PORT></F></root>") << TEntries{{"F", "PORT", "2"}, {"F", "A", "x"}} << QStringList{"Loaded 3 settings...", "Settings loaded"};
        QTest::newRow("anything before the root is passed over") << QByteArray("<?xml version=\"1.0\"?>\n<!-- saved by hand -->\n<?app x?>\n<!DOCTYPE root>\n<root><F><A>1</A></F></root>\n") << TEntries{{"F", "A", "1"}} << QStringList{"Loaded 1 settings...", "Settings loaded"};
        // Text, comments, CDATA sections and instructions standing directly in a family give
        // neither a setting nor a count; the one element does.
        QTest::newRow("only elements in a family are settings") << QByteArray("<root><F>text<!-- note --><![CDATA[cd]]><?pi data?><A>1</A></F></root>") << TEntries{{"F", "A", "1"}} << QStringList{"Loaded 1 settings...", "Settings loaded"};
        // The pieces are joined in document order: a, then b from the nested element, the CDATA
        // text with its angle brackets as plain characters, and the ampersand. The nested tags and
        // the comment leave nothing behind.
        QTest::newRow("a value is all the text inside its setting") << QByteArray("<root><F><A>a<b>b<!--c--></b><![CDATA[<d>]]>&amp;</A></F></root>") << TEntries{{"F", "A", "ab<d>&"}} << QStringList{"Loaded 1 settings...", "Settings loaded"};
        // The root may have any name. Attributes and the text after the last family are dropped,
        // and a family without settings leaves no trace in the store.
        QTest::newRow("other root name, attributes, empty family") << QByteArray("<config v=\"1\"><Empty/><F x=\"y\"><A z=\"1\">1</A></F>tail</config>") << TEntries{{"F", "A", "1"}} << QStringList{"Loaded 1 settings...", "Settings loaded"};
        // clang-format on
    }
    void readsSettingsAndReportsThem()
    {
        QFETCH(QByteArray, file);
        QFETCH(TEntries, entries);
        QFETCH(QStringList, lines);
        const QString path = FileWith(file);
        // Must be set up before the store, because the store's constructor already loads the file
        // and writes the log.
        TLogCapture log;
        TSettingsObject store(path);
        QCOMPARE(EntriesOf(store), entries);
        QCOMPARE(log.Take(), lines);
        // Reading is not a change, even where the rows hold comments or repeated settings that a
        // save would not write back as they stand.
        QVERIFY(!store.Modified());
    }

    // Loading again into a store that holds settings: the file's settings go over them, what
    // only the store held stays, and the store then differs from the file.
    void loadingIntoAFilledStoreKeepsItsOwnSettings()
    {
        // A is in both, B only in the file and G's C only in the store, so the three outcomes of a
        // second load can be told apart.
        const QString path = FileWith("<root><F><A>file</A><B>file</B></F></root>");
        TSettingsObject store(path);
        // This change is lost on purpose: the load puts the file's value over it.
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("mine"));
        store.SetValue(QStringLiteral("G"), QStringLiteral("C"), QStringLiteral("only here"));
        QVERIFY(store.LoadSettings());
        QCOMPARE(EntriesOf(store),
                 (TEntries{{"F", "A", "file"}, {"F", "B", "file"}, {"G", "C", "only here"}}));
        // G's C is still missing from the file, so the load may not mark the store as equal to it.
        QVERIFY(store.Modified());
        store.SaveSettings();
        TSettingsObject again(path);
        QCOMPARE(EntriesOf(again), EntriesOf(store));
        // Both stores stand on the same file. Neither is to write it again on its way out, since
        // the comparison above is the end of the test.
        again.CloseWithoutSaving();
        store.CloseWithoutSaving();
    }

    void unreadableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("size"); // the file is extended to this size by a hole; 0: not
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("broken off half-way") << QByteArray("<root><F><A>1</A></F>\n<G><B>2</B>") << qint64(0) << "Error while trying to read XML :: Premature end of document. (line 2, column 12)";
        // The reported place lies just behind the tag at fault: the text up to the 2 is 28
        // characters, the wrong end tag fills columns 29 to 32, and column 33 is named. F was read
        // well before that, yet the store must stay empty.
        QTest::newRow("mismatched tag after good settings") << QByteArray("<root><F><A>1</A></F><G><B>2</C></G></root>") << qint64(0) << "Error while trying to read XML :: Opening and ending tag mismatch. (line 1, column 33)";
        QTest::newRow("empty file") << QByteArray() << qint64(0) << "Error while trying to read XML :: Premature end of document. (line 1, column 1)";
        // The declaration takes 21 characters and the comment 16, so the document ends after
        // column 37 and the missing root is reported at 38.
        QTest::newRow("no root element") << QByteArray("<?xml version=\"1.0\"?><!-- nothing -->") << qint64(0) << "Error while trying to read XML :: Premature end of document. (line 1, column 38)";
        // Well-formed for a parser without namespaces, but a save refuses names with a colon. The
        // file is refused at reading, so that the setting is not lost at the next save. The start
        // tag covers columns 18 to 22.
        QTest::newRow("a setting named with a prefix") << QByteArray("<root><F><A>1</A><x:a>1</x:a></F></root>") << qint64(0) << "Error while trying to read XML :: The name x:a has a namespace prefix, which the tweaker cannot write back. (line 1, column 23)";
        QTest::newRow("a family named with a declared prefix") << QByteArray("<root xmlns:x=\"urn:x\"><x:F><A>1</A></x:F></root>") << qint64(0) << "Error while trying to read XML :: The name x:F has a namespace prefix, which the tweaker cannot write back. (line 1, column 28)";
        QTest::newRow("not XML at all") << QByteArray("Port=80\n") << qint64(0) << "Error while trying to read XML :: Start tag expected. (line 1, column 2)";
#ifdef Q_OS_UNIX
        QTest::newRow("a byte US-ASCII does not define") << QByteArray("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<root><F><A>caf\xe9</A></F></root>") << qint64(0) << "Error while trying to read XML :: The file holds a byte that its encoding, US-ASCII, does not define. (line 2, column 16)";
        // The first byte, 0x80, is the euro sign in this encoding and passes at column 58; the
        // next one has no meaning and is named at column 59.
        QTest::newRow("a byte windows-1252 does not define") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><root><F><A>\x80\x81</A></F></root>") << qint64(0) << "Error while trying to read XML :: The file holds a byte that its encoding, windows-1252, does not define. (line 1, column 59)";
        QTest::newRow("a byte windows-1252 does not define, lines ending in CR") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r<root>\r<F>\r<A>\x81</A></F></root>") << qint64(0) << "Error while trying to read XML :: The file holds a byte that its encoding, windows-1252, does not define. (line 4, column 4)";
        QTest::newRow("a byte windows-1252 does not define, lines ending in CR, CRLF and LF") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<root>\r\r\n<F>\n\n<A>\x81</A></F></root>") << qint64(0) << "Error while trying to read XML :: The file holds a byte that its encoding, windows-1252, does not define. (line 6, column 4)";
        QTest::newRow("a byte windows-874 does not define") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-874\"?>\n<root><F><A>\xA1\xDB</A></F></root>") << qint64(0) << "Error while trying to read XML :: The file holds a byte that its encoding, windows-874, does not define. (line 2, column 14)";
        // The document itself is complete after 28 characters. The lead byte behind it opens a
        // character that never ends, which is enough to refuse the file.
        QTest::newRow("a character cut at the end") << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<root><F><A>1</A></F></root>\x82") << qint64(0) << "Error while trying to read XML :: The file ends inside a character of its encoding, Shift_JIS. (line 2, column 29)";
        // Extending the 28 bytes to 1 MiB makes the rest read as NUL bytes without their being
        // stored.
        QTest::newRow("a hole after the settings") << QByteArray("<root><F><A>1</A></F></root>") << qint64(1 << 20) << "Error while trying to read XML :: it has holes of NUL bytes (a sparse file), which no settings file has; it is not read";
        // The 1 is widened before the shift, as a 32-bit int cannot hold 4 GiB. The file has a
        // hole too, but the reason must name the size. Being a hole, the 4 GiB take up next to no
        // disk space.
        QTest::newRow("larger than any settings file") << QByteArray("<root><F><A>1</A></F></root>") << (qint64(1) << 32) << "Error while trying to read XML :: it is larger than 512 MiB, more than any settings file; it is not read";
#endif
        // clang-format on
    }
    void unreadableFileIsNeverOverwritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        const QString path = FileWith(file);
        if (size > 0)
            QVERIFY(QFile::resize(path, size));
        TLogCapture log;
        {
            TSettingsObject store(path);
            QCOMPARE(store.Items().Count(), 0); // all or nothing
            const QStringList lines = log.Take();
            // The closing line of a load comes after a failure as well; the error in front of it
            // is what tells the two apart.
            QCOMPARE(lines, (QStringList{reason, QStringLiteral("Settings loaded")}));
            QVERIFY(!store.LoadSettings());

            // Gives the store something to write, so that the refusal rests on the failed read and
            // not on there being nothing to save.
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("new"));
            try {
                store.SaveSettings();
                QFAIL("saving over an unreadable file must fail");
            } catch (const TError& e) {
                QVERIFY2(e.Message().contains(QStringLiteral("could not be read")),
                         qPrintable(e.Message()));
            }
        } // closing writes nothing either
        // Compared first and by itself: for the extended files it shows that the hole is still
        // there, without reading it.
        QCOMPARE(QFileInfo(path).size(), size > 0 ? size : file.size());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Reads at most one byte more than was written, since the largest row is 4 GiB. For an
        // extended file that byte is the first NUL of the hole; for the others there is none, and
        // the read gives back the file alone.
        QCOMPARE(written.read(file.size() + 1), size > 0 ? file + '\0' : file);
    }

    // A store that read one family holds only its settings, and writing it would drop the
    // others: neither a save, nor the document, nor the closing write touches the file.
    void storeReadForOneFamilyIsNeverWritten()
    {
        // F and f are one family in two spellings, with G between them that the partial read
        // leaves out.
        const QByteArray file("<root><F><A>1</A></F><G><B>2</B></G><f><C>3</C></f></root>");
        const QString path = FileWith(file);
        TLogCapture log;
        {
            // Here the contents are handed to the constructor along with the scope, so the store
            // does not load the file whole by itself.
            TSettingsObject store(path, ReadFileContents(path), {},
                                  TReadScope{QStringLiteral("F")});
            // Both spellings are taken. Each entry keeps the one it was read with; only writing
            // brings them together under one element.
            QCOMPARE(EntriesOf(store), (TEntries{{"F", "A", "1"}, {"f", "C", "3"}}));
            // A partial read still counts as read, not as failed, so the refusal to write cannot
            // rest on this state alone.
            QCOMPARE(store.FileState(), TSettingsObject::TFileState::Read);
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("new"));
            QVERIFY_THROWS_EXCEPTION(TError, store.SaveSettings());
            QVERIFY_THROWS_EXCEPTION(TError, (void)store.Document());
        }
        // Looked at after the scope, since the line is logged while the store closes.
        QVERIFY(log.Take().contains(QStringLiteral("Settings read in part, not written on close")));
        QCOMPARE(ReadBytes(path), file);
    }

    // The families of a store that read only the first setting of each family are those of
    // the whole store, in the same order and spellings, however the file respells a family.
    void familiesFromTheFirstSettingOfEach_data()
    {
        QTest::addColumn<QByteArray>("file");
        // clang-format off
        QTest::newRow("one spelling each") << QByteArray("<r><F><A>1</A></F><G><B/></G><F><C>2</C></F></r>");
        // The empty E has no setting to stand for it, so its place among the families comes from
        // the later element that has one.
        QTest::newRow("an empty family element first") << QByteArray("<r><E/><F><A>1</A></F><E><B>2</B></E></r>");
        QTest::newRow("respelled with a setting of its own") << QByteArray("<r><Cam><A>1</A></Cam><Net><B>2</B></Net><CAM><C>3</C></CAM></r>");
        // A is the setting that stands for the family in the partial read, and the last element
        // sets it again in another spelling. A reader that passed over everything after a family's
        // first setting could list another spelling than the whole store.
        QTest::newRow("respelled by a setting again") << QByteArray("<r><Cam><A>1</A></Cam><Net><B>2</B></Net><CAM><A>3</A></CAM></r>");
        QTest::newRow("respelled in an empty element") << QByteArray("<r><Cam><A>1</A></Cam><CAM/></r>");
        // Whether the sharp s and a double s are one letter depends on the kind of case folding.
        // The row does not say which holds, only that the partial read must decide it as the whole
        // store does.
        QTest::newRow("names beyond ASCII") << QByteArray("<r><Ma\xC3\x9F" "e><X/></Ma\xC3\x9F" "e><masse><Y/></masse><\xC5\x9E" "ehir><Z/></\xC5\x9E" "ehir></r>");
        // The declared entity makes the scanner hand over, so the same scope is tried in the
        // general reader.
        QTest::newRow("through the general reader") << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><r><F><A>&e;</A></F><G><B/></G><f><C/></f></r>");
        // clang-format on
    }
    void familiesFromTheFirstSettingOfEach()
    {
        QFETCH(QByteArray, file);
        const QString path = FileWith(file);
        TSettingsObject whole(path);
        // No family is named and the second member is set, which asks for the first setting of
        // each family.
        TSettingsObject part(path, ReadFileContents(path), {}, TReadScope{{}, true});
        QStringList expected;
        QStringList listed;
        // GetFamilies returns the count and fills the list; a result of zero would make the
        // comparisons below empty of meaning.
        QVERIFY(whole.GetFamilies(expected) > 0);
        QCOMPARE(part.GetFamilies(listed), expected.size());
        QCOMPARE(listed, expected);
        QCOMPARE(part.FileState(), TSettingsObject::TFileState::Read);
        // A whole store would write the file again on closing; the partial one does not write in
        // any case.
        whole.CloseWithoutSaving();
    }

    // A store that read the names of one family beginning with a text holds those alone, letter
    // case aside beyond ASCII too, spelled and valued as the whole store holds them; the file is
    // still read whole, so one it refuses stays refused.
    void namesBeginningWith_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("beginning");
        QTest::addColumn<TEntries>("expected");
        // clang-format off
        QTest::newRow("ASCII, another case") << QByteArray("<r><F><Port>1</Port><Host>2</Host><PORTAL>3</PORTAL></F><G><Pa/></G></r>") << "poR" << TEntries{{"F", "Port", "1"}, {"F", "PORTAL", "3"}};
        // The two forms of the letter differ in their second UTF-8 byte, so a comparison that
        // folds only ASCII letters would miss this name.
        QTest::newRow("beyond ASCII, another case") << QByteArray("<r><F><\xC3\x96lpreis>1</\xC3\x96lpreis><Ort>2</Ort></F></r>") << "\u00F6L" << TEntries{{"F", "\u00D6lpreis", "1"}};
        // The second element replaces the first, so one entry is left with the later spelling and
        // value, and B does not begin with the text.
        QTest::newRow("a name respelled") << QByteArray("<r><F><Ab>1</Ab><ab>2</ab><B/></F></r>") << "a" << TEntries{{"F", "ab", "2"}};
        // The text is longer than the name it is held against, so the comparison must not run past
        // the end of the name, nor take the shared A for a match.
        QTest::newRow("longer than every name") << QByteArray("<r><F><A>1</A></F></r>") << "Ax" << TEntries{};
        QTest::newRow("through the general reader") << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><r><F><Ab>&e;</Ab><B/><AC/></F></r>") << "a" << TEntries{{"F", "Ab", "x"}, {"F", "AC", ""}};
        // clang-format on
    }
    void namesBeginningWith()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, beginning);
        QFETCH(TEntries, expected);
        const QString path = FileWith(file);
        TSettingsObject part(path, ReadFileContents(path), {},
                             TReadScope{QStringLiteral("F"), false, beginning});
        QCOMPARE(part.FileState(), TSettingsObject::TFileState::Read);
        QCOMPARE(EntriesOf(part), expected);
        // This unnamed store reads the file whole and closes at the end of the statement, which
        // may lay the file out anew. The partial store has done its reading by then.
        const TEntries whole = EntriesOf(TSettingsObject(path));
        for (const QStringList& entry : expected)
            QVERIFY2(whole.contains(entry), qPrintable(entry.join(u' ')));
        // Each row ends in a root end tag of four bytes. Swapping it for another name breaks the
        // file at its very end, behind every wanted setting, so a read that stopped once it had
        // them would miss the error.
        const QString refused = FileWith(file.chopped(4) + "</x>");
        TSettingsObject broken(refused, ReadFileContents(refused), {},
                               TReadScope{QStringLiteral("F"), false, beginning});
        QVERIFY(!broken.ReadError().isEmpty());
        broken.CloseWithoutSaving();
        part.CloseWithoutSaving();
    }

    void invalidStoreIsNotWritten_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");

        // clang-format off
        QTest::newRow("empty name") << "F" << "" << "1" << "setting name \"\" in family \"F\"";
        QTest::newRow("name starts with a digit") << "F" << "1st" << "1" << "setting name \"1st\" in family \"F\"";
        QTest::newRow("name with a space") << "F" << "a b" << "1" << "setting name \"a b\"";
        // A colon is legal in an XML name, yet it is refused here because the reader refuses
        // prefixed names; accepting it would write a file that cannot be loaded again.
        QTest::newRow("name with a prefix") << "F" << "x:a" << "1" << "setting name \"x:a\"";
        QTest::newRow("name with a prefix, beyond ASCII") << "F" << "é:x" << "1" << "setting name \"é:x\"";
        // Begins with a character that no element name may hold, whatever the text after it
        // suggests.
        QTest::newRow("comment as a name") << "F" << "#comment" << "1" << "\"#comment\"";
        QTest::newRow("family name") << "My Family" << "A" << "1" << "family name \"My Family\" is not a valid XML element";
        QTest::newRow("control character") << "F" << "A" << QStringLiteral("a\x01") << "setting \"A\" in family \"F\" holds the character U+0001";
        // Half of a surrogate pair has no UTF-8 form. The message names its code, since it could
        // not be shown as a character.
        QTest::newRow("unpaired surrogate") << "F" << "A" << QString(QChar(0xD800)) << "character U+D800";
        QTest::newRow("non-character") << "F" << "A" << QString(QChar(0xFFFE)) << "character U+FFFE";
        // clang-format on
    }
    void invalidStoreIsNotWritten()
    {
        QFETCH(QString, family);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, message);

        // Also after a setting read before it is removed, which moves it to that one's place.
        for (const bool removeRead : {false, true}) {
            const QByteArray old("<root><F><Old>1</Old><Kept>2</Kept></F></root>");
            const QString path = FileWith(old);
            TSettingsObject store(path);
            // Setting takes any name and value; the check comes when the store is written.
            store.SetValue(family, name, value);
            // Old came from the file, so its removal shifts the entries behind it, and the check
            // has to find the bad one at its new place.
            if (removeRead)
                QVERIFY(store.DeleteValue(QStringLiteral("F"), QStringLiteral("Old")));
            try {
                store.SaveSettings();
                QFAIL("the store must not be written");
            } catch (const TError& e) {
                QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
            }
            QCOMPARE(ReadBytes(path), old);
            // Close tells its caller of the same failure instead of keeping quiet, and the
            // comparison after it shows that this second attempt left the file alone too.
            QVERIFY_THROWS_EXCEPTION(TError, store.Close());
            QCOMPARE(ReadBytes(path), old);
        }
    }

    // Two stores on one file, as the window and the companion or a script: a save over a file
    // another writer changed since it was read writes what changed here over what the file now
    // holds, and takes in the rest.
    void saveOverANewerFileKeepsTheOtherWritersSettings()
    {
        // Three settings for three cases: A will be changed only by the window, B only by the
        // other store and C by both.
        const QString path = FileWith("<root><F><A>1</A><B>2</B><C>3</C></F></root>");
        TSettingsObject window(path);
        window.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("window"));
        window.SetValue(QStringLiteral("F"), QStringLiteral("C"), QStringLiteral("window"));
        (void)window.GetValue(QStringLiteral("G"), QStringLiteral("Added"), QStringLiteral("d"));
        {
            TSettingsObject other(path);
            other.SetValue(QStringLiteral("F"), QStringLiteral("B"), QStringLiteral("other"));
            other.SetValue(QStringLiteral("F"), QStringLiteral("C"), QStringLiteral("other"));
            other.SetValue(QStringLiteral("H"), QStringLiteral("New"), QStringLiteral("other"));
            // Saved explicitly while the window is still open, so the file on disk is now newer
            // than what the window read.
            other.SaveSettings();
        }
        // The window does not notice the other save until it saves itself.
        QCOMPARE(window.Revision(), 0);
        window.SaveSettings();
        // With no question set, a setting that both changed keeps the window's value, so C is the
        // window's. B and H come from the file. G's Added was never set: asking for it with a
        // default put the default into the store, and it is new to the file, so it comes last.
        const TEntries expected{{"F", "A", "window"},
                                {"F", "B", "other"},
                                {"F", "C", "window"},
                                {"H", "New", "other"},
                                {"G", "Added", "d"}};
        QCOMPARE(EntriesOf(window), expected);
        // Counts that the store's content was replaced by a newer file, so whoever shows the
        // settings can tell that they must be read again.
        QCOMPARE(window.Revision(), 1);
        QVERIFY(!window.Modified());
        TSettingsObject again(path);
        QCOMPARE(EntriesOf(again), expected);
        // Saved again with nothing new on disk: nothing is read again.
        window.SaveSettings();
        QCOMPARE(window.Revision(), 1);
    }

    // Only the file whose content was read is replaced: another program's file put there or
    // written in place between the read and the replacement stays, and the save says nothing
    // was written, for its caller to read the newer file.
    void fileChangedDuringTheSaveIsNotReplaced_data()
    {
        QTest::addColumn<bool>("renamed");
        // clang-format off
        QTest::newRow("renamed over it") << true;
        QTest::newRow("written in place") << false;
        // clang-format on
    }
    void fileChangedDuringTheSaveIsNotReplaced()
    {
        QFETCH(bool, renamed);
        // A folder for this row alone, so that the listing further down shows any temporary file
        // left behind by the save that was given up.
        const QString folder = FDir.filePath(QStringLiteral("changed-%1").arg(++FCounter));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const QByteArray old("<root><Old><Kept>yes</Kept></Old></root>\n");
        WriteBytes(path, old);
        // Stands for the moment of the read. The replacement goes ahead only while the file still
        // matches this stamp.
        const TFileStamp read = TFileStamp::Of(path);
        const QByteArray companion = old + "<!-- theirs -->";
        // The content is asked for piece by piece, so this function can change the target in the
        // middle of the save: after the first piece, when the new file is already being written.
        const TSaveResult result = ReplaceFileContents(path, read, [&](const TContentSink& sink) {
            sink("<root>");
            if (renamed) {
                // Another program's safe save: a new file renamed over the old one.
                QSaveFile other(path);
                QVERIFY(other.open(QIODevice::WriteOnly));
                QCOMPARE(other.write(companion), companion.size());
                QVERIFY(other.commit());
            } else {
                WriteBytes(path, companion);
            }
            sink("</root>");
        });
        // The refusal is a result and not an exception, because the caller is expected to read the
        // newer file and try again.
        QVERIFY(!result.Saved);
        QCOMPARE(ReadBytes(path), companion);
        // The half-written replacement must be gone as well, not just kept from taking the file's
        // name.
        QCOMPARE(FilesLeftIn(folder), QStringList{QStringLiteral("Zemplar5.xml")});
        // With the newer stamp the save goes through.
        QVERIFY(ReplaceFileContents(path, TFileStamp::Of(path), QByteArray("<root/>")).Saved);
        QCOMPARE(ReadBytes(path), QByteArray("<root/>"));
    }

    // What a merge writes over a newer file is only what differs here from what was read,
    // in the newer file's spelling, and in the order it was done here.
    void mergeWritesOnlyWhatChangedHere_data()
    {
        QTest::addColumn<QString>("steps"); // here: s NAME VALUE (set), d NAME (delete); ';'
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<TEntries>("expected");
        const QByteArray theirs("<root><F><A>other</A><B>2</B></F></root>");
        // clang-format off
        QTest::newRow("changed and changed back") << "s A W;s A 1" << theirs << TEntries{{"F", "A", "other"}, {"F", "B", "2"}};
        // Changed on both sides; without a question set, the value from here wins.
        QTest::newRow("changed") << "s A W" << theirs << TEntries{{"F", "A", "W"}, {"F", "B", "2"}};
        // The last step decides: the removal is followed by a new value, so B ends up as 3 and not
        // missing.
        QTest::newRow("removed, then set again") << "d B;s B 3" << theirs << TEntries{{"F", "A", "other"}, {"F", "B", "3"}};
        QTest::newRow("set, then removed") << "s B 3;d B" << theirs << TEntries{{"F", "A", "other"}};
        // The file now spells the family f. B is written into that element, and the spelling F
        // from the first read does not come back.
        QTest::newRow("their family spelled anew stays") << "s B 3" << QByteArray("<root><f><A>1</A><B>2</B></f></root>") << TEntries{{"f", "A", "1"}, {"f", "B", "3"}};
        // clang-format on
    }
    void mergeWritesOnlyWhatChangedHere()
    {
        QFETCH(QString, steps);
        QFETCH(QByteArray, theirs);
        QFETCH(TEntries, expected);
        const QString path = FileWith("<root><F><A>1</A><B>2</B></F></root>");
        TSettingsObject store(path);
        // Each step splits at spaces into a letter, a name and, for s, a value, so neither names
        // nor values in the table may hold a space or a semicolon.
        for (const QString& step : steps.split(QLatin1Char(';'))) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("s"))
                store.SetValue(QStringLiteral("F"), words[1], words[2]);
            else
                QVERIFY(store.DeleteValue(QStringLiteral("F"), words[1]));
        }
        // Written after the steps: the store still knows only the first content, and the save is
        // the first to meet this one.
        WriteBytes(path, theirs);
        store.SaveSettings();
        QCOMPARE(EntriesOf(store), expected);
        // The second store reads from disk, so the file must agree with what the saving store now
        // holds in memory.
        QCOMPARE(EntriesOf(TSettingsObject(path)), expected);
    }

    // A save over a newer file tells what the other program changed there since the read,
    // against the file as read, not against what was changed here: a setting changed here and
    // left alone there is none of its changes.
    void mergeTellsWhatTheOtherProgramChanged()
    {
        // Against this content the other program alters B, drops C, adds E and leaves A and D
        // alone.
        const QString path = FileWith("<root><F><A>1</A><B>2</B><C>3</C><D>4</D></F></root>");
        TSettingsObject store(path);
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("here"));
        store.SetValue(QStringLiteral("F"), QStringLiteral("New"), QStringLiteral("here"));
        WriteBytes(path, "<root><F><A>1</A><B>two</B><D>4</D><E>5</E></F></root>");
        store.SaveSettings();
        QStringList told;
        // Before has no value for a setting the other program added, After none for one it
        // removed; both are shown as none.
        for (const TOtherChange& c : store.OtherChanges())
            told << QStringLiteral("%1 %2: %3 > %4")
                        .arg(c.Family, c.Name, c.Before.value_or(QStringLiteral("none")),
                             c.After.value_or(QStringLiteral("none")));
        // A is not in the list although the store and the newer file disagree on it: the file
        // still holds the 1 that was read, so the other program did nothing to it. New was added
        // here and is left out for the same reason.
        QCOMPARE(told, (QStringList{QStringLiteral("F B: 2 > two"), QStringLiteral("F C: 3 > none"),
                                    QStringLiteral("F E: none > 5")}));
        // The next save finds the file as this one left it: nothing to tell.
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("again"));
        store.SaveSettings();
        // The list belongs to the latest save; changes told once must not be told again.
        QVERIFY(store.OtherChanges().empty());
    }

    // A setting changed here that the other program also changed, or removed, is asked about
    // before anything is written, naming both values; the answer decides what the file holds.
    // One the other program left alone, or set to the same value, is not asked about.
    void mergeAsksAboutWhatBothChanged_data()
    {
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<TEntries>("expected");
        // clang-format off
        QTest::newRow("both changed, mine kept") << QByteArray("<root><F><A>other</A><B>2</B></F></root>") << true << QStringList{"F A: W / other"} << TEntries{{"F", "A", "W"}, {"F", "B", "2"}};
        QTest::newRow("both changed, theirs taken") << QByteArray("<root><F><A>other</A><B>2</B></F></root>") << false << QStringList{"F A: W / other"} << TEntries{{"F", "A", "other"}, {"F", "B", "2"}};
        // The merge starts from the newer file, which has B alone. Keeping A adds it as a new
        // setting, so it now stands behind B.
        QTest::newRow("removed there, kept") << QByteArray("<root><F><B>2</B></F></root>") << true << QStringList{"F A: W / removed"} << TEntries{{"F", "B", "2"}, {"F", "A", "W"}};
        QTest::newRow("removed there, let go") << QByteArray("<root><F><B>2</B></F></root>") << false << QStringList{"F A: W / removed"} << TEntries{{"F", "B", "2"}};
        // Each side changed another setting, so there is nothing to ask, and an answer of false
        // may not cost the W set here.
        QTest::newRow("changed there, another setting") << QByteArray("<root><F><A>1</A><B>other</B></F></root>") << false << QStringList() << TEntries{{"F", "A", "W"}, {"F", "B", "other"}};
        // Both sides moved A from 1 to W. The values agree, so no question is needed.
        QTest::newRow("the same value there") << QByteArray("<root><F><A>W</A><B>2</B></F></root>") << false << QStringList() << TEntries{{"F", "A", "W"}, {"F", "B", "2"}};
        // clang-format on
    }
    void mergeAsksAboutWhatBothChanged()
    {
        QFETCH(QByteArray, theirs);
        QFETCH(bool, keep);
        QFETCH(QStringList, asked);
        QFETCH(TEntries, expected);
        const QString path = FileWith("<root><F><A>1</A><B>2</B></F></root>");
        TSettingsObject store(path);
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("W"));
        WriteBytes(path, theirs);
        QStringList questions;
        // Called from within SaveSettings. A check macro would only leave this function, not the
        // test, so a write that came too early is noted in the list and makes the comparison below
        // fail.
        store.SetClashQuestion([&](const TSettingClash& clash) {
            // Asked before the write: the file is still the other program's.
            if (ReadBytes(path) != theirs)
                questions << QStringLiteral("asked after the write");
            questions << QStringLiteral("%1 %2: %3 / %4")
                             .arg(clash.Family, clash.Name, clash.Mine,
                                  clash.Theirs.value_or(QStringLiteral("removed")));
            // True keeps the value set here; false takes the file's value or, where the other
            // program removed the setting, its removal.
            return keep;
        });
        store.SaveSettings();
        QCOMPARE(questions, asked);
        QCOMPARE(EntriesOf(store), expected);
        QCOMPARE(EntriesOf(TSettingsObject(path)), expected);
    }

    // The other program writes again while the question is open: the save reads the file once
    // more, does not ask again about what the user answered, and tells the changes of both
    // rounds as one, a setting changed and changed back there not at all.
    void mergeOverASecondNewerFileTellsBothRounds()
    {
        const QString path = FileWith("<root><F><A>1</A><B>2</B><C>3</C></F></root>");
        TSettingsObject store(path);
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("W"));
        WriteBytes(path, "<root><F><A>other</A><B>two</B><C>3</C></F></root>");
        QStringList questions;
        store.SetClashQuestion([&](const TSettingClash& clash) {
            questions << clash.Name;
            // The first newer file has been read when the question comes, so this write makes it
            // old again before the save can replace it. The save has to start over.
            WriteBytes(path, "<root><F><A>other</A><B>2</B><C>three</C><D>4</D></F></root>");
            return true;
        });
        store.SaveSettings();
        // A differs again in the second round, but the answer given is used again; another
        // question would add a second A here.
        QCOMPARE(questions, QStringList{QStringLiteral("A")});
        QStringList told;
        for (const TOtherChange& c : store.OtherChanges())
            told << QStringLiteral("%1: %2 > %3")
                        .arg(c.Name, c.Before.value_or(QStringLiteral("none")),
                             c.After.value_or(QStringLiteral("none")));
        // Told from the first read to the last file. B went from 2 to two and back to 2, so it is
        // left out; A stays at other through both rounds, and C and D came in the second.
        QCOMPARE(told, (QStringList{QStringLiteral("A: 1 > other"), QStringLiteral("C: 3 > three"),
                                    QStringLiteral("D: none > 4")}));
        // The W kept by the answer stands over the second newer file, whose B, C and D are taken
        // as they are.
        const TEntries expected{
            {"F", "A", "W"}, {"F", "B", "2"}, {"F", "C", "three"}, {"F", "D", "4"}};
        QCOMPARE(EntriesOf(TSettingsObject(path)), expected);
    }

    // The value the file held for a setting, and whether anything differs from the file: a
    // setting changed and changed back is no edit.
    void fileValueIsWhatTheFileHeld()
    {
        const QString path = FileWith("<root><F><A>1</A></F></root>");
        TSettingsObject store(path);
        QVERIFY(!store.Edited());
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("2"));
        // Gives what the file held, not the 2 now in the store.
        QCOMPARE(store.FileValue(QStringLiteral("F"), QStringLiteral("A")), QStringLiteral("1"));
        QVERIFY(store.Edited());
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
        QVERIFY(!store.Edited());
        store.SetValue(QStringLiteral("F"), QStringLiteral("New"), QStringLiteral("x"));
        // No value at all for a setting the file lacks, which is not the same as an empty one.
        QCOMPARE(store.FileValue(QStringLiteral("F"), QStringLiteral("New")), std::nullopt);
        QVERIFY(store.Edited());
        store.SaveSettings();
        // Saving moves the point of comparison: what was just written is now what the file holds,
        // so New has a file value from here on.
        QVERIFY(!store.Edited());
        QCOMPARE(store.FileValue(QStringLiteral("F"), QStringLiteral("New")), QStringLiteral("x"));
        QVERIFY(store.DeleteValue(QStringLiteral("F"), QStringLiteral("A")));
        // A removal counts as an edit too, though there is no entry left that could differ.
        QVERIFY(store.Edited());
    }

    // A removed setting goes, the others keep their order, and a save over a file another
    // writer changed meanwhile does not bring it back.
    void deletedSettingsStayDeleted()
    {
        const QString path = FileWith("<root><F><A>1</A><B>2</B><C>3</C></F></root>");
        TSettingsObject store(path);
        // Asked for in lower case: removal finds a setting in any spelling.
        QVERIFY(store.DeleteValue(QStringLiteral("f"), QStringLiteral("b")));
        // False tells that nothing was there to remove.
        QVERIFY(!store.DeleteValue(QStringLiteral("F"), QStringLiteral("B")));
        QVERIFY(store.Modified());
        QCOMPARE(EntriesOf(store), (TEntries{{"F", "A", "1"}, {"F", "C", "3"}}));
        {
            // Reads the file while B is still in it and saves B again together with D, so the
            // first store meets a newer file that holds the setting it removed.
            TSettingsObject other(path);
            other.SetValue(QStringLiteral("F"), QStringLiteral("D"), QStringLiteral("4"));
            other.SaveSettings();
        }
        store.SaveSettings();
        TSettingsObject again(path);
        QCOMPARE(EntriesOf(again), (TEntries{{"F", "A", "1"}, {"F", "C", "3"}, {"F", "D", "4"}}));
    }

    void closingWrite()
    {
        // No file and nothing to write: no file is made. Save still makes one.
        const QString none = NewPath();
        {
            TSettingsObject store(none);
        }
        // A store that was opened on a missing file and never filled must leave no empty file
        // behind.
        QVERIFY(!QFile::exists(none));
        {
            TSettingsObject store(none);
            store.SaveSettings();
        }
        QCOMPARE(ReadBytes(none), QByteArray("<root/>\r\n"));

        // An unchanged store is written again on closing, as it stands.
        const QString path = FileWith("<root><F><A>1</A></F></root>");
        {
            TSettingsObject store(path);
        }
        // The entries are the same but the bytes are not: the closing write puts the line ends and
        // spaces of the written layout in.
        QCOMPARE(ReadBytes(path), QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  </root>\r\n"));

        // Another program wrote the file meanwhile and nothing changed here: its data stays.
        const QByteArray newer("<root><F><A>2</A><B>3</B></F></root>");
        TLogCapture log;
        {
            TSettingsObject store(path);
            // Sets the value the file already had, so there is nothing of this store's to save,
            // and the closing write has to give way to the newer file.
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
            WriteBytes(path, newer);
        }
        QCOMPARE(ReadBytes(path), newer);
        QVERIFY(log.Take().last().contains(QStringLiteral("changed on disk")));

        // Rewritten in place with the same size and the modification time put back: still seen.
        {
            TSettingsObject store(path);
            QByteArray same = ReadBytes(path);
            // One digit for another keeps the size, so neither size nor modification time gives
            // the change away.
            same.replace("<B>3</B>", "<B>4</B>");
            RewriteKeepingTimes(path, same);
        }
        // Had the closing write missed the change, it would have put the 3 it had read back into
        // the file.
        QVERIFY(ReadBytes(path).contains("<B>4</B>"));

        // A change made here is written all the same, over what the other program wrote: the
        // setting it dropped stays dropped.
        {
            TSettingsObject store(path);
            WriteBytes(path, "<root/>");
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("9"));
        }
        TSettingsObject again(path);
        // A was changed here and is written over the empty root. B was only read, so its absence
        // from the newer file stands.
        QCOMPARE(EntriesOf(again), (TEntries{{"F", "A", "9"}}));
    }

    // A save accepts a name exactly when the reader reads it back: beyond ASCII the editions
    // of XML disagree on name letters, and a file with one unreadable name loses every setting.
    void savesExactlyTheNamesTheReaderReads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::newRow("long s") << QStringLiteral("ſ") << false;
        QTest::newRow("ligature IJ") << QStringLiteral("Ĳ") << false;
        QTest::newRow("ligature ij after a letter") << QStringLiteral("xĳ") << false;
        QTest::newRow("superscript zero") << QStringLiteral("x⁰") << false;
        // A letter outside the 16-bit range takes two units in the string, and the reader does not
        // take such a pair in a name.
        QTest::newRow("beyond the BMP") << QStringLiteral("𐀀") << false;
        QTest::newRow("emoji") << QStringLiteral("smile😀") << false;
        // Refused in first place and accepted further on in the row with a letter before it: some
        // characters may continue a name but not start one. The combining marks show the same.
        QTest::newRow("middle dot first") << QStringLiteral("·x") << false;
        QTest::newRow("combining mark first") << QStringLiteral("\u0301x") << false;
        QTest::newRow("accented letter") << QStringLiteral("é") << true;
        QTest::newRow("German") << QStringLiteral("Größe") << true;
        QTest::newRow("Japanese") << QStringLiteral("名前") << true;
        QTest::newRow("Greek") << QStringLiteral("Όνομα") << true;
        QTest::newRow("middle dot after a letter") << QStringLiteral("x·y") << true;
        QTest::newRow("combining mark after a letter") << QStringLiteral("e\u0301") << true;
        QTest::newRow("ASCII punctuation") << QStringLiteral("_x-1.2") << true;
        // The limit itself still passes, and the next row is one character beyond it.
        QTest::newRow("as long as the reader reads") << QString(MaxXmlNameLength, QLatin1Char('a')) << true;
        QTest::newRow("longer than the reader reads") << QString(MaxXmlNameLength + 1, QLatin1Char('a')) << false;
        QTest::newRow("longer than the reader reads, beyond ASCII") << QString(MaxXmlNameLength + 1, QChar(0xE9)) << false;
        // clang-format on
    }
    void savesExactlyTheNamesTheReaderReads()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const QByteArray utf8 = name.toUtf8();
        const QByteArray old("<root><F><Old>1</Old></F></root>");
        // As a setting name and as a family name.
        const QList<std::pair<QString, QString>> uses{{QStringLiteral("F"), name},
                                                      {name, QStringLiteral("S")}};
        for (const auto& [family, setting] : uses) {
            const QString path = FileWith(old);
            // Both outcomes are right for some rows, so the result is noted and compared with the
            // table instead of being treated as a failure at once.
            bool saved = true;
            {
                TSettingsObject store(path);
                store.SetValue(family, setting, QStringLiteral("v"));
                try {
                    store.SaveSettings();
                } catch (const TError&) {
                    saved = false;
                }
                QCOMPARE(saved, accepted);
                // Closed by hand for a refused name, to show that the second attempt fails as well
                // before the file is compared.
                if (!saved)
                    QVERIFY_THROWS_EXCEPTION(TError, store.Close());
            }
            if (saved) {
                TSettingsObject again(path);
                // The new entry follows Old when it shares the family F, and makes a second family
                // when the name is used for the family.
                QCOMPARE(EntriesOf(again), (TEntries{{"F", "Old", "1"}, {family, setting, "v"}}));
                continue;
            }
            QCOMPARE(ReadBytes(path), old);
            // And the reader would not have read it.
            const QByteArray file = family == name
                                        ? "<root><" + utf8 + "><S>v</S></" + utf8 + "></root>"
                                        : "<root><F><" + utf8 + ">v</" + utf8 + "></F></root>";
            // The other half of the promise: the refused name, put into a file by hand, makes the
            // whole file unreadable, so the save did not refuse too much.
            QVERIFY(!ReadAsLoaded(file).Ok);
        }
    }

    // Hostile files: each is read or refused with a reason, in time proportional to its size
    // (measured by the benchmark), and a refused one is never written over.
    void hostileFilesAreReadOrRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refusal"); // empty when the file is read
        QTest::addColumn<int>("settings");

        // A reader that called itself once for each level could use up its stack on this. The
        // value is the single x in the middle.
        const QByteArray nested = "<root><F><S>" + QByteArray("<a>").repeated(60000) + "x" +
                                  QByteArray("</a>").repeated(60000) + "</S></F></root>";
        // Every attribute has a name of its own. Checking each against all earlier ones would take
        // some 800 million comparisons.
        QByteArray attributes = "<root><F><S";
        for (int i = 0; i < 40000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"1\"";
        attributes += ">x</S></F></root>";
        // Fills one element right up to the limit. The attributes on the root and on F do not
        // count towards it, and a quoted greater-than sign must not end the tag.
        QByteArray fewAttributes = "<root a='1' b='>'><F x=\"1\"><S";
        for (int i = 0; i < MaxXmlAttributes; ++i)
            fewAttributes += " a" + QByteArray::number(i) + "=\"1\"";
        fewAttributes += ">x</S></F></root>";
        // Each entity holds ten of the one before: a is 10 letters, b 100, and i would be 1,000
        // million, from a file of less than a kilobyte.
        const QByteArray laughs = "<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\">"
                                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                  "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                                  "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                                  "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                                  "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                                  "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
                                  "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
                                  "<root><F><S>&i;</S></F></root>";
        // No nesting here, so a limit on depth would not help: 100 KB taken 2,000 times comes to
        // about 200 MB of text.
        const QByteArray bigEntity = "<!DOCTYPE root [<!ENTITY big \"" +
                                     QByteArray(100 * 1024, 'x') + "\">]><root><F><S>" +
                                     QByteArray("&big;").repeated(2000) + "</S></F></root>";
        // Reading the entity would put another file of the computer into a setting, so the
        // reference must be refused and not followed.
        const QByteArray external = "<!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                    "<root><F><S>&x;</S></F></root>";
        // Each element named S gets every default: a few bytes that cost the parser as much as
        // an element carrying all of them.
        QByteArray attributeDefaults = "<!DOCTYPE root [<!ATTLIST S";
        for (int i = 0; i <= MaxXmlAttributeDefaults; ++i)
            attributeDefaults += " a" + QByteArray::number(i) + " CDATA 'v'";
        // Closes the declaration, which the loop filled to one default beyond the limit, and adds
        // the 1,000 elements that would each receive them.
        attributeDefaults += ">]><root><F>" + QByteArray("<S/>").repeated(1000) + "</F></root>";
        // The tag stands inside the entity, so counting attributes on the file's own tags does not
        // see it. At 350 attributes and 1,000 references, the parser would have to go through
        // 350,000 of them.
        QByteArray entityTags = "<!DOCTYPE root [<!ENTITY e \"<b";
        for (int i = 0; i < 350; ++i)
            entityTags += " a" + QByteArray::number(i) + "='1'";
        entityTags += "/>\">]><root><F><S>" + QByteArray("&e;").repeated(1000) + "</S></F></root>";
        const QString loneText =
            QStringLiteral("<root><F><S>x") + QChar(0xD800) + QStringLiteral("y</S></F></root>");
        // A string can hold half of a surrogate pair, and copying its units byte for byte keeps
        // it. The mark in front announces little-endian order, which is how these units lie in
        // memory on such a machine.
        const QByteArray loneSurrogate =
            "\xFF\xFE" +
            QByteArray(reinterpret_cast<const char*>(loneText.utf16()), loneText.size() * 2);

        // clang-format off
        QTest::newRow("60,000 nested elements in a value") << nested << "" << 1;
        // The place is that of the element's own tag: nine characters of root and family come
        // before it.
        QTest::newRow("40,000 attributes on one element") << attributes << "more than 64 attributes (line 1, column 10)" << 0;
        QTest::newRow("attributes up to the limit") << fewAttributes << "" << 1;
        // An empty text with no settings means that the file must be refused, while the wording of
        // the reason is left open.
        QTest::newRow("billion laughs") << laughs << "" << 0;
        QTest::newRow("100 KB entity referenced 2,000 times") << bigEntity << "" << 0;
        QTest::newRow("external entity") << external << "external entity &x;, which cannot be read here" << 0;
        // Declaring such entities does no harm as long as none is used. The value holds an escaped
        // ampersand, so what looks like a reference to x is plain text.
        QTest::newRow("external, unparsed and parameter entities, not referenced") << QByteArray("<!DOCTYPE root [<!NOTATION n SYSTEM \"n\"><!ENTITY x SYSTEM \"x.xml\"><!ENTITY g SYSTEM \"g.gif\" NDATA n><!ENTITY % p SYSTEM \"p.dtd\">]><root><F><S>&amp;x;</S></F></root>") << "" << 1;
        // The reference goes through y, whose text leads to x, so looking only at the references
        // in the document's body would not find it.
        QTest::newRow("external entity referenced through another") << QByteArray("<!DOCTYPE root [<!ENTITY x SYSTEM \"x.xml\"><!ENTITY y \"&x;\">]><root><F><S>&y;</S></F></root>") << "external entity &x;" << 0;
        QTest::newRow("attribute defaults beyond the limit") << attributeDefaults << "more than 16 attribute defaults" << 0;
        QTest::newRow("attributes inside an entity's text") << entityTags << "holds markup" << 0;
        QTest::newRow("attribute defaults inside a parameter entity") << QByteArray("<!DOCTYPE root [<!ENTITY % p \"<!ATTLIST S a CDATA 'v'>\"> %p;]><root><F><S>x</S></F></root>") << "holds markup" << 0;
        // A character reference in an entity's text is resolved at the declaration, so by the time
        // the entity is used its text begins with a real tag.
        QTest::newRow("a tag made by a character reference in an entity") << QByteArray("<!DOCTYPE root [<!ENTITY e \"&#60;b x='1'/>\">]><root><F><S>&e;</S></F></root>") << "holds markup" << 0;
        QTest::newRow("UTF-16 with a lone surrogate") << loneSurrogate << "character that XML does not allow (line 1, column" << 0;
        QTest::newRow("undeclared entity") << QByteArray("<!DOCTYPE root SYSTEM \"r.dtd\"><root><F><S>&u;</S></F></root>") << "The entity &u; cannot be read here" << 0;
        // The two bytes decode to 0x3C, the less-than sign, in a longer form than UTF-8 allows.
        // Taken as they are, they would slip markup past a check on single bytes.
        QTest::newRow("overlong UTF-8") << QByteArray("<root><F><S>\xc0\xbc</S></F></root>") << "" << 0;
        QTest::newRow("invalid UTF-8") << QByteArray("<root><F><S>\xff\xfe</S></F></root>") << "" << 0;
        QTest::newRow("surrogate in UTF-8") << QByteArray("<root><F><S>\xed\xa0\x80</S></F></root>") << "" << 0;
        // The length is passed along because a string taken without one would end at the NUL in
        // its middle.
        QTest::newRow("NUL byte") << QByteArray("<root><F><S>a\0b</S></F></root>", 31) << "" << 0;
        // clang-format on
    }
    void hostileFilesAreReadOrRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, refusal);
        QFETCH(int, settings);

        const TSettingsRead read = ReadAsLoaded(file);
        qInfo("%s", qPrintable(read.Ok ? QStringLiteral("read") : read.Error));
        // The reason is checked only where the table gives one; whether the file is read at all is
        // settled by the next check.
        if (!refusal.isEmpty())
            QVERIFY2(read.Error.contains(refusal), qPrintable(read.Error));
        // In this table every file that can be read holds one setting, so the number also tells
        // whether the read must succeed.
        QCOMPARE(read.Ok, settings > 0);
        QCOMPARE(read.Items.Count(), settings);

        // A fresh copy for the store, which on closing writes the new setting into a file it could
        // read.
        const QString path = FileWith(file);
        {
            TSettingsObject store(path);
            store.SetValue(QStringLiteral("F"), QStringLiteral("New"), QStringLiteral("1"));
            if (!read.Ok)
                QVERIFY_THROWS_EXCEPTION(TError, store.SaveSettings());
        }
        // Compared after the store is gone, so the refused save and the closing are both behind
        // it.
        if (!read.Ok)
            QCOMPARE(ReadBytes(path), file);
    }

    // A large file is given back to the system as the scanner reads it; where the scanner
    // hands over to the general reader late, the file is read again and nothing is lost.
    void largeFilesReadWhole_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("fast");
        // clang-format off
        QTest::newRow("plain to the end") << QByteArray("</root>") << true;
        QTest::newRow("a comment at the end") << QByteArray("<!-- saved by hand --></root>") << true;
        // The scanner has nearly finished the file when it meets the prefix and hands over. The
        // general reader then refuses the name, and its error is the one the store must report.
        QTest::newRow("a namespace prefix at the end") << QByteArray("<x:F/></root>") << false;
        QTest::newRow("broken at the end") << QByteArray("</roof>") << false;
        // clang-format on
    }
    void largeFilesReadWhole()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, fast);
        QByteArray file("<root>");
        // A thousand families of a hundred settings each make 100,000 settings and just over 3
        // MiB, which the size check below makes sure of.
        for (int f = 0; f < 1000; ++f) {
            file += "<F" + QByteArray::number(f) + ">";
            for (int i = 0; i < 100; ++i)
                file += "<Setting" + QByteArray::number(i) + ">value " + QByteArray::number(f) +
                        "</Setting" + QByteArray::number(i) + ">";
            file += "</F" + QByteArray::number(f) + ">";
        }
        file += tail;
        QVERIFY(file.size() > 3 * 1024 * 1024);
        // The general reader works on the bytes in memory and gives the result the other ways of
        // reading are held to.
        const TSettingsRead expected = ReadSettingsXml(file);
        QCOMPARE(ReadSettingsFast(file).Ok, fast);
        // Bytes handed over while another copy shares them are not given back: that copy
        // would read zeros.
        QByteArray shared = file;
        // The copy shares its bytes with file, and moving it hands over one of two owners. The two
        // checks below look at the other one for zeros and for its end.
        QCOMPARE(ReadSettingsFast(std::move(shared)).Ok, fast);
        QVERIFY(!file.contains('\0'));
        QVERIFY(file.endsWith(tail));
        TSettingsObject store(FileWith(file));
        QCOMPARE(store.ReadError(), expected.Error);
        // A file broken in its last tag must leave nothing, not the 100,000 settings read before
        // it.
        QCOMPARE(EntriesOf(store), expected.Ok ? EntriesOf(expected.Items) : TEntries());
    }

    void everyTruncationIsRefused()
    {
        const QByteArray whole("<?xml version=\"1.0\"?>\n<root><F>\r\n  <A>x &amp; y</A>\r\n  "
                               "<B/></F><G><C><![CDATA[c]]></C></G></root>\r\n");
        // Starts with the empty file and stops one byte short of the whole.
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const QByteArray part = whole.left(n);
            // Two of the cuts are still complete documents: those that lose only the line feed, or
            // the carriage return with it, after the root's end tag.
            const bool complete = part.trimmed().endsWith("</root>");
            QVERIFY2(ReadAsLoaded(part).Ok == complete, part.constData());
            if (complete)
                continue;
            const QString path = FileWith(part);
            {
                TSettingsObject store(path);
                // Nothing was set here, and the save must still fail: a file cut short cannot be
                // replaced by the empty store it left.
                QVERIFY_THROWS_EXCEPTION(TError, store.SaveSettings());
            }
            QCOMPARE(ReadBytes(path), part);
        }
    }

    // The fast scanner may decline any file, but what it reads must be exactly what the
    // general reader reads, and it must never accept a document that is not well-formed.
    void fastReaderAgreesWithGeneralReader_data()
    {
        // Three answers are possible: both readers take the file, both refuse it, or the scanner
        // declines what the general reader takes. No row lets the scanner take a file the other
        // refuses.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("fast"); // whether the scanner is expected to take it
        QTest::addColumn<bool>("wellFormed");

        const QString utf16Text =
            QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                           "<r><F><Gr\u00F6\u00DFe>\u20AC</Gr\u00F6\u00DFe></F></r>");
        const QByteArray utf16(reinterpret_cast<const char*>(utf16Text.utf16()),
                               utf16Text.size() * 2);
        // A document in UTF-16 of either byte order, with or without a byte order mark, whose
        // declaration names an encoding.
        auto utf16Declared = [](bool bigEndian, bool mark, const char* encoding) {
            const QByteArray text = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding +
                                    "\"?><r><f><s>x</s></f></r>";
            QByteArray bytes = !mark ? QByteArray() : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
            // Each ASCII character becomes two bytes, the zero first in big-endian order and
            // second in little-endian: a less-than sign is 00 3C or 3C 00. The declared encoding
            // can so be set against the real order.
            for (const char c : text)
                bytes += bigEndian ? QByteArray(1, '\0') + c : QByteArray(1, c) + '\0';
            return bytes;
        };
        // clang-format off
        QTest::newRow("own output") << QByteArray("<root><F1>\r\n  <S1>a&lt;b &amp; c&gt;d</S1>\r\n  <S3/></F1>\r\n  <F2>\r\n  <S2>two&#13;\nlines</S2></F2>\r\n  </root>\r\n") << true << true;
        QTest::newRow("declaration and BOM") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\r\n<root><F><A>1</A></F></root>") << true << true;
        // The emoji comes once as a reference and once as four raw bytes. Two closing brackets
        // alone are allowed in text; only a greater-than sign after them is not.
        QTest::newRow("references") << QByteArray("<r><F><A>&quot;&apos;&#x1F600;&#233;]]</A><B>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</B></F></r>") << true << true;
        QTest::newRow("empty root") << QByteArray("<root/>\n") << true << true;
        QTest::newRow("U+FEFF starting a value") << QByteArray("<r><F><A>\xEF\xBB\xBFts</A><B>&amp;\xEF\xBB\xBF\xEF\xBB\xBF</B></F></r>") << true << true;
        QTest::newRow("repeated and nested families") << QByteArray("<r><F><A>1</A><a>2</a></F><f><B/></f><G/></r>") << true << true;
        // Six settings are counted. A read for f keeps two of them: A, whose 2 replaces the 1 read
        // in F, and C, whose halves join across the comment to 34.
        QTest::newRow("one family among others") << QByteArray("<r><G><A>x<![CDATA[y]]>z&amp;</A></G><F><A>1</A></F><g><B>a<b/>c&#13;</B><C>&lt;</C></g><f><A>2</A><C>3<!---->4</C></f></r>") << true << true;
        QTest::newRow("non-ASCII names") << QByteArray("<r><\xC3\xA9><A>1</A><Gr\xC3\xB6\xC3\x9F" "e>2</Gr\xC3\xB6\xC3\x9F" "e></\xC3\xA9><\xC5\x9E" "ehir><\xC3\x9Cnvan/></\xC5\x9E" "ehir></r>") << true << true;
        // Raw line ends are turned into line feeds, so A becomes a, b and c with a line feed after
        // each. The carriage return written as a reference in B stays one.
        QTest::newRow("raw carriage returns in a value") << QByteArray("<r><F><A>a\r\nb\rc\r</A><B>\r<![CDATA[\r\n]]>&#13;\n</B></F></r>") << true << true;
        QTest::newRow("elements inside a setting") << QByteArray("<r><F><A>a<b>c<d/>e</b>f</A><B><x><y/></x></B></F></r>") << true << true;
        QTest::newRow("attributes") << QByteArray("<r a=\"1\"><F b = '>&amp;\"' c=\"\"><A d='&#60;'>1</A><B e='2'/></F></r>") << true << true;
        // The shortest possible comment has nothing between its marks, and tags and an ampersand
        // inside a comment are not looked at, so A reads as 12.
        QTest::newRow("comments") << QByteArray("<!-- a --><r><!-- c --><F><A>1<!-- <B>x</B> & -->2</A><!---->\n</F></r><!-- e -->\n") << true << true;
        // The target is xmlr, so this is an instruction and not the declaration. The encoding it
        // names must not change how the file is decoded.
        QTest::newRow("a processing instruction whose target begins with xml, naming an encoding") << QByteArray("<?xmlr sencoding=\"UTF-16\".?>\n<root>></root>") << true << true;
        QTest::newRow("UTF-16 declaring an empty encoding name") << utf16Declared(false, true, "") << false << false;
        QTest::newRow("other encoding") << QByteArray( "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><F><A>\xE9</A><\xE9/></F></r>") << true << true;
        QTest::newRow("values with references, repeated") << QByteArray("<r><F><A>a&amp;b</A><B>a&amp;b</B><C>a&amp;b&#13;</C><D>a&amp;b</D><E>a&amp;b<!---->c</E></F></r>") << true << true;
        QTest::newRow("processing instructions") << QByteArray("<?xml version=\"1.0\"?><?xml-stylesheet href='a'?><r><?pi?><F><A>1<?pi x <y> ?>2</A></F></r><?end ?>") << true << true;
        // Reads as one value: the text up to two closing brackets comes from the first section and
        // the greater-than sign from the second. The ampersand sequence inside stays as it is
        // written, since a CDATA section knows no references.
        QTest::newRow("CDATA sections") << QByteArray("<r><![CDATA[<x>]]><F><A><![CDATA[a<b>&amp;]]]]><![CDATA[>]]></A><B><![CDATA[]]></B></F></r>") << true << true;
        QTest::newRow("empty elements with end tags and spaces") << QByteArray("<r ><F\n><A></A><B\t/><C>1</C\r\n></F ></r\n>") << true << true;
        // The bracket inside the comment must not be taken for the end of the declarations.
        QTest::newRow("document type declaration") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\" [<!ELEMENT r ANY><!-- ] -->]>\n<r><F><A>1</A></F></r>") << true << true;
        // The document is fine, but the scanner does not work with declared entities and leaves it
        // to the general reader.
        QTest::newRow("entity declared") << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><r><F><A>&e;</A></F></r>") << false << true;
        QTest::newRow("attribute default declared") << QByteArray("<!DOCTYPE r [<!ATTLIST A a CDATA 'v'>]><r><F><A>1</A></F></r>") << false << true;
        QTest::newRow("UTF-16 with a byte order mark") << utf16 << true << true;
        QTest::newRow("UTF-16LE declared UTF-16LE") << utf16Declared(false, true, "UTF-16LE") << true << true;
        QTest::newRow("UTF-16BE declared UTF-16BE, no byte order mark") << utf16Declared(true, false, "UTF-16BE") << true << true;
        // The mark and the declaration name opposite byte orders. Both readers refuse the file
        // instead of believing one of them.
        QTest::newRow("UTF-16LE declared UTF-16BE") << utf16Declared(false, true, "UTF-16BE") << false << false;
        QTest::newRow("UTF-16BE declared UTF-16LE") << utf16Declared(true, true, "UTF-16LE") << false << false;
        QTest::newRow("UTF-16LE declared UTF-16BE, no byte order mark") << utf16Declared(false, false, "UTF-16BE") << false << false;
        QTest::newRow("UTF-16BE declared UTF-16LE, no byte order mark") << utf16Declared(true, false, "UTF-16LE") << false << false;
        QTest::newRow("UTF-16 declared an unknown UTF-16") << utf16Declared(false, true, "UTF-16X") << false << false;
#ifndef Q_OS_WIN // under Wine the system's converter refuses this whole character; not yet known why
        QTest::newRow("Shift_JIS, a whole character at the end of a value") << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><f><s>\x82\xA0</s></f></r>") << true << true;
#endif
        // The document is complete before the stray lead byte, so a reader that stopped at the
        // root's end tag would not see it.
        QTest::newRow("UTF-8, a character cut at the end") << QByteArray("<r><f><s>x</s></f></r>\xC3") << false << false;
        QTest::newRow("UTF-8 declared UTF8, a character cut at the end") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF8\"?><r><f><s>x</s></f></r>\xC3") << false << false;
        QTest::newRow("UTF-8 declared UTF8, a character cut after a line end") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF8\"?><r><f><s>x</s></f></r>\n\xE2\x82") << false << false;
        QTest::newRow("UTF-16, an odd byte at the end") << utf16Declared(false, true, "UTF-16") + '\n' << false << false;
        QTest::newRow("Shift_JIS, a lone lead byte at the end") << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><f><s>x</s></f></r>\x82") << false << false;
        QTest::newRow("EUC-JP, a lone lead byte at the end") << QByteArray("<?xml version=\"1.0\" encoding=\"EUC-JP\"?><r><f><s>x</s></f></r>\xA4") << false << false;
        QTest::newRow("GB18030, a lone lead byte at the end") << QByteArray("<?xml version=\"1.0\" encoding=\"GB18030\"?><r><f><s>x</s></f></r>\x81") << false << false;
        QTest::newRow("Big5, a lone lead byte at the end") << QByteArray("<?xml version=\"1.0\" encoding=\"Big5\"?><r><f><s>x</s></f></r>\xA4") << false << false;
#ifndef Q_OS_WIN // under Wine the system's converter refuses this whole character; not yet known why
        QTest::newRow("windows-874, a Thai letter") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-874\"?><r><f><s>\xA1</s></f></r>") << true << true;
#endif
        QTest::newRow("windows-874, a byte it does not define") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-874\"?><r><f><s>\xDB</s></f></r>") << false << false;
        QTest::newRow("windows-874, a byte it does not define among the controls") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-874\"?><r><f><s>\x81</s></f></r>") << false << false;
        QTest::newRow("TIS-620, a byte it does not define") << QByteArray("<?xml version=\"1.0\" encoding=\"TIS-620\"?><r><f><s>\xFC</s></f></r>") << false << false;
        QTest::newRow("windows-1253, a byte it does not define") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1253\"?><r><f><s>\xAA</s></f></r>") << false << false;
        QTest::newRow("an instruction whose target begins with xml, naming an encoding") << QByteArray("<?xml-stylesheet href=\"s.xsl\" title=\"encoding='windows-1252'\"?><r><f><s>\xC3\x81</s></f></r>") << true << true;
        // The spaces push the encoding's name beyond the first 512 bytes. Looking for it only
        // there would miss it, and the undefined byte would not be judged by the right encoding.
        QTest::newRow("windows-874 declared past the first 512 bytes, a byte it does not define") << "<?xml version=\"1.0\"" + QByteArray(600, ' ') + "encoding=\"windows-874\"?><r><f><s>\xDB</s></f></r>" << false << false;
        QTest::newRow("a declaration after a tab and a line end") << QByteArray("<?xml\tversion=\"1.0\"\nencoding=\"UTF-8\"?><r><f><s>x</s></f></r>") << true << true;
        // The one kind of row where the general reader is the more lenient: the scanner declines
        // and the store follows the general reader.
        QTest::newRow("two document type declarations, which Qt's reader takes") << QByteArray("<!DOCTYPE r><!DOCTYPE r><r/>") << false << true;
        QTest::newRow("namespace prefix, which no save could write back") << QByteArray("<r><F><a:A>1</a:A></F></r>") << false << false;
        QTest::newRow("namespace declaration") << QByteArray("<r xmlns=\"urn:x\"><F><A>1</A></F></r>") << false << true;
        // The second reference is the same character in decimal. Given as a reference it belongs
        // to the value, unlike the byte order mark that may start a file.
        QTest::newRow("U+FEFF as a reference") << QByteArray("<r><F><A>&#xFEFF;</A><B>x&#65279;&#xFEFF;</B></F></r>") << true << true;
        // Checks the limit from both sides; one letter more turns the same document from read to
        // refused.
        const QByteArray longestName(MaxXmlNameLength, 'n');
        QTest::newRow("a name as long as the reader reads") << "<r><F><" + longestName + ">1</" + longestName + "></F></r>" << true << true;
        QTest::newRow("a name longer than the reader reads") << "<r><F><" + longestName + "n>1</" + longestName + "n></F></r>" << false << false;
        // Many settings and a value of 1.5 MB.
        QByteArray large("<root><F>");
        // Thirty thousand small settings and then one very long value, so the read has to carry on
        // across whatever blocks it works in.
        for (int i = 0; i < 30000; ++i)
            large += "<S" + QByteArray::number(i) + ">value " + QByteArray::number(i) + "</S" +
                     QByteArray::number(i) + ">";
        large += "<Big>" + QByteArray(1500000, 'x') + "</Big></F></root>";
        QTest::newRow("several blocks") << large << true << true;
        // Not well-formed: both must refuse.
        const char* broken[] = {
            "<r><F><A>1</A></F>",
            "<r><F><A>1</B></F></r>",
            "<r><F><A><b>1</A></b></F></r>",
            "<r><F><A>1</A></F></r><r/>",
            "<r><F><A>1</A></F></r>x",
            "<r><F><A>a & b</A></F></r>",
            "<r><F><A>&bogus;</A></F></r>",
            "<r><F><A>&#0;</A></F></r>",
            "<r><F><A>&#xD800;</A></F></r>",
            "<r><F><A>]]></A></F></r>",
            "<r><F><A>\x01</A></F></r>",
            "<r><F><A>\xC3</A></F></r>",
            "<r><F><A>\xED\xA0\x80</A></F></r>",
            "<r><F><A>\xEF\xBF\xBE</A></F></r>",
            "<r><F><A>\xC0\xAF</A></F></r>",
            "<r><F><A>\xE0\x80\xAF</A></F></r>",
            "<r><F><A>\xF0\x80\x80\xAF</A></F></r>",
            "<r><F><1A>1</1A></F></r>",
            "<r><F><A>1</A></F></r",
            "x<r/>",
            "",
            "<?xml version=\"2.0\"?><r/>",
            "<?xml version=\"1.1\"?><r/>",
            "<?xml version=\"1.0\" encoding=\"windows 1252\"?><r/>",
            "<r><F>\x02</F></r>",
            "<r><F><A>&#X41;</A></F></r>",
            "<r><F><A>&#;</A></F></r>",
            "<r><!-- a -- b --><F/></r>",
            "<r><!-- a ---><F/></r>",
            "<r><!-- a <F/></r>",
            "<r><?xml version=\"1.0\"?><F/></r>",
            "<r><?pi<F/></r>",
            "<![CDATA[x]]><r/>",
            "<r><F><A><![CDATA[x]]</A></F></r>",
            "<r a=\"1\" a=\"2\"/>",
            "<r a=\"1\"b=\"2\"/>",
            "<r a=1/>",
            "<r a=\"<\"/>",
            "<r a=\"&x;\"/>",
            "<r a/>",
            "<r><F></F ><A></F></r>",
            "<r/><!DOCTYPE r><r/>",
            "<!DOCTYPE r [<!ELEMENT r ANY>><r/>",
            "<r><F><\xC3\xA9></\xC3\xA8></F></r>",
            "<r><F><\xC3></\xC3></F></r>",
            "<r><F><\xE2\x82\xAC/></F></r>",
        };
        // Each text is its own row name, which shows the document at once when a row fails.
        for (const char* b : broken)
            QTest::newRow(b) << QByteArray(b) << false << false;
        // clang-format on
    }
    void fastReaderAgreesWithGeneralReader()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, fast);
        QFETCH(bool, wellFormed);

        const TSettingsRead expected = ReadSettingsXml(file);
        // Pins the reference first: if both readers went wrong in the same way, comparing them
        // with each other would not show it.
        QCOMPARE(expected.Ok, wellFormed);
        const TSettingsRead read = ReadSettingsFast(file);
        // Checked in both directions, so a scanner that begins to decline files it used to take
        // fails here too, though the results would still be right.
        QCOMPARE(read.Ok, fast);
        if (read.Ok) {
            QCOMPARE(read.Count, expected.Count);
            QCOMPARE(EntriesOf(read.Items), EntriesOf(expected.Items));
        }
        // The store reads the file as the general reader does, or refuses it for its reason.
        {
            TSettingsObject store(FileWith(file));
            QCOMPARE(store.ReadError(), expected.Error);
            // A refused file must leave the store empty, not with the settings read before the
            // error.
            QCOMPARE(EntriesOf(store), expected.Ok ? EntriesOf(expected.Items) : TEntries());
        }

        // A read of one family takes or refuses the file as a whole read does, and keeps the
        // settings of that family (any spelling), as they are after the whole read; a family
        // the file lacks leaves every setting only checked.
        for (const QString& family : {QStringLiteral("f"), QStringLiteral("Absent")}) {
            const TReadScope scope{family};
            TEntries wanted;
            for (const QStringList& entry : EntriesOf(expected.Items)) {
                // The expected part is cut out of the finished whole read, so a setting repeated
                // later in the file already has its last value and spelling.
                if (SameSettingName(entry[0], family))
                    wanted.append(entry);
            }
            const TSettingsRead general = ReadSettingsXml(file, scope);
            const TSettingsRead scanned = ReadSettingsFast(file, scope);
            QCOMPARE(general.Ok, wellFormed);
            QCOMPARE(scanned.Ok, fast);
            QCOMPARE(general.Error, expected.Error);
            if (general.Ok) {
                // The count covers the whole file and not the family, which shows that the
                // settings left out were still read and checked.
                QCOMPARE(general.Count, expected.Count);
                QCOMPARE(EntriesOf(general.Items), wanted);
            }
            if (scanned.Ok) {
                QCOMPARE(scanned.Count, expected.Count);
                QCOMPARE(EntriesOf(scanned.Items), wanted);
            }
        }
    }

    // The scans read runs eight bytes at a time: a run must end at its first stop wherever that
    // falls in a word or in the bytes after the last whole word, also behind bytes whose
    // subtraction borrows (0x00, 0x01, 0x20).
    void runsEndAtTheFirstStop_data()
    {
        // The last column is for the run of a tag's name, which ends only at a slash or a
        // greater-than sign; the middle one is for the run of a value's text that a save writes
        // unchanged.
        QTest::addColumn<char>("stop");
        QTest::addColumn<bool>("endsValue");
        QTest::addColumn<bool>("endsName");
        // clang-format off
        QTest::newRow("NUL") << '\x00' << true << false;
        QTest::newRow("0x01") << '\x01' << true << false;
        QTest::newRow("tab") << '\t' << true << false;
        QTest::newRow("line feed") << '\n' << true << false;
        QTest::newRow("0x1F") << '\x1F' << true << false;
        // Ends neither run, though it lies right behind the control characters, which do end a
        // value.
        QTest::newRow("space") << ' ' << false << false;
        QTest::newRow("&") << '&' << true << false;
        QTest::newRow("<") << '<' << true << false;
        QTest::newRow(">") << '>' << true << true;
        QTest::newRow("/") << '/' << false << true;
        QTest::newRow("DEL, which a save writes as it stands") << '\x7F' << false << false;
        // The first byte beyond ASCII ends a value's run, as these bytes need to be checked as
        // UTF-8.
        QTest::newRow("0x80") << '\x80' << true << false;
        QTest::newRow("0xFF") << '\xFF' << true << false;
        // clang-format on
    }
    void runsEndAtTheFirstStop()
    {
        QFETCH(char, stop);
        QFETCH(bool, endsValue);
        QFETCH(bool, endsName);
        // After the row's byte: a NUL, which ends a value, and four bytes on a '>', which ends a
        // name; the bytes between must not end either run early.
        const QByteArray after("\x00\x01&<>/\x80", 7);
        // Several of these lie right beside a stop: the space above 0x1F, the equals sign above
        // the less-than sign, the question mark above the greater-than sign and the tilde below
        // DEL. A comparison off by one would end the run on them.
        for (const char before : {'a', ' ', '!', '=', '?', '~'}) {
            // Offsets 0 to 20 cover two whole words of eight bytes and part of a third, so the
            // stop falls on each place in a word and also into the rest.
            for (qsizetype at = 0; at < 21; ++at) {
                const QByteArray bytes = QByteArray(at, before) + stop + after;
                // Where the row's byte does not end the value, the NUL right behind it does, one
                // place later.
                QCOMPARE(XmlChars::WrittenAsciiLength(bytes.constData(), bytes.size()),
                         endsValue ? at : at + 1);
                // A name runs on over the row's byte and the NUL, 0x01, ampersand and less-than
                // sign behind it, five bytes in all, up to the greater-than sign.
                QCOMPARE(XmlChars::TagNameLength(bytes.constData(), bytes.size()),
                         endsName ? at : at + 5);
                // With no stop, a run reaches the end.
                QCOMPARE(XmlChars::WrittenAsciiLength(bytes.constData(), at), at);
                QCOMPARE(XmlChars::TagNameLength(bytes.constData(), at), at);
            }
        }
    }

    // A file as a save writes it, or differing only in the white space between its elements, is
    // changed on its bytes: the result must be what the store and a save make of the same file,
    // byte for byte, or the store must be left to it.
    void settingOnTheWrittenBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("set");
        // False means that the quick way must decline and leave the file to the store, not that
        // the change is impossible.
        QTest::addColumn<bool>("onTheBytes");
        const QByteArray saved = "<root><Net>\r\n  <Port>80</Port>\r\n  "
                                 "<Host>a&amp;b&lt;c&gt;&#13;\n\xC3\xA9</Host></Net>\r\n  "
                                 "<Cam>\r\n  <X/></Cam>\r\n  </root>\r\n";
        // clang-format off
        QTest::newRow("new value") << saved << QStringList{"Net", "Port", "81"} << true;
        // A change that changes nothing is still an answer: the file was understood and the caller
        // learns that no write is needed.
        QTest::newRow("same value") << saved << QStringList{"Net", "Port", "80"} << true;
        QTest::newRow("same escaped value") << saved << QStringList{"Net", "Host", "a&b<c>\r\n\u00e9"} << true;
        QTest::newRow("value emptied") << saved << QStringList{"Net", "Port", ""} << true;
        QTest::newRow("empty given a value") << saved << QStringList{"Cam", "X", "]]> \t\uFEFF\U0001F600"} << true;
        QTest::newRow("new setting") << saved << QStringList{"Net", "Proxy", "p"} << true;
        QTest::newRow("new setting, family spelt otherwise") << saved << QStringList{"NET", "Proxy", "p"} << true;
        QTest::newRow("new family") << saved << QStringList{"Zoom", "Level", "3"} << true;
        QTest::newRow("new family, empty value") << saved << QStringList{"Zoom", "Level", ""} << true;
        // What comes out is the written form: the mark, the declaration and the root's own name
        // are gone, just as after a save by the store.
        QTest::newRow("declaration and another root") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><F>\r\n  <A>1</A></F>\r\n  </Settings>\n\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("empty root") << QByteArray("<root/>\r\n") << QStringList{"F", "A", "1"} << true;
        QTest::newRow("empty root, open and closed") << QByteArray("<r></r>") << QStringList{"F", "A", "1"} << true;
        // The setting is there in another spelling, and the store would take over the new one. The
        // quick way leaves that to it.
        QTest::newRow("setting spelt otherwise") << saved << QStringList{"Net", "port", "81"} << false;
        QTest::newRow("family spelt otherwise") << saved << QStringList{"net", "Port", "81"} << false;
        QTest::newRow("name a save refuses") << saved << QStringList{"Net", "a:b", "1"} << false;
        QTest::newRow("name beyond ASCII") << saved << QStringList{"Net", "Gr\u00f6\u00dfe", "1"} << false;
        QTest::newRow("the file's names beyond ASCII") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e>\r\n  <A/></Ma\xC3\x9F" "e>\r\n  </root>\r\n") << QStringList{"Ma\u00dfe", "A", "2"} << false;
        // Names beyond ASCII elsewhere in the file are no hindrance as long as the names asked for
        // are ASCII; the row before asks for a family that is not.
        QTest::newRow("the file's names beyond ASCII, an ASCII setting set") << QByteArray("<root><Ma\xC3\x9F" "e>\r\n  <Gr\xC3\xB6\xC3\x9F" "e>1</Gr\xC3\xB6\xC3\x9F" "e></Ma\xC3\x9F" "e>\r\n  <F>\r\n  <\xC3\x9C" "nvan/></F>\r\n  </root>\r\n") << QStringList{"F", "A", "2"} << true;
        // The euro sign cannot start a name, so the reader refuses this file. Changing it on its
        // bytes would pass a broken file on.
        QTest::newRow("a name that is not one beyond ASCII") << QByteArray("<root><F>\r\n  <\xE2\x82\xAC" "A>1</\xE2\x82\xAC" "A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("a name that is not UTF-8") << QByteArray("<root><F>\r\n  <A\xC3>1</A\xC3></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("value a save refuses") << saved << QStringList{"Net", "Port", "\x01"} << false;
        // The reader makes one setting of the two, with the last value. The bytes hold both, so
        // the store has to sort it out.
        QTest::newRow("setting twice") << QByteArray("<root><F>\r\n  <A>1</A>\r\n  <a>2</a></F>\r\n  </root>\r\n") << QStringList{"F", "B", "1"} << false;
        QTest::newRow("family twice") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  <f>\r\n  <B>2</B></f>\r\n  </root>\r\n") << QStringList{"F", "C", "1"} << false;
        QTest::newRow("line feeds, value changed") << QByteArray("<?xml version=\"1.0\"?>\n<root><F>\n  <A>1</A>\n  <B/></F>\n  <G>\n  <C>3</C></G>\n</root>\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("line feeds, same value") << QByteArray("<root><F>\n  <A>1</A></F>\n</root>") << QStringList{"F", "A", "1"} << true;
        QTest::newRow("line feeds, new setting") << QByteArray("<root><F>\n  <A>1</A></F>\n  <G>\n  <C>3</C></G>\n</root>\n") << QStringList{"F", "N", "n"} << true;
        QTest::newRow("line feeds, new family") << QByteArray("<root><F>\n  <A>1</A></F>\n</root>\n") << QStringList{"Z", "N", ""} << true;
        QTest::newRow("tabs and indented end tags") << QByteArray("<root>\n\t<F>\n\t\t<A>x y</A>\n\t\t<B/>\n\t</F>\n\t<G>\n\t\t<C>3</C>\n\t</G>\n</root>") << QStringList{"G", "C", "4"} << true;
        QTest::newRow("no white space at all") << QByteArray("<root><F><A>1</A><B/></F><G><C>3</C></G></root>") << QStringList{"F", "B", "b"} << true;
        QTest::newRow("white space in an empty root") << QByteArray("<root>\n</root>") << QStringList{"F", "A", "1"} << true;
        QTest::newRow("value's own white space kept") << QByteArray("<root><F>\n <A> 1\n </A></F></root>") << QStringList{"F", "B", "2"} << true;
        // The two values have 300,000 and 200,000 characters and the new one 70,000, so the output
        // must come out whole in whatever pieces it is handed over.
        QTest::newRow("line feeds, values longer than a written piece") << "<root><F>\n  <A>" + QByteArray(300000, 'a') + "</A>\n  <B>" + QByteArray(200000, 'b') + "</B></F>\n</root>" << QStringList{"F", "C", QString(70000, u'c')} << true;
        QTest::newRow("line feeds, setting spelt otherwise") << QByteArray("<root><F>\n  <A>1</A></F>\n</root>") << QStringList{"F", "a", "2"} << false;
        QTest::newRow("line feeds, setting twice") << QByteArray("<root><F>\n  <A>1</A>\n  <a>2</a></F>\n</root>") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("text between settings") << QByteArray("<root><F>\n  <A>1</A> x <B/></F></root>") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("comment between settings") << QByteArray("<root><F>\n  <A>1</A><!-- c --></F></root>") << QStringList{"F", "B", "2"} << true;
        QTest::newRow("comments everywhere between elements") << QByteArray("<?xml version=\"1.0\"?>\n<!-- a --><root><!-- b -->\r\n  <!----><F>\r\n  <!-- <A>9</A> -->\r\n  <A>1</A><!-- d --></F><!-- e -->\r\n  <G>\r\n  <B/></G>\r\n  </root><!-- f -->\n") << QStringList{"G", "B", "2"} << true;
        QTest::newRow("a comment in an exact file, same value") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  <!-- c --></root>\r\n") << QStringList{"F", "A", "1"} << true;
        QTest::newRow("a comment holding --") << QByteArray("<root><F>\r\n  <A>1</A><!-- a -- b --></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("a comment ending --->") << QByteArray("<root><!-- a ---><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("a comment never closed") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  </root><!-- a") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("a comment inside a value") << QByteArray("<root><F>\r\n  <A>1<!-- c -->2</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        // A family without a setting would vanish in the store, so the bytes cannot be taken over
        // as they stand.
        QTest::newRow("a family of a comment only") << QByteArray("<root><F><!-- c --></F>\r\n  </root>\r\n") << QStringList{"G", "B", "2"} << false;
        QTest::newRow("an instruction before the root") << QByteArray("<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a.css\"?>\n<root><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("an instruction first in the root") << QByteArray("<root><?pi?>\r\n  <F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << true;
        QTest::newRow("an instruction between settings") << QByteArray("<root><F>\r\n  <A>1</A>\r\n  <?zemplar-editor version=\"5.2\"?>\r\n  <B/></F>\r\n  </root>\r\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("an instruction before a family's end tag") << QByteArray("<root><F>\r\n  <A>1</A><?pi?></F>\r\n  </root>\r\n") << QStringList{"F", "A", ""} << true;
        // The question mark between a and b is not followed by a greater-than sign and so does not
        // end the instruction.
        QTest::newRow("an instruction between families") << QByteArray("<root><F>\r\n  <A>1</A></F><?pi a?b ?>\r\n  <G>\r\n  <B/></G>\r\n  </root>\r\n") << QStringList{"Z", "N", "n"} << true;
        QTest::newRow("an instruction after the root") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  </root>\r\n<?end ?>\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("an instruction in an exact file, same value") << QByteArray("<root><F>\r\n  <A>1</A><?pi?></F>\r\n  </root>\r\n") << QStringList{"F", "A", "1"} << true;
        QTest::newRow("instructions and comments everywhere, line feeds") << QByteArray("<?xml version=\"1.0\"?>\n<?a?><!-- b --><root><?c \xC3\xA9 <x> &?>\n  <F>\n  <!-- d --><?e?>\n  <A>1</A><?f?></F>\n<?g?></root><?h?>\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("an instruction inside a value") << QByteArray("<root><F>\r\n  <A>1<?pi?>2</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("a family of an instruction only") << QByteArray("<root><F><?pi?></F>\r\n  </root>\r\n") << QStringList{"G", "B", "2"} << false;
        QTest::newRow("an instruction targeted xml") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  </root><?XML x?>") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an instruction never closed") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  </root><?pi ?") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an instruction without a target") << QByteArray("<root><? x?><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an instruction's target run into its text") << QByteArray("<root><?pi\"x\"?><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an instruction's target beyond ASCII") << QByteArray("<root><?\xC3\xA9t\xC3\xA9?><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an instruction's target with a colon") << QByteArray("<root><?a:b?><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an instruction holding a character XML refuses") << QByteArray("<root><?pi \x01?><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("white space only in a family") << QByteArray("<root><F>\n  </F></root>") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("open and closed empty value") << QByteArray("<root><F>\r\n  <A></A></F>\r\n  </root>\r\n") << QStringList{"F", "A", "2"} << true;
        QTest::newRow("open and closed empty value kept empty") << QByteArray("<root><F>\r\n  <A></A>\r\n  <B>1</B></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << true;
        QTest::newRow("open and closed empty value, set empty") << QByteArray("<root><F>\r\n  <A></A></F>\r\n  </root>\r\n") << QStringList{"F", "A", ""} << true;
        QTest::newRow("DEL, which a save writes as it stands") << QByteArray("<root><F>\r\n  <A>a\x7F</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "\x7F"} << true;
        QTest::newRow("raw >") << QByteArray("<root><F>\r\n  <A>a>b</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << true;
        QTest::newRow("character reference") << QByteArray("<root><F>\r\n  <A>&#65;</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << true;
        // The store reads the characters themselves and writes only what it must as a reference.
        // The output therefore has real quotes, an A and a raw line feed, while the greater-than
        // sign stays escaped.
        QTest::newRow("references a save does not write") << QByteArray("<root><F>\r\n  <A>&quot;&apos;&#x41;&#233;&#x1F600;&#10;&gt;</A>\r\n  <B>x</B></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << true;
        QTest::newRow("raw line ends in a value") << QByteArray("<root><F>\r\n  <A>a\r\nb\rc</A>\r\n  <B>x</B></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << true;
        // Compared by what the references stand for, not by their bytes: the value equals the one
        // asked for, so Changed must be false.
        QTest::newRow("the setting set written with references, same value") << QByteArray("<root><F>\r\n  <A>&quot;a&#38;b&#x3E;</A></F>\r\n  </root>\r\n") << QStringList{"F", "A", "\"a&b>"} << true;
        QTest::newRow("the setting set written with references, new value") << QByteArray("<root><F>\r\n  <A>&quot;a&#38;b&#x3E;</A></F>\r\n  </root>\r\n") << QStringList{"F", "A", "\"a&b"} << true;
        QTest::newRow("a reference to a character XML refuses") << QByteArray("<root><F>\r\n  <A>&#1;</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("an entity never declared") << QByteArray("<root><F>\r\n  <A>&e;</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("]]> in a value") << QByteArray("<root><F>\r\n  <A>a]]>b</A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("a CDATA section in a value") << QByteArray("<root><F>\r\n  <A><![CDATA[x]]></A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("empty family") << QByteArray("<root><F/>\r\n  </root>\r\n") << QStringList{"G", "B", "2"} << false;
        QTest::newRow("nested element") << QByteArray("<root><F>\r\n  <A>1<b/></A></F>\r\n  </root>\r\n") << QStringList{"F", "B", "2"} << false;
        QTest::newRow("broken off") << saved.left(saved.size() - 4) << QStringList{"Net", "Port", "81"} << false;
        // clang-format on
    }
    void settingOnTheWrittenBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, set);
        QFETCH(bool, onTheBytes);

        const std::optional<TQuickChange> change = SetQuickSetting(file, set[0], set[1], set[2]);
        QCOMPARE(change.has_value(), onTheBytes);
        // A declined file has no result to compare; that it was declined has just been checked.
        if (!change)
            return;
        // The store's way: read, set, and write when the entries differ afterwards.
        TSettingsRead read = ReadAsLoaded(file);
        QVERIFY(read.Ok);
        QCOMPARE(change->Form.Count, read.Count);
        const TEntries before = EntriesOf(read.Items);
        // From here the store's way is followed step by step, which makes it the reference for the
        // bytes.
        read.Items.Set(set[0], set[1], set[2]);
        // Changed is judged by the entries, spelling and order included, and not by whether the
        // file's layout would come out differently.
        QCOMPARE(change->Changed, EntriesOf(read.Items) != before);
        QByteArray expected, written;
        WriteSettings(read.Items, [&](QByteArrayView piece) { expected.append(piece); });
        // Written in any case, even where Changed is false: the output is then the unchanged
        // settings in the written layout. The change needs the file's bytes again to write them,
        // so they must still be the ones it was made from.
        change->Write(file, [&](QByteArrayView piece) { written.append(piece); });
        QCOMPARE(written, expected);
    }

    // A setting removed on the bytes of a file in the written form: the result must be what the
    // store and a save make of the same file, byte for byte, or the store must be left to it.
    void unsettingOnTheWrittenBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<bool>("onTheBytes");
        const QByteArray saved = "<root><Net>\r\n  <Port>80</Port>\r\n  <Host>a&amp;b</Host>\r\n  "
                                 "<Proxy/></Net>\r\n  <Cam>\r\n  <X/></Cam>\r\n  <Zoom>\r\n  "
                                 "<Level>3</Level></Zoom>\r\n  </root>\r\n";
        const QByteArray laidOut =
            "<?xml version=\"1.0\"?>\n<!-- a "
            "--><root>\n\t<Net>\n\t\t<Port>80</Port>\n\t\t<?pi?>\n\t\t<Host></Host>\n\t</"
            "Net>\n\t<Cam>\n\t\t<X>1</X>\n\t</Cam>\n\t<Zoom><Level/></Zoom>\n</root>\n";
        // clang-format off
        QTest::newRow("a family's first setting") << saved << QStringList{"Net", "Port"} << true;
        QTest::newRow("a family's middle setting") << saved << QStringList{"Net", "Host"} << true;
        QTest::newRow("a family's last setting") << saved << QStringList{"Net", "Proxy"} << true;
        QTest::newRow("the first family's only setting") << QByteArray("<root><Cam>\r\n  <X/></Cam>\r\n  <Net>\r\n  <Port>80</Port></Net>\r\n  </root>\r\n") << QStringList{"Cam", "X"} << true;
        // The family has no other setting, so its element has to go as well, together with the
        // white space that led to it.
        QTest::newRow("a middle family's only setting") << saved << QStringList{"Cam", "X"} << true;
        QTest::newRow("the last family's only setting") << saved << QStringList{"Zoom", "Level"} << true;
        // Works in any spelling, unlike setting a value: nothing of the name asked for ends up in
        // the file.
        QTest::newRow("spelt otherwise") << saved << QStringList{"NET", "host"} << true;
        // Nothing to remove is an answer of its own: the change is there, with Changed false.
        QTest::newRow("not there") << saved << QStringList{"Net", "None"} << true;
        QTest::newRow("no such family") << saved << QStringList{"None", "Port"} << true;
        // Without its last setting the file would be an empty root, and the quick way leaves this
        // case to the store.
        QTest::newRow("the file's last setting") << QByteArray("<root><F>\r\n  <A>1</A></F>\r\n  </root>\r\n") << QStringList{"F", "A"} << false;
        QTest::newRow("not there, in an empty root") << QByteArray("<root/>\r\n") << QStringList{"F", "A"} << true;
        QTest::newRow("asked beyond ASCII") << saved << QStringList{"Net", "Gr\u00f6\u00dfe"} << false;
        QTest::newRow("a setting twice") << QByteArray("<root><F>\r\n  <A>1</A>\r\n  <a>2</a></F>\r\n  </root>\r\n") << QStringList{"F", "B"} << false;
        QTest::newRow("laid out otherwise: a setting") << laidOut << QStringList{"Net", "Port"} << true;
        // The instruction beside the setting is not written, and the empty value has an end tag of
        // its own in this file, so the cut cannot rely on the usual layout.
        QTest::newRow("laid out otherwise: beside an instruction") << laidOut << QStringList{"Net", "Host"} << true;
        QTest::newRow("laid out otherwise: a middle family's only setting") << laidOut << QStringList{"Cam", "X"} << true;
        QTest::newRow("laid out otherwise: the last family's only setting") << laidOut << QStringList{"zoom", "LEVEL"} << true;
        QTest::newRow("laid out otherwise: not there") << laidOut << QStringList{"Cam", "Y"} << true;
        QTest::newRow("beside values written with references") << QByteArray("<root><F>\r\n  <A>&quot;&#233;</A>\r\n  <B>a>b\r\nc</B>\r\n  <C/></F>\r\n  </root>\r\n") << QStringList{"F", "C"} << true;
        // clang-format on
    }
    void unsettingOnTheWrittenBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, unset);
        QFETCH(bool, onTheBytes);

        const std::optional<TQuickChange> change = UnsetQuickSetting(file, unset[0], unset[1]);
        QCOMPARE(change.has_value(), onTheBytes);
        if (!change)
            return;
        // The store's way: read, remove, and write when a setting went.
        TSettingsRead read = ReadAsLoaded(file);
        QVERIFY(read.Ok);
        QCOMPARE(change->Form.Count, read.Count);
        // Less than zero when there is no such setting, which is what Changed has to mirror.
        const int entry = read.Items.Find(unset[0], unset[1]);
        QCOMPARE(change->Changed, entry >= 0);
        // With nothing removed there is nothing for a save to write, so the output is left
        // uncompared.
        if (entry < 0)
            return;
        // One mark for each entry by its index. Remove takes the whole list at once, so no index
        // shifts in between.
        std::vector<bool> gone(size_t(read.Items.Count()), false);
        gone[size_t(entry)] = true;
        TSettingsBuilder::Remove(read.Items, gone);
        QByteArray expected, written;
        WriteSettings(read.Items, [&](QByteArrayView piece) { expected.append(piece); });
        change->Write(file, [&](QByteArrayView piece) { written.append(piece); });
        QCOMPARE(written, expected);
    }

    void readsEveryEncoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("value");
        const QByteArray body = "<root><F><Gr\xc3\xb6\xc3\x9f"
                                "e>\xc3\xa9t\xc3\xa9</Gr\xc3\xb6\xc3\x9f"
                                "e></F></root>";
        // Decoded once, then encoded again below, so that all rows but the last carry the same
        // document.
        const QString text = QString::fromUtf8(body);
        QByteArray le("\xff\xfe"), be("\xfe\xff");
        for (QChar c : text) {
            // Low byte first here and high byte first in the next line: the accented e, 0x00E9,
            // becomes E9 00 and then 00 E9. Each character of this document is one unit.
            le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        }
        const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        const QByteArray cp1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
        // 0x80 is the euro sign and 0x93/0x94 curly quotes in windows-1252, not in Latin-1.
        const QByteArray specials = "<root><F><Gr\xf6\xdf"
                                    "e>\x80 \x93q\x94</Gr\xf6\xdf"
                                    "e></F></root>";
        // clang-format off
        QTest::newRow("UTF-8") << body << "été";
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf") + body << "été";
        QTest::newRow("UTF-8 declared") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + body << "été";
        QTest::newRow("UTF-16LE with BOM") << le << "été";
        QTest::newRow("UTF-16BE with BOM") << be << "été";
        QTest::newRow("ISO-8859-1 declared") << latin1 + text.toLatin1() << "été";
        // The letters used have the same bytes in both encodings, so this row alone would not
        // notice one being taken for the other; the next row does.
        QTest::newRow("windows-1252 declared") << cp1252 + text.toLatin1() << "été";
        QTest::newRow("windows-1252 beyond Latin-1") << cp1252 + specials << "€ “q”";
        // clang-format on
    }
    void readsEveryEncoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        TSettingsObject store(FileWith(file));
        // The name must be decoded along with the value, and no byte order mark may show up in
        // either.
        QCOMPARE(EntriesOf(store), (TEntries{{"F", "Größe", value}}));
    }
};

// Runs with a core application, so the tests need no display. The generated file is included
// behind it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
