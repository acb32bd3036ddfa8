/*
 * Runs the window with the real patch tool on files in the harness's folder, and checks the
 * resulting bytes, backups, messages and status. The tests follow one path: write ROM images,
 * create a patch from them through the window or write one by hand, queue the dialog answers,
 * click Apply, then read the files back. Answers have to be queued before the click that asks for
 * them. Each test has its own harness, so files and choices do not carry over.
 */
#include "WindowHarness.h"
#include "controls/ImageButton.h"
#include "ips/PatchFormat.h"
#include "ips/tests/RomImages.h"
#include "testing/FileTesting.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace mendrel;
using mendrel::testing::readFile;
using mendrel::testing::WindowHarness;

namespace {

// A ROM-like file: noise with a few changes that a patch has to carry.
QByteArray rom(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed fixes the noise: the same size and seed give the same bytes on each run, so a
    // failure can be repeated.
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Needs at least 4001 bytes, as it writes to index 4000. It covers a replacement of the same
// length, a single byte and growth by a run of one value, so 8192 bytes become 11192.
QByteArray edited(QByteArray bytes) {
    bytes.replace(100, 5, "HELLO");
    bytes[4000] = 0;
    bytes.append(QByteArray(3000, '\xff'));
    return bytes;
}

// Makes hack.ips from game.smc and hack.smc (game.smc with edits) through the Create panel.
void createHackPatch(WindowHarness& harness, const QByteArray& original) {
    harness.file("game.smc", original);
    harness.file("hack.smc", edited(original));
    // The empty name accepts the offered one, hack from hack.smc, which is why the patch is
    // hack.ips.
    harness.run(
        {"choose:game.smc", "fbnSource", "choose:hack.smc", "fbnTarget", "name:", "fbnCreate"});
    QCOMPARE(harness.status(), "Done creating hack.ips.");
}

// The CRC of zip and gzip, which readmes name ROMs by, bit by bit.
quint32 crc32(const ips::testing::ByteVector& bytes) {
    // The register starts with all bits set and is inverted at the end, so an empty input gives 0.
    quint32 crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1) is a mask: all ones when the lowest bit is set, otherwise zero. The
        // polynomial, in its bit-reversed form, is thus mixed in just when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length is passed along because images contain zero bytes, at which a plain C string would
// end. The bytes are copied, so the result does not depend on the vector's lifetime.
QByteArray bytesOf(const ips::testing::ByteVector& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// QDir sorts the names by default, so two listings can be compared directly. They tell of added or
// missing files, not of changed contents.
QStringList folderContents(const WindowHarness& harness) {
    return QDir(harness.filesFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

// The window with the real uips.exe, on real files.
class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void createThenApply_withBackup();
    void apply_replacesAnOlderBackup();
    void apply_withoutBackup_touchesNoOtherFile();
    void apply_malformedPatch_isToldAndTheFileStays();
    void apply_thatWillNotHappen_writesAndReplacesNoBackup_data();
    void apply_thatWillNotHappen_writesAndReplacesNoBackup();
    void apply_overAReadOnlyBackup_keepsItAndPatchesNothing();
    void create_fromSeveralSources_patchesEveryOne();
    void apply_acrossACopierHeader_asksFirst_data();
    void apply_acrossACopierHeader_asksFirst();
    void apply_checksTheFileAgainstTheReadme_data();
    void apply_checksTheFileAgainstTheReadme();
};

void EndToEndTest::createThenApply_withBackup() {
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const QByteArray original = rom(64 * 1024, 1);
    const QByteArray target = edited(original);
    harness.file("copy.smc", original);

    createHackPatch(harness, original);
    harness.run({"choose:copy.smc", "fbnFile", "choose:hack.ips", "fbnPatch", "fbnApply"});

    QCOMPARE(harness.status(), "Done applying hack.ips to copy.smc.");
    QCOMPARE(readFile(harness.file("copy.smc")), target);
    QCOMPARE(readFile(harness.file("copy.smc") + ".bak"), original);
    QVERIFY(harness.messageTexts().isEmpty());
}

void EndToEndTest::apply_replacesAnOlderBackup() {
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const QByteArray original = rom(8 * 1024, 2);
    harness.file("copy.smc", original);
    // The old backup differs from the ROM, so the comparison below can tell a replaced backup from
    // a kept one.
    harness.file("copy.smc.bak", "an older backup");
    createHackPatch(harness, original);

    harness.run({"choose:copy.smc", "fbnFile", "choose:hack.ips", "fbnPatch", "fbnApply"});

    QCOMPARE(readFile(harness.file("copy.smc") + ".bak"), original);
    QCOMPARE(readFile(harness.file("copy.smc")), edited(original));
}

void EndToEndTest::apply_withoutBackup_touchesNoOtherFile() {
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const QByteArray original = rom(8 * 1024, 3);
    createHackPatch(harness, original);
    harness.window().model().setOption(Option::Backup, false);
    // Listed after the patch was made, so game.smc, hack.smc and hack.ips are in both lists and a
    // new name, a .bak for example, shows up as a difference.
    const QStringList before = folderContents(harness);

    harness.run({"choose:game.smc", "fbnFile", "choose:hack.ips", "fbnPatch", "fbnApply"});

    QCOMPARE(folderContents(harness), before);
    QCOMPARE(readFile(harness.file("game.smc")), edited(original));
}

void EndToEndTest::apply_malformedPatch_isToldAndTheFileStays() {
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const QByteArray original = rom(8 * 1024, 4);
    harness.file("game.smc", original);
    // A record that promises more bytes than the patch holds.
    harness.file("broken.ips", QByteArray("PATCH\x00\x00\x10\x00\x20"
                                          "abc",
                                          13));

    harness.run({"choose:game.smc", "fbnFile", "choose:broken.ips", "fbnPatch", "fbnApply"});

    QCOMPARE(harness.dialogs().messages().size(), 1);
    const auto& message = harness.dialogs().messages().constFirst();
    QCOMPARE(message.title, "Mendrel Error");
    QCOMPARE(message.kind, MessageKind::Error);
    QVERIFY2(message.text.startsWith("broken.ips could not be applied to game.smc.\r\n"),
             qPrintable(message.text));
    QVERIFY2(message.text.contains("broken.ips"), qPrintable(message.text));
    QCOMPARE(readFile(harness.file("game.smc")), original);
    QCOMPARE(harness.visibleMarks(), "A1 A2");
}

void EndToEndTest::apply_thatWillNotHappen_writesAndReplacesNoBackup_data() {
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("problem"); // what the error box says after its first line
    QTest::addColumn<bool>("readOnly");
    // After PATCH come a 3-byte offset, 0x10, and a 2-byte length, 0x20, but just 3 bytes of data:
    // 5 + 3 + 2 + 3 = 13. QByteArray is given the length because the text holds zero bytes, and
    // the literal is split so that abc is not read as more hex digits.
    QTest::newRow("truncated patch") << QByteArray("PATCH\x00\x00\x10\x00\x20"
                                                   "abc",
                                                   13)
                                     << "the patch is cut short" << false;
    QTest::newRow("empty patch") << QByteArray() << "not an IPS patch" << false;
    QTest::newRow("not a patch") << QByteArray("BPS1 something else") << "not an IPS patch"
                                 << false;
    // The content "folder" is a marker: the test makes a directory foo.ips instead of writing a
    // file.
    QTest::newRow("folder named like a patch") << QByteArray("folder") << "is a folder" << false;
    // This patch is complete: offset 1, length 1, the byte x and EOF, 5 + 3 + 2 + 1 + 3 = 14
    // bytes. The file's permissions are therefore the one reason to refuse it.
    QTest::newRow("read-only file") << QByteArray("PATCH\x00\x00\x01\x00\x01"
                                                  "xEOF",
                                                  14)
                                    << "is read-only" << true;
}

// The user's older backup may be their only original: it is replaced only by a backup of a file
// that is then really patched.
void EndToEndTest::apply_thatWillNotHappen_writesAndReplacesNoBackup() {
    QFETCH(QByteArray, patch);
    QFETCH(QString, problem);
    QFETCH(bool, readOnly);
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const QByteArray original = rom(8 * 1024, 6);
    harness.file("game.smc", original);
    harness.file("game.smc.bak", "the only original");
    if (patch == "folder")
        QVERIFY(QDir(harness.filesFolder()).mkdir("foo.ips"));
    else
        harness.file("foo.ips", patch);
    // Nobody may write it: refused for root too.
    if (readOnly)
        QVERIFY(QFile::setPermissions(harness.file("game.smc"), QFile::ReadOwner));

    // A folder cannot be chosen in the dialog, but it can arrive on the command line.
    harness.restart({harness.filesFolder() + "/foo.ips"});
    // With a patch on the command line the window asks for the file while it loads. The answer is
    // therefore queued between restart and load, and no click on fbnFile follows.
    harness.run({"choose:game.smc"});
    QVERIFY(harness.load());
    harness.run({"fbnApply"});

    QCOMPARE(harness.dialogs().messages().size(), 1);
    const QString text = harness.dialogs().messages().constFirst().text;
    QVERIFY2(text.startsWith("foo.ips could not be applied to game.smc.\r\n"), qPrintable(text));
    QVERIFY2(text.contains(problem), qPrintable(text));
    // Both files have to be intact: the problem must be found before the backup is replaced, not
    // when the patch is applied.
    QCOMPARE(readFile(harness.file("game.smc.bak")), QByteArray("the only original"));
    QCOMPARE(readFile(harness.file("game.smc")), original);
}

// An older backup that the user made read-only is kept, as the patch tool keeps a read-only file,
// and the file is not patched without a backup.
void EndToEndTest::apply_overAReadOnlyBackup_keepsItAndPatchesNothing() {
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const QByteArray original = rom(8 * 1024, 7);
    createHackPatch(harness, original);
    harness.file("game.smc.bak", "the only original");
    QVERIFY(QFile::setPermissions(harness.file("game.smc.bak"),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    harness.run({"choose:game.smc", "fbnFile", "choose:hack.ips", "fbnPatch", "fbnApply"});

    // The first line names the file left unpatched; the second gives the reason, with the backup's
    // path in front.
    QCOMPARE(harness.messageTexts(),
             QStringList{"The backup copy " + harness.file("game.smc.bak") +
                         " could not be made, so game.smc was not patched.\r\n" +
                         harness.file("game.smc.bak") + ": is read-only"});
    QCOMPARE(readFile(harness.file("game.smc.bak")), QByteArray("the only original"));
    QCOMPARE(readFile(harness.file("game.smc")), original);
}

void EndToEndTest::create_fromSeveralSources_patchesEveryOne() {
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    // The three sources differ in length and contents: 20480 bytes, 12288 with another byte at 50,
    // and 29696. The target has 23480, so the one patch must lengthen the first by 3000 and the
    // second by 11192, and cut 6216 from the third.
    const QByteArray first = rom(20 * 1024, 5);
    QByteArray second = first.left(12 * 1024);
    second[50] = 'x';
    QByteArray third = first + rom(9 * 1024, 6);
    const QByteArray target = edited(first);
    harness.file("a.smc", first);
    harness.file("b.smc", second);
    harness.file("c v2.smc", third);
    harness.file("t.smc", target);

    harness.run({"fbnMulti", "choose:a.smc,b.smc,c v2.smc", "fbnSource", "choose:t.smc",
                 "fbnTarget", "name:all", "fbnCreate"});
    QCOMPARE(harness.status(), "Done creating all.ips.");

    for (const QString source : {"a.smc", "b.smc", "c v2.smc"}) {
        harness.run({"choose:" + source, "fbnFile", "choose:all.ips", "fbnPatch", "fbnApply"});
        QCOMPARE(harness.status(), "Done applying all.ips to " + source + ".");
        QCOMPARE(readFile(harness.file(source)), target);
    }
    QVERIFY(harness.messageTexts().isEmpty());
}

void EndToEndTest::apply_acrossACopierHeader_asksFirst_data() {
    QTest::addColumn<bool>("patchForHeader"); // made between images with a copier header
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("question"); // how the question begins
    QTest::addColumn<QString>("fitted");   // the status after Yes
    const QString madeWith = "fix.ips seems to be made for a ROM with a 512-byte copier header, "
                             "but game.smc has none. Apply it to fit game.smc?\r\n";
    const QString madeWithout = "fix.ips seems to be made for a ROM without a copier header, but "
                                "game.smc has a 512-byte one. Apply it to fit game.smc?\r\n";
    const QString leftOut = "Done applying fix.ips to game.smc. Applied to fit: the copier header "
                            "it was made for is left out.";
    const QString kept = "Done applying fix.ips to game.smc. Applied to fit: game.smc's 512-byte "
                         "copier header is kept.";
    // Two kinds of patch and three answers make six rows. Yes adapts the patch to the file, No
    // applies it unchanged and Cancel writes nothing.
    for (const QString answer : {"yes", "no", "cancel"}) {
        QTest::addRow("made with a header, %s", qPrintable(answer))
            << true << answer << madeWith << leftOut;
        QTest::addRow("made without a header, %s", qPrintable(answer))
            << false << answer << madeWithout << kept;
    }
}

// A patch made for a ROM in one copier-header layout, applied to the same ROM in the other: the
// user is asked before anything is written, each answer does what it says, and the status line
// says what was done.
void EndToEndTest::apply_acrossACopierHeader_asksFirst() {
    QFETCH(bool, patchForHeader);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QString, fitted);
    using namespace ips::testing;
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const ByteVector rom = snesRom(256 * 1024, Mapping::LoRom, 3);
    const ByteVector target = withNewChecksum(translated(rom), Mapping::LoRom);
    // One image in either layout. The patch is made with patchForHeader and the file uses its
    // negation, so the two disagree in all six rows.
    const auto layout = [](const ByteVector& image, bool header) {
        return bytesOf(header ? withCopierHeader(image) : image);
    };
    harness.file("old.smc", layout(rom, patchForHeader));
    harness.file("new.smc", layout(target, patchForHeader));
    harness.run(
        {"choose:old.smc", "fbnSource", "choose:new.smc", "fbnTarget", "name:fix", "fbnCreate"});
    // A 512-byte header moves the whole image: byte 0x7FC0 of the ROM lies at 0x81C0 in the file
    // with a header. A patch made for the other layout would thus write 512 bytes off.
    const QByteArray file = layout(rom, !patchForHeader);
    harness.file("game.smc", file);

    harness.run({"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch", "answer:" + answer,
                 "fbnApply"});

    QCOMPARE(harness.dialogs().messages().size(), 1);
    const auto& asked = harness.dialogs().messages().constFirst();
    QCOMPARE(asked.title, "Mendrel");
    QCOMPARE(asked.kind, MessageKind::ConfirmCancel);
    QVERIFY2(asked.text.startsWith(question), qPrintable(asked.text));
    const QString backup = harness.file("game.smc") + ".bak";
    // Cancel is checked first and returns, since the backup and the new contents expected below
    // exist just for Yes and No.
    if (answer == u"cancel") {
        QCOMPARE(readFile(harness.file("game.smc")), file);
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(harness.visibleMarks(), "A1 A2");
        return;
    }
    QCOMPARE(readFile(backup), file);
    if (answer == u"yes") {
        QCOMPARE(harness.status(), fitted);
        // Yes must give the target in the file's own layout, not in that of the patch.
        QByteArray expected = layout(target, !patchForHeader);
        if (!patchForHeader) // the file's own header stays as it was
            expected.replace(0, kCopierHeaderSize, file.left(kCopierHeaderSize));
        QCOMPARE(readFile(harness.file("game.smc")), expected);
    } else {
        QCOMPARE(harness.status(), "Done applying fix.ips to game.smc.");
        // No applies the patch at its literal offsets. The expected bytes come from running
        // ips::applyPatch on a copy of the file, since neither the old nor the new image describes
        // such a misplaced result.
        QByteArray asItIs = file;
        const QByteArray patch = readFile(harness.file("fix.ips"));
        ByteVector bytes(asItIs.begin(), asItIs.end());
        QVERIFY(ips::applyPatch({reinterpret_cast<const std::uint8_t*>(patch.constData()),
                                 static_cast<std::size_t>(patch.size())},
                                bytes)
                    .ok());
        QCOMPARE(readFile(harness.file("game.smc")), bytesOf(bytes));
    }
}

void EndToEndTest::apply_checksTheFileAgainstTheReadme_data() {
    QTest::addColumn<QString>("readme"); // {crc} the ROM's CRC32, {other} another's, {result}
                                         // the patched ROM's; empty: no readme
    QTest::addColumn<bool>("headered");  // the file to patch has a copier header
    // Empty means that no question is expected, and the test then queues no answer.
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("patched");
    QTest::addColumn<QString>("status");
    const QString done = "Done applying fix.ips to game.smc.";
    QTest::newRow("the named ROM")
        << "ROM CRC32: {crc}\n"
        << false << "" << true << done + " It matches the ROM that readme.txt names.";
    // With both CRCs named, the status speaks of the result and not of the source file.
    QTest::newRow("the named ROM, and the result")
        << "Original ROM CRC32: {crc}\nPatched ROM CRC32: {result}\n"
        << false << "" << true
        << done + " The result matches the patched ROM that readme.txt names.";
    // The CRC is that of the ROM without its header, so the match is found although the file on
    // disk is 512 bytes longer.
    QTest::newRow("the named ROM with a header: asked, fitted")
        << "ROM CRC32: {crc}\n"
        << true << "yes" << true
        << done + " Applied to fit: game.smc's 512-byte copier header is kept. Without its copier "
                  "header, it matches the ROM that readme.txt names.";
    QTest::newRow("another ROM: applied anyway") << "ROM CRC32: {other}\n"
                                                 << false << "yes" << true << done;
    // The status is still the prompt from before the click, as nothing was done.
    QTest::newRow("another ROM: nothing written")
        << "ROM CRC32: {other}\n"
        << false << "no" << false
        << "Finally, click the Apply button to apply the Ips Patch to the file.";
    QTest::newRow("no readme") << "" << false << "" << true << done;
}

// A readme beside the patch that names the ROM it is for: a file that is not that ROM is asked
// about before anything is written; one that is, is told so at the end.
void EndToEndTest::apply_checksTheFileAgainstTheReadme() {
    QFETCH(QString, readme);
    QFETCH(bool, headered);
    QFETCH(QString, answers);
    QFETCH(bool, patched);
    QFETCH(QString, status);
    using namespace ips::testing;
    WindowHarness harness(UIPS);
    QVERIFY(harness.load());
    const ByteVector rom = snesRom(256 * 1024, Mapping::LoRom, 4);
    const ByteVector target = fixed(rom);
    harness.file("old.smc", bytesOf(rom));
    harness.file("new.smc", bytesOf(target));
    harness.run(
        {"choose:old.smc", "fbnSource", "choose:new.smc", "fbnTarget", "name:fix", "fbnCreate"});
    // Pads to eight lowercase digits: 0x1a2b becomes 00001a2b. A CRC below 0x10000000 would
    // otherwise come out shorter.
    const auto crcOf = [](const ByteVector& bytes) {
        return QString::number(crc32(bytes), 16).rightJustified(8, u'0');
    };
    // The "no readme" row writes no file at all, which differs from an empty readme. {other} comes
    // from an image of the same size with another seed, so just the contents tell the two apart.
    if (!readme.isEmpty())
        harness.file("readme.txt",
                     readme.replace("{crc}", crcOf(rom))
                         .replace("{other}", crcOf(snesRom(256 * 1024, Mapping::LoRom, 8)))
                         .replace("{result}", crcOf(target))
                         .toUtf8());
    const QByteArray file = bytesOf(headered ? withCopierHeader(rom) : rom);
    harness.file("game.smc", file);

    QStringList steps{"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"};
    if (!answers.isEmpty())
        steps << "answer:" + answers;
    harness.run(steps + QStringList{"fbnApply"});

    // The row with a header expects one question, not two: the readme's CRC is mentioned inside
    // the question about the header.
    QCOMPARE(harness.dialogs().messages().size(), answers.isEmpty() ? 0 : 1);
    if (!answers.isEmpty()) {
        const auto& asked = harness.dialogs().messages().constFirst();
        QCOMPARE(asked.title, "Mendrel");
        QCOMPARE(asked.kind, headered ? MessageKind::ConfirmCancel : MessageKind::ConfirmNo);
        if (!headered)
            QVERIFY2(asked.text.startsWith("game.smc is not the ROM that readme.txt names for "
                                           "fix.ips.\r\nreadme.txt names: CRC32 ") &&
                         asked.text.contains("but often it breaks the game. Apply it anyway?"),
                     qPrintable(asked.text));
        else
            QVERIFY2(asked.text.contains("(readme.txt names the crc32 " + crcOf(rom) +
                                         " of the file without its 512-byte copier header)"),
                     qPrintable(asked.text));
    }
    QCOMPARE(harness.status(), status);
    // An unpatched file must be byte for byte the old one. A patched one is the target in the
    // file's layout.
    QByteArray expected = patched ? bytesOf(headered ? withCopierHeader(target) : target) : file;
    if (patched && headered) // the file's own header stays as it was
        expected.replace(0, kCopierHeaderSize, file.left(kCopierHeaderSize));
    QCOMPARE(readFile(harness.file("game.smc")), expected);
    // The backup exists exactly when the file was patched, so a refusal leaves no .bak behind.
    QCOMPARE(QFile::exists(harness.file("game.smc") + ".bak"), patched);
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
