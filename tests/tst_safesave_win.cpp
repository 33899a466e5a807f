// SPDX-License-Identifier: MIT
// What the save promises on Windows: the old file stays until the new one is complete, a full
// volume included, links are not followed, the read-only attribute and the security descriptor
// are kept, another program's file is never replaced, and nothing is left behind.

#include "TTestHelpers.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "platform/TWriteLock.h"
#include "settings/store/TSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The file's owner and access list, as text.
QString SecurityOf(const QString& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(Native(path).c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return QStringLiteral("(none)");
    LPWSTR text = nullptr;
    QString result = QStringLiteral("(none)");
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr))
        result = QString::fromWCharArray(text);
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return result;
}

// The process's user, as SDDL text.
QString UserText()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return QString();
    QByteArray info(256, Qt::Uninitialized);
    DWORD size = 0;
    QString result;
    LPWSTR text = nullptr;
    if (::GetTokenInformation(token, TokenUser, info.data(), DWORD(info.size()), &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text))
        result = QString::fromWCharArray(text);
    ::LocalFree(text);
    ::CloseHandle(token);
    return result;
}

// Makes a file at path that holds bytes and that only SYSTEM and the process's user may open,
// with that access list given when it is made.
bool WriteRestricted(const QString& path, const QByteArray& bytes)
{
    const QString sddl = QStringLiteral("D:P(A;;FA;;;SY)(A;;FA;;;%1)").arg(UserText());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            reinterpret_cast<LPCWSTR>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE file = ::CreateFileW(Native(path).c_str(), GENERIC_WRITE, 0, &attributes,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool wrote = ::WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return wrote && written == DWORD(bytes.size());
}

// Whether an access list, as text, lets in everybody, every user or every signed-in user.
bool OpenToOthers(const QString& security)
{
    static const QRegularExpression others(QStringLiteral("\\(A;[^;]*;[^;]*;;;(WD|BU|AU)\\)"));
    return security.contains(others);
}

// Sets a setting in store and saves it; the message of the error the save raised, empty when
// it succeeded. The store makes no closing write afterwards.
QString SetAndSave(TSettingsObject& store)
{
    store.SetValue(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("1"));
    QString message;
    try {
        store.SaveSettings();
    } catch (const TError& e) {
        message = e.Message();
    }
    store.CloseWithoutSaving();
    return message;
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
        const QString message = SaveError(path, [](const TContentSink& sink) { sink("<root/>"); });
        QCOMPARE(message, QStringLiteral("Cannot save %1: the file is read-only")
                              .arg(QDir::toNativeSeparators(path)));
        QCOMPARE(WriteProblem(path), QStringLiteral("the file is read-only"));
        QCOMPARE(ReadBytes(path), OldFile);
        QVERIFY(::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL));
    }

    // A file readable only by its owner stays so: the new file carries the old one's access
    // list, not what the folder passes on to new files, and belongs to the saving user, who
    // owns the old one here too.
    void keepsTheSecurityDescriptor()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        PSECURITY_DESCRIPTOR restricted = nullptr;
        // Protected from inheritance: full access for SYSTEM and the owner only.
        QVERIFY(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;SY)(A;;FA;;;OW)", SDDL_REVISION_1, &restricted, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        QVERIFY(::GetSecurityDescriptorDacl(restricted, &present, &dacl, &defaulted));
        QCOMPARE(
            ::SetNamedSecurityInfoW(const_cast<LPWSTR>(Native(path).c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
            DWORD(ERROR_SUCCESS));
        ::LocalFree(restricted);
        const QString before = SecurityOf(path);
        if (!before.contains(QStringLiteral("D:P")))
            QSKIP(qPrintable(QStringLiteral("this system does not keep the access list set on a "
                                            "file (Wine 8 keeps its default: %1)")
                                 .arg(before)));
        QCOMPARE(SaveError(path, [](const TContentSink& sink) { sink("<root/>\r\n"); }), QString());
        QCOMPARE(ReadBytes(path), QByteArray("<root/>\r\n"));
        QCOMPARE(SecurityOf(path), before);
    }

    // A restricted file's new content is readable by nobody the old file keeps out, from the
    // moment the save writes it: its temporary file, which a killed save leaves behind, is made
    // with the old file's access list, not with what the folder gives new files.
    void temporaryFileKeepsOthersOut()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        QVERIFY(WriteRestricted(path, OldFile));
        WriteBytes(folder + QStringLiteral("/ordinary"), "x");
        const QString ordinary = SecurityOf(folder + QStringLiteral("/ordinary"));
        QVERIFY(QFile::remove(folder + QStringLiteral("/ordinary")));
        if (OpenToOthers(SecurityOf(path)) || !OpenToOthers(ordinary))
            QSKIP(qPrintable(QStringLiteral("a new file here is not open to others, or the "
                                            "restricted one is: %1 / %2")
                                 .arg(ordinary, SecurityOf(path))));
        QString during;
        const QString message = SaveError(path, [&](const TContentSink& sink) {
            sink("<root/>\r\n");
            const QStringList temporaries = QDir(folder).entryList(
                {TemporaryFilePrefix(path) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
            if (temporaries.size() == 1)
                during = SecurityOf(folder + QLatin1Char('/') + temporaries.first());
        });
        QCOMPARE(message, QString());
        QVERIFY2(during != QStringLiteral("(none)") && !during.isEmpty(), qPrintable(during));
        QVERIFY2(!OpenToOthers(during), qPrintable(during));
        QVERIFY2(!OpenToOthers(SecurityOf(path)), qPrintable(SecurityOf(path)));
        QCOMPARE(ReadBytes(path), QByteArray("<root/>\r\n"));
    }

    // A user whom the folder lets delete what it holds (FILE_DELETE_CHILD) may replace a file
    // that grants no DELETE itself, as ReplaceFileW does: the save is not refused beforehand.
    void deleteThroughTheFolderIsEnough()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        // Read and write for the user, no DELETE; the folder gives the user full access.
        const QString sddl = QStringLiteral("D:P(A;;FA;;;SY)(A;;FRFW;;;%1)").arg(UserText());
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QVERIFY(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            reinterpret_cast<LPCWSTR>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        QVERIFY(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        QCOMPARE(
            ::SetNamedSecurityInfoW(const_cast<LPWSTR>(Native(path).c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
            DWORD(ERROR_SUCCESS));
        ::LocalFree(descriptor);
        const QString security = SecurityOf(path);
        if (!security.contains(QStringLiteral("D:P")))
            QSKIP(qPrintable(QStringLiteral("this system does not keep the access list set on a "
                                            "file (Wine 8 keeps its default: %1)")
                                 .arg(security)));
        QCOMPARE(WriteProblem(path), QString());
        QCOMPARE(SaveError(path, [](const TContentSink& sink) { sink("<root/>\r\n"); }), QString());
        QCOMPARE(ReadBytes(path), QByteArray("<root/>\r\n"));
    }

    // Every writer takes the same lock, whoever it runs as: the lock file beside the settings
    // file, held open for deletion without sharing. While one writer holds it, nobody may open
    // it for deletion, and a second writer waits until its wait is cancelled.
    void writersShareTheLockFile()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QString lockPath = folder + QStringLiteral("/.Zemplar5.xml.trevona-lock");
        int asked = 0;
        QString message;
        {
            const TWriteLock lock(path);
            QVERIFY(QFileInfo::exists(lockPath));
            const HANDLE other =
                ::CreateFileW(Native(lockPath).c_str(), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
            const DWORD error = other == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
            if (other != INVALID_HANDLE_VALUE)
                ::CloseHandle(other);
            QCOMPARE(error, DWORD(ERROR_SHARING_VIOLATION));
            TWriteLock::SetWaitHandler([&](int) {
                ++asked;
                return false;
            });
            try {
                const TWriteLock second(path);
            } catch (const TError& e) {
                message = e.Message();
            }
            TWriteLock::SetWaitHandler(nullptr);
        }
        QCOMPARE(asked, 1);
        QVERIFY2(message.contains(QStringLiteral("cancelled")), qPrintable(message));
        // Released with its holder: the next writer takes it at once.
        const TWriteLock again(path);
        QCOMPARE(ReadBytes(path), OldFile);
    }

    // A killed save leaves its temporary file; a later save removes the user's own that are a
    // minute old, and keeps a fresh one, which may belong to a save still running.
    void removesStrayTemporaryFiles()
    {
        const QString folder = NewFolder();
        const QString path = folder + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const QString prefix = folder + QLatin1Char('/') + TemporaryFilePrefix(path);
        WriteBytes(prefix + QStringLiteral("abandoned"), "half");
        WriteBytes(prefix + QStringLiteral("fresh"), "half");
        const HANDLE old =
            ::CreateFileW(Native(prefix + QStringLiteral("abandoned")).c_str(),
                          FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(old != INVALID_HANDLE_VALUE);
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER earlier{{now.dwLowDateTime, now.dwHighDateTime}};
        earlier.QuadPart -= 120ULL * 10000000ULL;
        const FILETIME then{earlier.LowPart, earlier.HighPart};
        QVERIFY(::SetFileTime(old, nullptr, nullptr, &then));
        ::CloseHandle(old);
        QCOMPARE(SaveError(path, [](const TContentSink& sink) { sink("<root/>\r\n"); }), QString());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{TemporaryFilePrefix(path) + QStringLiteral("fresh"),
                              QStringLiteral("Zemplar5.xml")}));
    }

    // A file's times count as the system's clock does, so that a read can tell whether the
    // file changed within the tick of it.
    void stampCountsTimeAsTheClock()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        WriteBytes(path, OldFile);
        const TFileStamp stamp = TFileStamp::Of(path);
        QVERIFY(stamp.Exists);
        constexpr qint64 MinuteNs = qint64(60) * 1000 * 1000 * 1000;
        QVERIFY(qAbs(ClockNowNs() - stamp.ModifiedNs) < MinuteNs);
        QVERIFY(qAbs(ClockNowNs() - stamp.ChangedNs) < MinuteNs);
    }

    // A FAT volume steps its last-write time by 2 s and keeps no change time, and the system may
    // set the last-write time late: another program's write of the same size within the tick of
    // the store's read leaves the stamp as it was. The save compares the content then, and
    // merges that change instead of writing over it.
    void sameSizeWriteWithinATickIsMerged()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        const QByteArray before("<root><F><A>0</A><B>aaaa</B></F></root>\r\n");
        const QByteArray theirs = QByteArray(before).replace("aaaa", "bbbb");
        WriteBytes(path, before);
        TFileContents read = ReadFileContents(path);
        QCOMPARE(read.Bytes, before);
        // The other program writes in place and the last-write time stays in the read's tick.
        const HANDLE file = ::CreateFileW(Native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(file != INVALID_HANDLE_VALUE);
        DWORD written = 0;
        const bool wrote =
            ::WriteFile(file, theirs.constData(), DWORD(theirs.size()), &written, nullptr);
        ULARGE_INTEGER ticks;
        ticks.QuadPart = quint64(read.Stamp.ModifiedNs / 100) + 116444736000000000ULL;
        const FILETIME then{ticks.LowPart, ticks.HighPart};
        const bool timed = ::SetFileTime(file, nullptr, nullptr, &then);
        ::CloseHandle(file);
        QVERIFY(wrote && written == DWORD(theirs.size()) && timed);
        // NTFS and Wine move the change time with every write, where FAT has none: the read's
        // stamp takes the one the file has now, as it would where there is none to move.
        read.Stamp.ChangedNs = TFileStamp::Of(path).ChangedNs;
        QVERIFY(TFileStamp::Of(path) == read.Stamp);

        TSettingsObject store(path, std::move(read));
        QCOMPARE(SetAndSave(store), QString());
        const QByteArray after = ReadBytes(path);
        QVERIFY2(after.contains("<A>1</A>") && after.contains("<B>bbbb</B>"),
                 after.simplified().constData());
    }

    // On a full volume the save fails and the old file stays whole, however small the new
    // content: a small file sits in a buffer until the end. scripts/test-windows.sh gives a
    // small volume as a drive letter in TWEAKER_FULL_VOLUME.
    void fullVolumeLeavesTheFile()
    {
        const QString volume = qEnvironmentVariable("TWEAKER_FULL_VOLUME");
        if (volume.isEmpty())
            QSKIP("no small volume given (TWEAKER_FULL_VOLUME)");
        const QString path = volume + QStringLiteral("/Zemplar5.xml");
        QByteArray old("<root><F>");
        for (int i = 0; old.size() < 1600; ++i)
            old += "<S" + QByteArray::number(i) + ">value</S" + QByteArray::number(i) + ">";
        old += "</F></root>";
        WriteBytes(path, old);
        // Fills the volume to its last byte.
        QFile filler(volume + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        for (qsizetype size = block.size(); size > 0;)
            if (filler.write(block.constData(), size) != size)
                size /= 2;
        filler.close();
        QString message;
        {
            TSettingsObject store(path);
            QCOMPARE(store.Items().Count(), int(old.count("<S")));
            store.SetValue(QStringLiteral("F"), QStringLiteral("Added"), QStringLiteral("new"));
            try {
                store.SaveSettings();
            } catch (const TError& e) {
                message = e.Message();
            }
            store.CloseWithoutSaving();
        }
        QVERIFY2(!message.isEmpty(), "the save reported success on a full volume");
        QCOMPARE(ReadBytes(path), old);
        QVERIFY(QFile::remove(volume + QStringLiteral("/filler")));
        QCOMPARE(FilesLeftIn(volume), QStringList{QStringLiteral("Zemplar5.xml")});
    }

    // A folder at the path counts as no settings file: it is not read, and Save says what it is
    // and leaves it as it is.
    void folderAtThePathIsNotReplaced()
    {
        const QString path = NewFolder() + QStringLiteral("/Zemplar5.xml");
        QVERIFY(QDir().mkdir(path));
        WriteBytes(path + QStringLiteral("/inside"), OldFile);
        TSettingsObject store(path);
        QCOMPARE(store.FileState(), TSettingsObject::TFileState::NotRegular);
        const QString message = SetAndSave(store);
        QVERIFY2(message.contains(QStringLiteral("it is a folder")), qPrintable(message));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(ReadBytes(path + QStringLiteral("/inside")), OldFile);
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
        const QString target =
            folder + (toFolder ? QStringLiteral("/elsewhere") : QStringLiteral("/elsewhere.xml"));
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
        const QString message = SetAndSave(store);
        QVERIFY2(message.contains(QStringLiteral("link")), qPrintable(message));
        if (!toFolder)
            QCOMPARE(ReadBytes(target), OldFile);
        QVERIFY(QFileInfo(path).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TestSafeSaveWindows)
#include "tst_safesave_win.moc"
