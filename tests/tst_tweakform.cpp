// SPDX-License-Identifier: MIT
#include "TTestHelpers.h"
#include "platform/TSingleInstance.h"
#include "window/TEndRequests.h"
#include "window/TErrorBox.h"
#include "window/TRecoveryFile.h"
#include "window/uTweakForm.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QResource>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

namespace {

const QByteArray Sample("<root><Display><Resolution>1920x1080</Resolution><FullScreen>False"
                        "</FullScreen></Display><Network><ProxyHost>proxy</ProxyHost>"
                        "<ProxyPort>8080</ProxyPort></Network></root>");

} // namespace

class TestTweakForm : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    int FCounter = 0;
    std::unique_ptr<TfTweak> FForm;
    QStringList FBoxes;   // every error box shown, as "caption|text"
    QStringList FNotices; // every other box, as "kind|caption|text"
    // Every text the window had a screen reader read out, in order: the text of its
    // notification each time that shows.
    QStringList FSaid;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("anSaid"))
            FSaid << static_cast<QWidget*>(watched)->accessibleName();
        return QObject::eventFilter(watched, event);
    }
    QString Said() const { return FSaid.isEmpty() ? QString() : FSaid.last(); }
    bool FReady = false; // the open window has told what it found
    QStringList FAsked;  // every question at closing, as "parented to the window|caption|text"
    bool FCloseWithoutSaving = false; // the answer to it

    QString FileWith(const QByteArray& bytes)
    {
        const QString path = FDir.filePath(QStringLiteral("t%1.xml").arg(++FCounter));
        WriteBytes(path, bytes);
        return path;
    }

    // Opens the window on the settings file at path and checks that every control is there;
    // false, with the test failed, when the window did not come up as it should.
    [[nodiscard]] bool Open(const QString& path)
    {
        FForm = std::make_unique<TfTweak>(path);
        FReady = false;
        connect(FForm.get(), &TfTweak::Ready, this, [this] { FReady = true; });
        FForm->show();
        FForm->activateWindow();
        if (!QTest::qVerify(QTest::qWaitForWindowActive(FForm.get()), "qWaitForWindowActive",
                            "the window did not become active", __FILE__, __LINE__))
            return false;
        for (const char* name : {"cbFamily", "lbFamily", "cbName", "lbName", "edValue", "lbValue",
                                 "btSave", "Image1", "lbTitle", "lbUseWithCare"}) {
            if (!QTest::qVerify(FForm->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr,
                                name, "no control of that name", __FILE__, __LINE__))
                return false;
        }
        return true;
    }

    // A control of the open window; Open has checked that each is there.
    template <class T> T* Find(const char* name)
    {
        T* widget = FForm->findChild<T*>(QString::fromLatin1(name));
        QTest::qVerify(widget != nullptr, name, "no control of that name and kind", __FILE__,
                       __LINE__);
        return widget;
    }
    QComboBox* Families() { return Find<QComboBox>("cbFamily"); }
    QComboBox* Names() { return Find<QComboBox>("cbName"); }
    QLineEdit* Value() { return Find<QLineEdit>("edValue"); }

    // Picks an item as a user does: opens the list from the keyboard, walks to the item and
    // takes it with Enter.
    void Pick(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(index >= 0, qPrintable(text));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_F4);
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(combo->currentText(), text);
    }

    void TypeValue(const QString& text)
    {
        QLineEdit* edit = Value();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Picks a setting in the lists and types its new value, as a user does.
    void Edit(const QString& family, const QString& name, const QString& value)
    {
        Pick(Families(), family);
        Pick(Names(), name);
        TypeValue(value);
    }

    // Pastes text over the value: a control character can only be pasted.
    void PasteValue(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        Value()->setFocus();
        QTest::keyClick(Value(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Value(), Qt::Key_V, Qt::ControlModifier);
    }

    QString StoredValue(const QString& family, const QString& name)
    {
        const int entry = SettingsStore->Items().Find(family, name);
        return entry < 0 ? QStringLiteral("<none>") : SettingsStore->Items().At(entry).Value;
    }

private Q_SLOTS:
    void initTestCase()
    {
        InitApplication();
        RecordBoxes();
        // A runtime folder of the tests' own, private as the system's is.
        const QString runtime = FDir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Edits kept for the next start go to the tests' own data folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("data"))));
        qApp->installEventFilter(this);
    }

private:
    // Boxes are recorded rather than shown, so that no test waits for a click.
    void RecordBoxes()
    {
        TErrorBox::SetAskFunction(
            [this](QWidget* parent, const QString& caption, const QString& text) {
                FAsked.append(QStringLiteral("%1|%2|%3")
                                  .arg(parent == FForm.get() && parent->isVisible())
                                  .arg(caption, text));
                return FCloseWithoutSaving;
            });
        TErrorBox::SetShowFunction(
            [this](QWidget*, TErrorBox::TKind kind, const QString& caption, const QString& text) {
                if (kind == TErrorBox::TKind::Error)
                    FBoxes.append(caption + QLatin1Char('|') + text);
                else
                    FNotices.append(QStringLiteral("%1|%2|%3")
                                        .arg(kind == TErrorBox::TKind::Warning
                                                 ? QStringLiteral("warning")
                                                 : QStringLiteral("information"),
                                             caption, text));
            });
    }

private Q_SLOTS:
    void init()
    {
        FAsked.clear();
        FBoxes.clear();
        FNotices.clear();
        FSaid.clear();
    }
    void cleanup()
    {
        FForm.reset();
        TfTweak::LoadStep = nullptr;
    }

    void showsTheWindowAsLaidOut()
    {
        QVERIFY(Open(FileWith(Sample)));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Trevona Settings Tweaker"));
        QCOMPARE(FForm->size(), QSize(428, 300));
        QCOMPARE(Find<QLabel>("lbTitle")->text(),
                 QStringLiteral("Advanced Settings Tweaker for Zemplar 5"));
        QCOMPARE(Find<QLabel>("lbFamily")->text(), QStringLiteral("Setting Family"));
        QCOMPARE(Find<QLabel>("lbName")->text(), QStringLiteral("Setting Name"));
        QCOMPARE(Find<QLabel>("lbValue")->text(), QStringLiteral("Setting Value"));
        QCOMPARE(Find<QLabel>("lbUseWithCare")->text(),
                 QStringLiteral("Use with care and only if you know what you change :)"));
        QCOMPARE(Find<QPushButton>("btSave")->text(), QStringLiteral("Save"));
        QVERIFY(!Find<QLabel>("Image1")->pixmap().isNull());
        QVERIFY(!Families()->isEditable());
        QVERIFY(!Names()->isEditable());

        // At the start: families listed in file order, none chosen, focus on the families.
        QCOMPARE(Families()->count(), 2);
        QCOMPARE(Families()->itemText(0), QStringLiteral("Display"));
        QCOMPARE(Families()->itemText(1), QStringLiteral("Network"));
        QCOMPARE(Families()->currentIndex(), -1);
        QCOMPARE(Names()->count(), 0);
        QVERIFY(Value()->text().isEmpty());
        QTRY_COMPARE(QApplication::focusWidget(), Families());

        // Tab walks the controls in order.
        const QList<QWidget*> order{Names(), Value(), Find<QPushButton>("btSave"), Families()};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void typicalEditReachesTheFile()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("Network"));
        QCOMPARE(Names()->count(), 2);
        QCOMPARE(Names()->currentIndex(), -1);
        Pick(Names(), QStringLiteral("ProxyPort"));
        QCOMPARE(Value()->text(), QStringLiteral("8080"));

        TypeValue(QStringLiteral("3128"));
        QCOMPARE(StoredValue(QStringLiteral("Network"), QStringLiteral("ProxyPort")),
                 QStringLiteral("3128")); // stored as typed, before any Save
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QVERIFY(ReadBytes(path).contains("<ProxyPort>3128</ProxyPort>"));

        // Closing writes what was typed after the Save.
        TypeValue(QStringLiteral("9999"));
        FForm.reset();
        QVERIFY(!SettingsStore);
        QVERIFY(ReadBytes(path).contains("<ProxyPort>9999</ProxyPort>"));
        QVERIFY(ReadBytes(path).contains("<Resolution>1920x1080</Resolution>"));
        QCOMPARE(FBoxes, QStringList());
    }

    void typingBeforeANameStoresNothing()
    {
        QVERIFY(Open(FileWith(Sample)));
        TypeValue(QStringLiteral("typed"));
        Pick(Families(), QStringLiteral("Display"));
        TypeValue(QStringLiteral("typed"));
        QVERIFY(!SettingsStore->Modified());
        QCOMPARE(SettingsStore->Items().Count(), 4);
    }

    void choosingAFamilyStartsOver()
    {
        QVERIFY(Open(FileWith(Sample)));
        Edit(QStringLiteral("Display"), QStringLiteral("FullScreen"), QStringLiteral("True"));

        Pick(Families(), QStringLiteral("Network"));
        QCOMPARE(Names()->count(), 2);
        QCOMPARE(Names()->itemText(0), QStringLiteral("ProxyHost"));
        QCOMPARE(Names()->currentIndex(), -1);
        QVERIFY(Value()->text().isEmpty());
        QCOMPARE(StoredValue(QStringLiteral("Display"), QStringLiteral("FullScreen")),
                 QStringLiteral("True"));

        // The family already chosen, chosen again: the names are listed afresh, none chosen.
        Pick(Names(), QStringLiteral("ProxyHost"));
        Pick(Families(), QStringLiteral("Network"));
        QCOMPARE(Names()->currentIndex(), -1);
        QVERIFY(Value()->text().isEmpty());
        QCOMPARE(StoredValue(QStringLiteral("Network"), QStringLiteral("ProxyHost")),
                 QStringLiteral("proxy"));
    }

    void choosingANameTakesTheListedLetterCase()
    {
        QVERIFY(Open(FileWith("<root><Cam><Zoom>2</Zoom></Cam><CAM><mode>x</mode>"
                              "<Other>x</Other></CAM></root>")));
        QCOMPARE(Families()->count(), 1); // Cam and CAM are one family
        Pick(Families(), QStringLiteral("Cam"));
        Pick(Names(), QStringLiteral("mode"));
        QCOMPARE(Value()->text(), QStringLiteral("x"));
        // The value differed from the empty box: it is stored back under the listed texts.
        QCOMPARE(SettingsStore->Items().At(1).Family, QStringLiteral("Cam"));

        // Same value as the box shows: the store is left as it is.
        Pick(Names(), QStringLiteral("Other"));
        QCOMPARE(SettingsStore->Items().At(2).Family, QStringLiteral("CAM"));
    }

    void keyboardPicksAndSaves()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        // Arrow keys and typing the start of an item pick it, as the mouse does.
        QTest::keyClick(Families(), Qt::Key_Down);
        QCOMPARE(Families()->currentText(), QStringLiteral("Display"));
        QCOMPARE(Names()->count(), 2);
        QTest::keyClicks(Families(), QStringLiteral("N"));
        QCOMPARE(Families()->currentText(), QStringLiteral("Network"));
        QCOMPARE(Names()->itemText(1), QStringLiteral("ProxyPort"));
        Names()->setFocus();
        QTest::keyClicks(Names(), QStringLiteral("ProxyP"));
        QCOMPARE(Value()->text(), QStringLiteral("8080"));

        // Enter in the value box does not save; on the focused Save button it does.
        TypeValue(QStringLiteral("81"));
        QTest::keyClick(Value(), Qt::Key_Return);
        QVERIFY(ReadBytes(path) == Sample);
        Find<QPushButton>("btSave")->setFocus();
        QTest::keyClick(Find<QPushButton>("btSave"), Qt::Key_Return);
        QVERIFY(ReadBytes(path).contains("<ProxyPort>81</ProxyPort>"));
    }

    // Showing a value never changes it, however long it is or whatever it holds: the closing
    // write then gives back the file as it was.
    void showingAValueNeverChangesIt_data()
    {
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("40,000 characters") << QString(40000, QLatin1Char('v'));
        QTest::newRow("line breaks and tabs") << QStringLiteral("one\ntwo\tthree");
        QTest::newRow("spaces at the ends") << QStringLiteral("  padded  ");
        QTest::newRow("beyond the BMP") << QStringLiteral("😀 ĳ");
        // clang-format on
    }
    void showingAValueNeverChangesIt()
    {
        QFETCH(QString, value);
        const QString path = FDir.filePath(QStringLiteral("t%1.xml").arg(++FCounter));
        {
            TSettingsObject store(path);
            store.SetValue(QStringLiteral("F"), QStringLiteral("Long"), value);
            store.SetValue(QStringLiteral("F"), QStringLiteral("Short"), QStringLiteral("s"));
            store.SaveSettings();
        }
        const QByteArray file = ReadBytes(path);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("F"));
        Pick(Names(), QStringLiteral("Long"));
        QCOMPARE(Value()->text(), value);
        Pick(Names(), QStringLiteral("Short"));
        Pick(Names(), QStringLiteral("Long"));
        QVERIFY(!SettingsStore->Modified());
        FForm.reset();
        QCOMPARE(ReadBytes(path), file);
    }

    // At start the window says what it found where the file should be, once.
    void startTellsWhatWasFound_data()
    {
        QTest::addColumn<QString>("kind");   // "file", "nothing", "folder" or "broken"
        QTest::addColumn<QString>("notice"); // kind of box and what its text holds; empty: none
        // clang-format off
        QTest::newRow("a settings file") << "file" << "";
        QTest::newRow("no file") << "nothing" << "information|There is no settings file at %1.\n\nSave will create it.";
        QTest::newRow("a folder") << "folder" << "warning|The settings file %1 could not be read: it is a folder, not a regular file.\n\nThe tweaker shows no settings and will not change the file.";
        QTest::newRow("not well-formed") << "broken" << "warning|The settings file %1 could not be read: Opening and ending tag mismatch. (line 1, column 22).\n\nThe tweaker shows no settings and will not change the file.";
        // clang-format on
    }
    void startTellsWhatWasFound()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        const QString path = FDir.filePath(QStringLiteral("start%1.xml").arg(++FCounter));
        if (kind == QLatin1String("file"))
            WriteBytes(path, Sample);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        if (kind == QLatin1String("broken"))
            WriteBytes(path, "<root><F><A>1</A></G></root>");
        QVERIFY(Open(path));
        QTRY_VERIFY(FReady);
        if (notice.isEmpty()) {
            QCOMPARE(FNotices, QStringList());
        } else {
            const QStringList parts = notice.split(QLatin1Char('|'));
            QCOMPARE(FNotices, QStringList{parts[0] + QStringLiteral("|Trevona Tweaker|") +
                                           parts[1].arg(QDir::toNativeSeparators(path))});
        }
        QCOMPARE(FBoxes, QStringList());
    }

    // The real box, not the recording: found as the active modal widget while it is open.
    void errorBoxIsTheStandardOne()
    {
        const QString path = FDir.filePath(QStringLiteral("nowhere/Zemplar5.xml"));
        QVERIFY(Open(path));
        QTRY_VERIFY(FReady);
        TErrorBox::SetShowFunction({});
        QString seen;
        // Looks for the box while it is open, and closes it.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            seen = QStringLiteral("%1|%2|%3|%4")
                       .arg(box->windowTitle(), box->text())
                       .arg(box->icon() == QMessageBox::Critical)
                       .arg(box->standardButtons() == QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(5);
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        RecordBoxes();
        QCOMPARE(seen, QStringLiteral("Trevona Tweaker|Cannot save %1: its folder does not "
                                      "exist.|1|1")
                           .arg(QDir::toNativeSeparators(path)));
        QVERIFY(FForm->isVisible());
    }

    void longValueShowsFromItsStart_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tip"); // the tooltip as text; empty: none
        QTest::addColumn<int>("lines");   // what the mark at the box's end says; 1: no mark
        const QString line(80, QLatin1Char('x'));
        const QString longLine =
            QStringLiteral("start ") + QString(300, QLatin1Char('x')) + QStringLiteral(" end");
        const QString words = QStringLiteral("word ").repeated(8000);
        const QString more =
            QStringLiteral("\n\u2026 %1 characters").arg(QLocale().toString(40000));
        // clang-format off
        QTest::newRow("short") << QStringLiteral("1920x1080") << QString() << 1;
        QTest::newRow("longer than the box, cut after a space") << longLine << QStringList{QStringLiteral("start "), longLine.mid(6, 80), longLine.mid(86, 80), longLine.mid(166, 80), longLine.mid(246)}.join(QLatin1Char('\n')) << 1;
        QTest::newRow("line breaks and tabs") << QStringLiteral("one\ntwo\tthree\r\nfour") << QStringLiteral("one\ntwo\tthree\nfour") << 3;
        QTest::newRow("markup stays text") << QStringLiteral("<b>bold</b>\n&amp;") << QStringLiteral("<b>bold</b>\n&amp;") << 2;
        QTest::newRow("40,000 characters, no spaces") << QString(40000, QLatin1Char('x')) << QStringList(6, line).join(QLatin1Char('\n')) + more << 1;
        QTest::newRow("40,000 characters in words") << words << QStringList(6, words.left(80)).join(QLatin1Char('\n')) + more << 1;
        // clang-format on
    }
    void longValueShowsFromItsStart()
    {
        QFETCH(QString, value);
        QFETCH(QString, tip);
        QFETCH(int, lines);
        const QString path = FDir.filePath(QStringLiteral("long%1.xml").arg(++FCounter));
        {
            TSettingsObject store(path);
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), value);
        }
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("F"));
        Pick(Names(), QStringLiteral("A"));
        QCOMPARE(Value()->cursorPosition(), 0);
        QCOMPARE(Value()->toolTip().isEmpty(), tip.isEmpty());
        if (!tip.isEmpty()) {
            // The start of the value, line breaks and tabs as they are, a few lines of a length
            // any screen holds.
            QTextDocument shown;
            shown.setHtml(Value()->toolTip());
            QCOMPARE(shown.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')), tip);
        }
        // Line breaks show as spaces in the box: a mark at its end says how many lines there are.
        const auto* mark = Value()->findChild<QAction*>(QStringLiteral("acLineBreaks"));
        QCOMPARE(mark && mark->isVisible(), lines > 1);
        if (lines > 1) {
            QCOMPARE(mark->toolTip(), QStringLiteral("The value has %1 lines; the box shows each "
                                                     "line break as a space.")
                                          .arg(lines));
        }
        // A screen reader hears which setting the value is, and how many lines it has.
        QCOMPARE(Value()->accessibleDescription(),
                 lines > 1 ? QStringLiteral("F \u203A A, %1 lines").arg(lines)
                           : QStringLiteral("F \u203A A"));
        QCOMPARE(Value()->text(), value);
    }

    // Maximising enlarges the window and leaves the controls where they are; dragging the
    // border changes nothing.
    void maximisesWithTheControlsInPlace()
    {
        QVERIFY(Open(FileWith(Sample)));
        QCOMPARE(FForm->size(), QSize(428, 300));
        const QRect save = Find<QPushButton>("btSave")->geometry();
        const QRect value = Value()->geometry();
        FForm->showMaximized();
        QTRY_VERIFY(FForm->width() > 428 && FForm->height() > 300);
        QCOMPARE(Find<QPushButton>("btSave")->geometry(), save);
        QCOMPARE(Value()->geometry(), value);
        // Find opened while maximised fits the window again once it is restored.
        QTest::keyClick(Value(), Qt::Key_F, Qt::ControlModifier);
        auto* find = FForm->findChild<QFrame*>(QStringLiteral("fFind"));
        QVERIFY(find);
        QVERIFY(find->geometry().bottom() > 300);
        FForm->showNormal();
        QTRY_COMPARE(FForm->size(), QSize(428, 300));
        QTRY_VERIFY(find->geometry().bottom() < FForm->height());
        FForm->resize(600, 500); // as a dragged border does
        QTRY_COMPARE(FForm->size(), QSize(428, 300));
        QTRY_VERIFY(find->geometry().bottom() < FForm->height());
    }

    void screenReadersHearTheLabels()
    {
        QVERIFY(Open(FileWith(Sample)));
        const QList<std::pair<const char*, const char*>> pairs{
            {"cbFamily", "lbFamily"}, {"cbName", "lbName"}, {"edValue", "lbValue"}};
        for (const auto& [control, label] : pairs) {
            QWidget* widget = Find<QWidget>(control);
            QCOMPARE(Find<QLabel>(label)->buddy(), widget);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), Find<QLabel>(label)->text());
        }
        // The picture is decoration: it has no name to read out.
        QAccessibleInterface* picture =
            QAccessible::queryAccessibleInterface(Find<QLabel>("Image1"));
        QVERIFY(picture);
        QCOMPARE(picture->text(QAccessible::Name), QString());
    }

    // Tab into the value box selects all of it with the caret at its end: a screen reader
    // reads the value from the runs of text attributes, joined as Orca joins them, and hears
    // it whole, whatever its length, along with the line at the caret and the selection.
    void screenReadersHearTheWholeValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("a port") << QStringLiteral("8080");
        QTest::newRow("a host") << QStringLiteral("proxy.example.org");
        QTest::newRow("one character") << QStringLiteral("x");
    }
    void screenReadersHearTheWholeValue()
    {
        QFETCH(QString, value);
        QVERIFY(Open(FileWith("<root><Network><ProxyHost>" + value.toUtf8() +
                              "</ProxyHost></Network></root>")));
        Pick(Families(), QStringLiteral("Network"));
        Pick(Names(), QStringLiteral("ProxyHost"));
        QTest::keyClick(Names(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), Value());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Value());
        QVERIFY(accessible);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        const int end = text->characterCount();
        QCOMPARE(end, int(value.size()));
        QCOMPARE(text->cursorPosition(), end);
        // Orca asks for the run at each offset from the start, then at the end of the last,
        // and joins them: from the first run's start to the last run's end.
        int first = -1;
        int last = 0;
        for (int offset = 0; offset < end;) {
            int start = -1;
            int stop = -1;
            (void)text->attributes(offset, &start, &stop);
            if (first < 0)
                first = qMax(start, offset);
            last = stop;
            offset = qMax(stop, offset + 1);
        }
        QCOMPARE(text->text(first, last), value);
        // At the end offset, as at every other, the run reaches the end.
        int start = -1;
        int stop = -1;
        (void)text->attributes(end, &start, &stop);
        QCOMPARE(stop, end);
        // The line at the last character and at the end offset, and the selection.
        for (int offset : {end - 1, end}) {
            QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &stop), value);
            QCOMPARE(start, 0);
            QCOMPARE(stop, end);
        }
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &stop);
        QCOMPARE(text->text(start, stop), value);
    }

    // An empty list says so: as its description when it takes the focus, read with its name,
    // and at the keys that would pick or show an item.
    void emptyListsSaySo_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("said");
        QTest::newRow("families") << "cbFamily"
                                  << "Empty list: no settings were read.";
        QTest::newRow("names") << "cbName"
                               << "Empty list: pick a family first.";
    }
    void emptyListsSaySo()
    {
        QFETCH(QString, list);
        QFETCH(QString, said);
        QVERIFY(Open(FDir.filePath(QStringLiteral("nothing%1.xml").arg(++FCounter))));
        QTRY_VERIFY(FReady);
        auto* box = Find<QComboBox>(list.toLatin1().constData());
        QCOMPARE(box->count(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), Families());
        if (box != Families())
            QTest::keyClick(Families(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Description), said);
        for (const auto& [key, modifiers] :
             QList<std::pair<Qt::Key, Qt::KeyboardModifiers>>{{Qt::Key_Down, Qt::NoModifier},
                                                              {Qt::Key_Up, Qt::NoModifier},
                                                              {Qt::Key_End, Qt::NoModifier},
                                                              {Qt::Key_F4, Qt::NoModifier},
                                                              {Qt::Key_Down, Qt::AltModifier}}) {
            FSaid.clear();
            QTest::keyClick(box, key, modifiers);
            QCOMPARE(FSaid, QStringList{said});
            QVERIFY(!box->view()->isVisible());
        }
    }

    void focusFrameShowsFromTheStart()
    {
        QVERIFY(Open(FileWith(Sample)));
        QTRY_COMPARE(QApplication::focusWidget(), Families());
        QTRY_VERIFY(FForm->testAttribute(Qt::WA_KeyboardFocusChange));
        const QImage framed = Families()->grab().toImage();
        FForm->setAttribute(Qt::WA_KeyboardFocusChange, false);
        const QImage plain = Families()->grab().toImage();
        QVERIFY(framed != plain); // what the attribute draws is there before any Tab
    }

    void longListsShowTwentyRows()
    {
        QByteArray file("<root><F>");
        for (int i = 0; i < 300; ++i)
            file += "<N" + QByteArray::number(i) + ">v</N" + QByteArray::number(i) + ">";
        QVERIFY(Open(FileWith(file + "</F></root>")));
        Pick(Families(), QStringLiteral("F"));
        QCOMPARE(Names()->count(), 300);
        Names()->showPopup();
        QAbstractItemView* view = Names()->view();
        QTRY_VERIFY(view->isVisible());
        const int row = view->sizeHintForRow(0);
        QVERIFY2(
            view->viewport()->height() <= 20 * row + 2,
            qPrintable(QStringLiteral("%1 > 20 x %2").arg(view->viewport()->height()).arg(row)));
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());
        // Rows are laid out from one row's size: measuring each of 300,000 names held the list
        // shut for more than a second.
        auto* list = qobject_cast<QListView*>(view);
        QVERIFY(list && list->uniformItemSizes());
        Names()->hidePopup();
    }

    // The picture beside the title is kept as raw pixels beside the PNG it was made from.
    void titlePictureIsTheIcon()
    {
        QVERIFY(Open(FileWith(Sample)));
        const QImage png = QImage(QStringLiteral(":/icons/tweaker-32.png"))
                               .convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(png.size(), QSize(32, 32));
        const QByteArray raw =
            QResource(QStringLiteral(":/icons/tweaker-32.rgba")).uncompressedData();
        QVERIFY2(raw ==
                     QByteArray(reinterpret_cast<const char*>(png.constBits()), png.sizeInBytes()),
                 "tweaker-32.rgba is not the bytes of tweaker-32.png as RGBA8888: run "
                 "scripts/make-title-picture.py");
        // Drawn from the picture of its size on the screen: sharp at twice the pixels too.
        const QPixmap shown = Find<QLabel>("Image1")->pixmap();
        if (FForm->devicePixelRatioF() > 1.25) {
            QCOMPARE(shown.devicePixelRatio(), 2.0);
            QPixmap sharp(QStringLiteral(":/icons/tweaker-64.png"));
            sharp.setDevicePixelRatio(2);
            QCOMPARE(shown.toImage(), sharp.toImage());
        } else {
            QCOMPARE(shown.toImage(), QPixmap::fromImage(png).toImage());
        }
    }

    void windowIsCentredByItsFrame()
    {
        QVERIFY(Open(FileWith(Sample)));
        const QPoint centre = FForm->screen()->availableGeometry().center();
        QTRY_VERIFY2((FForm->frameGeometry().center() - centre).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("frame centre %1,%2")
                                    .arg(FForm->frameGeometry().center().x())
                                    .arg(FForm->frameGeometry().center().y())));
    }

    // Ctrl+F finds a setting by any part of family, name or value; choosing it picks family
    // and name as a user would.
    void findsAnySetting()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        QLineEdit* query = OpenFind();
        QVERIFY(query);
        auto* found = FForm->findChild<QListView*>(QStringLiteral("lvFound"));
        QVERIFY(found);
        auto rows = [&] {
            QStringList texts;
            for (int i = 0; i < found->model()->rowCount(); ++i)
                texts << found->model()->index(i, 0).data().toString();
            return texts;
        };
        QTest::keyClicks(query, QStringLiteral("PROXY"));
        QTRY_COMPARE(rows(), (QStringList{QStringLiteral("Network \u203A ProxyHost = proxy"),
                                          QStringLiteral("Network \u203A ProxyPort = 8080")}));
        // Matching a value; the list narrows as the text grows.
        query->clear();
        QTest::keyClicks(query, QStringLiteral("80"));
        QTRY_COMPARE(rows(), (QStringList{QStringLiteral("Display \u203A Resolution = 1920x1080"),
                                          QStringLiteral("Network \u203A ProxyPort = 8080")}));
        QTest::keyClicks(query, QStringLiteral("8"));
        QTRY_COMPARE(rows(), QStringList{QStringLiteral("Network \u203A ProxyPort = 8080")});
        // Focus goes from the panel to the value and nowhere else.
        QStringList focusPath;
        const QMetaObject::Connection watch =
            connect(qApp, &QApplication::focusChanged, this, [&](QWidget*, QWidget* now) {
                focusPath << (now ? now->objectName() : QString());
            });
        QTest::keyClick(query, Qt::Key_Return);
        QTRY_VERIFY(!query->isVisible());
        disconnect(watch);
        QCOMPARE(focusPath, QStringList{QStringLiteral("edValue")});
        QCOMPARE(Families()->currentText(), QStringLiteral("Network"));
        QCOMPARE(Names()->currentText(), QStringLiteral("ProxyPort"));
        QCOMPARE(Value()->text(), QStringLiteral("8080"));
        QTRY_COMPARE(QApplication::focusWidget(), Value());
        QVERIFY(!SettingsStore->Modified());
        // Typing replaces the value picked, as after Tab.
        QTest::keyClicks(Value(), QStringLiteral("3128"));
        QCOMPARE(StoredValue(QStringLiteral("Network"), QStringLiteral("ProxyPort")),
                 QStringLiteral("3128"));

        // Down walks the list; Escape closes it and changes nothing.
        QVERIFY((query = OpenFind()));
        QTest::keyClicks(query, QStringLiteral("o"));
        QTest::keyClick(query, Qt::Key_Down);
        QTest::keyClick(query, Qt::Key_Escape);
        QTRY_VERIFY(!FForm->findChild<QLineEdit*>(QStringLiteral("edFind")));
        QCOMPARE(Names()->currentText(), QStringLiteral("ProxyPort"));
        // The focus is back where it was when Find opened.
        QTRY_COMPARE(QApplication::focusWidget(), Value());
        QCOMPARE(FBoxes, QStringList());
    }

    // A pick from Find tells the setting and at most a line of its value, which the box then
    // reads: a long value is not read out whole twice.
    void findTellsALineOfThePickedValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("said");
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines << QStringLiteral("line %1").arg(i);
        const QString words = QStringLiteral("word ").repeated(200);
        const QString count = QLocale().toString(1000);
        // clang-format off
        QTest::newRow("short") << QStringLiteral("8080") << QStringLiteral("8080");
        QTest::newRow("50 lines") << lines.join(QLatin1Char('\n')) << QStringLiteral("line 1. The value has 50 lines");
        QTest::newRow("lines of every ending") << QStringLiteral("a\r\nb\rc\nd") << QStringLiteral("a. The value has 4 lines");
        QTest::newRow("a first line that is empty") << QStringLiteral("\nsecond") << QStringLiteral("The value has 2 lines");
        QTest::newRow("one long line, cut before a word") << words.trimmed() << words.left(79) + QStringLiteral("\u2026. The value has 999 characters");
        QTest::newRow("one long line with no space") << QString(1000, QLatin1Char('x')) << QString(80, QLatin1Char('x')) + QStringLiteral("\u2026. The value has %1 characters").arg(count);
        // clang-format on
    }
    void findTellsALineOfThePickedValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, said);
        const QString path = FDir.filePath(QStringLiteral("told%1.xml").arg(++FCounter));
        {
            TSettingsObject store(path);
            store.SetValue(QStringLiteral("Notes"), QStringLiteral("Text"), value);
        }
        QVERIFY(Open(path));
        QLineEdit* query = OpenFind();
        QVERIFY(query);
        QTest::keyClicks(query, QStringLiteral("Notes Text"));
        QTRY_VERIFY(Said().endsWith(QStringLiteral("1 of 1")));
        QTest::keyClick(query, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), Value());
        QCOMPARE(Value()->text(), value);
        QCOMPARE(Said(), QStringLiteral("Notes \u203A Text = ") + said);
    }

    // A family that the family list shows as one with another (one entry per text as the
    // locale compares) is still reached through Find, with its own names and values: the
    // spelling picked joins the list beside the one it showed.
    void findReachesAFamilyTheListMerges()
    {
        const QString path = FileWith(
            "<r><Caf\xC3\xA9><A>1</A></Caf\xC3\xA9><CAF\xC3\x89><B>2</B></CAF\xC3\x89></r>");
        QVERIFY(Open(path));
        QCOMPARE(Families()->count(), 1);
        QLineEdit* query = OpenFind();
        QVERIFY(query);
        auto* found = FForm->findChild<QListView*>(QStringLiteral("lvFound"));
        QVERIFY(found);
        QTest::keyClicks(query, QStringLiteral("= 2"));
        QTRY_COMPARE(found->model()->rowCount(), 1);
        QCOMPARE(found->model()->index(0, 0).data().toString(),
                 QStringLiteral("CAF\u00C9 \u203A B = 2"));
        QTest::keyClick(query, Qt::Key_Return);
        QTRY_VERIFY(!query->isVisible());
        QCOMPARE(Families()->currentText(), QStringLiteral("CAF\u00C9"));
        QCOMPARE(Names()->currentText(), QStringLiteral("B"));
        QCOMPARE(Value()->text(), QStringLiteral("2"));
        TypeValue(QStringLiteral("3"));
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QVERIFY(ReadBytes(path).contains("<B>3</B>"));
        QVERIFY(ReadBytes(path).contains("<A>1</A>"));
    }

    // A large file is read while the window shows its progress: the window is there and
    // answers at once, its lists wait for the file, and closing it meanwhile ends the read and
    // writes nothing. The read is held at its first step until the test lets it go on.
    void largeFileLoadsWhileTheWindowShows_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("read to the end") << false;
        QTest::newRow("Escape while it reads") << true;
    }
    void largeFileLoadsWhileTheWindowShows()
    {
        QFETCH(bool, escape);
        QByteArray content("<root>");
        for (int f = 0; f < 500; ++f) {
            content += "<Family" + QByteArray::number(f) + ">";
            for (int i = 0; i < 100; ++i)
                content += "<Setting" + QByteArray::number(i) + ">" + QByteArray(80, 'v') +
                           "</Setting" + QByteArray::number(i) + ">";
            content += "</Family" + QByteArray::number(f) + ">";
        }
        content += "</root>";
        QVERIFY(content.size() > TfTweak::LoadInBackgroundBytes);
        const QString path = FileWith(content);
        const QDir folder = QFileInfo(path).dir();
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);

        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<int> steps{0};
        TfTweak::LoadStep = [&](qint64) {
            if (steps++ == 0)
                (void)released.wait_for(std::chrono::seconds(30));
        };
        FForm = std::make_unique<TfTweak>(path);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        auto* progress = Find<QProgressBar>("pbLoad");
        QVERIFY(progress->isVisible());
        QVERIFY(progress->format().contains(QFileInfo(path).fileName()));
        QVERIFY(!Families()->isEnabled());
        QVERIFY(!Value()->isEnabled());
        QVERIFY(!SettingsStore);
        // The window answers while the file is read.
        FForm->resize(500, 340);
        QTRY_COMPARE(FForm->size(), QSize(500, 340));
        QTRY_VERIFY(steps.load() > 0);

        if (escape) {
            QTest::keyClick(FForm.get(), Qt::Key_Escape);
            QTRY_VERIFY(!FForm->isVisible());
            release.set_value();
            FForm.reset(); // waits for the read to stop
            QVERIFY(!SettingsStore);
            // It stopped at its next step.
            QCOMPARE(steps.load(), 1);
            QCOMPARE(ReadBytes(path), content);
            QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), files);
            return;
        }
        QCOMPARE(progress->accessibleName(),
                 QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
        release.set_value();
        QTRY_VERIFY(Families()->isEnabled());
        QVERIFY(!progress->isVisible());
        QVERIFY(Value()->isEnabled());
        // A screen reader heard the quarters (those the steps reached) and the end, in order.
        QVERIFY2(
            !FSaid.isEmpty() &&
                FSaid.last() ==
                    QStringLiteral("Settings loaded, %1 settings").arg(QLocale().toString(50000)),
            qPrintable(FSaid.join(QLatin1Char('|'))));
        const QStringList quarters = FSaid.filter(QStringLiteral("% read"));
        QVERIFY(!quarters.isEmpty());
        for (qsizetype i = 0; i < quarters.size(); ++i) {
            const int percent = quarters[i].section(QLatin1Char(' '), 0, 0).toInt();
            QVERIFY2(percent == 25 || percent == 50 || percent == 75, qPrintable(quarters[i]));
            QVERIFY(i == 0 || percent > quarters[i - 1].section(QLatin1Char(' '), 0, 0).toInt());
        }
        QCOMPARE(Families()->count(), 500);
        QCOMPARE(Families()->currentIndex(), -1);
        QVERIFY(steps.load() > 1);
        QCOMPARE(QApplication::focusWidget(), Families());
    }

    // One window for each file: a second start for the file asks the first to come to the
    // front and ends; once the first has ended, a start is the first again.
    void secondStartBringsTheFirstToTheFront()
    {
        const QString path = FileWith(Sample);
        auto first = std::make_unique<TSingleInstance>(path);
        QVERIFY(first->First());
        int raised = 0;
        first->Listen([&raised] { ++raised; });
        {
            const TSingleInstance second(path);
            QVERIFY(!second.First());
        }
        QTRY_COMPARE(raised, 1);
        {
            const TSingleInstance third(path);
            QVERIFY(!third.First());
        }
        QTRY_COMPARE(raised, 2);
        // Another file has a window of its own.
        QVERIFY(TSingleInstance(FDir.filePath(QStringLiteral("other.xml"))).First());
        first.reset();
        QVERIFY(TSingleInstance(path).First());

        // The window comes to the front restored.
        QVERIFY(Open(path));
        FForm->showMinimized();
        QTRY_VERIFY(FForm->isMinimized());
        FForm->BringToFront();
        QTRY_VERIFY(!FForm->isMinimized());
        QTRY_VERIFY(FForm->isActiveWindow());
    }

