// SPDX-License-Identifier: MIT
#include "TLogCapture.h"
#include "TTestHelpers.h"
#include "settings/store/TSettings.h"
#include "settings/store/TSettingsSearch.h"
#include "settings/store/TTextHash.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

// Qt Test runs each slot here against a settings store, its index or its search, and compares the
// answer with fixed rows or with a slower, simpler calculation made alongside. Two equality rules
// run through the tests: entries are matched by folding A to Z only, while lists of families and
// names merge spellings by the locale's case rules. Slots ending in _data fill a table, and the
// slot of the same name then runs once per row. The tests share the temporary directory, the path
// counter and the process-wide default locale. The custom main also serves as a child process that
// prints one hash for the test comparing processes.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // A path where no file exists, so stores start empty.
    QString NewPath() { return FDir.filePath(QStringLiteral("s%1.xml").arg(++FCounter)); }
    // Raised before each use, so no two tests in a run get the same path; a repeated one could
    // load what an earlier store saved.
    int FCounter = 0;

private Q_SLOTS:
#ifdef Q_OS_UNIX
    // The name hash starts from a secret of each process: names chosen to share a slot of one
    // run's tables are spread in the next.
    void nameHashDiffersBetweenProcesses()
    {
        // The child hashes the same text in main, so the two numbers can differ only through what
        // each process starts with.
        const uint64_t here = TextHash::Folded(QStringView(u"ProxyPort"));
        // Within one process both spellings must hash alike, or a lookup in another letter case
        // would search the wrong slot.
        QCOMPARE(TextHash::Folded(QStringView(u"PROXYPORT")), here);
        // fds[0] is the read end and fds[1] the write end, which the child puts in place of its
        // standard output.
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A fresh process: exec'd, so nothing of this one's key is inherited.
            ::dup2(fds[1], 1);
            ::execl("/proc/self/exe", "tst_settingsstore", "-printNameHash", nullptr);
            ::_exit(1);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now. While that stayed open, read would never
        // report end of file and the loop below would wait forever.
        QByteArray printed;
        char buffer[64];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, n);
        ::close(fds[0]);
        ::waitpid(pid, nullptr, 0);
        // If the exec fails the child prints nothing, the conversion of the empty text clears ok,
        // and the test stops before comparing a meaningless zero.
        bool ok = false;
        const uint64_t there = printed.trimmed().toULongLong(&ok);
        QVERIFY2(ok, printed.constData());
        QVERIFY(there != here);
    }
