// SPDX-License-Identifier: MIT
#include "TLogCapture.h"
#include "TTestHelpers.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "settings/store/TSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// The message of the error a Save raises; empty when it succeeds.
QString SaveError(TSettingsObject& store)
{
    try {
        store.SaveSettings();
        return QString();
    } catch (const TError& e) {
        return e.Message();
    }
}

struct TChildLimits
{
    rlim_t FileSizeLimit = RLIM_INFINITY;
    // Root passes every permission check, so permission cases run as an ordinary user.
    bool AsOrdinaryUser = false;
    // Where a save that writes in place keeps its copy of the old file.
    QString TemporaryFolder;
    // Whether exceeding the file size limit kills the child, as it does by default.
    bool KilledBySizeLimit = false;
};
// Aggregates leave no member out without a word from the compiler; a child with no limits.
const TChildLimits NoLimits{RLIM_INFINITY, false, QString(), false};

// Runs body in a child process under the given limits and returns what it returned, or how
// the child ended when it did not end normally.
QString InChild(TChildLimits limits, const std::function<QString()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (!limits.TemporaryFolder.isEmpty())
            ::setenv("TMPDIR", QFile::encodeName(limits.TemporaryFolder).constData(), 1);
        if (limits.FileSizeLimit != RLIM_INFINITY) {
            if (!limits.KilledBySizeLimit)
                ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead
            const rlimit limit{limits.FileSizeLimit, limits.FileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.AsOrdinaryUser && ::geteuid() == 0) {
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
        }
        const QByteArray result = body().toUtf8();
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
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed with status %1").arg(status);
    return QString::fromUtf8(result);
}

QString SaveInChild(const QString& path, int settings, TChildLimits limits)
{
    return InChild(limits, [&] { return SaveSome(path, settings); });
}

// Does what another user of the machine could do, as that user.
void AsOtherUser(const std::function<bool()>& step)
{
    QCOMPARE(InChild({.AsOrdinaryUser = true, .TemporaryFolder = {}},
                     [&] {
                         return step() ? QStringLiteral("done")
                                       : QString::fromLocal8Bit(std::strerror(errno));
                     }),
             QStringLiteral("done"));
}

// What is at a path, without following a link: its kind and, for a regular file, its bytes.
QByteArray Describe(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link to " + QFile::encodeName(QFile::symLinkTarget(path));
    if (S_ISCHR(st.st_mode))
        return "device";
    if (S_ISFIFO(st.st_mode))
        return "pipe";
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "file: " + ReadBytes(path);
}

// The copies of old files that saves in place left in folder.
QStringList CopiesIn(const QString& folder)
{
    QStringList copies;
    for (const QString& sub :
         QDir(folder).entryList({QStringLiteral("trevona-tweaker-*")}, QDir::Dirs | QDir::Hidden))
        copies << folder + QLatin1Char('/') + sub + QStringLiteral("/Zemplar5.xml");
    return copies;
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

    // The settings file, writable by anybody, in a folder that allows no new file: a save
    // writes it in place. Open the folder again with OpenFolder.
    QString FileInClosedFolder()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), 0666);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        return path;
    }
    static void OpenFolder(const QString& path)
    {
        ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0777);
    }