#ifdef Q_OS_LINUX
    // The same user with another runtime folder (sudo, su - and pkexec give root another, or
    // none, where Qt takes /tmp/runtime-root), or reaching the file by another path, still
    // finds the file's window.
    void secondStartFindsTheFirstWhateverItsRuntimeFolder()
    {
        const QString path = FileWith(Sample);
        const TSingleInstance first(path);
        QVERIFY(first.First());
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
        const QString other = FDir.filePath(QStringLiteral("runtime-other"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(
            QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other));
        QVERIFY(!TSingleInstance(path).First());
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(!TSingleInstance(path).First());
        const QString linked = FDir.filePath(QStringLiteral("linked%1").arg(++FCounter));
        QVERIFY(QFile::link(FDir.path(), linked));
        QVERIFY(!TSingleInstance(linked + QLatin1Char('/') + QFileInfo(path).fileName()).First());
    }

    // A start in another mount namespace: where the path leads to another file, that file has
    // a window of its own; where it leads to the same file, the first window is the one.
    void secondStartInAnotherMountNamespace_data()
    {
        QTest::addColumn<bool>("otherFile");
        QTest::addColumn<bool>("first");
        QTest::newRow("another file at the path") << true << true;
        QTest::newRow("the same file") << false << false;
    }
    void secondStartInAnotherMountNamespace()
    {
        QFETCH(bool, otherFile);
        QFETCH(bool, first);
        if (::geteuid() != 0)
            QSKIP("making a mount namespace needs root");
        const QString folder = FDir.filePath(QStringLiteral("ns%1").arg(++FCounter));
        const QString other = folder + QStringLiteral("-other");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(other));
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, Sample);
        WriteBytes(other + QStringLiteral("/Zemplar5.xml"), Sample);
        const TSingleInstance running(path);
        QVERIFY(running.First());
        const QByteArray from = QFile::encodeName(other);
        const QByteArray to = QFile::encodeName(folder);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                (otherFile &&
                 ::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0))
                ::_exit(3);
            ::_exit(TSingleInstance(path).First() ? 1 : 0);
        }
        QVERIFY(pid > 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            QSKIP("no mount namespace here");
        QCOMPARE(WEXITSTATUS(status) == 1, first);
    }