#endif

    // Qt Test calls this after each test function and each data row, also when a check has
    // returned early, so a Turkish default locale can't leak into the next test.
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
    }

    // Each entry is a list of family, name and value. "after" also fixes the order and the
    // spelling expected, not just the values.
    void setValueMatchesFoldingAsciiOnly_data()
    {
        QTest::addColumn<TEntries>("before");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<TEntries>("after");

        const TEntries two{{"a", "b", "1"}, {"video", "port", "2"}};
        // clang-format off
        QTest::newRow("ASCII case: updated in place, takes the new case") << two << QStringList{"Video", "Port", "3"} << TEntries{{"a", "b", "1"}, {"Video", "Port", "3"}};
        QTest::newRow("other name: appended") << two << QStringList{"video", "ports", "3"} << TEntries{{"a", "b", "1"}, {"video", "port", "2"}, {"video", "ports", "3"}};
        // Both pairs join to "abc", so a key made by plain concatenation would take them for one
        // setting.
        QTest::newRow("family and name do not run together") << TEntries{{"ab", "c", "1"}} << QStringList{"a", "bc", "2"} << TEntries{{"ab", "c", "1"}, {"a", "bc", "2"}};
        // É and é lie outside A to Z, so the store keeps two entries even though a list in a
        // French locale shows one.
        QTest::newRow("non-ASCII case differs: appended") << TEntries{{"Écran", "Mode", "1"}} << QStringList{"écran", "Mode", "2"} << TEntries{{"Écran", "Mode", "1"}, {"écran", "Mode", "2"}};
        QTest::newRow("empty family and name are ordinary texts") << TEntries{{"", "", "1"}} << QStringList{"", "", "2"} << TEntries{{"", "", "2"}};
        // clang-format on
    }
    void setValueMatchesFoldingAsciiOnly()
    {
        QFETCH(TEntries, before);
        QFETCH(QStringList, set);
        QFETCH(TEntries, after);

        // The starting entries go in through SetValue too, so a row's "before" must not hold two
        // that match, or they would merge before the step under test.
        TSettingsObject store(NewPath());
        for (const QStringList& e : before)
            store.SetValue(e[0], e[1], e[2]);
        store.SetValue(set[0], set[1], set[2]);
        QCOMPARE(EntriesOf(store), after);
    }

    void getValueAddsMissingSettingWithDefault()
    {
        TSettingsObject store(NewPath());
        store.SetValue(QStringLiteral("Net"), QStringLiteral("Port"), QStringLiteral("80"));

        // The setting exists under another spelling, so its stored 80 is returned and the default
        // "x" is ignored.
        QCOMPARE(store.GetValue(QStringLiteral("NET"), QStringLiteral("port"), QStringLiteral("x")),
                 QStringLiteral("80"));
        QCOMPARE(store.Items().Count(), 1);
        QCOMPARE(store.Items().At(0).Family, QStringLiteral("Net")); // a lookup changes nothing

        // A missing setting is different: the default is returned and also stored as a new entry
        // at the end, so this read changes the store.
        QCOMPARE(store.GetValue(QStringLiteral("Cam"), QStringLiteral("Zoom"), QStringLiteral("2")),
                 QStringLiteral("2"));
        QCOMPARE(EntriesOf(store), (TEntries{{"Net", "Port", "80"}, {"Cam", "Zoom", "2"}}));
        QStringList families;
        QCOMPARE(store.GetFamilies(families), 2);
        QCOMPARE(families, (QStringList{"Net", "Cam"}));
    }

    void listsAreDistinctInStoreOrder()
    {
        // The third call matches the first by family but not by name, so it adds an entry that
        // keeps its own spelling, CAM. That gives three entries in two families.
        TSettingsObject store(NewPath());
        store.SetValue(QStringLiteral("Cam"), QStringLiteral("A"), QStringLiteral("1"));
        store.SetValue(QStringLiteral("Net"), QStringLiteral("Port"), QStringLiteral("1"));
        store.SetValue(QStringLiteral("CAM"), QStringLiteral("B"), QStringLiteral("2"));
        QCOMPARE(store.Items().Count(), 3);

        QStringList families;
        QCOMPARE(store.GetFamilies(families), 2);
        QCOMPARE(families, (QStringList{"Cam", "Net"}));
        // Either spelling must reach both entries, whichever of them wrote the family that way.
        for (const QString& family : {QStringLiteral("Cam"), QStringLiteral("CAM")}) {
            QStringList names;
            QCOMPARE(store.GetNames(family, names), 2);
            QCOMPARE(names, (QStringList{"A", "B"}));
        }

        // The family is listed as its first entry writes it now, after an update.
        store.SetValue(QStringLiteral("cAm"), QStringLiteral("a"), QStringLiteral("1"));
        families.clear();
        store.GetFamilies(families);
        QCOMPARE(families, (QStringList{"cAm", "Net"}));

        // The caller's list is not cleared, and what it holds is not added again.
        QStringList held{QStringLiteral("NET")};
        // NET already covers Net, so only cAm is added. The result is still 2, so it is not the
        // number of names added by the call.
        QCOMPARE(store.GetFamilies(held), 2);
        QCOMPARE(held, (QStringList{"NET", "cAm"}));

        QStringList none;
        QCOMPARE(store.GetNames(QStringLiteral("Nope"), none), 0);
    }

    // Each row gives two spellings that the store keeps as separate entries, and says whether the
    // list merges them under that locale.
    void listsFoldCaseAsTheLocaleDoes_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QStringList>("listed");

        // clang-format off
        QTest::newRow("accented capital and small: one family in the list") << "fr_FR" << QStringList{"Écran", "écran"} << QStringList{"Écran"};
        QTest::newRow("accents still count") << "fr_FR" << QStringList{"Ecran", "Écran"} << QStringList{"Ecran", "Écran"};
#ifdef Q_OS_WIN
        // Windows ignores case by the invariant rules, not the locale's, unless told otherwise.
        QTest::newRow("dotted capital I: the invariant rules on Windows") << "tr_TR" << QStringList{"İzmir", "izmir"} << QStringList{"İzmir", "izmir"};
#else
        // In Turkish the small form of İ is i, so the two differ only in case and the first
        // entry's spelling stands for both.
        QTest::newRow("dotted capital I pairs with i in Turkish") << "tr_TR" << QStringList{"İzmir", "izmir"} << QStringList{"İzmir"};
