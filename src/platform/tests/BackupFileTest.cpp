// Backup copies made as the patch tool makes its files, on a real filesystem: complete or not at
// all, with the file's owner and permissions, and nothing left behind by a failure, a stop or a
// kill.
#include "platform/BackupFile.h"

#include "testing/FileTesting.h"
#include "testing/posix/AccessList.h"
#include "testing/posix/RefusedCalls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace mendrel;
using mendrel::testing::readFile;
using mendrel::testing::writeFile;

namespace {

constexpr uid_t kNobody = 65534;
const BackupProgress kGoOn = [](std::uint64_t, std::uint64_t) {
    return true;
};

std::optional<QByteArray> attribute(const QString& path, const char* name) {
    QByteArray value(4096, 0);
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(size);
    return value;
}

// A file that only its owner and nobody may write, with an attribute of the user's own; false
// where the filesystem keeps neither.
bool giveAccessListAndAttribute(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const std::vector<std::uint8_t> list = mendrel::testing::accessListFor(kNobody);
    return ::chmod(name.constData(), 0640) == 0 &&
           ::setxattr(name.constData(), "user.origin", "dump", 4, 0) == 0 &&
           ::setxattr(name.constData(), "system.posix_acl_access", list.data(), list.size(), 0) ==
               0;
}

// writeBackupCopy in a process of its own, where the calls that `lacking` names fail; its answer.
QString backupWhereLacking(const QString& file, unsigned lacking) {
    int answer[2];
    if (::pipe(answer) != 0)
        return QStringLiteral("no pipe");
    const pid_t copier = ::fork();
    if (copier == 0) {
        ::close(answer[0]);
        if (!mendrel::testing::makeLacking(lacking))
            ::_exit(126);
        const QByteArray why =
            writeBackupCopy(file, file + ".bak", kGoOn).value_or(QStringLiteral("made")).toUtf8();
        ::_exit(::write(answer[1], why.constData(), why.size()) == why.size() ? 0 : 125);
    }
    ::close(answer[1]);
    QByteArray told;
    char chunk[512];
    for (ssize_t got; (got = ::read(answer[0], chunk, sizeof chunk)) > 0;)
        told.append(chunk, got);
    ::close(answer[0]);
    int status = 0;
    ::waitpid(copier, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(told)
                                                         : QStringLiteral("no answer");
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System |
                                  QDir::Hidden);
}

} // namespace

class BackupFileTest : public QObject {
    Q_OBJECT

private slots:
    void copy_replacesAnOlderCopyWithTheFilesOwnerAndMode();
    void failure_leavesTheOldCopyAndNoPartialFile();
    void whatIsNoFile_isRefusedWithTheReason_data();
    void whatIsNoFile_isRefusedWithTheReason();
    void killedCopy_leavesNothingBehind();
    void replaceable_data();
    void replaceable();
    void copy_carriesTheAccessListAndAttributes();
    void copyThatCannotKeepItsLook_isNotMade_data();
    void copyThatCannotKeepItsLook_isNotMade();
    void readOnlyOlderCopy_isKept();
};

// Root patching another user's file: the backup is the user's, readable as the file is.
void BackupFileTest::copy_replacesAnOlderCopyWithTheFilesOwnerAndMode() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "new content"));
    QVERIFY(writeFile(file + ".bak", "an older backup that is longer"));
    const QByteArray name = QFile::encodeName(file);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        QCOMPARE(::chown(name.constData(), kNobody, kNobody), 0);
    QCOMPARE(::chmod(name.constData(), 0640), 0);

    QCOMPARE(writeBackupCopy(file, file + ".bak", kGoOn), std::nullopt);

    QCOMPARE(readFile(file + ".bak"), QByteArray("new content"));
    struct stat backup;
    QCOMPARE(::stat(QFile::encodeName(file + ".bak").constData(), &backup), 0);
    QCOMPARE(backup.st_mode & 07777, 0640u);
    QCOMPARE(backup.st_uid, asRoot ? kNobody : ::geteuid());
    QCOMPARE(entriesOf(folder.path()), (QStringList{"game.smc", "game.smc.bak"}));
}

void BackupFileTest::failure_leavesTheOldCopyAndNoPartialFile() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "content"));
    // A folder where the copy should go cannot be replaced by a file, not even by root.
    QVERIFY(QDir(folder.path()).mkdir("game.smc.bak"));

    QVERIFY(writeBackupCopy(file, file + ".bak", kGoOn).has_value());

    QCOMPARE(entriesOf(folder.path()), (QStringList{"game.smc", "game.smc.bak"}));
    QVERIFY(QFileInfo(file + ".bak").isDir());
}

void BackupFileTest::whatIsNoFile_isRefusedWithTheReason_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("gone") << "gone"
                          << "The file is no longer there.";
    QTest::newRow("folder") << "folder"
                            << "It is not a regular file.";
    QTest::newRow("named pipe") << "fifo"
                                << "It is not a regular file.";
}

void BackupFileTest::whatIsNoFile_isRefusedWithTheReason() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath("game.smc");
    if (kind == u"folder")
        QVERIFY(QDir(folder.path()).mkdir("game.smc"));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    QCOMPARE(writeBackupCopy(path, path + ".bak", kGoOn), std::optional<QString>(reason));

    QCOMPARE(entriesOf(folder.path()).size(), kind == u"gone" ? 0 : 1);
}

