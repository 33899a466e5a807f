#include "TTestHelpers.h"
#include "platform/TError.h"
#include "settings/TSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray OldFile("<root><Old><Kept>yes</Kept></Old></root>\n");

// Opens the store at path, adds settings, and saves; returns the error message, or an empty
// text when the save succeeded.
QString SaveSome(const QString& path, int settings)
{
    try {
        TSettingsObject store(path);
        for (int i = 0; i < settings; ++i)
            store.SetValue(QStringLiteral("Family%1").arg(i % 10),
                           QStringLiteral("Setting%1").arg(i),
                           QStringLiteral("value number %1").arg(i));
        store.SaveSettings();
        store.Close();
        return QString();
    } catch (const TError& e) {
        return e.Message().isEmpty() ? QStringLiteral("?") : e.Message();
    }
}

struct TChildLimits
{
    rlim_t FileSizeLimit = RLIM_INFINITY;
    // Root passes every permission check, so permission cases run as an ordinary user.
    bool AsOrdinaryUser = false;
};

// Runs SaveSome in a child process under the given limits and returns what it returned.
QString SaveInChild(const QString& path, int settings, TChildLimits limits)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (limits.FileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead
            const rlimit limit{limits.FileSizeLimit, limits.FileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.AsOrdinaryUser && ::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
        const QByteArray result = SaveSome(path, settings).toUtf8();
        if (::write(fds[1], result.constData(), size_t(result.size())) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed with status %1").arg(status);
    return QString::fromUtf8(result);
}

} // namespace

class TestSafeSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    int FCounter = 0;

    // A folder of its own with the given mode, reachable by an ordinary user.
    QString NewFolder(mode_t mode = 0777)
    {
        const QString folder = FDir.filePath(QStringLiteral("d%1").arg(++FCounter));
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(folder).constData(), mode);
        return folder;
    }

private Q_SLOTS:
    void failedSaveLeavesTheFile_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<qulonglong>("sizeLimit");
        QTest::addColumn<QString>("reason");

        QTest::newRow("read-only file")
            << 0444 << 0777 << qulonglong(RLIM_INFINITY) << "not writable";
        // Writable but not readable: the file would be replaced by what little the store holds.
        QTest::newRow("unreadable file")
            << 0222 << 0777 << qulonglong(RLIM_INFINITY) << "could not be read";
        QTest::newRow("full disk") << 0666 << 0777 << qulonglong(8192) << "File too large";
        QTest::newRow("full disk, written in place")
            << 0666 << 0555 << qulonglong(8192) << "File too large";
    }
    void failedSaveLeavesTheFile()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(qulonglong, sizeLimit);
        QFETCH(QString, reason);

        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), mode_t(fileMode));
        ::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode));

        // Enough settings that the new file is far larger than the limit.
        const QString message = SaveInChild(path, 2000, {rlim_t(sizeLimit), true});
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(path), qPrintable(message));
        QCOMPARE(ReadBytes(path), OldFile);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Zemplar5.xml")});
    }

    void missingFolderIsReported()
    {
        const QString path = FDir.filePath(QStringLiteral("nowhere/Zemplar5.xml"));
        const QString message = SaveSome(path, 1);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot save ") + path + QStringLiteral(": ")),
                 qPrintable(message));
        QVERIFY(!QFileInfo::exists(FDir.filePath(QStringLiteral("nowhere"))));
    }

    void writesInPlaceWhenTheFolderIsClosed()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), 0666);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        const QString message = SaveInChild(path, 3, {RLIM_INFINITY, true});
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QVERIFY(ReadBytes(path).contains("<Setting2>value number 2</Setting2>"));
        QVERIFY(ReadBytes(path).contains("<Kept>yes</Kept>"));
    }

    void keepsModeOwnerAndLinks()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), 0640);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 4321, 4322), 0);

        const QString link = folder + QStringLiteral("/link.xml");
        QVERIFY(QFile::link(path, link));

        QCOMPARE(SaveSome(link, 3), QString());
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(ReadBytes(path).contains("<Setting1>value number 1</Setting1>"));

        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        if (root) {
            QCOMPARE(int(st.st_uid), 4321);
            QCOMPARE(int(st.st_gid), 4322);
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