#endif
        QTest::newRow("but not in English") << "en_US" << QStringList{"İzmir", "izmir"} << QStringList{"İzmir", "izmir"};
        // clang-format on
    }
    void listsFoldCaseAsTheLocaleDoes()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, families);
        QFETCH(QStringList, listed);
        // Set before the store is made and asked, because the expected lists depend on the default
        // locale in force.
        QLocale::setDefault(QLocale(locale));

        TSettingsObject store(NewPath());
        for (const QString& family : families)
            store.SetValue(family, QStringLiteral("Name"), family);
        // Shows that any merging seen below happens in the listing and not in storage.
        QCOMPARE(store.Items().Count(), families.size()); // the store keeps them apart

        QStringList list;
        store.GetFamilies(list);
        QCOMPARE(list, listed);

        // Names come only from entries written in the family's listed form.
        QStringList names;
        store.GetNames(families.first(), names);
        QCOMPARE(names, QStringList{QStringLiteral("Name")});
    }

    // GetFamilies must answer as a walk through every entry would that asks the list, compared
    // as the locale compares ignoring case, whether it holds the entry's family already.
    void familiesListAsAWalkThroughEveryEntry_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("families");
        const QStringList mixed{"Ida", "ida", "Cam", "CAM", "Écran", "écran", "İzmir", "izmir"};
        // Families in ASCII only, which the store lists faster.
        const QStringList ascii{"Ida", "ida", "IDA", "Cam", "CAM", "cam", "Net"};
        // No two of these match under any rule used here, so nothing may be merged.
        const QStringList oneSpelling{"Ida", "Cam", "Net", "Video"};
        // clang-format off
        QTest::newRow("Turkish") << "tr_TR" << mixed;
        QTest::newRow("Turkish, ASCII") << "tr_TR" << ascii;
        QTest::newRow("Turkish, one spelling each") << "tr_TR" << oneSpelling;
        QTest::newRow("Azeri") << "az_AZ" << mixed;
        QTest::newRow("English") << "en_US" << mixed;
        QTest::newRow("English, ASCII") << "en_US" << ascii;
        QTest::newRow("C") << "C" << mixed;
        QTest::newRow("C, ASCII") << "C" << ascii;
        // clang-format on
    }
    void familiesListAsAWalkThroughEveryEntry()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, families);
        QLocale::setDefault(QLocale(locale));
        // Fixed, so a failure can be repeated. C++ leaves open which of SetValue's two random
        // arguments is drawn first, but the expected lists are read from the store itself and
        // don't rely on that order.
        const quint32 seed = 20261216;
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);

        TSettingsObject store(NewPath());
        // Letter case, accents and punctuation vary on purpose. Whatever the collator takes as
        // equal must be merged in the walk and in the store's list alike.
        const QStringList names{"Id",  "ID", "id",  "a-b",   "ab",   "a.b",
                                "a_b", "N1", "n-1", "Ärger", "ärger"};
        // The mixed families give at most 54 distinct settings, 6 families by 9 names after
        // folding A to Z. 200 steps therefore often hit an existing entry and rewrite its
        // spelling, which the listing has to follow.
        for (int step = 0; step < 200; ++step)
            store.SetValue(families[random.bounded(int(families.size()))],
                           names[random.bounded(int(names.size()))], QString());

        // A default-built collator takes its locale from the current default, so it must be
        // created after setDefault.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // For the C locale the walk compares by Unicode case folding instead of the collator.
        // There Écran and écran become equal, while İ and i stay apart.
        const bool plain = collator.locale().language() == QLocale::C;
        QStringList walked;
        for (const TSetting& s : store.Items()) {
            const bool held = std::any_of(walked.begin(), walked.end(), [&](const QString& t) {
                return plain ? t.toCaseFolded() == s.Family.toCaseFolded()
                             : collator.compare(t, s.Family) == 0;
            });
            // Only the first spelling met is kept, and later entries are compared with that one,
            // so the order of the walk decides which spelling is listed.
            if (!held)
                walked.append(s.Family);
        }
        QStringList listed;
        QCOMPARE(store.GetFamilies(listed), walked.size());
        QCOMPARE(listed, walked);
        // Names, likewise: the walk through the family's entries.
        for (const QString& family : families) {
            QStringList walkedNames;
            for (const TSetting& s : store.Items()) {
                // Two rules apply in turn: SameSettingName picks the family's entries, then the
                // locale's comparison merges their names.
                if (!SameSettingName(s.Family, family))
                    continue;
                const bool held =
                    std::any_of(walkedNames.begin(), walkedNames.end(), [&](const QString& t) {
                        return plain ? t.toCaseFolded() == s.Name.toCaseFolded()
                                     : collator.compare(t, s.Name) == 0;
                    });
                if (!held)
                    walkedNames.append(s.Name);
            }
            QStringList listedNames;
            store.GetNames(family, listedNames);
            QCOMPARE(listedNames, walkedNames);
        }
        // I and i are no pair in Turkish: the entries hold both spellings, and both are listed.
        // (Windows ignores case by the invariant rules, where they pair in every locale.)
        if (locale == QLatin1String("tr_TR") && families.contains(QStringLiteral("ida")) &&
            QSysInfo::productType() != QLatin1String("windows"))
            QVERIFY(listed.contains(QStringLiteral("Ida")) &&
                    listed.contains(QStringLiteral("ida")));
    }

    void unchangedValueIsNoChange()
    {
        TSettingsObject store(NewPath());
        store.SetValue(QStringLiteral("F"), QStringLiteral("N"), QStringLiteral("v"));
        // Saving clears the modified flag, so each check that follows sees only the SetValue call
        // just before it.
        store.SaveSettings();
        QVERIFY(!store.Modified());
        store.SetValue(QStringLiteral("F"), QStringLiteral("N"), QStringLiteral("v"));
        QVERIFY(!store.Modified());
        store.SetValue(QStringLiteral("f"), QStringLiteral("N"), QStringLiteral("v"));
        QVERIFY(store.Modified()); // the letter case is part of the file
    }

    void storeWithoutFileIsEmpty()
    {
        // Must exist before the store is created, since the message checked below is logged while
        // the store lives.
        TLogCapture log;
        const QString path = NewPath();
        {
            // The inner block destroys the store before the file is looked for, so anything
            // written on closing would be noticed.
            TSettingsObject store(path);
            QStringList list;
            QCOMPARE(store.GetFamilies(list), 0);
            QCOMPARE(store.GetNames(QStringLiteral("Any"), list), 0);
        }
        QCOMPARE(log.Take().first(), QStringLiteral("Settings files does not exist !"));
        QVERIFY(!QFile::exists(path)); // nothing to write: no file is made on closing
    }

    // A family's table of names, and the table of families, take small slots until they grow
    // past 57,344 values, then move to large ones: every setting is found on both sides of that.
    void indexFindsEverySettingPastTheSmallSlots()
    {
        // Above 57,344, so both the names table of "Large" and the table of families pass the
        // change of slot size.
        constexpr int Many = 70000;
        TSettingsItems items;
        for (int i = 0; i < Many; ++i) {
            // Each round appends two entries, so round i fills positions 2i and 2i + 1. For i = 5,
            // Name5 of Large is at 10 and Family5 at 11.
            items.Set(QStringLiteral("Large"), QStringLiteral("Name%1").arg(i), QString());
            items.Set(QStringLiteral("Family%1").arg(i), QStringLiteral("Only"), QString());
        }
        QCOMPARE(items.Count(), 2 * Many);
        // One family per round, plus Large: 70,001 families over 140,000 entries.
        QCOMPARE(items.FamilyCount(), Many + 1);
        for (int i = 0; i < Many; ++i) {
            // Searched in another letter case than stored, so the case-blind match is also tested
            // once the tables have grown.
            QCOMPARE(items.Find(QStringLiteral("LARGE"), QStringLiteral("name%1").arg(i)), 2 * i);
            QCOMPARE(items.Find(QStringLiteral("family%1").arg(i), QStringLiteral("ONLY")),
                     2 * i + 1);
        }
        // The loops stop at 69,999, so Name70000 and Family70000 were never added. A miss must
        // give -1 even in a full-sized table.
        QCOMPARE(items.Find(QStringLiteral("Large"), QStringLiteral("Name%1").arg(Many)), -1);
        QCOMPARE(items.Find(QStringLiteral("Family%1").arg(Many), QStringLiteral("Only")), -1);
    }

    // The index must answer as a walk through the list in store order would.
    void indexAgreesWithLinearWalk()
    {
        TSettingsObject store(NewPath());
        // A plain list kept in step with the store. It is searched from the front, so it shows
        // what the index should answer without using any hashing.
        TEntries model;
        const quint32 seed = 20261216;
        qInfo("seed %u", seed);
        QRandomGenerator generator(seed);
        auto* random = &generator;
        auto pick = [&](const char* const* texts, int n) {
            return QString::fromUtf8(texts[random->bounded(n)]);
        };
        // Under the A to Z rule these come to 5 families and the names below to 6, so at most 30
        // settings exist. 3,000 steps then visit both new and existing ones, empty texts included.
        const char* families[] = {"Video", "VIDEO", "video", "Net", "nET", "Écran", "écran", ""};
        const char* names[] = {"Port", "PORT", "Mode", "mode", "Ä", "ä", "x", "X", ""};

        // The rule written out: equal after folding A to Z to lower case, nothing else folded.
        auto same = [](const QString& a, const QString& b) {
            // Different lengths can't match, and checking this first keeps b[i] within range in
            // the loop.
            if (a.size() != b.size())
                return false;
            for (qsizetype i = 0; i < a.size(); ++i) {
                const char16_t x = a[i].unicode(), y = b[i].unicode();
                auto fold = [](char16_t c) {
                    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
                };
                if (fold(x) != fold(y))
                    return false;
            }
            return true;
        };
        for (int step = 0; step < 3000; ++step) {
            // 8 and 9 are the lengths of the two arrays above. They must be changed together with
            // them, or pick leaves texts out or reads past the end.
            const QString family = pick(families, 8);
            const QString name = pick(names, 9);
            // The step number makes each written value unique, so an answer from an outdated or
            // wrong entry shows up.
            const QString value = QString::number(step);
            auto it = std::find_if(model.begin(), model.end(), [&](const QStringList& e) {
                return same(e[0], family) && same(e[1], name);
            });
            // Every third step reads and the others write. A read can add an entry too, so the
            // model has to follow both.
            if (step % 3 == 0) {
                // A missing setting returns the default just passed in; an existing one returns
                // its stored value and keeps its spelling.
                const QString expected = it == model.end() ? value : (*it)[2];
                if (it == model.end())
                    model.append({family, name, value});
                QCOMPARE(store.GetValue(family, name, value), expected);
            } else {
                store.SetValue(family, name, value);
                // A write to an existing setting replaces family, name and value where they stand,
                // so the model overwrites the row instead of moving it.
                if (it == model.end())
                    model.append({family, name, value});
                else
                    *it = {family, name, value};
            }
        }
        // The reads above check single values. This compares the whole content, so a wrong
        // position, a changed spelling or a duplicate is caught as well.
        QCOMPARE(EntriesOf(store), model);
    }