#endif

#ifdef Q_OS_WIN
    // The folder reached by another spelling, its short name, a drive letter of its own (Wine's
    // Z: for the Unix root is one) or a symbolic link to it, is the same folder and finds the
    // file's window; the same name in another folder has a window of its own.
    void secondStartFindsTheFirstByAnotherSpelling_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("short names") << QStringLiteral("short");
        QTest::newRow("another drive letter") << QStringLiteral("drive");
        QTest::newRow("Wine's drive of the Unix root") << QStringLiteral("root");
        QTest::newRow("symbolic link") << QStringLiteral("link");
    }
    void secondStartFindsTheFirstByAnotherSpelling()
    {
        QFETCH(QString, spelling);
        const QString folder = QDir::toNativeSeparators(
            FDir.filePath(QStringLiteral("a long folder %1").arg(++FCounter)));
        const QString other = folder + QStringLiteral(" other");
        const QString name = QStringLiteral("Zemplar5 settings.xml");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(other));
        const QString path = folder + QLatin1Char('\\') + name;
        WriteBytes(path, Sample);
        WriteBytes(other + QLatin1Char('\\') + name, Sample);
        const TSingleInstance running(path);
        QVERIFY(running.First());

        QString spelled;
        std::function<void()> undo;
        const auto cleanUp = qScopeGuard([&] {
            if (undo)
                undo();
        });
        if (spelling == QLatin1String("short")) {
            wchar_t shortPath[MAX_PATH * 4];
            const DWORD length = ::GetShortPathNameW(reinterpret_cast<LPCWSTR>(path.utf16()),
                                                     shortPath, DWORD(std::size(shortPath)));
            QVERIFY(length > 0 && length < std::size(shortPath));
            spelled = QString::fromWCharArray(shortPath, int(length));
            if (spelled.compare(path, Qt::CaseInsensitive) == 0)
                QSKIP("the volume keeps no short names");
        } else if (spelling == QLatin1String("drive")) {
            // The first free letter from the end, as subst would take it.
            const DWORD used = ::GetLogicalDrives();
            wchar_t letter = L'Z';
            while (letter > L'D' && (used & (1u << (letter - L'A'))))
                --letter;
            QVERIFY(letter > L'D');
            const std::wstring drive{letter, L':'};
            if (!::DefineDosDeviceW(0, drive.c_str(), reinterpret_cast<LPCWSTR>(folder.utf16())))
                QSKIP("no drive letter can be defined here");
            undo = [drive, folder] {
                ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(),
                                   reinterpret_cast<LPCWSTR>(folder.utf16()));
            };
            spelled = QString::fromStdWString(drive) + QLatin1Char('\\') + name;
            // Wine 8 makes the name but its file system does not look names up through it.
            if (!QFileInfo::exists(spelled))
                QSKIP("a drive letter defined here does not lead to its folder");
        } else if (spelling == QLatin1String("root")) {
            // Under Wine, drive Z: is the Unix root: the file's Unix name on it is a second
            // drive letter for the folder.
            using TUnixName = char*(CDECL*)(LPCWSTR);
            const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
                ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
            if (!unixName)
                QSKIP("not under Wine");
            char* unixPath = unixName(reinterpret_cast<LPCWSTR>(path.utf16()));
            QVERIFY(unixPath);
            spelled = QStringLiteral("Z:") +
                      QString::fromUtf8(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
            ::HeapFree(::GetProcessHeap(), 0, unixPath);
            if (!QFileInfo::exists(spelled))
                QSKIP("Wine's drive Z: is not the Unix root here");
        } else {
            const QString link = folder + QStringLiteral(" link");
            if (!::CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(link.utf16()),
                                       reinterpret_cast<LPCWSTR>(folder.utf16()),
                                       SYMBOLIC_LINK_FLAG_DIRECTORY |
                                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
                QSKIP("no symbolic link can be made here");
            spelled = link + QLatin1Char('\\') + name;
            // Wine 8 answers that it made the link and makes none.
            if (!QFileInfo::exists(spelled))
                QSKIP("a symbolic link made here does not lead to its folder");
        }
        // Another spelling indeed, of the same file.
        QVERIFY2(spelled.compare(path, Qt::CaseInsensitive) != 0, qPrintable(spelled));
        QVERIFY2(QFileInfo::exists(spelled), qPrintable(spelled));
        QVERIFY(!TSingleInstance(spelled).First());
        QVERIFY(TSingleInstance(other + QLatin1Char('\\') + name).First());
        // The name as NTFS compares it: in another case it is the same file, there or not yet.
        QVERIFY(!TSingleInstance(folder + QLatin1Char('\\') + name.toUpper()).First());
        const TSingleInstance notYet(folder + QStringLiteral("\\Ünew.xml"));
        QVERIFY(notYet.First());
        QVERIFY(!TSingleInstance(folder + QStringLiteral("\\üNEW.XML")).First());
    }
#endif

    void failedSaveShowsTheErrorBox()
    {
        const QString path = FDir.filePath(QStringLiteral("missing/Zemplar5.xml"));
        QVERIFY(Open(path));
        QCOMPARE(Families()->count(), 0);
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QCOMPARE(FBoxes, QStringList{QStringLiteral("Trevona Tweaker|Cannot save ") +
                                     QDir::toNativeSeparators(path) +
                                     QStringLiteral(": its folder does not exist.")});
        QVERIFY(FForm->isVisible());
        FForm.reset(); // nothing to write: closing shows nothing
        QCOMPARE(FBoxes.size(), 1);
    }

    void unreadableFileIsLeftAlone()
    {
        const QByteArray broken("<root><Display><Resolution>1920x1080</Resolution>");
        const QString path = FileWith(broken);
        QVERIFY(Open(path));
        QCOMPARE(Families()->count(), 0);
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QCOMPARE(FBoxes.size(), 1);
        QVERIFY2(FBoxes[0].contains(QStringLiteral("could not be read")), qPrintable(FBoxes[0]));
        FForm.reset();
        QCOMPARE(ReadBytes(path), broken);
        QCOMPARE(FBoxes.size(), 1);
    }

    void closingErrorIsShown()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        PasteValue(QStringLiteral("bad\x01"));
        QCOMPARE(StoredValue(QStringLiteral("Display"), QStringLiteral("Resolution")),
                 QStringLiteral("bad\x01"));
        FForm.reset();
        QCOMPARE(FBoxes.size(), 1);
        QVERIFY2(FBoxes[0].contains(QStringLiteral("U+0001")), qPrintable(FBoxes[0]));
        QCOMPARE(ReadBytes(path), Sample);
    }

    // The keys walk the list; Enter takes the line chosen; Backspace widens the search again;
    // the count says when more matched than are listed; screen readers find the panel in the
    // window and keep their focus on the text box.
    void findWalksTheList()
    {
        QByteArray file("<root><Many>");
        for (int i = 0; i < 300; ++i)
            file += QStringLiteral("<S%1>v%1</S%1>").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        file += "</Many><Other><Odd>x</Odd></Other></root>";
        QVERIFY(Open(FileWith(file)));
        QLineEdit* query = OpenFind();
        QVERIFY(query);
        auto* found = FForm->findChild<QListView*>(QStringLiteral("lvFound"));
        auto* count = FForm->findChild<QLabel*>(QStringLiteral("lbFound"));
        QVERIFY(found && count);
        auto chosen = [&] {
            const QModelIndexList rows = found->selectionModel()->selectedRows();
            return rows.size() == 1 ? rows[0].row() : -1;
        };
        QTest::keyClicks(query, QStringLiteral("s"));
        QTRY_COMPARE(count->text(),
                     QStringLiteral("First 200 of %1 settings found").arg(QLocale().toString(300)));
        QCOMPARE(found->model()->rowCount(), 200);
        QCOMPARE(chosen(), 0);
        QTest::keyClick(query, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(chosen(), 199);
        QTest::keyClick(query, Qt::Key_PageUp);
        const int page = 199 - chosen();
        QVERIFY2(page > 1, qPrintable(QString::number(page)));
        QTest::keyClick(query, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(chosen(), 0);
        // Without Ctrl, Home and End move the cursor in the text, and the line stays.
        QTest::keyClick(query, Qt::Key_Home);
        QTest::keyClicks(query, QStringLiteral("x"));
        QTest::keyClick(query, Qt::Key_End);
        QTest::keyClicks(query, QStringLiteral("y"));
        QCOMPARE(query->text(), QStringLiteral("xsy"));
        QTest::keyClick(query, Qt::Key_Home);
        QTest::keyClick(query, Qt::Key_Delete);
        QTest::keyClick(query, Qt::Key_End);
        QTest::keyClick(query, Qt::Key_Backspace);
        QTRY_COMPARE(count->text(),
                     QStringLiteral("First 200 of %1 settings found").arg(QLocale().toString(300)));
        QCOMPARE(chosen(), 0);
        QTest::keyClick(query, Qt::Key_PageDown);
        QCOMPARE(chosen(), page);

        // Narrowed to one line, widened again by Backspace.
        QTest::keyClicks(query, QStringLiteral("012"));
        QTRY_COMPARE(count->text(), QStringLiteral("1 setting found"));
        QTest::keyClick(query, Qt::Key_Backspace);
        QTRY_COMPARE(count->text(), QStringLiteral("10 settings found"));
        QCOMPARE(query->accessibleDescription(), count->text());

        // Screen readers: the panel is in the window, the text box keeps the focus, and the
        // line chosen is selected, not focused.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(FForm.get());
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(
            FForm->findChild<QWidget*>(QStringLiteral("fFind")));
        QVERIFY(window && panel);
        QCOMPARE(panel->parent(), window);
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Find"));
        // A panel, not a frame, which Orca would take for another window and not listen to.
        QCOMPARE(panel->role(), QAccessible::Grouping);
        // What it tells a screen reader goes out as a notification, which Orca reads: the
        // count and the line Enter would take.
        QCOMPARE(Said(), count->text() + QStringLiteral(". ") +
                             found->model()->index(0, 0).data().toString() +
                             QStringLiteral(", 1 of 10"));
        QVERIFY(QAccessible::queryAccessibleInterface(query)->state().focused);
        QTest::keyClick(query, Qt::Key_Down);
        QTest::keyClick(query, Qt::Key_Down);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(found);
        QVERIFY(list && list->tableInterface());
        QAccessibleInterface* cell = list->tableInterface()->cellAt(2, 0);
        QVERIFY(cell && cell->state().selected && !cell->state().focused);
        QCOMPARE(Said(),
                 found->model()->index(2, 0).data().toString() + QStringLiteral(", 3 of 10"));

        // Enter takes the line chosen, not the first.
        QTest::keyClick(query, Qt::Key_Return);
        QTRY_VERIFY(!query->isVisible());
        QCOMPARE(Names()->currentText(), QStringLiteral("S012"));
    }

    // The care line stays red under a dark style sheet.
    void careLineStaysRed()
    {
        qApp->setStyleSheet(
            QStringLiteral("QWidget { background-color: #202020; color: #c0c0c0; }"));
        const bool opened = Open(FileWith(Sample));
        const QImage shown = opened ? Find<QLabel>("lbUseWithCare")->grab().toImage() : QImage();
        qApp->setStyleSheet(QString());
        QVERIFY(opened);
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 140 && c.blue() < 140;
            }
        QVERIFY2(red > 50, qPrintable(QString::number(red)));
    }

    // A closing write that fails keeps the window and the edit until the user chooses to close
    // without saving; the box belongs to the window.
    void failedClosingWriteKeepsTheEdit_data()
    {
        QTest::addColumn<bool>("closeWithoutSaving");
        // clang-format off
        QTest::newRow("go back, mend it, close") << false;
        QTest::newRow("close without saving") << true;
        // clang-format on
    }
    void failedClosingWriteKeepsTheEdit()
    {
        QFETCH(bool, closeWithoutSaving);
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        PasteValue(QStringLiteral("bad\x01")); // no file can hold it
        FCloseWithoutSaving = closeWithoutSaving;
        QCOMPARE(FForm->close(), closeWithoutSaving);
        QCOMPARE(FAsked.size(), 1);
        QVERIFY2(
            FAsked[0].startsWith(QStringLiteral("1|Trevona Tweaker|Cannot save the settings")) &&
                FAsked[0].contains(QStringLiteral("U+0001")),
            qPrintable(FAsked[0]));
        QCOMPARE(FForm->isVisible(), !closeWithoutSaving);
        if (!closeWithoutSaving) {
            QCOMPARE(Value()->text(), QStringLiteral("bad\x01"));
            TypeValue(QStringLiteral("1280x1024"));
            QVERIFY(FForm->close());
            QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        }
        FForm.reset();
        QCOMPARE(FAsked.size(), 1);
        QCOMPARE(FBoxes, QStringList());
        if (closeWithoutSaving)
            QCOMPARE(ReadBytes(path), Sample);
    }

#ifdef Q_OS_UNIX
    // A file that cannot be written, and nothing changed: closing asks nothing, since nothing
    // would be lost.
    void closingUnchangedAsksNothing()
    {
        const QString path = FileWith(Sample);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        QVERIFY(Open(path));
        QTRY_VERIFY(FReady);
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        QVERIFY(FForm->close());
        QCOMPARE(FAsked, QStringList());
        QCOMPARE(ReadBytes(path), Sample);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
#endif

    // Closing writes once and says nothing; the window's end writes nothing more.
    void closingWritesOnce()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        QVERIFY(FForm->close());
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        WriteBytes(path, "<root/>"); // another program, after the window closed
        FForm.reset();
        QCOMPARE(ReadBytes(path), QByteArray("<root/>"));
        QCOMPARE(FAsked, QStringList());
        QCOMPARE(FBoxes, QStringList());
        QCOMPARE(FNotices, QStringList());
    }

    // A file that can be read but not saved is told at the start, with what saving needs.
    void startTellsWhenTheFileCannotBeSaved_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<QString>("reason");
        // clang-format off
#ifdef Q_OS_WIN
        QTest::newRow("read-only") << -1 << "the file is read-only.";
#else
        QTest::newRow("read-only, of this user") << -1 << "the file is read-only; make it writable first.";
        QTest::newRow("read-only, of another user") << 4321 << "the file is read-only; its owner must make it writable first.";
#endif
        // clang-format on
    }
    void startTellsWhenTheFileCannotBeSaved()
    {
        QFETCH(int, owner);
        QFETCH(QString, reason);
        const QString path = FileWith(Sample);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
#ifdef Q_OS_UNIX
        if (owner >= 0 &&
            ::chown(QFile::encodeName(path).constData(), uid_t(owner), gid_t(-1)) != 0)
            QSKIP("giving a file to another user needs root");
#else
        QCOMPARE(owner, -1); // Windows has one row, of this user
#endif
        QVERIFY(Open(path));
        QTRY_VERIFY(FReady);
        QCOMPARE(FNotices, QStringList{QStringLiteral("warning|Trevona Tweaker|The settings file "
                                                      "%1 can be read but not saved: %2\n\nChanges "
                                                      "made here cannot be saved.")
                                           .arg(QDir::toNativeSeparators(path), reason)});
        QCOMPARE(Families()->count(), 2);
    }

    // A save that went through says so at the button, to the eye and to a screen reader.
    void saveKeysSave()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        QTest::keySequence(Value(), QKeySequence::Save);
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        QCOMPARE(FBoxes, QStringList());
    }

    void saveIsConfirmed()
    {
        QVERIFY(Open(FileWith(Sample)));
        auto* save = Find<QPushButton>("btSave");
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Settings saved"));
        QCOMPARE(save->accessibleDescription(), QStringLiteral("Settings saved"));
        // Read out by a screen reader, also on a second Save.
        QCOMPARE(Said(), QStringLiteral("Settings saved"));
        QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(
            FForm->findChild<QWidget*>(QStringLiteral("anSaid")));
        QVERIFY(notification && notification->role() == QAccessible::Notification);
        QCOMPARE(notification->text(QAccessible::Name), QStringLiteral("Settings saved"));
        FSaid.clear();
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(FSaid, QStringList{QStringLiteral("Settings saved")});
        QCOMPARE(FBoxes, QStringList());
        // An edit after it: the button no longer says the settings are saved.
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        QCOMPARE(save->accessibleDescription(), QString());
    }

    // Another program added settings while the window was open: Save keeps them, and the lists
    // show them, with the choice and the value typed left as they were.
    void saveTakesInAnotherWritersSettings()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        {
            TSettingsObject other(path);
            other.SetValue(QStringLiteral("Audio"), QStringLiteral("Volume"), QStringLiteral("7"));
            other.SetValue(QStringLiteral("Display"), QStringLiteral("Depth"),
                           QStringLiteral("32"));
            other.SaveSettings();
        }
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QCOMPARE(FBoxes, QStringList());
        QVERIFY(Families()->findText(QStringLiteral("Audio")) >= 0);
        QCOMPARE(Families()->currentText(), QStringLiteral("Display"));
        QVERIFY(Names()->findText(QStringLiteral("Depth")) >= 0);
        QCOMPARE(Names()->currentText(), QStringLiteral("Resolution"));
        QCOMPARE(Value()->text(), QStringLiteral("1280x1024"));
        const QByteArray saved = ReadBytes(path);
        QVERIFY(saved.contains("<Resolution>1280x1024</Resolution>"));
        QVERIFY(saved.contains("<Volume>7</Volume>"));
        QVERIFY(saved.contains("<Depth>32</Depth>"));
    }

    // After a Save that took in another program's changes, the value box shows what the file
    // now holds: an edit made then starts from the other program's value, and a setting the
    // other program removed is not edited into nothing.
    void saveShowsTheNewerValue_data()
    {
        QTest::addColumn<bool>("removed");
        // clang-format off
        QTest::newRow("changed by the other program") << false;
        QTest::newRow("removed by the other program") << true;
        // clang-format on
    }
    void saveShowsTheNewerValue()
    {
        QFETCH(bool, removed);
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        {
            TSettingsObject other(path);
            if (removed)
                QVERIFY(other.DeleteValue(QStringLiteral("Display"), QStringLiteral("Resolution")));
            else
                other.SetValue(QStringLiteral("Display"), QStringLiteral("Resolution"),
                               QStringLiteral("800x600\nor less"));
            other.SaveSettings();
        }
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QCOMPARE(FBoxes, QStringList());
        auto* linesMark = FForm->findChild<QAction*>(QStringLiteral("acLineBreaks"));
        if (!removed) {
            QCOMPARE(Value()->text(), QStringLiteral("800x600\nor less"));
            // What the box says of its value is of the value it now shows.
            QCOMPARE(Value()->accessibleDescription(),
                     QStringLiteral("Display \u203A Resolution, 2 lines"));
            QVERIFY(linesMark && linesMark->isVisible());
            QTest::keyClick(Value(), Qt::Key_End);
            QTest::keyClick(Value(), Qt::Key_Backspace);
            QTest::keyClicks(Value(), QStringLiteral("x"));
            FForm.reset();
            TSettingsObject saved(path);
            QCOMPARE(
                saved.GetValue(QStringLiteral("Display"), QStringLiteral("Resolution"), QString()),
                QStringLiteral("800x600\nor lesx"));
            saved.CloseWithoutSaving();
            return;
        }
        QCOMPARE(Value()->accessibleDescription(), QString());
        QCOMPARE(FNotices.size(), 1);
        QVERIFY2(FNotices[0].contains(QStringLiteral("Another program removed the setting "
                                                     "Resolution of family Display")),
                 qPrintable(FNotices[0]));
        QCOMPARE(Names()->currentIndex(), -1);
        QCOMPARE(Value()->text(), QString());
        FForm.reset();
        QVERIFY(!ReadBytes(path).contains("Resolution"));
    }