// Killed in the middle of copying a large file (the window closed hard, the session ended), the
// copy leaves no file: it has no name until it is complete.
void BackupFileTest::killedCopy_leavesNothingBehind() {
    QTemporaryDir folder;
    const QString file = folder.filePath("huge.smc");
    {
        QFile huge(file);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64{4} << 30)); // read back as zeros, slowly
    }
    const pid_t copier = ::fork();
    if (copier == 0) {
        (void)writeBackupCopy(file, file + ".bak", kGoOn);
        ::_exit(0);
    }
    // Killed once the copy is open beside the file, however fast this machine copies.
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(copier);
    bool copying = false;
    for (int attempt = 0; attempt < 2000 && !copying; ++attempt) {
        for (const QString& entry : QDir(descriptors).entryList(QDir::AllEntries | QDir::System)) {
            char target[4096];
            const QByteArray link = QFile::encodeName(descriptors + u'/' + entry);
            const ssize_t size = ::readlink(link.constData(), target, sizeof target);
            const QString named = QFile::decodeName(QByteArray(target, size > 0 ? size : 0));
            copying = copying || (named.startsWith(folder.path()) && named != file);
        }
        if (!copying)
            QThread::msleep(5);
    }
    ::kill(copier, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(copier, &status, 0), copier);
    QVERIFY2(copying, "the copy was never seen under way");
    QVERIFY(WIFSIGNALED(status));

    QCOMPARE(entriesOf(folder.path()), QStringList{"huge.smc"});
}

void BackupFileTest::replaceable_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // empty: the tool may replace it
    QTest::newRow("own file") << "file"
                              << "";
    QTest::newRow("read-only") << "read-only"
                               << "is read-only";
    QTest::newRow("two names") << "linked"
                               << "has 2 names (hard links), and patching it would change it "
                                  "under this name only";
    QTest::newRow("folder") << "folder"
                            << "is a folder, not a file";
    QTest::newRow("named pipe") << "fifo"
                                << "is not a regular file";
}

// What makes the patch tool refuse a file is found before any backup is made for it.
void BackupFileTest::replaceable() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const QString path = folder.filePath("game.smc");
    const QByteArray name = QFile::encodeName(path);
    if (kind == u"folder") {
        QVERIFY(QDir(folder.path()).mkdir("game.smc"));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else {
        QVERIFY(writeFile(path, "rom"));
        if (kind == u"read-only")
            QCOMPARE(::chmod(name.constData(), 0444), 0);
        if (kind == u"linked")
            QCOMPARE(::link(name.constData(), QFile::encodeName(path + "2").constData()), 0);
    }

    QCOMPARE(whyFileCannotBeReplaced(path).value_or(QString()), problem);
}

// A file that keeps some people out by its access control list keeps them out of its backup too.
void BackupFileTest::copy_carriesTheAccessListAndAttributes() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "rom"));
    if (!giveAccessListAndAttribute(file))
        QSKIP("this filesystem keeps no access control lists or user attributes");

    QCOMPARE(writeBackupCopy(file, file + ".bak", kGoOn), std::nullopt);

    QCOMPARE(attribute(file + ".bak", "system.posix_acl_access"),
             attribute(file, "system.posix_acl_access"));
    QCOMPARE(attribute(file + ".bak", "user.origin"), std::optional<QByteArray>("dump"));
    QCOMPARE(QFileInfo(file + ".bak").permissions(), QFileInfo(file).permissions());
}

void BackupFileTest::copyThatCannotKeepItsLook_isNotMade_data() {
    QTest::addColumn<unsigned>("lacking");
    QTest::addColumn<QString>("reason");
    QTest::newRow("access list not kept")
        << unsigned{mendrel::testing::kAttributes}
        << "game.smc: has an access control list that the new file could not be given";
    QTest::newRow("not flushed to disk")
        << unsigned{mendrel::testing::kFlushing}
        << "game.smc.bak: cannot write the file (Input/output error)";
}

// A backup that would let others in, or that the disk may have lost, is not made: the older one
// stays, and the reason is told.
void BackupFileTest::copyThatCannotKeepItsLook_isNotMade() {
    QFETCH(unsigned, lacking);
    QFETCH(QString, reason);
    if (mendrel::testing::kAuditArchitecture == 0)
        QSKIP("cannot fail calls on this processor");
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "rom"));
    QVERIFY(writeFile(file + ".bak", "older backup"));
    if (!giveAccessListAndAttribute(file))
        QSKIP("this filesystem keeps no access control lists or user attributes");

    const QString told = backupWhereLacking(file, lacking);

    QVERIFY2(told.startsWith(folder.path() + u'/') && told.contains(reason), qPrintable(told));
    QCOMPARE(readFile(file + ".bak"), QByteArray("older backup"));
    QCOMPARE(entriesOf(folder.path()), (QStringList{"game.smc", "game.smc.bak"}));
}

// An older backup the user made read-only is theirs to keep, as the patch tool keeps a read-only
// file.
void BackupFileTest::readOnlyOlderCopy_isKept() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "new content"));
    QVERIFY(writeFile(file + ".bak", "protected backup"));
    QCOMPARE(::chmod(QFile::encodeName(file + ".bak").constData(), 0444), 0);

    QCOMPARE(writeBackupCopy(file, file + ".bak", kGoOn),
             std::optional<QString>(file + ".bak: is read-only"));

    QCOMPARE(readFile(file + ".bak"), QByteArray("protected backup"));
}

QTEST_GUILESS_MAIN(BackupFileTest)
#include "BackupFileTest.moc"