private:
    // Settings to search, and the family and name of what a search found, in its order.
    static TSettingsItems SearchFixture()
    {
        // The settings include line breaks, tabs, ß and the Turkish forms of I, some in the value
        // only, so a match there still comes back under the entry's name.
        TSettingsItems items;
        for (const auto& [family, name, value] :
             std::initializer_list<std::array<const char16_t*, 3>>{
                 {u"Network", u"ProxyHost", u"proxy"},
                 {u"Network", u"ProxyPort", u"8080"},
                 {u"Display", u"Note", u"one\nline"},
                 {u"Größe", u"Größenwert", u"x"},
                 {u"Address", u"Street", u"Hauptstraße"},
                 {u"Text", u"Tabbed", u"left\tright"},
                 {u"Şehir", u"Ad", u"İstanbul"},
                 {u"Hava", u"Sıcaklık", u"ılık"},
                 {u"Hava", u"Lamba", u"IŞIK"}})
            items.Append(QString::fromUtf16(family), QString::fromUtf16(name),
                         QString::fromUtf16(value));
        return items;
    }
    static QStringList Found(const TSettingsItems& items, TSettingsSearch& search,
                             const QString& query)
    {
        // The same search object may be started again with a new query, which the keystroke test
        // relies on.
        search.Start(query);
        // Step returns true once the search is finished. Running it in small pieces makes the
        // search stop and resume, and Matches is read only after the end.
        while (!search.Step(2)) {
        }
        QStringList found;
        // Matches holds positions in the list, so items must be the list the search was built on.
        for (int entry : search.Matches())
            found << items.At(entry).Name;
        return found;
    }