private:
    // Opens Find with its keys, as a user does: its text box once it shows, or null.
    QLineEdit* OpenFind()
    {
        QTest::keySequence(FForm->windowHandle(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QLineEdit* query = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            query = FForm->findChild<QLineEdit*>(QStringLiteral("edFind"));
            return query && query->isVisible();
        });
        return shown ? query : nullptr;
    }

    // Gives the window the input again: a list's popup, once closed, may keep it on the
    // offscreen platform, and the window's keys reach only the active window.
    [[nodiscard]] bool Activate()
    {
        FForm->activateWindow();
        return QTest::qWaitForWindowActive(FForm.get());
    }

    // Another program's steps on the file at path, as "s FAMILY NAME VALUE" (set) and
    // "d FAMILY NAME" (remove), separated by ';', saved as that program saves.
    static void OtherProgramWrites(const QString& path, const QString& steps)
    {
        TSettingsObject other(path);
        for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("s"))
                other.SetValue(words[1], words[2], words[3]);
            else
                QVERIFY(other.DeleteValue(words[1], words[2]));
        }
        // Written even when nothing changed: a program that writes the file as it was.
        other.SaveExactly();
        WriteBytes(path, other.Document());
        other.CloseWithoutSaving();
    }

private Q_SLOTS:
    // A Save that took in what another program wrote meanwhile says so in a bar above the
    // lists, with the counts as they are, and to a screen reader with "Settings saved"; the
    // bar's button lists the settings, and closing the bar puts the window back as it was.
    void saveTellsWhatAnotherProgramChanged_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QStringList>("listed");
        // clang-format off
        QTest::newRow("changed, added, removed") << "s Display FullScreen True;s Network ProxyHost proxy2;s Audio Volume 7;d Network ProxyPort" << "2 settings changed, 1 added, 1 removed" << QStringList{"Changed: Display \u203A FullScreen from \u201CFalse\u201D to \u201CTrue\u201D", "Changed: Network \u203A ProxyHost from \u201Cproxy\u201D to \u201Cproxy2\u201D", "Removed: Network \u203A ProxyPort", "Added: Audio \u203A Volume = \u201C7\u201D"};
        QTest::newRow("one added") << "s Audio Volume 7" << "1 setting added" << QStringList{"Added: Audio \u203A Volume = \u201C7\u201D"};
        QTest::newRow("one changed, two removed") << "s Display FullScreen True;d Network ProxyPort;d Network ProxyHost" << "1 setting changed, 2 removed" << QStringList{"Changed: Display \u203A FullScreen from \u201CFalse\u201D to \u201CTrue\u201D", "Removed: Network \u203A ProxyHost", "Removed: Network \u203A ProxyPort"};
        QTest::newRow("written as it was") << "" << "" << QStringList();
        // clang-format on
    }
    void saveTellsWhatAnotherProgramChanged()
    {
        QFETCH(QString, steps);
        QFETCH(QString, bar);
        QFETCH(QStringList, listed);
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        OtherProgramWrites(path, steps);
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QCOMPARE(FBoxes, QStringList());
        QCOMPARE(FAsked, QStringList()); // the setting edited here was left alone there
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        auto* frame = Find<QFrame>("frMerged");
        if (bar.isEmpty()) {
            QVERIFY(!frame->isVisible());
            QCOMPARE(Said(), QStringLiteral("Settings saved"));
            return;
        }
        const QString told = QStringLiteral("The file was changed by another program: ") + bar;
        QVERIFY(frame->isVisible());
        QCOMPARE(Find<QLabel>("lbMerged")->text(), told);
        QCOMPARE(Said(), QStringLiteral("Settings saved. ") + told);
        // Above the lists, which moved down out of its way, the window's foot with them.
        QVERIFY(frame->geometry().top() > Find<QLabel>("lbTitle")->geometry().bottom());
        QVERIFY(frame->geometry().bottom() < Find<QLabel>("lbFamily")->geometry().top());
        QTRY_COMPARE(FForm->height(), FForm->minimumHeight());
        QVERIFY(Find<QPushButton>("btSave")->geometry().bottom() < FForm->height());
        QVERIFY(Find<QLabel>("lbMerged")->height() >=
                Find<QLabel>("lbMerged")->heightForWidth(Find<QLabel>("lbMerged")->width()));
        // Reached from the keyboard: Tab from Save, and the button tells what the bar says.
        auto* show = Find<QPushButton>("btMergedShow");
        QVERIFY(Activate());
        Find<QPushButton>("btSave")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), show);
        QCOMPARE(QAccessible::queryAccessibleInterface(show)->text(QAccessible::Description), told);
        QTest::keyClick(show, Qt::Key_Space);
        QCOMPARE(FNotices.size(), 1);
        QCOMPARE(FNotices[0], QStringLiteral("information|Trevona Tweaker|The other program "
                                             "changed these settings in the file:\n\n") +
                                  listed.join(QLatin1Char('\n')));
        QTest::mouseClick(Find<QToolButton>("btMergedClose"), Qt::LeftButton);
        QVERIFY(!frame->isVisible());
        QTRY_COMPARE(FForm->size(), QSize(428, 300));
        QCOMPARE(Families()->y(), 88);
    }

    // A setting edited here that another program changed or removed meanwhile is asked about
    // before Save writes over it, naming both values; the answer decides what the file holds
    // and the box shows, and a setting let go is not told of again as removed.
    void saveAsksWhenBothChangedASetting_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("value"); // in the box and the file afterwards; empty: none
        // clang-format off
        QTest::newRow("changed there, mine kept") << false << true << "1280x1024";
        QTest::newRow("changed there, theirs taken") << false << false << "800x600";
        QTest::newRow("removed there, kept") << true << true << "1280x1024";
        QTest::newRow("removed there, let go") << true << false << "";
        // clang-format on
    }
    void saveAsksWhenBothChangedASetting()
    {
        QFETCH(bool, removed);
        QFETCH(bool, keep);
        QFETCH(QString, value);
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        OtherProgramWrites(path, removed ? QStringLiteral("d Display Resolution")
                                         : QStringLiteral("s Display Resolution 800x600"));
        const QByteArray theirs = ReadBytes(path);
        FCloseWithoutSaving = keep; // the answer to every question
        // Asked before the write: the file is still the other program's.
        QByteArray fileWhenAsked;
        TErrorBox::SetAskFunction(
            [&](QWidget* parent, const QString& caption, const QString& text) {
                fileWhenAsked = ReadBytes(path);
                FAsked.append(QStringLiteral("%1|%2|%3")
                                  .arg(parent == FForm.get() && parent->isVisible())
                                  .arg(caption, text));
                return keep;
            });
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        RecordBoxes();
        FCloseWithoutSaving = false;
        const QString question =
            removed ? QStringLiteral("1|Trevona Tweaker|Another program removed Display \u203A "
                                     "Resolution from the settings file while you edited it.\n\n"
                                     "Your value: \u201C1280x1024\u201D\n\nKeep the setting with "
                                     "your value, or let it go?")
                    : QStringLiteral("1|Trevona Tweaker|Another program changed Display \u203A "
                                     "Resolution in the settings file while you edited it.\n\n"
                                     "Your value: \u201C1280x1024\u201D\nThe other program's "
                                     "value: \u201C800x600\u201D\n\nKeep your value, written over "
                                     "the other program's, or take the other program's?");
        QCOMPARE(FAsked, QStringList{question});
        QCOMPARE(fileWhenAsked, theirs);
        QCOMPARE(FBoxes, QStringList());
        // Let go, it is gone from the box without a second notice of it.
        QCOMPARE(FNotices, QStringList());
        QCOMPARE(Value()->text(), value);
        QCOMPARE(Names()->currentText(),
                 value.isEmpty() ? QString() : QStringLiteral("Resolution"));
        TSettingsObject saved(path);
        QCOMPARE(saved.Items().Find(QStringLiteral("Display"), QStringLiteral("Resolution")) >= 0,
                 !value.isEmpty());
        if (!value.isEmpty())
            QCOMPARE(
                saved.GetValue(QStringLiteral("Display"), QStringLiteral("Resolution"), QString()),
                value);
        saved.CloseWithoutSaving();
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Trevona Settings Tweaker"));
    }

    // The question is the program's own box, read in full: the caption, the whole question,
    // the two answers named, and keeping the default and Escape's answer.
    void clashQuestionIsTheStandardBox_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("buttons"); // keep, then the other
        // clang-format off
        QTest::newRow("changed there") << false << "Keep mine|Take theirs";
        QTest::newRow("removed there") << true << "Keep it|Let it go";
        // clang-format on
    }
    void clashQuestionIsTheStandardBox()
    {
        QFETCH(bool, removed);
        QFETCH(QString, buttons);
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        OtherProgramWrites(path, removed ? QStringLiteral("d Display Resolution")
                                         : QStringLiteral("s Display Resolution 800x600"));
        TErrorBox::SetAskFunction({});
        QString seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            QStringList named;
            for (QAbstractButton* button : box->buttons())
                named << button->text();
            seen = QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(box->windowTitle())
                       .arg(box->icon() == QMessageBox::Question)
                       .arg(box->defaultButton() ? box->defaultButton()->text() : QString(),
                            box->escapeButton() ? box->escapeButton()->text() : QString(),
                            named.join(QLatin1Char(',')));
            QVERIFY(box->text().startsWith(removed ? QStringLiteral("Another program removed")
                                                   : QStringLiteral("Another program changed")));
            QVERIFY(box->text().endsWith(QLatin1Char('?')));
            // Escape: the value typed here is kept.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        poll.start(5);
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        RecordBoxes();
        const QStringList names = buttons.split(QLatin1Char('|'));
        QCOMPARE(seen, QStringLiteral("Trevona Tweaker|1|%1|%1|%2")
                           .arg(names[0], names.join(QLatin1Char(','))));
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
    }

    // After the notice that another program removed the setting shown, the value box is empty
    // and a screen reader hears nothing of that setting from it.
    void removedSettingLeavesTheBoxUnnamed()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        QVERIFY(Activate());
        Value()->setFocus();
        OtherProgramWrites(path, QStringLiteral("d Display Resolution"));
        // What the box says of itself while the notice is read.
        QStringList whileTold;
        TErrorBox::SetShowFunction(
            [&](QWidget*, TErrorBox::TKind, const QString&, const QString& text) {
                FNotices << text;
                QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Value());
                whileTold << box->text(QAccessible::Name) << box->text(QAccessible::Description)
                          << box->text(QAccessible::Value);
            });
        QTest::keyClick(Value(), Qt::Key_S, Qt::ControlModifier);
        RecordBoxes();
        QCOMPARE(FNotices.size(), 1);
        QVERIFY2(FNotices[0].contains(QStringLiteral("removed the setting Resolution")),
                 qPrintable(FNotices[0]));
        QCOMPARE(whileTold, (QStringList{QStringLiteral("Setting Value"), QString(), QString()}));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Value());
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Setting Value"));
        QCOMPARE(box->text(QAccessible::Description), QString());
        QCOMPARE(box->text(QAccessible::Value), QString());
        QCOMPARE(Value()->toolTip(), QString());
        QVERIFY(!QAccessible::queryAccessibleInterface(Names())
                     ->text(QAccessible::Description)
                     .contains(QStringLiteral("Resolution")));
    }

    // An edit not saved yet marks the title with a * and the value box with a way back to the
    // file's value; Ctrl+R, or the mark, goes back, and Save clears the marks.
    void editNotSavedIsMarkedAndCanGoBack_data()
    {
        QTest::addColumn<bool>("byKeys");
        // clang-format off
        QTest::newRow("Ctrl+R") << true;
        QTest::newRow("the mark in the box") << false;
        // clang-format on
    }
    void editNotSavedIsMarkedAndCanGoBack()
    {
        QFETCH(bool, byKeys);
        const QString title = QStringLiteral("Trevona Settings Tweaker");
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        QCOMPARE(FForm->windowTitle(), title);
        TypeValue(QStringLiteral("1280x1024"));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("*") + title);
        auto* revert = FForm->findChild<QAction*>(QStringLiteral("acRevert"));
        QVERIFY(revert && revert->isVisible());
        QCOMPARE(revert->toolTip(),
                 QStringLiteral("Edited, not saved: back to the file's value (Ctrl+R)"));
        QCOMPARE(Value()->accessibleDescription(),
                 QStringLiteral("Display \u203A Resolution, edited, not saved; Ctrl+R goes back "
                                "to the file's value"));
        // Another setting shown: the title still says an edit is not saved, the box does not.
        Pick(Names(), QStringLiteral("FullScreen"));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("*") + title);
        QVERIFY(!revert->isVisible());
        QCOMPARE(Value()->accessibleDescription(), QStringLiteral("Display \u203A FullScreen"));
        Pick(Names(), QStringLiteral("Resolution"));
        QVERIFY(revert->isVisible());
        QVERIFY(Activate());
        if (byKeys) {
            QTest::keyClick(Value(), Qt::Key_R, Qt::ControlModifier);
        } else {
            QToolButton* button = nullptr;
            for (auto* b : Value()->findChildren<QToolButton*>())
                if (b->defaultAction() == revert)
                    button = b;
            QVERIFY(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(Value()->text(), QStringLiteral("1920x1080"));
        QCOMPARE(StoredValue(QStringLiteral("Display"), QStringLiteral("Resolution")),
                 QStringLiteral("1920x1080"));
        QCOMPARE(Said(), QStringLiteral("Back to the file's value: 1920x1080"));
        QCOMPARE(FForm->windowTitle(), title);
        QVERIFY(!revert->isVisible());
        QCOMPARE(Value()->accessibleDescription(), QStringLiteral("Display \u203A Resolution"));
        // Saved, the file's value is the one typed: nothing to go back to, nothing marked.
        TypeValue(QStringLiteral("1280x1024"));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("*") + title);
        QTest::keyClick(Value(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(FForm->windowTitle(), title);
        QVERIFY(!revert->isVisible());
        QTest::keyClick(Value(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(Value()->text(), QStringLiteral("1280x1024"));
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
    }

#ifdef Q_OS_UNIX
    // Save waits while another writer holds the lock: the window keeps running its event loop,
    // shows that it waits, and the user may stop the wait, which writes nothing.
    void saveWaitingForAnotherWriterCanBeCancelled()
    {
        const QString path = FileWith(Sample);
        const int lock = EditWithTheLockHeld(path);
        QVERIFY(lock >= 0);
        bool sawBox = false;
        QTimer cancel;
        WhenWaitBoxShows(cancel, [&] {
            sawBox = true;
            QTest::mouseClick(FForm->findChild<QProgressDialog*>(QStringLiteral("dlWaitForSave"))
                                  ->findChild<QPushButton*>(),
                              Qt::LeftButton);
        });
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        ::close(lock);
        QVERIFY(sawBox);
        // The user chose it: said plainly, with no error.
        QCOMPARE(FBoxes, QStringList());
        QCOMPARE(FNotices, QStringList{QStringLiteral("information|Trevona Tweaker|Not saved; "
                                                      "your changes are kept.")});
        QCOMPARE(ReadBytes(path), Sample);
        QVERIFY(!FForm->findChild<QProgressDialog*>(QStringLiteral("dlWaitForSave")));
        // The lock is free again: the edit is still there to be saved.
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
    }

private:
    // Holds the writers' lock of the file at path, as another save would; -1 when it cannot.
    static int HoldWritersLock(const QString& path)
    {
        const QString lockPath = QFileInfo(path).dir().filePath(
            QLatin1Char('.') + QFileInfo(path).fileName() + QStringLiteral(".trevona-lock"));
        const int lock =
            ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0 && ::flock(lock, LOCK_EX) != 0) {
            ::close(lock);
            return -1;
        }
        return lock;
    }

    // Opens the file at path, sets Display › Resolution to 1280x1024, and holds the writers'
    // lock as another save would: the lock's descriptor, or -1.
    int EditWithTheLockHeld(const QString& path)
    {
        if (!Open(path))
            return -1;
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        return HoldWritersLock(path);
    }

    // Calls step once the box that tells of a wait for another save shows, while Save waits.
    void WhenWaitBoxShows(QTimer& timer, const std::function<void()>& step)
    {
        connect(&timer, &QTimer::timeout, &timer, [this, &timer, step] {
            auto* box = FForm->findChild<QProgressDialog*>(QStringLiteral("dlWaitForSave"));
            if (box && box->isVisible()) {
                timer.stop();
                step();
            }
        });
        timer.start(20);
    }

private Q_SLOTS:
    // The session ends (SIGTERM) while Save waits for another save: the wait stops, and the
    // edit, which cannot be written, is kept for the next start, which offers it; restored,
    // Save writes it.
    void endOfSessionDuringAWaitKeepsTheEditForTheNextStart()
    {
        const QString path = FileWith(Sample);
        const int lock = EditWithTheLockHeld(path);
        QVERIFY(lock >= 0);
        WatchEndRequests(FForm.get(), [this] { FForm->EndSession(); });
        QTimer end;
        WhenWaitBoxShows(end, [] { ::raise(SIGTERM); });
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QTRY_VERIFY(!FForm->isVisible());
        ::close(lock);
        QCOMPARE(ReadBytes(path), Sample);
        QCOMPARE(FBoxes, QStringList());
        struct stat kept;
        QCOMPARE(::stat(QFile::encodeName(RecoveryFilePath(path)).constData(), &kept), 0);
        QCOMPARE(kept.st_mode & 07777, mode_t(0600));

        FForm.reset();
        FCloseWithoutSaving = true; // the first choice: Restore
        QVERIFY(Open(path));
        FCloseWithoutSaving = false;
        QCOMPARE(FAsked.size(), 1);
        QVERIFY2(FAsked[0].contains(QStringLiteral("Changes made on ")) &&
                     FAsked[0].contains(QDir::toNativeSeparators(path)) &&
                     FAsked[0].contains(QStringLiteral("were not saved: Display \u203A "
                                                       "Resolution.")),
                 qPrintable(FAsked[0]));
        QVERIFY(!QFileInfo::exists(RecoveryFilePath(path)));
        Pick(Families(), QStringLiteral("Display"));
        Pick(Names(), QStringLiteral("Resolution"));
        QCOMPARE(Value()->text(), QStringLiteral("1280x1024"));
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
    }

    // The session ends (SIGTERM) while Save asks about a setting another program changed too:
    // the question closes with the value typed here kept, which is written, and the program ends.
    void endOfSessionDuringAQuestionWritesTheEdit()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        OtherProgramWrites(path, QStringLiteral("s Display Resolution 800x600"));
        WatchEndRequests(FForm.get(), [this] { FForm->EndSession(); });
        TErrorBox::SetAskFunction({});
        bool asked = false;
        bool closedByTheEnd = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            asked = true;
            const QPointer<QMessageBox> question(box);
            ::raise(SIGTERM);
            closedByTheEnd = QTest::qWaitFor([&] { return !question || !question->isVisible(); });
            // Left open, it is answered here so that the test goes on to fail.
            if (question && question->isVisible())
                question->escapeButton()->click();
        });
        poll.start(5);
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        RecordBoxes();
        QVERIFY(asked);
        QVERIFY(closedByTheEnd);
        QTRY_VERIFY(!FForm->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        QCOMPARE(FBoxes, QStringList());
    }

    // Closing the window while Save waits for another save: the close comes once the save is
    // done, with the edit written.
    void closeDuringAWaitComesAfterIt()
    {
        const QString path = FileWith(Sample);
        const int lock = EditWithTheLockHeld(path);
        QVERIFY(lock >= 0);
        QTimer closing;
        WhenWaitBoxShows(closing, [this, lock] {
            FForm->close();
            ::close(lock); // the other save ends
        });
        QTest::mouseClick(Find<QPushButton>("btSave"), Qt::LeftButton);
        QTRY_VERIFY(!FForm->isVisible());
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        QCOMPARE(FBoxes, QStringList());
    }

    // SIGTERM, as sent at shutdown and logout, ends the window with its closing write.
    void terminationMakesTheClosingWrite()
    {
        const QString path = FileWith(Sample);
        QVERIFY(Open(path));
        Edit(QStringLiteral("Display"), QStringLiteral("Resolution"), QStringLiteral("1280x1024"));
        WatchEndRequests(FForm.get(), [this] { FForm->EndSession(); });
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_VERIFY(!FForm->isVisible());
        QVERIFY(ReadBytes(path).contains("<Resolution>1280x1024</Resolution>"));
        QCOMPARE(FBoxes, QStringList());
    }
#endif

    void settingsFileLiesInTheSharedDataFolder()
    {
#if defined(Q_OS_LINUX)
        QCOMPARE(SettingsFilePath(), QStringLiteral("/var/lib/Zemplar5/Zemplar5.xml"));
#elif defined(Q_OS_MACOS)
        QCOMPARE(SettingsFilePath(),
                 QStringLiteral("/Library/Application Support/Zemplar5/Zemplar5.xml"));
#else
        // The machine-wide application data folder, as the system's environment names it too.
        const QString data = qEnvironmentVariable("ProgramData");
        QVERIFY(!data.isEmpty());
        QCOMPARE(SettingsFilePath().toLower(),
                 (QDir::toNativeSeparators(data) + QStringLiteral("\\Zemplar5\\Zemplar5.xml"))
                     .toLower());
#endif
    }

    void errorTextEndsWithAFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("letter") << "Disk full" << "Disk full.";
        QTest::newRow("digit") << "Error 5" << "Error 5.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("sorts before the full stop") << "Failed (x)" << "Failed (x)";
        QTest::newRow("exclamation") << "Oops!" << "Oops!";
        QTest::newRow("slash sorts after it") << "in /tmp/" << "in /tmp/.";
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }
    void errorTextEndsWithAFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TErrorBox::BoxText(message), shown);
    }
};

QTEST_MAIN(TestTweakForm)
#include "tst_tweakform.moc"
