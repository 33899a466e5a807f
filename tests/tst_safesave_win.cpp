// What the save promises on Windows: the old file stays until the new one is complete, links
// are not followed, the read-only attribute is kept, and nothing is left behind.

#include "TTestHelpers.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "settings/TSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

namespace {

const QByteArray OldFile("<root><Old><Kept>yes</Kept></Old></root>\n");

QString SaveError(const QString& path, const TContentSource& content)
{
    try {
        (void)ReplaceFileContents(path, TFileStamp::Of(path), content);
        return QString();
    } catch (const TError& e) {
        return e.Message();
    }
}

} // namespace

class TestSafeSaveWindows : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    int FCounter = 0;
    QString NewFolder()
    {
        const QString folder = FDir.filePath(QStringLiteral("d%1").arg(++FCounter));
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    void savesAndKeepsNothingElse()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        QCOMPARE(SaveError(path, [](const TContentSink& sink) { sink("<root/>\r\n"); }), QString());
        QCOMPARE(ReadBytes(path), QByteArray("<root/>\r\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("Zemplar5.xml")});
    }

    // A failure half-way leaves the old file as it was and no temporary file beside it.
    void failedSaveLeavesTheFile()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QString message = SaveError(path, [&](const TContentSink& sink) {
            sink("<root>");
            throw TError(QStringLiteral("Interrupted"));
        });
        QCOMPARE(message, QStringLiteral("Interrupted"));
        QCOMPARE(ReadBytes(path), OldFile);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("Zemplar5.xml")});
    }

    // The read-only attribute stops every writer; the tweaker says so and writes nothing.
    void readOnlyFileIsNotWritten()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        QVERIFY(::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_READONLY));
        const QString message =
            SaveError(path, [](const TContentSink& sink) { sink("<root/>"); });
        QCOMPARE(message, QStringLiteral("Cannot save %1: the file is read-only")
                              .arg(QDir::toNativeSeparators(path)));
        QCOMPARE(WriteProblem(path), QStringLiteral("the file is read-only"));
        QCOMPARE(ReadBytes(path), OldFile);
        QVERIFY(::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL));
    }

    // A symbolic link at the path, to a file or to a folder, is neither read nor written.
    void linksAreNotFollowed_data()
    {
        QTest::addColumn<bool>("toFolder");
        // clang-format off
        QTest::newRow("link to a file") << false;
        QTest::newRow("link to a folder") << true;
        // clang-format on
    }
    void linksAreNotFollowed()
    {
        QFETCH(bool, toFolder);
        const QString folder = NewFolder();
        const QString target = folder + (toFolder ? QStringLiteral("/elsewhere")
                                                  : QStringLiteral("/elsewhere.xml"));
        if (toFolder)
            QVERIFY(QDir().mkdir(target));
        else
            WriteBytes(target, OldFile);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const std::wstring link = QDir::toNativeSeparators(path).toStdWString();
        const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
        if (!::CreateSymbolicLinkW(link.c_str(), to.c_str(),
                                   (toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                       SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
            !QFileInfo(path).isSymLink())
            QSKIP("this system makes no symbolic links (Wine 8 reports success and makes none)");

        TSettingsObject store(path);
        QCOMPARE(store.Items().Count(), 0);
        QVERIFY(!store.ReadError().isEmpty());
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
        QString message;
        try {
            store.SaveSettings();
        } catch (const TError& e) {
            message = e.Message();
        }
        QVERIFY2(message.contains(QStringLiteral("link")), qPrintable(message));
        store.CloseWithoutSaving();
        if (!toFolder)
            QCOMPARE(ReadBytes(target), OldFile);
        QVERIFY(QFileInfo(path).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TestSafeSaveWindows)
#include "tst_safesave_win.moc"