private Q_SLOTS:
    // Words in any order, each found in the line as listed; letter case folded in full; line
    // breaks and tabs read as the spaces the list shows.
    void searchFindsAsPeopleSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // clang-format off
        QTest::newRow("one word, store order") << "PROXY" << QStringList{"ProxyHost", "ProxyPort"};
        QTest::newRow("family and name") << "network proxyport" << QStringList{"ProxyPort"};
        QTest::newRow("name and value") << "proxyport 8080" << QStringList{"ProxyPort"};
        QTest::newRow("any order") << "8080   network" << QStringList{"ProxyPort"};
        // The › and = that the list puts between the parts count as words to be found, so the line
        // can be searched as it is displayed.
        QTest::newRow("the line as listed") << "Network \u203A ProxyPort = 8080" << QStringList{"ProxyPort"};
        // Words match inside longer ones: "work" in Network, "yport" in ProxyPort, "80" in 8080.
        QTest::newRow("a word of each part") << "work yport 80" << QStringList{"ProxyPort"};
        QTest::newRow("across a line break") << "one line" << QStringList{"Note"};
        QTest::newRow("across a tab") << "left right" << QStringList{"Tabbed"};
        // ß folds to ss, so Größenwert is searched as "grössenwert" and contains the folded query
        // "grössen". The ö stays, since accents aren't dropped here.
        QTest::newRow("sharp s, upper case") << "GRÖSSEN" << QStringList{"Größenwert"};
        QTest::newRow("sharp s as two letters") << "strasse" << QStringList{"Street"};
        // Full folding turns İ into i followed by a combining dot above. With that dot ignored,
        // the value İstanbul matches the plain query.
        QTest::newRow("dotless i for dotted capital I") << "istanbul" << QStringList{"Ad"};
        QTest::newRow("capitals for dotless i") << "ILIK" << QStringList{"Sıcaklık"};
        QTest::newRow("dotless i for capital I") << "ışık" << QStringList{"Lamba"};
        QTest::newRow("a combining dot above is ignored") << "i\u0307stanbul" << QStringList{"Ad"};
        // Two settings contain "proxy", but all words must be found, so one missing word leaves no
        // result.
        QTest::newRow("a word that is nowhere") << "proxy nothing" << QStringList{};
        // A query of spaces alone finds nothing; it does not match the whole store.
        QTest::newRow("no words") << "  " << QStringList{};
        // clang-format on
    }
    void searchFindsAsPeopleSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const TSettingsItems items = SearchFixture();
        TSettingsSearch search(items);
        QCOMPARE(Found(items, search, query), found);
    }

    // Typing narrows, Backspace widens: each answer is the one a fresh search gives, settings
    // added between keystrokes included.
    void searchAnswersEveryKeystrokeAsAFreshSearch()
    {
        // Not const, unlike in the test above, because an entry is appended while the search is in
        // use.
        TSettingsItems items = SearchFixture();
        TSettingsSearch search(items);
        // Goes from narrowing to widening, through an empty query, and ends with a jump to 8080,
        // which does not extend the query before it, so earlier results can't be reused.
        const QStringList typed{"p",  "pr", "pro", "prox", "proxyp", "prox",
                                "pr", "p",  "",    "p",    "proxyh", "8080"};
        for (const QString& query : typed) {
            // Built anew for each query, so it carries nothing over from earlier ones and can
            // serve as the reference.
            TSettingsSearch fresh(items);
            QCOMPARE(Found(items, search, query), Found(items, fresh, query));
            // ProxyUser is added right after a narrow query that doesn't match it. The next query,
            // "prox", must find it, so widening can't just restore an earlier result.
            if (query == QLatin1String("proxyp"))
                items.Append(QStringLiteral("Network"), QStringLiteral("ProxyUser"),
                             QStringLiteral("me"));
        }
        // Names the expected answer outright, since two searches that both missed the new setting
        // would still agree in the loop.
        QCOMPARE(Found(items, search, QStringLiteral("prox")),
                 (QStringList{"ProxyHost", "ProxyPort", "ProxyUser"}));
    }
};

// Written out instead of using Qt's ready-made test main, because the child's argument must be
// handled before Qt Test reads the command line and rejects it as unknown.
int main(int argc, char** argv)
{
    // The child of nameHashDiffersBetweenProcesses.
    if (argc == 2 && qstrcmp(argv[1], "-printNameHash") == 0) {
        // Prints only the number and a line break, which the parent trims; any other output here
        // would make its conversion fail.
        std::printf("%llu\n", (unsigned long long)TextHash::Folded(QStringView(u"ProxyPort")));
        return 0;
    }
    QCoreApplication application(argc, argv);
    TestSettingsStore test;
    // The result is zero only if no test failed, and it becomes the exit code that a test runner
    // looks at.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settingsstore.moc"