private Q_SLOTS:
    void failedSaveLeavesTheFile_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<qulonglong>("sizeLimit");
        QTest::addColumn<QString>("reason");

        // clang-format off
        QTest::newRow("read-only file") << 0444 << 0777 << qulonglong(RLIM_INFINITY) << "read-only";
        // Writable but not readable: the file would be replaced by what little the store holds.
        QTest::newRow("unreadable file") << 0222 << 0777 << qulonglong(RLIM_INFINITY) << "could not be read";
        QTest::newRow("full disk") << 0666 << 0777 << qulonglong(8192) << "File too large";
        QTest::newRow("full disk, written in place") << 0666 << 0555 << qulonglong(8192) << "File too large";
        // clang-format on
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
        const QString temporary = NewFolder(01777);
        const QString message = SaveInChild(path, 2000,
                                            {.FileSizeLimit = rlim_t(sizeLimit),
                                             .AsOrdinaryUser = true,
                                             .TemporaryFolder = temporary});
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(path), qPrintable(message));
        QCOMPARE(ReadBytes(path), OldFile);
        QCOMPARE(FilesLeftIn(folder), QStringList{QStringLiteral("Zemplar5.xml")});
        // A failed write in place names the copy of the old file it made first (Save and the
        // closing write each made one).
        const QStringList copies = CopiesIn(temporary);
        QCOMPARE(copies.isEmpty(), folderMode != 0555);
        for (const QString& copy : copies)
            QCOMPARE(ReadBytes(copy), OldFile);
        if (folderMode == 0555) {
            QVERIFY2(std::any_of(copies.begin(), copies.end(),
                                 [&](const QString& copy) { return message.contains(copy); }),
                     qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("old content was put back")),
                     qPrintable(message));
        }
    }

    // A copy of the old file that cannot be made stops a write in place before it begins, and
    // what was made of it goes: the message says no copy was made, and names none.
    void copyThatCannotBeMadeLeavesNothing()
    {
        const QString path = FileInClosedFolder();
        const QString temporary = NewFolder(01777);
        // Too small for the copy of the old file.
        const QString message = SaveInChild(
            path, 3, {.FileSizeLimit = 16, .AsOrdinaryUser = true, .TemporaryFolder = temporary});
        OpenFolder(path);
        QVERIFY2(message.contains(QStringLiteral("no copy of the old file could be made before "
                                                 "writing it in place (File too large)")),
                 qPrintable(message));
        QCOMPARE(ReadBytes(path), OldFile);
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // A process killed half-way through a write in place leaves a broken file, but the copy
    // made before it started still holds the old content.
    void writeInPlaceKilledHalfWayLeavesACopy()
    {
        const QString path = FileInClosedFolder();
        const QString temporary = NewFolder(01777);
        const QString message = SaveInChild(path, 2000,
                                            {.FileSizeLimit = 8192,
                                             .AsOrdinaryUser = true,
                                             .TemporaryFolder = temporary,
                                             .KilledBySizeLimit = true});
        OpenFolder(path);
        QCOMPARE(message, QStringLiteral("killed by signal %1").arg(SIGXFSZ));
        QVERIFY(ReadBytes(path) != OldFile);
        const QStringList copies = CopiesIn(temporary);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(ReadBytes(copies[0]), OldFile);
        QCOMPARE(QFileInfo(copies[0]).dir().entryList(QDir::Files), QStringList{"Zemplar5.xml"});
    }

    // A disk that is really full, not a size limit: a small file system of its own, mounted in
    // a mount namespace of the child's own.
    void fullFileSystemLeavesTheFile_data()
    {
        QTest::addColumn<int>("folderMode");
        // clang-format off
        QTest::newRow("through a temporary file") << 0777;
        QTest::newRow("written in place") << 0555;
        // clang-format on
    }
    void fullFileSystemLeavesTheFile()
    {
        QFETCH(int, folderMode);
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs root");
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const QString temporary = NewFolder(01777);
        const QString result = InChild(NoLimits, [&] {
            const QByteArray mountPoint = QFile::encodeName(folder);
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=32k,mode=0777") != 0)
                return QStringLiteral("no mount");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(OldFile) != OldFile.size())
                return QStringLiteral("no old file");
            file.close();
            ::chmod(QFile::encodeName(path).constData(), 0666);
            ::chmod(mountPoint.constData(), mode_t(folderMode));
            const QString message =
                SaveInChild(path, 2000, {.AsOrdinaryUser = true, .TemporaryFolder = temporary});
            ::chmod(mountPoint.constData(), 0777);
            return message + QLatin1Char('|') +
                   (ReadBytes(path) == OldFile ? QStringLiteral("intact")
                                               : QStringLiteral("changed")) +
                   QLatin1Char('|') + FilesLeftIn(folder).join(QLatin1Char(','));
        });
        if (result == QLatin1String("no mount"))
            QSKIP("no mount namespace here");
        const QStringList parts = result.split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 3);
        QVERIFY2(parts[0].contains(QStringLiteral("No space left on device")), qPrintable(result));
        QCOMPARE(parts[1], QStringLiteral("intact"));
        QCOMPARE(parts[2], QStringLiteral("Zemplar5.xml"));
        QCOMPARE(CopiesIn(temporary).isEmpty(), folderMode != 0555);
    }

    // Someone who may write in the settings folder puts a link at the path. A link of another
    // user is never followed, whatever it points at and whenever it was put there.
    void linksOfOtherUsersAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("target"); // "file", "nothing" or "device"
        QTest::addColumn<bool>("afterRead");
        // clang-format off
        QTest::newRow("to a file of root") << "file" << false;
        QTest::newRow("dangling") << "nothing" << false;
        QTest::newRow("to a device") << "device" << false;
        QTest::newRow("to a file of root, put there after the file was read") << "file" << true;
        QTest::newRow("dangling, put there after the file was read") << "nothing" << true;
        // clang-format on
    }
    void linksOfOtherUsersAreNeverFollowed()
    {
        QFETCH(QString, target);
        QFETCH(bool, afterRead);
        if (::geteuid() != 0)
            QSKIP("playing another user needs root");

        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const QString targetPath = NewFolder(0755) + QStringLiteral("/target");
        if (target == QLatin1String("file"))
            WriteBytes(targetPath, "root's own file\n");
        if (target == QLatin1String("device"))
            QCOMPARE(
                ::mknod(QFile::encodeName(targetPath).constData(), S_IFCHR | 0666, makedev(1, 3)),
                0);
        const QByteArray before = Describe(targetPath);

        auto putLink = [&] {
            AsOtherUser([&] {
                const QByteArray link = QFile::encodeName(path + QStringLiteral(".new"));
                return ::symlink(QFile::encodeName(targetPath).constData(), link.constData()) ==
                           0 &&
                       ::rename(link.constData(), QFile::encodeName(path).constData()) == 0;
            });
        };
        if (afterRead)
            WriteBytes(path, OldFile);
        else
            putLink();

        {
            TSettingsObject store(path);
            if (afterRead) {
                QCOMPARE(store.Items().Count(), 1);
                putLink();
            }
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("new"));
            const QString message = SaveError(store);
            QVERIFY2(message.contains(path) &&
                         message.contains(QStringLiteral("symbolic link that belongs to another "
                                                         "user")),
                     qPrintable(message));
            // The closing write does not follow it either: it writes nothing or refuses.
            try {
                store.Close();
            } catch (const TError&) {
            }
        }
        QCOMPARE(Describe(targetPath), before);
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // A folder, device or pipe at the path is no settings file: never read (a pipe without a
    // writer would block the start for good), never replaced.
    void nonRegularFilesAreNeverReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink"); // a link of the process's own user leads there
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("pipe") << "pipe" << false << "it is a pipe, not a regular file";
        QTest::newRow("folder") << "folder" << false << "it is a folder, not a regular file";
        QTest::newRow("device") << "device" << false << "it is a device, not a regular file";
        QTest::newRow("own link to a pipe") << "pipe" << true << "it is a pipe, not a regular file";
        QTest::newRow("own link to nothing") << "nothing" << true << "symbolic link to a file that does not exist";
        // clang-format on
    }
    void nonRegularFilesAreNeverReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QFETCH(QString, reason);

        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const QString node = throughLink ? folder + QStringLiteral("/node") : path;
        const QByteArray encoded = QFile::encodeName(node);
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(encoded.constData(), 0666), 0);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(node));
        if (kind == QLatin1String("device")) {
            if (::geteuid() != 0)
                QSKIP("making a device needs root");
            QCOMPARE(::mknod(encoded.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        }
        if (throughLink)
            QVERIFY(QFile::link(node, path));
        const QByteArray before = Describe(node);

        TLogCapture log;
        {
            TSettingsObject store(path);
            QCOMPARE(log.Take(), QStringList{QStringLiteral("Settings files does not exist !")});
            store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
            const QString message = SaveError(store);
            QVERIFY2(message.contains(path) && message.contains(reason), qPrintable(message));
            QVERIFY_THROWS_EXCEPTION(TError, store.Close());
        }
        QCOMPARE(Describe(node), before);
        QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
    }

    // Another program saving safely puts a new file in place of the old one: that is no attack,
    // and the next save replaces it as usual.
    void replacingAFileStaysAllowed()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        TSettingsObject store(path);
        WriteBytes(path + QStringLiteral(".new"), "<root/>");
        // A rename over the file, as a safe save does (QFile::rename never overwrites).
        QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                          QFile::encodeName(path).constData()),
                 0);
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
        store.SaveSettings();
        QVERIFY(ReadBytes(path).contains("<A>1</A>"));
    }

    void keepsExtendedAttributesAndAccessLists()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QByteArray encoded = QFile::encodeName(path);
        // An access list in the kernel's form: owner rw, user 4321 r, group r, mask r, others -.
        const QByteArray acl = QByteArray::fromHex("02000000"
                                                   "01000600ffffffff"
                                                   "02000400e1100000"
                                                   "04000400ffffffff"
                                                   "10000400ffffffff"
                                                   "20000000ffffffff");
        if (::setxattr(encoded.constData(), "user.trevona", "kept", 4, 0) != 0 ||
            ::setxattr(encoded.constData(), "system.posix_acl_access", acl.constData(),
                       size_t(acl.size()), 0) != 0)
            QSKIP("no extended attributes or access lists on this file system");
        auto attribute = [&](const char* name) {
            QByteArray value(256, '\0');
            const ssize_t n = ::getxattr(encoded.constData(), name, value.data(), 256);
            return n < 0 ? QByteArray("none") : value.left(n);
        };
        const QByteArray aclBefore = attribute("system.posix_acl_access");
        struct stat before;
        QCOMPARE(::stat(encoded.constData(), &before), 0);

        TSettingsObject store(path);
        store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
        store.SaveSettings();
        struct stat after;
        QCOMPARE(::stat(encoded.constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino); // a new file took the old one's place
        QCOMPARE(attribute("user.trevona"), QByteArray("kept"));
        QCOMPARE(attribute("system.posix_acl_access"), aclBefore);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // A save killed before its rename leaves its temporary file; the next save removes those
    // that are the process user's own, a minute old and held by no running save, and nothing
    // else: not a fresh one (a save that is just starting), not another user's.
    void removesStrayTemporaryFiles()
    {
        const QString folder = NewFolder(01777);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QString prefix = folder + QLatin1Char('/') + TemporaryFilePrefix(path);
        auto leftover = [&](const char* name, bool old, uid_t owner) {
            const QByteArray file = QFile::encodeName(prefix + QLatin1String(name));
            WriteBytes(QFile::decodeName(file), "half");
            QCOMPARE(::chown(file.constData(), owner, owner), 0);
            if (old) {
                const struct timespec times[2] = {{::time(nullptr) - 120, 0},
                                                  {::time(nullptr) - 120, 0}};
                QCOMPARE(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
            }
        };
        leftover("abandoned", true, 0);
        leftover("fresh", false, 0);
        leftover("running", true, 0);
        leftover("other-user", true, 65534);
        WriteBytes(folder + QStringLiteral("/.Zemplar5.xml.other"), "not ours");
        // More look-alikes of another user than a save looks at: they must not hide this
        // user's own leftovers.
        for (int i = 0; i < 300; ++i)
            leftover(qPrintable(QStringLiteral("look-alike-%1").arg(i)), true, 65534);
        const int held = ::open(QFile::encodeName(prefix + QStringLiteral("running")).constData(),
                                O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);

        QCOMPARE(SaveSome(path, 3), QString());
        ::close(held);
        QCOMPARE(FilesLeftIn(folder).filter(QStringLiteral("look-alike")).size(), 300);
        QCOMPARE(
            FilesLeftIn(folder).filter(QRegularExpression(QStringLiteral("^(?!.*look-alike)"))),
            (QStringList{".Zemplar5.xml.other", ".Zemplar5.xml.trevona-save-fresh",
                         ".Zemplar5.xml.trevona-save-other-user",
                         ".Zemplar5.xml.trevona-save-running", "Zemplar5.xml"}));
    }

    // Another user who may read the folder and the file takes shared locks on both, and holds
    // them: saves go on, since the writers' lock is one that only writers can open.
    void readersCannotStopASave()
    {
        if (::geteuid() != 0)
            QSKIP("playing another user needs root");
        const QString folder = NewFolder(0755);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), 0644);
        QCOMPARE(SaveSome(path, 1), QString()); // the writers' lock file is there now
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
            char held = '0';
            for (const QString& name :
                 {folder, path, folder + QStringLiteral("/.Zemplar5.xml.trevona-lock")}) {
                const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
                    ++held;
            }
            (void)!::write(ready[1], &held, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        QCOMPARE(::read(ready[0], &held, 1), ssize_t(1));
        ::close(ready[0]);
        const QString saved = SaveSome(path, 2);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        QCOMPARE(held, '2'); // the folder and the file, never the lock
        QCOMPARE(saved, QString());
    }

    // Whoever may write the folder can put anything at the lock file's name, root's own files
    // among them (renamed there from the same folder). A save takes only a lock file as saves
    // make it, changes nothing of any other, and names it and why it was refused.
    void plantedLockFilesAreRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("why");
        // clang-format off
        QTest::newRow("root's file renamed onto the name") << "root's file" << "is not empty";
        QTest::newRow("an empty file of the other user") << "file" << "belongs to another user (uid 65534)";
        QTest::newRow("a pipe") << "pipe" << "is a pipe";
        QTest::newRow("a second name of a file") << "hard link" << "has other names";
        QTest::newRow("a symbolic link") << "link" << "is a symbolic link";
        QTest::newRow("a folder") << "folder" << "is a folder";
        // clang-format on
    }
    void plantedLockFilesAreRefused()
    {
        QFETCH(QString, planted);
        QFETCH(QString, why);
        if (::geteuid() != 0)
            QSKIP("playing another user needs root");
        // The folder belongs to the other user, as one made for the companion's user does; the
        // settings file and a secret are root's.
        const QString folder = NewFolder(0755);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const QString lock = folder + QStringLiteral("/.Zemplar5.xml.trevona-lock");
        const QString secret = folder + QStringLiteral("/secret.key");
        WriteBytes(path, OldFile);
        WriteBytes(secret, "root's secret");
        ::chmod(QFile::encodeName(path).constData(), 0644);
        ::chmod(QFile::encodeName(secret).constData(), 0600);
        const QByteArray lockName = QFile::encodeName(lock);
        AsOtherUser([&] {
            if (planted == QLatin1String("root's file"))
                return ::rename(QFile::encodeName(secret).constData(), lockName.constData()) == 0;
            if (planted == QLatin1String("pipe"))
                return ::mkfifo(lockName.constData(), 0666) == 0;
            if (planted == QLatin1String("link"))
                return ::symlink("Zemplar5.xml", lockName.constData()) == 0;
            if (planted == QLatin1String("folder"))
                return ::mkdir(lockName.constData(), 0777) == 0;
            const int fd = ::open(lockName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || ::fchmod(fd, 0666) != 0)
                return false;
            ::close(fd);
            return planted != QLatin1String("hard link") ||
                   ::link(lockName.constData(),
                          QFile::encodeName(folder + QStringLiteral("/other")).constData()) == 0;
        });
        struct stat before;
        QCOMPARE(::lstat(lockName.constData(), &before), 0);
        const QByteArray described = Describe(lock);

        const QString error = SaveSome(path, 1);
        QVERIFY2(error.contains(QDir::toNativeSeparators(lock)) && error.contains(why),
                 qPrintable(error));
        QCOMPARE(ReadBytes(path), OldFile);
        struct stat after;
        QCOMPARE(::lstat(lockName.constData(), &after), 0);
        QCOMPARE(Describe(lock), described);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // The lock file a save makes belongs to the settings file's owner and group, so that they
    // can take it, and nobody else may open it.
    void madeLockFileBelongsToTheSettingsOwner()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file away needs root");
        const QString folder = NewFolder(0755);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4321, 65534), 0);
        ::chmod(QFile::encodeName(path).constData(), 0664);
        QCOMPARE(SaveSome(path, 1), QString());
        struct stat lock;
        QCOMPARE(::lstat(QFile::encodeName(folder + QStringLiteral("/.Zemplar5.xml.trevona-lock"))
                             .constData(),
                         &lock),
                 0);
        QCOMPARE(lock.st_uid, uid_t(4321));
        QCOMPARE(lock.st_gid, gid_t(65534));
        QCOMPARE(lock.st_mode & 07777, mode_t(0660));
        QCOMPARE(lock.st_size, off_t(0));
        QCOMPARE(SaveSome(path, 2), QString()); // and a later save takes it as it is
    }

    // A lock file root made stays root's when the settings file is given to another user: the
    // save never gives an existing lock file away. The new owner, who may write the folder, is
    // told which lock stops them and what to do; done, their save makes a lock of their own.
    void lockOfTheFormerOwnerIsExplained()
    {
        if (::geteuid() != 0)
            QSKIP("playing another user needs root");
        const QString folder = NewFolder(0755);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        const QString lock = folder + QStringLiteral("/.Zemplar5.xml.trevona-lock");
        const QByteArray lockName = QFile::encodeName(lock);
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), 0644);
        QCOMPARE(SaveSome(path, 1), QString());
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QCOMPARE(SaveSome(path, 2), QString()); // root still takes its own lock as it is
        struct stat before;
        QCOMPARE(::lstat(lockName.constData(), &before), 0);
        QCOMPARE(before.st_uid, uid_t(0));
        QCOMPARE(before.st_mode & 07777, mode_t(0600));

        const QString error = SaveInChild(path, 3, {.AsOrdinaryUser = true, .TemporaryFolder = {}});
        QVERIFY2(error.contains(QDir::toNativeSeparators(lock)) &&
                     error.contains(QStringLiteral("belongs to uid 0, not to the settings file's "
                                                   "owner (uid 65534)")) &&
                     error.contains(QStringLiteral("remove it and save again")),
                 qPrintable(error));
        QVERIFY(!ReadBytes(path).contains("<Setting2>"));
        struct stat after;
        QCOMPARE(::lstat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, uid_t(0));
        QCOMPARE(after.st_mode, before.st_mode);

        AsOtherUser([&] { return ::unlink(lockName.constData()) == 0; });
        QCOMPARE(SaveInChild(path, 3, {.AsOrdinaryUser = true, .TemporaryFolder = {}}), QString());
        QVERIFY(ReadBytes(path).contains("<Setting2>value number 2</Setting2>"));
        QCOMPARE(::lstat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_uid, uid_t(65534));
        QCOMPARE(after.st_mode & 07777, mode_t(0600));
    }

    // Where times step by a clock tick (ext2 here), a same-size write within the tick of the
    // store's read leaves size and times as they were: the save compares the content then, and
    // merges the other program's change instead of writing over it.
    void sameSizeWriteWithinATickIsMerged()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs root");
        const QString image = FDir.filePath(QStringLiteral("ticks.img"));
        const QString mountPoint = NewFolder(0755);
        const QString path = mountPoint + QStringLiteral("/Zemplar5.xml");
        const QByteArray before("<root><Network><ProxyHost>aaaa</ProxyHost>"
                                "<ProxyPort>8080</ProxyPort></Network></root>");
        const QByteArray theirs = QByteArray(before).replace("aaaa", "bbbb");
        const QString result = InChild(NoLimits, [&]() -> QString {
            const QByteArray mount =
                QStringLiteral("truncate -s 8M '%1' && mkfs.ext2 -q -F -I 256 '%1' && "
                               "mount -o loop -t ext2 '%1' '%2'")
                    .arg(image, mountPoint)
                    .toLocal8Bit();
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                std::system(mount.constData()) != 0)
                return QStringLiteral("no ext2 image could be mounted");
            for (int tries = 0; tries < 100; ++tries) {
                WriteBytes(path, before);
                // The store is made from the bytes read, after the other write, so that the
                // two fall within one tick even where the store takes long to build.
                TFileContents read = ReadFileContents(path);
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
                const bool written =
                    ::pwrite(fd, theirs.constData(), size_t(theirs.size()), 0) == theirs.size();
                ::close(fd);
                if (!written)
                    return QStringLiteral("the other program's write failed");
                if (TFileStamp::Of(path) != read.Stamp)
                    continue; // the tick changed between the two: try again
                TSettingsObject store(path, std::move(read));
                store.SetValue(QStringLiteral("Network"), QStringLiteral("ProxyPort"),
                               QStringLiteral("3128"));
                const QString error = SaveError(store);
                const QByteArray after = ReadBytes(path);
                if (!error.isEmpty())
                    return error;
                return after.contains("<ProxyHost>bbbb</ProxyHost>") &&
                               after.contains("<ProxyPort>3128</ProxyPort>")
                           ? QStringLiteral("both kept")
                           : QString::fromUtf8(after);
            }
            return QStringLiteral("no write fell within a tick");
        });
        if (result == QLatin1String("no ext2 image could be mounted"))
            QSKIP("no ext2 image could be mounted here");
        QCOMPARE(result, QStringLiteral("both kept"));
    }

    // Running out of memory during the closing write is logged; it never ends the program,
    // and the file stays as it was.
    void closingWriteNeverEndsTheProgram()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        QByteArray big("<root><F>");
        for (int i = 0; i < 200000; ++i)
            big += "<Setting" + QByteArray::number(i) + ">value</Setting" + QByteArray::number(i) +
                   ">";
        big += "</F></root>";
        WriteBytes(path, big);
        const QString result = InChild(NoLimits, [&] {
            TLogCapture log;
            {
                TSettingsObject store(path);
                store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("v"));
                // Another program writes the file, so the closing write reads it again; room
                // for little more than what is in use leaves no room for that.
                WriteBytes(path, big);
                // Writable memory counts, so that neither new mappings nor the allocator's
                // reserved room can grow past it.
                QFile status(QStringLiteral("/proc/self/status"));
                if (!status.open(QIODevice::ReadOnly))
                    return QStringLiteral("no status");
                rlim_t used = 0;
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmData:"))
                        used = line.mid(7).trimmed().split(' ').first().toULongLong() * 1024;
                const rlimit limit{used + (1 << 20), RLIM_INFINITY};
                ::setrlimit(RLIMIT_DATA, &limit);
            }
            return log.Take().join(QLatin1Char('\n'));
        });
        QVERIFY2(result.contains(QStringLiteral("Settings not written on close :: ")),
                 qPrintable(result));
        QCOMPARE(ReadBytes(path), big);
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
        const QString path = FileInClosedFolder();
        const QString message =
            SaveInChild(path, 3, {.AsOrdinaryUser = true, .TemporaryFolder = {}});
        OpenFolder(path);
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

    // A save replaces the name: a second hard link keeps the old content, as the README says
    // (writing through the link instead could write a file another user linked in).
    void saveSplitsAHardLink()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QString other = folder + QStringLiteral("/other-name.xml");
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()),
                 0);
        QCOMPARE(SaveSome(path, 3), QString());
        QVERIFY(ReadBytes(path).contains("<Setting1>value number 1</Setting1>"));
        QCOMPARE(ReadBytes(other), OldFile);
    }

    // Every component of the path is stepped through without following links; a link on the
    // way is followed only when it is the process user's or root's, and no step leads from an
    // ordinary user's folder to something of another user. The attacker owns a folder that a
    // root link at the path leads through.
    void linksOnTheWay_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("asOrdinaryUser");
        QTest::addColumn<QString>("reason"); // empty: the save goes through
        // clang-format off
        QTest::newRow("attacker's link to root's private folder") << "swapped" << false << "\"conf\" on its way is a symbolic link that belongs to another user";
        QTest::newRow("root's folder inside the attacker's") << "root inside" << false << "leads from a folder of one user (uid 65534)";
        QTest::newRow("attacker's own file there") << "attacker's file" << false << "";
        QTest::newRow("an ordinary user's own link") << "own link" << true << "";
        QTest::newRow("root's file linked into the attacker's folder") << "hard link" << false << "a file of another user (uid 0) with further names";
        QTest::newRow("root's file of one name in the attacker's folder") << "root's file there" << false << "";
        QTest::newRow("root's folder in an ordinary user's own") << "own folder" << true << "";
        // clang-format on
    }
    void linksOnTheWay()
    {
        QFETCH(QString, layout);
        QFETCH(bool, asOrdinaryUser);
        QFETCH(QString, reason);
        if (::geteuid() != 0)
            QSKIP("playing another user needs root");

        const QString secretFolder = NewFolder(0700);
        const QString secret = secretFolder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(secret, "<root><Secret><Key>root only</Key></Secret></root>\n");
        ::chmod(QFile::encodeName(secret).constData(), 0600);
        const QString attacker = NewFolder(0755);
        QCOMPARE(::chown(QFile::encodeName(attacker).constData(), 65534, 65534), 0);
        QString path = NewFolder(0755) + QStringLiteral("/Zemplar5.xml");
        QString written; // the file the save is meant to write
        if (layout == QLatin1String("swapped")) {
            QVERIFY(QFile::link(attacker + QStringLiteral("/conf/Zemplar5.xml"), path));
            AsOtherUser([&] {
                return ::symlink(
                           QFile::encodeName(secretFolder).constData(),
                           QFile::encodeName(attacker + QStringLiteral("/conf")).constData()) == 0;
            });
        } else if (layout == QLatin1String("root inside")) {
            QVERIFY(QDir().mkdir(attacker + QStringLiteral("/conf")));
            WriteBytes(attacker + QStringLiteral("/conf/Zemplar5.xml"), OldFile);
            QVERIFY(QFile::link(attacker + QStringLiteral("/conf/Zemplar5.xml"), path));
        } else if (layout == QLatin1String("attacker's file")) {
            written = attacker + QStringLiteral("/Zemplar5.xml");
            AsOtherUser([&] {
                QFile file(written);
                return file.open(QIODevice::WriteOnly) && file.write(OldFile) == OldFile.size();
            });
            QVERIFY(QFile::link(written, path));
        } else if (layout == QLatin1String("hard link")) {
            // Root makes it, as the attacker could where the system lets anyone link any file.
            path = attacker + QStringLiteral("/Zemplar5.xml");
            QCOMPARE(
                ::link(QFile::encodeName(secret).constData(), QFile::encodeName(path).constData()),
                0);
        } else if (layout == QLatin1String("root's file there")) {
            path = written = attacker + QStringLiteral("/Zemplar5.xml");
            WriteBytes(path, OldFile);
        } else if (layout == QLatin1String("own folder")) {
            QVERIFY(QDir().mkdir(attacker + QStringLiteral("/conf")));
            ::chmod(QFile::encodeName(attacker + QStringLiteral("/conf")).constData(), 0777);
            path = written = attacker + QStringLiteral("/conf/Zemplar5.xml");
            WriteBytes(path, OldFile);
            ::chmod(QFile::encodeName(path).constData(), 0666);
        } else {
            path = attacker + QStringLiteral("/Zemplar5.xml");
            written = attacker + QStringLiteral("/real.xml");
            AsOtherUser([&] {
                QFile file(written);
                return file.open(QIODevice::WriteOnly) && file.write(OldFile) == OldFile.size() &&
                       QFile::link(QStringLiteral("real.xml"), path);
            });
        }

        const QString result =
            InChild({.AsOrdinaryUser = asOrdinaryUser, .TemporaryFolder = {}}, [&] {
                TSettingsObject store(path);
                store.CloseWithoutSaving();
                return QString::number(store.Items().Count()) + QLatin1Char('|') +
                       SaveSome(path, 3);
            });
        QVERIFY(QFileInfo(path).isSymLink() || !layout.contains(QLatin1String("link")) ||
                layout == QLatin1String("hard link"));
        QCOMPARE(ReadBytes(secret),
                 QByteArray("<root><Secret><Key>root only</Key></Secret></root>\n"));
        if (reason.isEmpty()) {
            QCOMPARE(result, QStringLiteral("1|"));
            QVERIFY(ReadBytes(written).contains("<Setting2>value number 2</Setting2>"));
            QVERIFY(ReadBytes(written).contains("<Kept>yes</Kept>"));
        } else {
            // Neither read nor written.
            QVERIFY2(result.startsWith(QStringLiteral("0|")) && result.contains(path) &&
                         result.contains(reason),
                     qPrintable(result));
        }
    }

    // A folder's default access list would give a new file rights the old one never had.
    void newFileInheritsNothingFromTheFolder()
    {
        const QString folder = NewFolder(0755);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        ::chmod(QFile::encodeName(path).constData(), 0640);
        // A default list in the kernel's form: owner rwx, user 65534 rw, group r, mask rw,
        // others -.
        const QByteArray acl = QByteArray::fromHex("02000000"
                                                   "01000700ffffffff"
                                                   "02000600feff0000"
                                                   "04000400ffffffff"
                                                   "10000600ffffffff"
                                                   "20000000ffffffff");
        if (::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_default",
                       acl.constData(), size_t(acl.size()), 0) != 0)
            QSKIP("no access lists on this file system");
        QCOMPARE(SaveSome(path, 3), QString());
        char value[256];
        QCOMPARE(::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", value,
                            sizeof value),
                 ssize_t(-1));
        QCOMPARE(QFileInfo(path).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                    QFileDevice::ReadGroup);
    }

    // The copy a save in place makes goes only where nobody but the user or root can put
    // anything and the user may make it, else to /var/tmp.
    void copyGoesOnlyWhereNobodyElseWrites_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::addColumn<bool>("used");
        // clang-format off
        QTest::newRow("root's sticky folder") << 01777 << 0 << true;
        QTest::newRow("root's folder open to all") << 0777 << 0 << false;
        QTest::newRow("another user's folder") << 0755 << 4321 << false;
        QTest::newRow("root's folder closed to the user") << 0755 << 0 << false;
        QTest::newRow("the user's own folder") << 0700 << 65534 << true;
        // clang-format on
    }
    void copyGoesOnlyWhereNobodyElseWrites()
    {
        QFETCH(int, mode);
        QFETCH(int, owner);
        QFETCH(bool, used);
        if (::geteuid() != 0)
            QSKIP("playing an ordinary user needs root");
        const QString temporary = NewFolder(mode_t(mode));
        QCOMPARE(::chown(QFile::encodeName(temporary).constData(), uid_t(owner), gid_t(owner)), 0);
        const QString path = FileInClosedFolder();
        // The store's closing write would fail again and keep a second copy, which nothing would
        // remove from /var/tmp: the store is closed without it.
        const QString message = InChild(
            {.FileSizeLimit = 8192, .AsOrdinaryUser = true, .TemporaryFolder = temporary}, [&] {
                TSettingsObject store(path);
                for (int i = 0; i < 2000; ++i)
                    store.SetValue(QStringLiteral("Family%1").arg(i % 10),
                                   QStringLiteral("Setting%1").arg(i),
                                   QStringLiteral("value number %1").arg(i));
                const QString error = SaveError(store);
                store.CloseWithoutSaving();
                return error;
            });
        OpenFolder(path);
        QCOMPARE(ReadBytes(path), OldFile);
        const QString base = used ? temporary : QStringLiteral("/var/tmp");
        const qsizetype at = message.indexOf(base + QStringLiteral("/trevona-tweaker-"));
        QVERIFY2(at >= 0, qPrintable(message));
        const QString copy = message.mid(at).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(ReadBytes(copy), OldFile);
        QVERIFY(QDir(QFileInfo(copy).path()).removeRecursively());
    }

    // A member of the file's group may write it but cannot give a new file its owner: the file
    // is written in place and keeps its owner.
    void groupMemberKeepsTheOwner()
    {
        if (::geteuid() != 0)
            QSKIP("playing an ordinary user needs root");
        const QString folder = NewFolder(0777);
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QByteArray encoded = QFile::encodeName(path);
        QCOMPARE(::chown(encoded.constData(), 4321, 65534), 0);
        QCOMPARE(::chmod(encoded.constData(), 0664), 0);
        struct stat before;
        QCOMPARE(::stat(encoded.constData(), &before), 0);
        const QString temporary = NewFolder(01777);
        QCOMPARE(SaveInChild(path, 3, {.AsOrdinaryUser = true, .TemporaryFolder = temporary}),
                 QString());
        struct stat after;
        QCOMPARE(::stat(encoded.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, uid_t(4321));
        QCOMPARE(after.st_gid, gid_t(65534));
        QCOMPARE(after.st_mode, before.st_mode);
        QVERIFY(ReadBytes(path).contains("<Setting2>value number 2</Setting2>"));
        QVERIFY(CopiesIn(temporary).isEmpty());
    }

    // Written in place, the file holds exactly the new content, however much shorter; any
    // failure while writing, even one that is no system error, puts the old content back.
    void writeInPlace_data()
    {
        QTest::addColumn<bool>("fails");
        // clang-format off
        QTest::newRow("shorter content") << false;
        QTest::newRow("out of memory half-way") << true;
        // clang-format on
    }
    void writeInPlace()
    {
        QFETCH(bool, fails);
        const QString path = FileInClosedFolder();
        const QByteArray old = OldFile + QByteArray(10000, ' ');
        WriteBytes(path, old);
        const QString temporary = NewFolder(01777);
        const QString message =
            InChild({.AsOrdinaryUser = true, .TemporaryFolder = temporary}, [&]() -> QString {
                try {
                    (void)ReplaceFileContents(path, TFileStamp::Of(path),
                                              [&](const TContentSink& sink) {
                                                  sink("<root/>");
                                                  if (fails)
                                                      throw std::bad_alloc();
                                                  sink("\n");
                                              });
                    return QString();
                } catch (const TError& e) {
                    return e.Message();
                } catch (...) {
                    return QStringLiteral("an error other than the tweaker's");
                }
            });
        OpenFolder(path);
        if (!fails) {
            QCOMPARE(message, QString());
            QCOMPARE(ReadBytes(path), QByteArray("<root/>\n"));
            QVERIFY(CopiesIn(temporary).isEmpty());
            return;
        }
        QCOMPARE(ReadBytes(path), old);
        const QStringList copies = CopiesIn(temporary);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(ReadBytes(copies[0]), old);
        QVERIFY2(message.contains(QStringLiteral("the old content was put back")) &&
                     message.contains(copies[0]),
                 qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
