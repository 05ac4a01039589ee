// The built korvanote-cli, driven the way a script or a person drives it.
#include "app/Fingerprint.h"
#include "base/LoopChoice.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/MailText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CliTestSupport;

namespace {

// Another build of the tool may be named in KORVANOTE_CLI, to compare.
const QString Tool = qEnvironmentVariable("KORVANOTE_CLI", QStringLiteral(KORVANOTE_CLI));
// The build supplies these paths as macros that must expand to string literals: QStringLiteral
// pastes a prefix onto them, so a bare path would not compile.
const QString TypeKey = QStringLiteral(TYPE_KEY_SCRIPT);
const QString StopAndContinue = QStringLiteral(STOP_AND_CONTINUE_SCRIPT);
const QString FailingDisk = QStringLiteral(FAILING_DISK_SCRIPT);
const QString Python = QStringLiteral(PYTHON3);
// Its accents tell the two encodings apart: 11 characters take 13 bytes in UTF-8 and 11 in
// Windows-1252. The terminal tests look for the plain ASCII stretch "secr" to see whether the key
// was echoed.
const QByteArray Key = "clé secrète";

// What one run of a program left behind, filled by Run once the process has ended, so the three
// fields belong to the same finished run.
struct Outcome {
    // The exit code, or -1 if a signal ended the process. An exit code lies between 0 and 255, so
    // the two can't be confused.
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// type_key.py's status for a command that was still running, waiting for
// more input, when it was killed.
constexpr int StillRunning = -1000;

// A session of its own: the tool never finds the terminal the tests run in.
void NewSession() { ::setsid(); }

// Which standard descriptor closedStandardDescriptor closes in the child before the program
// starts.
enum class Closed { Input, Output };
// Which command conversionMessageNamesTheCommand runs; the wording of the error it expects depends
// on it.
enum class Command { Encrypt, Decrypt };

// The key as it would show anywhere: as typed (UTF-8) or as the cipher
// holds it (Windows-1252).
bool HoldsKey(const QByteArray& bytes) { return bytes.contains(Key) || bytes.contains(Ansi(Key)); }

// Whether cores from a process started here land in its working folder as
// "core" or "core.PID", where a test can look at them.
bool CoresLandHere()
{
    // The kernel's setting for the whole machine: a plain file name is taken relative to the
    // working folder of the process that dies, whereas a value starting with "|" hands the core to
    // a program.
    QFile pattern("/proc/sys/kernel/core_pattern");
    // An unreadable setting counts as "not here", so coreHoldsNoKey skips instead of passing
    // without having had a core to look at.
    if (!pattern.open(QIODevice::ReadOnly))
        return false;
    // The kernel ends the value with a line break, which has to go before the exact comparison.
    // Any other pattern is refused, even one that might write into the folder, since the test
    // could not tell where to look.
    const QByteArray value = pattern.readAll().trimmed();
    return value == "core" || value == "core.%p";
}

#if defined(__SANITIZE_ADDRESS__)
// keyTooLong reads this before it limits the address space: AddressSanitizer reserves a huge range
// at startup and could not start under that limit.
constexpr bool SanitizerBuild = true;
#else
constexpr bool SanitizerBuild = false;
#endif

// Runs in the child between fork and exec, like NewSession, so it should keep to plain system
// calls. Resource limits survive exec, which is how the setting reaches the tool.
void AllowCores()
{
    ::setsid();
    // The soft and the hard limit, in that order. The soft one is what the kernel applies when it
    // writes a core; with zero there, no file would appear.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data, which fills its table, and
// calls init before each row. A row thus starts in a new folder holding just the key file, and no
// row may count on what an earlier one wrote. Most slots prepare files with Write, start the tool
// through Run or OnTerminal, then compare the result with WindowEncrypt or WindowDecrypt and the
// folder's content with Files.
class ToolTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void roundTripThroughFiles_data();
    void roundTripThroughFiles();
    void pipes_data();
    void pipes();
    void largeInput_data();
    void largeInput();
    void largeText_data();
    void largeText();
    void inputChangesSize_data();
    void inputChangesSize();
    void unreadableInput();
    void windowCipherTextDecrypts();
    void keyFile_data();
    void keyFile();
    void keyFromStandardInput();
    void noUsableKey_data();
    void noUsableKey();
    void keyPrompt();
    void typedKeyFingerprint_data();
    void typedKeyFingerprint();
    void typedKeysDiffer();
    void keyPromptEndsWithoutKey_data();
    void keyPromptEndsWithoutKey();
    void wrongKey_data();
    void wrongKey();
    void wrongKeyLeavesOutputFile_data();
    void wrongKeyLeavesOutputFile();
    void wrongKeyNotShownOnTerminal_data();
    void wrongKeyNotShownOnTerminal();
    void keyFileOnTerminal_data();
    void keyFileOnTerminal();
    void closedPipe_data();
    void closedPipe();
    void typedInputEndsWithOneCtrlD();
    void shortOptions_data();
    void shortOptions();
    void binaryToTerminal_data();
    void binaryToTerminal();
    void unencodableCharacter_data();
    void unencodableCharacter();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void signalLeavesNothing_data();
    void signalLeavesNothing();
    void keyEchoStaysOffAfterStop_data();
    void keyEchoStaysOffAfterStop();
    void coreHoldsNoKey();
    void keyFileIsTheInput_data();
    void keyFileIsTheInput();
    void closedStandardDescriptor_data();
    void closedStandardDescriptor();
    void outputIsTheKeyFile_data();
    void outputIsTheKeyFile();
    void outputNameNearTheLimit_data();
    void outputNameNearTheLimit();
    void outputSyncedBeforeAndAfterRename_data();
    void outputSyncedBeforeAndAfterRename();
    void outputKeepsOwnerAndMode();
    void outputThroughDanglingLink();
    void keyTooLong_data();
    void keyTooLong();
    void typedKeyNotCut();
    void conversionMessageNamesTheCommand_data();
    void conversionMessageNamesTheCommand();
    void fullDevice_data();
    void fullDevice();
    void sameInputAndOutput_data();
    void sameInputAndOutput();
    void sameNamedPipe_data();
    void sameNamedPipe();
    void outputRefusedBeforeTheKey_data();
    void outputRefusedBeforeTheKey();
    void usageErrors_data();
    void usageErrors();
    void forcedImplementation_data();
    void forcedImplementation();
    void helpAndVersion();

private:
    // Starts the program in the test's folder, so relative names in the arguments refer to files
    // made with Write. A caller that passes its own inChild replaces NewSession and has to call
    // setsid itself to keep the tool off the terminal.
    Outcome Run(const QStringList& arguments, const QByteArray& input = {},
                const std::function<void()>& inChild = NewSession, const QString& program = Tool);
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // Creates the file or replaces its content. A failed QVERIFY in here marks the test as failed
    // but returns from this helper alone; the calling test carries on.
    void Write(const QString& name, const QByteArray& content);
    // The whole content, or the text "<absent>" for a file that can't be opened, which lets one
    // QCOMPARE tell a missing file from an empty one.
    QByteArray Read(const QString& name);
    QStringList Files() const;
    bool HasOutputOpen(qint64 pid) const;
    // The tool waits for its key on standard input: what it opened before
    // it asks for the key is open.
    static bool AwaitsKey(qint64 pid);
    // The tool run on a pseudo-terminal by type_key.py, with its answers.
    QJsonObject OnTerminal(const QStringList& answers, const QStringList& arguments);

    // The current row's folder. Replacing the pointer destroys the previous QTemporaryDir, and
    // that deletes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test runs this before each row, not once per table.
void ToolTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The line break belongs to the file and not to the key: the tool takes the first line without
    // its ending. outputIsTheKeyFile compares with these exact bytes.
    Write("key", Key + "\n");
}

// Blocks until the program ends: start it, hand over the whole input, close its standard input,
// wait, then collect status and output. A program that can't start or runs longer than a minute
// aborts the whole test run through qFatal. Tests that must act while the tool is running, or that
// redirect its descriptors to files, use a QProcess of their own.
Outcome ToolTest::Run(const QStringList& arguments, const QByteArray& input, const std::function<void()>& inChild,
                      const QString& program)
{
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    // Has to be set before start: the function runs in the forked child, just before the program
    // replaces it.
    process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    if (!process.waitForStarted())
        qFatal("korvanote-cli did not start");
    // This puts the bytes in QProcess's buffer. They reach the pipe during the wait below, while
    // output is collected, so a large input and a large output can't block each other.
    process.write(input);
    // Closes the pipe once the buffered bytes are out. Without it a tool reading standard input
    // would not see the end of its input and would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        qFatal("korvanote-cli did not finish");
    Outcome outcome;
    // exitCode means nothing after a signal, hence the -1. When the program is bash, a signal that
    // ended a command inside it comes back as an ordinary exit code of 128 plus the signal's
    // number.
    outcome.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.Out = process.readAllStandardOutput();
    outcome.Err = process.readAllStandardError();
    return outcome;
}

void ToolTest::Write(const QString& name, const QByteArray& content)
{
    QFile file(Path(name));
    // WriteOnly truncates an existing file in place, so its inode, its links and its mode stay.
    // The content is flushed when `file` goes out of scope, before the caller starts the tool.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray ToolTest::Read(const QString& name)
{
    QFile file(Path(name));
    if (!file.open(QIODevice::ReadOnly))
        return "<absent>";
    return file.readAll();
}

// Sorted by name, so expected lists must be written in that order. Hidden entries are included
// because a temporary file left behind may start with a dot, and the comparisons with this list
// are there to catch it.
QStringList ToolTest::Files() const
{
    return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The tool has a file of the test's folder open for writing: its output,
// named or not yet.
bool ToolTest::HasOutputOpen(qint64 pid) const
{
    // Linux keeps one symbolic link per open descriptor here, pointing at the opened file. If the
    // process is gone the list is empty and the answer is false.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        // A file opened without a name still shows as a path inside its folder, with a number in
        // place of the name, so output that has no name yet is found as well.
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // The slash keeps out a folder whose name merely begins with this one's. The mode of
        // opening is not looked at: the key file is excluded by name, and callers send the text
        // through standard input, so that no input file of the folder can be mistaken for the
        // output.
        if (target.startsWith(dir_->path() + "/") && !target.endsWith("/key"))
            return true;
    }
    return false;
}

// Meant to be polled: false while the process runs, while it is blocked in another call, or when
// the kernel does not provide the file.
bool ToolTest::AwaitsKey(qint64 pid)
{
    // The system call it is blocked in and its arguments: read(0, ...).
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    // On x86-64, system call 0 is read, and its first argument 0x0 is descriptor 0, standard
    // input. A read from an input file shows another descriptor, such as "0 0x3 ", and does not
    // match.
    return call.open(QIODevice::ReadOnly) && call.readAll().startsWith("0 0x0 ");
}

// Hands the script the answers, then "--", then the command to run, and returns the JSON object it
// prints. Tests read "status", "prompts", "echoes" and "terminal" from it. An empty "answers" list
// runs the command on a terminal without typing anything.
QJsonObject ToolTest::OnTerminal(const QStringList& answers, const QStringList& arguments)
{
    QProcess python;
    python.setWorkingDirectory(dir_->path());
    // The "--" separates the two lists: what precedes it is for the script, including answers such
    // as "--eof", and what follows is the tool's own command line, whose options the script must
    // not take.
    python.start(Python, QStringList{TypeKey} + answers + QStringList{"--", Tool} + arguments);
    // A script that did not start also lands here, since waiting for a process that isn't running
    // returns false.
    if (!python.waitForFinished(90000))
        qFatal("type_key.py did not finish");
    const QByteArray report = python.readAllStandardOutput();
    // Output that is no JSON gives a null document, whose object is empty, so a crash of the
    // script and a malformed report both end in the check below.
    const QJsonObject object = QJsonDocument::fromJson(report).object();
    if (object.isEmpty())
        qFatal("type_key.py failed: %s %s", report.constData(), python.readAllStandardError().constData());
    return object;
}

void ToolTest::roundTripThroughFiles_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("plain");
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(17);
    QTest::newRow("text: empty") << false << QByteArray();
    QTest::newRow("text: three bytes") << false << QByteArray("abc");
    // Mixes CR LF with bare line feeds on purpose: text mode gives back line feeds alone, so this
    // row's result differs from its input.
    QTest::newRow("text: lines and accents")
        << false << QByteArray("Chère Zoé,\r\nle café coûte 2 € ; « à bientôt »…\n\n\tFin\n");
    QTest::newRow("binary: empty") << true << QByteArray();
    QTest::newRow("binary: every byte") << true << RandomBytes(random, 4096);
}

// Encrypts a file to a file, compares it with the window's result, decrypts it and compares again.
// The two commands also spell their options differently: mode last and "--key-file key" the first
// time, mode before the command and "--key-file=key" the second.
void ToolTest::roundTripThroughFiles()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, plain);
    QStringList mode = binary ? QStringList{"--binary"} : QStringList{};
    Write("plain", plain);

    Outcome encrypted = Run(QStringList{"encrypt", "--key-file", "key", "plain", "cipher"} + mode);
    // Checked before the status so that a failure shows the tool's message and not just a number.
    QCOMPARE(encrypted.Err, QByteArray());
    QCOMPARE(encrypted.Status, 0);
    // The window's ciphertext: one line, with a line break after it in text mode.
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, plain, binary) + (binary ? "" : "\n"));

    Outcome decrypted = Run(mode + QStringList{"decrypt", "cipher", "back", "--key-file=key"});
    QCOMPARE(decrypted.Status, 0);
    // Text mode returns each CR LF as a line feed, "Zoé,\r\nle" becoming "Zoé,\nle". Binary mode
    // must return the input byte for byte.
    const QByteArray lineFeeds = QByteArray(plain).replace("\r\n", "\n");
    QCOMPARE(Read("back"), binary ? plain : lineFeeds);
    // The exact list shows that no temporary file stayed behind next to the results.
    QCOMPARE(Files(), (QStringList{"back", "cipher", "key", "plain"}));
}

void ToolTest::pipes_data()
{
    QTest::addColumn<QStringList>("where");
    QTest::newRow("implicit") << QStringList{};
    QTest::newRow("dashes") << QStringList{"-", "-"};
    QTest::newRow("input only") << QStringList{"-"};
}

// "where" is appended to the command line: leaving both names out, giving "-" for both, or giving
// "-" for the input alone must all read standard input and write standard output.
void ToolTest::pipes()
{
    QFETCH(QStringList, where);
    const QByteArray plain = "Un texte\nsur deux lignes, déjà.\n";
    Outcome encrypted = Run(QStringList{"encrypt", "--key-file", "key"} + where, plain);
    QCOMPARE(encrypted.Status, 0);
    QCOMPARE(encrypted.Out, WindowEncrypt(Key, plain, false) + "\n");
    // Feeds the first result back with its final line break, which decryption has to pass over.
    Outcome decrypted = Run(QStringList{"decrypt", "--key-file", "key"} + where, encrypted.Out);
    QCOMPARE(decrypted.Status, 0);
    QCOMPARE(decrypted.Out, plain);
}

void ToolTest::largeInput_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("inLines");
    constexpr int MiB = 1024 * 1024;
    // The sizes are odd numbers, 3 145 733 bytes here, so the last piece is a partial one whatever
    // power of two the input is read in.
    QTest::newRow("through pipes") << false << 3 * MiB + 5 << false;
    // Many blocks, and a ciphertext whose white space is removed at every
    // line.
    QTest::newRow("from files") << true << 3 * MiB + 5 << false;
    // 26 214 407 bytes, again with a partial last piece, to go through far more of the reading
    // loop than the row above.
    QTest::newRow("from files, many windows") << true << 25 * MiB + 7 << false;
    QTest::newRow("from files, the ciphertext in lines") << true << 3 * MiB + 5 << true;
}

void ToolTest::largeInput()
{
    // Many reads, and more than standard output holds back.
    QFETCH(bool, fromFile);
    QFETCH(int, size);
    QFETCH(bool, inLines);
    std::mt19937 random(23);
    const QByteArray plain = RandomBytes(random, std::size_t(size));
    Write("plain", plain);
    // An empty list leaves the input's name out, which makes the tool read standard input. Run
    // gets the bytes in that case alone; otherwise they would come from two places.
    const QStringList from = fromFile ? QStringList{"plain"} : QStringList{};
    Outcome encrypted = Run(QStringList{"encrypt", "--binary", "--key-file", "key"} + from, fromFile ? "" : plain);
    QCOMPARE(encrypted.Status, 0);
    QVERIFY(encrypted.Out == WindowEncrypt(Key, plain, true));
    // Changes the ciphertext between the two runs. The first was already compared with the
    // window's, so a failure after this point belongs to decryption.
    if (inLines) {
        QByteArray lines;
        // Slices of 76 characters, the last one shorter since mid stops at the end of the data.
        // The CR LF after each must be skipped wherever it falls in a block.
        for (qsizetype at = 0; at < encrypted.Out.size(); at += 76)
            lines += encrypted.Out.mid(at, 76) + "\r\n";
        encrypted.Out = lines;
    }
    Write("cipher", encrypted.Out);
    const QStringList back = fromFile ? QStringList{"cipher"} : QStringList{};
    Outcome decrypted = Run(QStringList{"decrypt", "--binary", "--key-file", "key"} + back,
                            fromFile ? "" : encrypted.Out);
    QCOMPARE(decrypted.Status, 0);
    QVERIFY(decrypted.Out == plain);
}

// Text mode converts on two threads, every other stretch of lines each, and
// encrypts on one of them: large texts come out as the window's, and a
// fault anywhere in them is placed as the window would place it, with
// nothing written.
enum class TextFault {
    None,
    ByteFF,    // a byte that is no UTF-8, at the line's column 39 or so
    LaterMark, // a byte-order mark that starts a line: a character the code page lacks
    CutShort,  // the text ends within a character
};

// Lets the type travel through a QVariant as a table column. It has to stand after the full
// definition of the enum and before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(TextFault)

void ToolTest::largeText_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("longLine"); // a line of 300 000 letters there; 0: none
    QTest::addColumn<TextFault>("fault");
    // Counted from 1. A value of -1 asks largeText to work out the line from the tool's block
    // size, and 0 goes with the rows that have no fault.
    QTest::addColumn<int>("faultLine");
    QTest::newRow("through pipes") << false << 100'000 << 0 << TextFault::None << 0;
    QTest::newRow("from a file") << true << 100'000 << 0 << TextFault::None << 0;
    QTest::newRow("a line longer than a block") << true << 20'000 << 7'000 << TextFault::None << 0;
    QTest::newRow("a fault in the first lines") << true << 100'000 << 0 << TextFault::ByteFF << 3;
    QTest::newRow("a fault far in, through pipes") << false << 100'000 << 0 << TextFault::ByteFF << 61'234;
    QTest::newRow("a fault far in, from a file") << true << 100'000 << 0 << TextFault::ByteFF << 61'234;
    // The fault sits in the final line, so nearly all of the text has been converted and encrypted
    // by the time it is found. The output must still not appear.
    QTest::newRow("a fault in the last line") << true << 100'000 << 0 << TextFault::ByteFF << 100'000;
    // Both numbers are 7 000, so the bad byte stands in the long line itself, behind its 300 000
    // letters. The expected column is then 300 038: 37 characters of opening, the letters, and
    // one.
    QTest::newRow("a fault after a line longer than a block") << true << 20'000 << 7'000 << TextFault::ByteFF << 7'000;
    // The line after the last line break of the second block the tool reads
    // starts a stretch of the second thread: the mark there is no signature.
    QTest::newRow("a byte-order mark that starts a stretch") << true << 100'000 << 0 << TextFault::LaterMark << -1;
    // Far in, and without regard to where the tool's blocks begin: the same answer is due as for
    // the mark in the row above.
    QTest::newRow("a byte-order mark far in") << true << 100'000 << 0 << TextFault::LaterMark << 50'000;
    // The last stretch is one thread's or the other's as the text ends.
    for (const int lines : {99'998, 99'999, 100'000, 100'001})
        QTest::addRow("cut short at the end, %d lines", lines) << true << lines << 0 << TextFault::CutShort << lines;
}

// Builds a text of numbered lines, puts at most one fault in it and encrypts it. With a fault, the
// message must give the computed place and no output may exist; without one, the result must equal
// the window's and decrypt to the text again.
void ToolTest::largeText()
{
    QFETCH(bool, fromFile);
    QFETCH(int, lines);
    QFETCH(int, longLine);
    QFETCH(TextFault, fault);
    QFETCH(int, faultLine);
    // A byte-order mark at the very start is dropped, as the window drops it.
    QByteArray text = "\xEF\xBB\xBF";
    if (faultLine < 0) {
        // The tool reads 128 KiB at a time: the line that holds byte 256 Ki.
        constexpr qsizetype Block = 128 * 1024;
        // Starts at 3, the bytes of the leading mark, because the tool's blocks are counted from
        // the start of the file.
        qsizetype at = text.size();
        for (faultLine = 1;; ++faultLine) {
            // Must add up to the same length as the lines built further down: the opening, line %
            // 97 letters and the line break. If one of the two places changes and not the other,
            // the mark lands on another line and the row no longer tests the start of a stretch.
            at += ("Ligne " + QByteArray::number(faultLine) + " : l’été à Noël, « 5 € » — ").size() + faultLine % 97
                  + 1;
            // "at" is now the offset just past this line. The first line for which it exceeds 262
            // 144 is the one that contains that byte, so it begins right after the last line break
            // of the second block.
            if (at > 2 * Block)
                break;
        }
    }
    QByteArray place; // the failure's line and column, as the message gives them
    // Lines are numbered from 1, as in the tool's messages, so "line" can be compared with
    // faultLine and printed without a shift.
    for (int line = 1; line <= lines; ++line) {
        QByteArray start = "Ligne " + QByteArray::number(line) + " : l’été à Noël, « 5 € » — ";
        // 300 000 bytes are more than two reads of 128 KiB, so at least one whole block has no
        // line break at which the text could be divided.
        if (line == longLine)
            start += QByteArray(300'000, 'w');
        // Adds 0 to 96 letters by line number, so that line lengths vary and line breaks don't
        // fall at regular distances from the block edges.
        QByteArray end = QByteArray(line % 97, 'x') + "\n";
        // The fault goes in after the place is computed. ByteFF stands behind the opening,
        // LaterMark in front of it, and CutShort replaces the line's end, line break included,
        // with the first byte of a two-byte character.
        if (line == faultLine) {
            // Columns count characters from 1.
            const qsizetype column = fault == TextFault::LaterMark ? 1 : QString::fromUtf8(start).size() + 1;
            place = ", ligne " + QByteArray::number(line) + ", colonne " + QByteArray::number(column) + "\u00a0: ";
            if (fault == TextFault::ByteFF)
                start += "\xFF";
            else if (fault == TextFault::LaterMark)
                start = "\xEF\xBB\xBF" + start;
            else if (fault == TextFault::CutShort)
                end = "\xC3";
        }
        text += start + end;
    }
    Write("plain", text);
    const QStringList from = fromFile ? QStringList{"plain"} : QStringList{};
    const Outcome encrypted = Run(QStringList{"encrypt", "--key-file", "key", "-o", "cipher"} + from,
                                  fromFile ? "" : text);
    if (fault != TextFault::None) {
        QCOMPARE(encrypted.Status, 1);
        const QByteArray what = fault == TextFault::ByteFF     ? "ce n'est pas du texte UTF-8 (octets FF)"
                                : fault == TextFault::CutShort ? "ce n'est pas du texte UTF-8 (octets C3)"
                                                               : "U+FEFF";
        // The place and the reason are looked for separately, and each failure prints the tool's
        // whole message.
        QVERIFY2(encrypted.Err.contains(place), encrypted.Err.constData());
        QVERIFY2(encrypted.Err.contains(what), encrypted.Err.constData());
        // Output is named with -o here, so a fault found late, after much was encrypted, must
        // still leave no file of that name.
        QVERIFY(!QFile::exists(Path("cipher")));
        return;
    }
    QCOMPARE(encrypted.Status, 0);
    const QByteArray cipher = Read("cipher");
    // The ciphertext ends its line.
    QVERIFY(cipher == WindowEncrypt(Key, text, false) + "\n");
    const QStringList back = fromFile ? QStringList{"cipher"} : QStringList{};
    const Outcome decrypted = Run(QStringList{"decrypt", "--key-file", "key"} + back, fromFile ? "" : cipher);
    QCOMPARE(decrypted.Status, 0);
    // Drops the three bytes of the leading mark, which encryption left out. The lines end in bare
    // line feeds, so nothing else differs.
    QVERIFY(decrypted.Out == text.mid(3));
}

// Each row names a command, the file's first content and the size it has by the time the key
// arrives. The cuts fall early, late, at zero and a few bytes from the end, since the tool has to
// notice the change wherever its reading stops.
void ToolTest::inputChangesSize_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("content");
    // A size of 0 is a real cut to nothing, which is why growth needs a negative value.
    QTest::addColumn<qint64>("newSize"); // -1: grown
    QTest::addColumn<bool>("toStandardOutput");
    QTest::addColumn<bool>("shown"); // part of the result reached standard output
    constexpr qint64 MiB = 1024 * 1024;
    std::mt19937 random(31);
    const QByteArray bytes = RandomBytes(random, 3 * MiB);
    const QByteArray cipher = WindowEncrypt(Key, bytes, true);
    QByteArray text;
    // Ends on a whole line a little past 3 MiB. The text has two-byte and three-byte characters,
    // so a cut can also fall inside a character.
    while (text.size() < 3 * MiB)
        text += "Ligne " + QByteArray::number(text.size()) + " : l'été à Noël, 5 €\n";
    const QStringList encryptBinary{"encrypt", "--binary"};
    QTest::newRow("encrypt --binary, cut to a third") << encryptBinary << bytes << MiB << false << false;
    QTest::newRow("decrypt --binary, cut to a third")
        << QStringList{"decrypt", "--binary"} << cipher << qint64(cipher.size() / 3) << false << false;
    QTest::newRow("encrypt, cut to a third") << QStringList{"encrypt"} << text << MiB << false << false;
    // Reading 2 MiB of text yields more than the tool holds back, so part of the result is already
    // on standard output when the shortfall is noticed.
    QTest::newRow("encrypt, cut after more was shown") << QStringList{"encrypt"} << text << 2 * MiB << true << true;
    QTest::newRow("decrypt, cut to a third")
        << QStringList{"decrypt"} << WindowEncrypt(Key, text, false) << MiB << false << false;
    QTest::newRow("cut to nothing") << encryptBinary << bytes << qint64(0) << false << false;
    // The file has ten bytes more than 3 MiB and loses five of them: the change touches nothing
    // but the tail.
    QTest::newRow("cut by a few bytes") << encryptBinary << bytes + "0123456789" << qint64(bytes.size() + 5) << false
                                        << false;
    // 12 MiB cut to 11, so the missing part lies well beyond the start of the file.
    QTest::newRow("cut far into the file")
        << encryptBinary << bytes.repeated(4) << 4 * bytes.size() - MiB << false << false;
    // Half a mebibyte is read before the end is met. The result so far is still held back and can
    // be dropped whole, so standard output stays empty.
    QTest::newRow("cut before a mebibyte of the result was shown")
        << encryptBinary << bytes << MiB / 2 << true << false;
    QTest::newRow("cut after more was shown") << encryptBinary << bytes << 2 * MiB << true << true;
    QTest::newRow("grown: read to its new end") << encryptBinary << bytes << qint64(-1) << false << false;
    QTest::newRow("encrypt, grown: read to its new end")
        << QStringList{"encrypt"} << text << qint64(-1) << false << false;
}

// The order is what makes this work: start the tool with its key on standard input, wait until it
// is blocked reading that key, change the file, then send the key. Changing the file sooner would
// test an ordinary file of another size.
void ToolTest::inputChangesSize()
{
    // The file is opened, and then the key is awaited: the file changes in
    // between, as another program may change it while the tool reads.
    // Nothing wrong may come out of it, and no crash.
    QFETCH(QStringList, command);
    QFETCH(QByteArray, content);
    QFETCH(qint64, newSize);
    QFETCH(bool, toStandardOutput);
    QFETCH(bool, shown);
    Write("plain", content);
    Write("cipher", "previous");
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    process.setChildProcessModifier(NewSession);
    // "--key-file -" is what makes the tool stop at a known point. Without an output name the
    // result goes to standard output, and "cipher" is then a bystander that must stay as it was.
    process.start(Tool, command + QStringList{"--key-file", "-", "plain"}
                            + (toStandardOutput ? QStringList{} : QStringList{"cipher"}));
    QVERIFY(process.waitForStarted());
    // Being blocked on descriptor 0 is the sign that the input is already open. A fixed delay
    // would not prove it on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(AwaitsKey(process.processId()), 10000);
    const QByteArray added = "et la suite, écrite entre-temps.";
    if (newSize < 0) {
        QFile file(Path("plain"));
        // Append keeps the same inode, so the descriptor the tool holds sees the added bytes.
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(added), added.size());
    } else {
        // Cuts the very file the tool has open. Replacing it with a shorter one under the same
        // name would leave the tool reading the old content.
        QVERIFY(::truncate(QFile::encodeName(Path("plain")).constData(), off_t(newSize)) == 0);
    }
    // Releases the tool; closing the channel afterwards gives it the end of its input.
    process.write(Key + "\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    // What the tool writes for the whole of `plain`: text mode ends its line.
    const bool binary = command.contains("--binary");
    // Works on any text, since the growing case expects the encryption of the content with the
    // addition, and the cut case that of the original content.
    const auto encrypted = [&](const QByteArray& plain) {
        return WindowEncrypt(Key, plain, binary) + (binary ? "" : "\n");
    };
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    if (newSize < 0) {
        QCOMPARE(err, QByteArray());
        QCOMPARE(process.exitCode(), 0);
        // A file that grew is no error: the addition is encrypted too, as one text with the rest.
        QVERIFY(Read("cipher") == encrypted(content + added));
        return;
    }
    QCOMPARE(process.exitCode(), 1);
    const QByteArray changed = "korvanote-cli\u00a0: erreur de lecture de «\u00a0plain\u00a0»\u00a0: le fichier a "
                               "changé de taille pendant sa lecture.\n";
    const QByteArray incomplete = "korvanote-cli\u00a0: la sortie standard a reçu un résultat incomplet.\n";
    // The second sentence may appear just when something was already shown. Comparing the whole of
    // standard error also catches it when nothing was.
    QCOMPARE(err, shown ? changed + incomplete : changed);
    // What was shown is the start of the right result.
    QCOMPARE(out.isEmpty(), !shown);
    // Bytes that already left can't be taken back, but they must be those of the undisturbed file,
    // and so a prefix of its encryption.
    if (shown)
        QVERIFY(encrypted(content).startsWith(out));
    // Holds in the rows that name this file as output and in those that write to standard output.
    QCOMPARE(Read("cipher"), QByteArray("previous"));
    QCOMPARE(Files(), (QStringList{"cipher", "key", "plain"}));
}

void ToolTest::unreadableInput()
{
    // A disk that fails halfway through the file: the tool says so, as it
    // does for any error, and leaves nothing behind.
    if (::geteuid() != 0 || !QFile::exists("/dev/fuse"))
        QSKIP("mounting a FUSE file system takes root and /dev/fuse");
    // Declared before the process and the guard below. Destruction goes the other way round, so
    // the script is ended before the folder it mounted on is removed.
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    QProcess disk;
    disk.start(Python, {FailingDisk, mountPoint.path(), QString::number(4 << 20), QString::number(2 << 20)});
    // The skips, failures and failed comparisons below leave the function early. This guard's
    // destructor runs on those paths too, ends the script and gives it ten seconds.
    struct Unmount {
        QProcess& disk;
        ~Unmount()
        {
            disk.terminate();
            disk.waitForFinished(10000);
        }
    } unmount{disk};
    // Waits until a whole line has arrived, since the word may come in pieces. The loop also ends
    // when ten seconds pass without output or the script closes.
    while (!disk.canReadLine() && disk.waitForReadyRead(10000)) {}
    // The mount exists once the script says so. Anything else means there is no disk to read, and
    // its exit code tells a machine that can't do this, code 3, from a real failure.
    if (disk.readLine() != "ready\n") {
        disk.waitForFinished(10000);
        if (disk.exitCode() == 3)
            QSKIP(disk.readAllStandardError().constData());
        QFAIL("failing_disk.py did not mount its file system: " + disk.readAllStandardError());
    }
    const QString plain = mountPoint.filePath("plain");
    Write("cipher", "previous");
    QProcess tool;
    tool.setWorkingDirectory(dir_->path());
    tool.setChildProcessModifier(NewSession);
    tool.start(Tool, {"encrypt", "--binary", "--key-file", "key", plain, "cipher"});
    // A hung tool is killed here and not left to qFatal in Run, which would abort before the guard
    // above could end the script.
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished();
        QFAIL("korvanote-cli did not finish reading the failing disk");
    }
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    // The whole message is compared: the file's full name, and the system's input-output error in
    // words.
    QCOMPARE(tool.readAllStandardError(), "korvanote-cli\u00a0: erreur de lecture de «\u00a0" + plain.toUtf8()
                                              + "\u00a0»\u00a0: erreur d'entrée-sortie.\n");
    QCOMPARE(Read("cipher"), QByteArray("previous"));
    QCOMPARE(Files(), (QStringList{"cipher", "key"}));
}

void ToolTest::windowCipherTextDecrypts()
{
    // As pasted from the window into a mail: broken into lines of 76.
    const QByteArray plain = "Ligne 1\nLigne 2 : l'été, 5 €\n";
    const QByteArray cipher = WindowEncrypt(Key, plain, false);
    QByteArray mailed;
    // The loop's step equals the slice length, so the pieces join without gap or overlap, and the
    // last line gets a CR LF too.
    for (qsizetype at = 0; at < cipher.size(); at += 76)
        mailed += cipher.mid(at, 76) + "\r\n";
    Write("mailed", mailed);
    Outcome decrypted = Run({"decrypt", "--key-file", "key", "mailed"});
    QCOMPARE(decrypted.Status, 0);
    QCOMPARE(decrypted.Out, plain);
}

void ToolTest::keyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("first line only") << QByteArray("clé\nautre ligne\n");
    // The CR is part of the line ending. Kept, it would become a fourth character of the key and
    // change the ciphertext.
    QTest::newRow("CR LF") << QByteArray("clé\r\nautre");
    QTest::newRow("no line break") << QByteArray("clé");
    // The literal is in two parts because a hexadecimal escape takes as many digits as it finds,
    // and the "c" of "clé" is one: "\xBFc" would be a single escape.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "clé\n");
}

// The rows differ in what surrounds the key and not in the key: a second line, a CR, a missing
// line break or a leading mark must all give the ciphertext of "clé".
void ToolTest::keyFile()
{
    QFETCH(QByteArray, content);
    Write("mine", content);
    // The key converts like the text: é is one byte, E9.
    Outcome outcome = Run({"encrypt", "--binary", "--key-file", "mine"}, "abc");
    QCOMPARE(outcome.Status, 0);
    // Binary mode leaves out the final line break, so the output is compared with the ciphertext
    // as it is.
    QCOMPARE(outcome.Out, WindowEncrypt("clé", "abc", true));
}

void ToolTest::keyFromStandardInput()
{
    // For scripts that keep the key in a password manager.
    Write("plain", "abc");
    Outcome outcome = Run({"encrypt", "--binary", "--key-file", "-", "plain"}, "clé\nrest");
    // The "rest" after the first line must be neither part of the key nor of the text. The text
    // has its own file here, as one stream can't supply both.
    QCOMPARE(outcome.Status, 0);
    QCOMPARE(outcome.Out, WindowEncrypt("clé", "abc", true));
}

void ToolTest::noUsableKey_data()
{
    QTest::addColumn<QStringList>("keyArguments");
    QTest::addColumn<QByteArray>("keyContent");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    // Run starts the tool in a session without a terminal, so it can't prompt. It has to point to
    // the option instead.
    QTest::newRow("no terminal, no key file") << QStringList{} << QByteArray() << 2 << QByteArray("--key-file FICHIER");
    QTest::newRow("empty key file") << QStringList{"--key-file", "k"} << QByteArray() << 2
                                    << QByteArray("la clé lue dans «\u00a0k\u00a0» est vide");
    QTest::newRow("empty first line") << QStringList{"--key-file", "k"} << QByteArray("\nclé") << 2
                                      << QByteArray("«\u00a0k\u00a0» est vide");
    // A file that can't be read is status 1, whereas a key that is missing or empty is status 2.
    QTest::newRow("missing key file") << QStringList{"--key-file", "nowhere"} << QByteArray() << 1
                                      << QByteArray("«\u00a0nowhere\u00a0»\u00a0: fichier ou dossier introuvable");
    // The key is never shown, not even the character that is wrong.
    QTest::newRow("key outside the code page")
        << QStringList{"--key-file", "k"} << QByteArray("ab😀") << 1 << QByteArray("(caractère n° 3)");
}

void ToolTest::noUsableKey()
{
    QFETCH(QStringList, keyArguments);
    QFETCH(QByteArray, keyContent);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    // Written for the rows that name it; in the others an extra file would serve no purpose.
    if (keyArguments.contains("k"))
        Write("k", keyContent);
    Write("plain", "abc");
    Outcome outcome = Run(QStringList{"encrypt", "plain", "cipher"} + keyArguments);
    QCOMPARE(outcome.Status, status);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QVERIFY(!outcome.Err.contains("😀"));
    // Whatever is wrong with the key, the output must not have been created.
    QCOMPARE(Read("cipher"), QByteArray("<absent>"));
    // Looks for a leftover under a name built from the output's, a dot before it and one after.
    QVERIFY2(!Files().join(' ').contains(".cipher."), qPrintable(Files().join(' ')));
}

void ToolTest::keyPrompt()
{
    // Encrypting asks twice, each prompt line ending with the key's fingerprint.
    Write("plain", "Texte à chiffrer\n");
    // Two answers for two prompts. With one, the tool would still wait at the confirmation and the
    // report would show StillRunning.
    const QJsonObject report = OnTerminal({QString::fromUtf8(Key), QString::fromUtf8(Key)},
                                          {"encrypt", Path("plain"), Path("cipher")});
    const QString terminal = report["terminal"].toString();
    QCOMPARE(report["status"].toInt(StillRunning), 0);
    QCOMPARE(report["prompts"].toInt(), 2);
    // Computed from the key in Windows-1252, the form the cipher uses, though it was typed as
    // UTF-8. A fingerprint of the typed bytes would be another one for a key with accents.
    const QString code = QString::fromStdU16String(App::KeyFingerprint(Bytes(Ansi(Key))).Code());
    // The test is on the start of the terminal's content, so nothing may come before the first
    // prompt. Lines end in CR LF because a terminal adds the CR on output.
    QVERIFY2(terminal.startsWith("Clé\u00a0: (empreinte " + code
                                 + ")\r\n"
                                   "Confirmez la clé\u00a0: (empreinte "
                                 + code + ")\r\n"),
             qPrintable(terminal));
    QVERIFY2(!terminal.contains("secr"), qPrintable(terminal)); // not echoed
    // Echo was switched off for the typing and has to be on again at the end, or the person's
    // shell would stay blind.
    QVERIFY(report["echoes"].toBool());
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, "Texte à chiffrer\n", false) + "\n");
}

void ToolTest::typedKeyFingerprint_data()
{
    // The same keys and codes as the window's (tests/app/FingerprintTest.cpp),
    // typed as UTF-8 at the prompt.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("code");
    // These values are fixed in the test and not computed by App::KeyFingerprint, so a change to
    // the fingerprint itself fails here as well.
    QTest::newRow("one letter") << QByteArray("a") << "941F";
    QTest::newRow("a French key") << QByteArray("une clé de test") << "B8F5";
    QTest::newRow("the same with a capital") << QByteArray("Une clé de test") << "269B";
    QTest::newRow("characters above 0x7F") << QByteArray("€ÿ") << "CE75";
}

void ToolTest::typedKeyFingerprint()
{
    // Decrypting asks once.
    QFETCH(QByteArray, key);
    QFETCH(QString, code);
    Write("cipher", WindowEncrypt(key, "Bonjour\n", false));
    const QJsonObject report = OnTerminal({QString::fromUtf8(key)}, {"decrypt", Path("cipher"), Path("plain")});
    const QString terminal = report["terminal"].toString();
    QCOMPARE(report["status"].toInt(StillRunning), 0);
    // A single prompt: there is no confirmation when decrypting, where a mistyped key shows in the
    // result.
    QCOMPARE(report["prompts"].toInt(), 1);
    QVERIFY2(terminal.startsWith("Clé\u00a0: (empreinte " + code + ")\r\n"), qPrintable(terminal));
    QCOMPARE(Read("plain"), QByteArray("Bonjour\n"));
}

void ToolTest::typedKeysDiffer()
{
    Write("plain", "Texte à chiffrer\n");
    // The second answer differs by one accent, "è" against "e", the sort of slip a confirmation is
    // there to catch.
    const QJsonObject report = OnTerminal({QString::fromUtf8(Key), "clé secrete"},
                                          {"encrypt", Path("plain"), Path("cipher")});
    const QString terminal = report["terminal"].toString();
    // Counts as a usage error, and the list of files at the end shows that the output was not even
    // begun.
    QCOMPARE(report["status"].toInt(StillRunning), 2);
    QVERIFY2(terminal.contains("les deux clés tapées diffèrent"), qPrintable(terminal));
    // Each line shows its own key's fingerprint: the person sees which differs.
    const auto line = [](const QByteArray& key) {
        return "(empreinte " + QString::fromStdU16String(App::KeyFingerprint(Bytes(Ansi(key))).Code()) + ")";
    };
    QVERIFY2(terminal.contains(line(Key)) && terminal.contains(line("clé secrete")), qPrintable(terminal));
    QVERIFY(report["echoes"].toBool());
    QCOMPARE(Files(), (QStringList{"key", "plain"}));
}

void ToolTest::keyPromptEndsWithoutKey_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("status");
    // The answers are type_key.py's: "--eof" and "--interrupt" stand for keystrokes, and an empty
    // string for Enter alone.
    QTest::newRow("Ctrl+D") << QStringList{"--eof"} << 2;
    QTest::newRow("Enter alone") << QStringList{""} << 2;
    // A negative status is a signal's number, here -2. StillRunning is -1000, far from any signal,
    // so the two can't be mistaken for each other.
    QTest::newRow("Ctrl+C") << QStringList{"--interrupt"} << -SIGINT;
    QTest::newRow("Ctrl+D at the confirmation") << QStringList{QString::fromUtf8(Key), "--eof"} << 2;
    QTest::newRow("Ctrl+C at the confirmation") << QStringList{QString::fromUtf8(Key), "--interrupt"} << -SIGINT;
}

void ToolTest::keyPromptEndsWithoutKey()
{
    QFETCH(QStringList, answers);
    QFETCH(int, status);
    Write("plain", "abc");
    const QJsonObject report = OnTerminal(answers, {"encrypt", Path("plain"), Path("cipher")});
    // Ctrl+C must end the tool by the signal itself and not by an ordinary exit code, so that a
    // calling shell sees an interruption.
    QCOMPARE(report["status"].toInt(StillRunning), status);
    QVERIFY(report["echoes"].toBool()); // the terminal is as it was
    QCOMPARE(Files(), (QStringList{"key", "plain"}));
}

void ToolTest::wrongKey_data()
{
    // "status" is 3 both for a result that doesn't look like text and for a damaged ciphertext.
    // "damage" tells them apart: it is empty unless the message must name a place.
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<QByteArray>("keyUsed");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("status");
    // Where the ciphertext is damaged, if it is: the place the message names.
    QTest::addColumn<QByteArray>("damage");
    const QByteArray french = "Chère Zoé,\nle café coûte 2 € ; « à bientôt ».\n";
    QTest::newRow("the right key") << WindowEncrypt(Key, french, false) << Key << false << 0 << QByteArray();
    // The ciphertext is intact and decrypts to garbage, so the verdict rests on the result alone.
    // No place can be named.
    QTest::newRow("a wrong key") << WindowEncrypt("clé secrete", french, false) << Key << false << 3 << QByteArray();
    // Its "è" is no character of a ciphertext.
    QTest::newRow("a text never encrypted") << french << Key << false << 3 << QByteArray("ligne 1, colonne 3");
    // In "Chere Zoe,", the letters and the space pass and the comma is the first character
    // refused: the tenth, hence column 10.
    QTest::newRow("a text never encrypted, binary mode")
        << QByteArray("Chere Zoe,\nle cafe.\n") << Key << true << 3 << QByteArray("ligne 1, colonne 10");
    // Bytes may be anything in binary mode, so the same wrong key gives status 0 and a result that
    // is written without a warning.
    QTest::newRow("binary mode: not checked")
        << WindowEncrypt("clé secrete", french, true) << Key << true << 0 << QByteArray();
    // As a mail program hands it on: wrapped with no-break spaces, quoted,
    // a zero-width space and a byte-order mark about it.
    const std::string rightCipher = WindowEncrypt(Key, french + french, false).toStdString();
    const QByteArray mailed = QByteArray::fromStdString(
        std::string(MailText::ByteOrderMark)
        + MailText::Joined(MailText::Quoted(MailText::Wrapped(rightCipher, 76, MailText::NoBreakSpace)), "\r\n")
        + std::string(MailText::ZeroWidthSpace) + "\r\n");
    // What the mail program added must be skipped without a complaint, and so give status 0 and an
    // empty "damage".
    QTest::newRow("handed on by a mail program, the right key") << mailed << Key << false << 0 << QByteArray();
    QTest::newRow("handed on by a mail program, binary mode")
        << QByteArray::fromStdString(MailText::Joined(MailText::Quoted(
               MailText::Wrapped(WindowEncrypt(Key, french, true).toStdString(), 76, MailText::NoBreakSpace))))
        << Key << true << 0 << QByteArray();
    QByteArray damaged = WindowEncrypt(Key, french, false);
    damaged.insert(30, "\n> ").insert(50, "\xE2\x80\x8B:");
    QTest::newRow("damaged after quoting, the right key")
        << damaged << Key << false << 3 << QByteArray("ligne 2, colonne 21");
    QTest::newRow("damaged, binary mode") << damaged << Key << true << 3 << QByteArray("ligne 2, colonne 21");
    // The verdict is on the whole result, however it is streamed: stray
    // bytes early on diluted by what follows, and rubbish after a text.
    const QByteArray controls = QByteArray("\x01\x02").repeated(3000);
    // 6 000 stray bytes in 406 000 are about 1.5 %, under the limit of one in fifty. Judged on its
    // beginning alone, this text would be refused.
    QTest::newRow("control characters early, a long text after")
        << WindowEncrypt(Key, controls + QByteArray(400000, 'a'), false) << Key << false << 0 << QByteArray();
    // 36 000 stray bytes in 436 000 are about 8 %. They come at the end, so a verdict passed on
    // the beginning would miss them.
    QTest::newRow("a long text, then control characters")
        << WindowEncrypt(Key, QByteArray(400000, 'a') + controls.repeated(6), false) << Key << false << 3
        << QByteArray();
    // Over a mebibyte, decrypted by two threads a block each at a time: every
    // byte counts once, on the edge of the rule (one stray byte in fifty).
    const QByteArray edge = (QByteArray(49, 'a') + '\x01').repeated(25000);
    // 25 000 stray bytes in 1 250 000 are exactly one in fifty, which is already too many. A
    // single byte lost or counted twice between the threads would move the result across the edge.
    QTest::newRow("one stray byte in fifty, over a mebibyte")
        << WindowEncrypt(Key, edge, false) << Key << false << 3 << QByteArray();
    // One letter more makes 25 000 in 1 250 001, just under the limit, so the verdict turns.
    QTest::newRow("one stray byte in fifty and a letter, over a mebibyte")
        << WindowEncrypt(Key, edge + 'a', false) << Key << false << 0 << QByteArray();
}

void ToolTest::wrongKey()
{
    // The result is written as it is to a pipe, never in place of a file;
    // a warning and a status of its own tell a script or a person that it
    // is probably no text.
    QFETCH(QByteArray, cipherText);
    QFETCH(QByteArray, keyUsed);
    QFETCH(bool, binary);
    QFETCH(int, status);
    QFETCH(QByteArray, damage);
    Write("cipher", cipherText);
    const QStringList mode = binary ? QStringList{"--binary"} : QStringList{};
    // The same ciphertext goes to standard output and then to a file, since the two treat a
    // doubtful result differently: the first receives it, the second is not created. The status
    // and the messages must be the same.
    for (const bool toFile : {false, true}) {
        const QStringList output = toFile ? QStringList{"plain"} : QStringList{};
        const Outcome outcome = Run(QStringList{"decrypt", "--key-file", "key", "cipher"} + output + mode);
        QCOMPARE(outcome.Status, status);
        const bool warned = outcome.Err.contains("attention\u00a0: le résultat ne ressemble pas à du texte. "
                                                 "La clé est probablement fausse, ou l'entrée n'avait pas été "
                                                 "chiffrée.");
        // The warning about the key must appear in exactly one case, status 3 without damage, and
        // be absent in all others. The comparison of two booleans checks both directions.
        QVERIFY2(warned == (status == 3 && damage.isEmpty()), outcome.Err.constData());
        // A damaged ciphertext is named with its place; the key is not blamed.
        const bool damaged = outcome.Err.contains("attention\u00a0: «\u00a0cipher\u00a0», " + damage
                                                  + "\u00a0: le texte chiffré est abîmé");
        // With no damage expected, the text searched for has nothing between the comma and the
        // colon, which no message with a place contains, so "damaged" is then false as required.
        QVERIFY2(damaged == !damage.isEmpty(), outcome.Err.constData());
        // A result not to be trusted takes no file's place.
        if (toFile && status == 3)
            QCOMPARE(Read("plain"), QByteArray("<absent>"));
        else
            QVERIFY((toFile ? Read("plain") : outcome.Out) == WindowDecrypt(keyUsed, cipherText, binary));
    }
}

void ToolTest::wrongKeyLeavesOutputFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QByteArray>("message");
    // The sentence depends on whether a file was there: "left as it was" would be wrong for one
    // that didn't exist, and "not created" for one that did.
    QTest::newRow("an existing file stays") << true << false << QByteArray("«\u00a0plain\u00a0» est resté tel quel");
    QTest::newRow("no file is created") << false << false << QByteArray("«\u00a0plain\u00a0» n'a pas été créé");
    QTest::newRow("--force replaces the file") << true << true << QByteArray("Le résultat a été écrit tel quel.");
    QTest::newRow("--force creates the file") << false << true << QByteArray("Le résultat a été écrit tel quel.");
}

void ToolTest::wrongKeyLeavesOutputFile()
{
    // The file may hold the only copy of the text: garbage never takes its
    // place unless the person insists.
    QFETCH(bool, existing);
    QFETCH(bool, force);
    QFETCH(QByteArray, message);
    const QByteArray letter = "Chère Zoé,\nle café coûte 2 €.\n";
    Write("cipher", WindowEncrypt("clé secrete", letter, false) + "\n");
    if (existing)
        Write("plain", letter);
    const QStringList forced = force ? QStringList{"--force"} : QStringList{};
    const Outcome outcome = Run(QStringList{"decrypt", "--key-file", "key", "cipher", "plain"} + forced);
    // The status stays 3 with --force: the option changes what is written and not the verdict a
    // script reads.
    QCOMPARE(outcome.Status, 3);
    QVERIFY2(outcome.Err.contains("La clé est probablement fausse"), outcome.Err.constData());
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    // Without the option, the message has to tell the person about it.
    QVERIFY2(force || outcome.Err.contains("--force"), outcome.Err.constData());
    // What the wrong key makes of the ciphertext, as the window would show it. With --force the
    // file must hold exactly this, uncorrected.
    const QByteArray garbage = WindowDecrypt(Key, WindowEncrypt("clé secrete", letter, false), false);
    QCOMPARE(Read("plain"), force ? garbage : existing ? letter : QByteArray("<absent>"));
    // Without --force, and with no file there before, not even an empty one may remain.
    QCOMPARE(Files(), (force || existing ? QStringList{"cipher", "key", "plain"} : QStringList{"cipher", "key"}));
}

void ToolTest::wrongKeyNotShownOnTerminal_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Escape sequences and bells, as a wrong key makes of a text now and then.
    // (A real text's own control sequences are no reason to warn: the stray
    // bytes here are the bell and two other control characters.)
    const QByteArray escapes = (QByteArray(40, 'a') + "\x1b[2J\x07\x01\x1b[?1049h\x02").repeated(10);
    const QByteArray text = "Une ligne tout à fait lisible.\n";
    // One repetition is 55 bytes with three stray ones, over one in fifty, so the text is refused
    // although the escape sequences themselves are not counted.
    QTest::newRow("a short result") << escapes << QStringList{} << 3;
    // Over what is held back: the first mebibyte is judged before it shows.
    QTest::newRow("over a mebibyte") << escapes.repeated(3000) << QStringList{} << 3;
    // Naming the terminal as an output file must not get round the check made for standard output.
    QTest::newRow("the terminal named -o /dev/tty") << escapes << QStringList{"-o", "/dev/tty"} << 3;
    // The result shows, and the status still reports that it doesn't look like text.
    QTest::newRow("--force shows it") << escapes << QStringList{"--force"} << 3;
    QTest::newRow("a text shows") << text << QStringList{} << 0;
    // 32 bytes repeated 40 000 times make 1 280 000, more than a mebibyte: holding back the
    // beginning for judgement must not lose any of a good text.
    QTest::newRow("a text over a mebibyte shows") << text.repeated(40000) << QStringList{} << 0;
}

void ToolTest::wrongKeyNotShownOnTerminal()
{
    // What is already known to be no text is not written to a terminal,
    // which its escapes would garble, as binary output is not.
    QFETCH(QByteArray, plain);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    Write("in", WindowEncrypt(Key, plain, false) + "\n");
    // The key comes from a file, so nothing is typed and whatever the terminal holds was written
    // by the tool.
    const QJsonObject report = OnTerminal({},
                                          QStringList{"decrypt", "--key-file", Path("key"), Path("in")} + arguments);
    const QString terminal = report["terminal"].toString();
    QCOMPARE(report["status"].toInt(StillRunning), status);
    const bool shown = status == 0 || arguments.contains("--force");
    // An escape character betrays the refused result and the word "lisible" the readable one, so
    // one condition serves all rows.
    QCOMPARE(terminal.contains("\x1b") || terminal.contains("lisible"), shown);
    if (!shown) {
        // The warning must come first on the terminal: text in front of it would be part of the
        // refused result.
        QVERIFY2(terminal.startsWith("korvanote-cli\u00a0: attention\u00a0: le résultat ne ressemble pas à du texte."),
                 qPrintable(terminal));
        QVERIFY2(terminal.contains("brouillerait") && terminal.contains("--force"), qPrintable(terminal));
    }
}

void ToolTest::keyFileOnTerminal_data()
{
    QTest::addColumn<QString>("keyFile");
    // Four names for one terminal. The tool has to recognise it by what is opened and not by its
    // name, or the key would be read with echo on.
    QTest::newRow("-") << "-";
    QTest::newRow("/dev/stdin") << "/dev/stdin";
    QTest::newRow("/proc/self/fd/0") << "/proc/self/fd/0";
    QTest::newRow("/dev/tty") << "/dev/tty";
}

void ToolTest::keyFileOnTerminal()
{
    // A key file that is the terminal is typed there as at the prompt:
    // without echo, once, its line ending with the fingerprint.
    QFETCH(QString, keyFile);
    Write("cipher", WindowEncrypt(Key, "Bonjour\n", false));
    const QJsonObject report = OnTerminal({QString::fromUtf8(Key)},
                                          {"decrypt", "--key-file", keyFile, Path("cipher"), Path("plain")});
    const QString terminal = report["terminal"].toString();
    QCOMPARE(report["status"].toInt(StillRunning), 0);
    // Once, although a script would give no prompt at all for a key file: typed at a terminal, it
    // gets the prompt's treatment.
    QCOMPARE(report["prompts"].toInt(), 1);
    QVERIFY2(!terminal.contains("secr"), qPrintable(terminal));
    QVERIFY2(terminal.contains("(empreinte "), qPrintable(terminal));
    QVERIFY(report["echoes"].toBool());
    QCOMPARE(Read("plain"), QByteArray("Bonjour\n"));
}

void ToolTest::closedPipe_data()
{
    QTest::addColumn<QString>("pipeline");
    // More than standard output holds back, and than a pipe holds.
    QTest::newRow("decrypt | head -n 2") << "%1 decrypt --key-file key cipher | head -n 2";
    // %1 is replaced by the tool's path when the row runs.
    QTest::newRow("decrypt --binary | head -c 10") << "%1 decrypt --binary --key-file key binary | head -c 10";
    QTest::newRow("encrypt | head -c 10") << "%1 encrypt --key-file key plain | head -c 10";
    // The tool is put in the background, so that bash can run head as the reader. "wait $!" then
    // returns the tool's status, which the shell would otherwise not report.
    QTest::newRow("to a named pipe") << "%1 encrypt --key-file key plain fifo & head -c 10 fifo; wait $!";
}

void ToolTest::closedPipe()
{
    // As base64 and cat do: the reader has what it wanted, and the shell
    // sees the status of a process that SIGPIPE ended.
    QFETCH(QString, pipeline);
    QByteArray plain;
    // About 6.5 million bytes, so the tool still has much to write when head leaves.
    for (int line = 0; line < 300000; ++line)
        plain += "Ligne " + QByteArray::number(line) + " du texte\n";
    Write("plain", plain);
    Write("cipher", WindowEncrypt(Key, plain, false));
    Write("binary", WindowEncrypt(Key, plain, true));
    QVERIFY(::mkfifo(qPrintable(Path("fifo")), 0600) == 0);
    // "pipefail" gives the pipeline the status of its last failing command. Without it, head's 0
    // would hide how the tool ended. It is an option of bash, which is why that shell is started
    // by name.
    const Outcome outcome = Run({"-c", "set -o pipefail; " + pipeline.arg(Tool)}, {}, NewSession, "bash");
    QCOMPARE(outcome.Err, QByteArray());
    // Bash turns a death by signal into 128 plus its number, 141 for SIGPIPE. The empty standard
    // error checked above means that the tool did not report the closed pipe as an error.
    QCOMPARE(outcome.Status, 128 + SIGPIPE);
    QVERIFY(!outcome.Out.isEmpty());
}

// The line break sends the first line, so the Ctrl+D meets an empty one and the terminal reports
// the end of input a single time. A tool that read again after that would wait for more, and the
// status would be StillRunning.
void ToolTest::typedInputEndsWithOneCtrlD()
{
    // The text typed on the terminal, a line and then Ctrl+D once.
    const QJsonObject report = OnTerminal({"--type=Première ligne\n", "--type=\x04"},
                                          {"encrypt", "--key-file", Path("key"), "-", Path("cipher")});
    QCOMPARE(report["status"].toInt(StillRunning), 0);
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, "Première ligne\n", false) + "\n");
}

void ToolTest::shortOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::newRow("-k FICHIER") << QStringList{"-k", "key", "plain", "out"} << false << false;
    QTest::newRow("-kFICHIER") << QStringList{"-kkey", "plain", "out"} << false << false;
    QTest::newRow("-b") << QStringList{"-b", "--key-file", "key", "plain", "out"} << true << false;
    // In a group, the letter that takes a value must come last: the value is the next argument or,
    // as in "-kkey", what follows in the same one.
    QTest::newRow("-bk FICHIER, grouped") << QStringList{"-bk", "key", "plain", "out"} << true << false;
    QTest::newRow("-o FICHIER after the input") << QStringList{"-k", "key", "plain", "-o", "out"} << false << false;
    QTest::newRow("-o FICHIER before the input") << QStringList{"-o", "out", "-k", "key", "plain"} << false << false;
    QTest::newRow("-oFICHIER") << QStringList{"-oout", "-k", "key", "plain"} << false << false;
    QTest::newRow("--output FICHIER") << QStringList{"--output", "out", "-k", "key", "plain"} << false << false;
    QTest::newRow("--output=FICHIER") << QStringList{"--output=out", "-k", "key", "plain"} << false << false;
    // Without a positional name the input is standard input. -o is what allows naming the output
    // alone.
    QTest::newRow("-o with standard input") << QStringList{"-k", "key", "-o", "out"} << false << true;
    QTest::newRow("-bo with standard input") << QStringList{"-k", "key", "-bo", "out"} << true << true;
}

void ToolTest::shortOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, binary);
    QFETCH(bool, fromStandardInput);
    const QByteArray plain = "Un texte\nsur deux lignes, déjà.\n";
    Write("plain", plain);
    Outcome outcome = Run(QStringList{"encrypt"} + arguments, fromStandardInput ? plain : QByteArray());
    QCOMPARE(outcome.Err, QByteArray());
    QCOMPARE(outcome.Status, 0);
    // With the output named, in whichever spelling, nothing may go to standard output.
    QCOMPARE(outcome.Out, QByteArray());
    QCOMPARE(Read("out"), WindowEncrypt(Key, plain, binary) + (binary ? "" : "\n"));
    // And back, with the same options.
    Write("plain", Read("out"));
    // The arguments are evaluated before the tool starts, so the ciphertext is read from "out"
    // before this same run replaces that file with the text.
    outcome = Run(QStringList{"decrypt"} + arguments, fromStandardInput ? Read("out") : QByteArray());
    QCOMPARE(outcome.Status, 0);
    QCOMPARE(Read("out"), plain);
}

void ToolTest::binaryToTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("status");
    QTest::newRow("decrypt --binary to the terminal") << QStringList{"decrypt", "--binary"} << true << 2;
    QTest::newRow("-b, the terminal named -o /dev/tty") << QStringList{"decrypt", "-b", "-o", "/dev/tty"} << true << 2;
    QTest::newRow("--force") << QStringList{"decrypt", "--binary", "--force"} << true << 0;
    QTest::newRow("text mode") << QStringList{"decrypt"} << false << 0;
    // A ciphertext is printable even in binary mode, so the refusal must depend on the command as
    // well as on the option.
    QTest::newRow("encrypt --binary: printable") << QStringList{"encrypt", "--binary"} << true << 0;
}

void ToolTest::binaryToTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, binary);
    QFETCH(int, status);
    const QByteArray plain = "Une ligne\n";
    // Each command gets the input it expects, prepared in the mode it will run in.
    Write("in", arguments.contains("encrypt") ? plain : WindowEncrypt(Key, plain, binary));
    const QJsonObject report = OnTerminal({}, arguments + QStringList{"--key-file", Path("key"), Path("in")});
    const QString terminal = report["terminal"].toString();
    QCOMPARE(report["status"].toInt(StillRunning), status);
    // The refusal must name the reason and the way round it, and must come before any of the
    // result is shown.
    if (status == 2) {
        QVERIFY2(terminal.contains("brouillerait le terminal") && terminal.contains("--force"), qPrintable(terminal));
        QVERIFY2(!terminal.contains("Une ligne"), qPrintable(terminal));
    } else if (arguments.contains("decrypt")) {
        // With --force or in text mode the decrypted line must reach the terminal. The encrypting
        // row is checked by its status alone.
        QVERIFY2(terminal.contains("Une ligne"), qPrintable(terminal));
    }
}

void ToolTest::unencodableCharacter_data()
{
    QTest::addColumn<QStringList>("where");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("files") << QStringList{"plain", "cipher"} << QByteArray("«\u00a0plain\u00a0»");
    QTest::newRow("standard output") << QStringList{"plain"} << QByteArray("«\u00a0plain\u00a0»");
    // Without a file to name, the message has to say "standard input" in its place.
    QTest::newRow("pipes") << QStringList{} << QByteArray("l'entrée standard");
}

void ToolTest::unencodableCharacter()
{
    QFETCH(QStringList, where);
    QFETCH(QByteArray, name);
    // Far enough in that the tool has read and encrypted a good part before.
    const QByteArray plain = QByteArray(300000, 'a') + "\nbien\nmais 😀 non\n";
    Write("plain", plain);
    Write("cipher", "previous");
    Outcome outcome = Run(QStringList{"encrypt", "--key-file", "key"} + where, where.isEmpty() ? plain : QByteArray());
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(name + ", ligne 3, colonne 6\u00a0: le caractère «\u00a0😀\u00a0» (U+1F600)"),
             outcome.Err.constData());
    // The 300 000 good letters before the fault must not show either: a reader of the pipe would
    // take them for a complete result.
    QCOMPARE(outcome.Out, QByteArray());
    QCOMPARE(Read("cipher"), QByteArray("previous"));
    QCOMPARE(Files(), (QStringList{"cipher", "key", "plain"}));
}

void ToolTest::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("limitFileSize");
    // Fails in the middle of writing, unlike the two rows below, whose output can't be opened at
    // all.
    QTest::newRow("file size limit reached")
        << "cipher" << QByteArray("erreur d'écriture de «\u00a0cipher\u00a0»\u00a0: fichier trop grand") << true;
    QTest::newRow("missing folder") << "nowhere/cipher" << QByteArray("dans le dossier «\u00a0nowhere\u00a0»") << false;
    QTest::newRow("a folder") << "." << QByteArray("«\u00a0.\u00a0» est un dossier") << false;
}

void ToolTest::failedWriteLeavesNothing()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, message);
    QFETCH(bool, limitFileSize);
    std::mt19937 random(29);
    // A mebibyte, several times what the limit set below allows, so the write is sure to run into
    // it.
    Write("plain", RandomBytes(random, 1 << 20));
    Write("cipher", "previous");
    const QStringList before = Files();
    // The lambda replaces NewSession, so it has to start the session itself. It runs in the child,
    // which means that the limit applies to the tool and not to the test.
    Outcome outcome = Run({"encrypt", "--binary", "--key-file", "key", "plain", output}, {}, [=] {
        ::setsid();
        if (limitFileSize) {
            // Passing this limit raises SIGXFSZ, which by default kills the process. The expected
            // status 1 and message require that the tool receives the failed write as an error
            // instead.
            const rlimit limit{200000, 200000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    // The old file keeps its content because the new one takes its name only once complete.
    QCOMPARE(Read("cipher"), QByteArray("previous"));
    QCOMPARE(Files(), before);
}

void ToolTest::signalLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    // No handler runs: the output has no name until it is complete.
    QTest::newRow("SIGKILL") << SIGKILL;
}

void ToolTest::signalLeavesNothing()
{
    // Stopped while it waits for more input, after it began the output.
    QFETCH(int, signal);
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    process.setChildProcessModifier(NewSession);
    process.start(Tool, {"encrypt", "--key-file", "key", "-", "cipher"});
    QVERIFY(process.waitForStarted());
    // The channel stays open afterwards: the tool encrypts what it has and then waits for more, so
    // the signal finds it in the middle of its work.
    process.write(QByteArray(300000, 'x'));
    // The signal must not come before the output is begun, or there would be nothing that could be
    // left behind.
    QTRY_VERIFY_WITH_TIMEOUT(HasOutputOpen(process.processId()), 10000);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    // Qt reports CrashExit when a signal ended the process. A tool that cleaned up and then left
    // with an ordinary exit code would fail here.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(Files(), QStringList{"key"});
}

void ToolTest::keyEchoStaysOffAfterStop_data()
{
    QTest::addColumn<bool>("atConfirmation");
    QTest::newRow("at the key prompt") << false;
    QTest::newRow("at the confirmation") << true;
}

// stop_and_continue's script plays the shell and reports as type_key.py does. The key is its first
// plain argument, and the tool's command line follows.
void ToolTest::keyEchoStaysOffAfterStop()
{
    // Ctrl+Z at a prompt, then fg: the shell gave the terminal its echo
    // back meanwhile, and the key must not show all the same. What was typed
    // before the stop is gone with the prompt, which shows anew.
    QFETCH(bool, atConfirmation);
    Write("plain", "Texte\n");
    QProcess python;
    python.start(Python, QStringList{StopAndContinue}
                             + (atConfirmation ? QStringList{"--at-confirmation"} : QStringList{})
                             + QStringList{QString::fromUtf8(Key), Tool, "encrypt", Path("plain"), Path("cipher")});
    QVERIFY(python.waitForFinished(90000));
    const QJsonObject report = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QString terminal = report["terminal"].toString();
    // The whole of what the terminal showed is searched, before and after the stop.
    QVERIFY2(!terminal.contains(QString::fromUtf8(Key)), qPrintable(terminal));
    QVERIFY2(report["prompted"].toBool(), qPrintable(terminal));
    // Success shows that the half-typed key was discarded: if it had been kept, the key typed
    // after it would be longer, and the ciphertext compared below another one.
    QCOMPARE(report["status"].toInt(StillRunning), 0);
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, "Texte\n", false) + "\n");
}

void ToolTest::coreHoldsNoKey()
{
    // An abort or Ctrl+\ during an encryption, with cores allowed.
    if (!CoresLandHere())
        QSKIP("cores go to a handler on this machine; tests/platform/ProcessTest.cpp and "
              "tests/cipher/SecureBytesDumpTest.cpp check what keeps the key out of them");
    // Two signals whose default action is to write a core, sent while the key is in use.
    for (const int signal : {SIGABRT, SIGQUIT}) {
        QProcess process;
        process.setWorkingDirectory(dir_->path());
        process.setChildProcessModifier(AllowCores);
        process.start(Tool, {"encrypt", "--key-file", "key", "-", "cipher"});
        QVERIFY(process.waitForStarted());
        // As in signalLeavesNothing, the input stays open so that the tool is still at work, its
        // key in memory, when the signal arrives.
        process.write(QByteArray(300000, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(HasOutputOpen(process.processId()), 10000);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        // Goes through the whole folder instead of one expected name, since a core may be called
        // "core" or "core.PID". The key file holds the key by design and is left out.
        for (const QString& name : Files())
            QVERIFY2(name == "key" || !HoldsKey(Read(name)), qPrintable(name + " holds the key"));
    }
}

void ToolTest::keyFileIsTheInput_data()
{
    // The rows name one source twice by different paths. "input" is what the pipe holds in the
    // rows that read standard input.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");
    const QByteArray both = "la clé et le texte ne peuvent pas venir";
    // The key read would take the text that follows it in the pipe.
    QTest::newRow("/dev/stdin and standard input")
        << QStringList{"--key-file", "/dev/stdin", "-", "out"} << QByteArray("secret\nBonjour\n") << both;
    QTest::newRow("/proc/self/fd/0 and standard input")
        << QStringList{"--key-file", "/proc/self/fd/0", "-", "out"} << QByteArray("secret\nBonjour\n") << both;
    QTest::newRow("- and standard input")
        << QStringList{"--key-file", "-", "-", "out"} << QByteArray("secret\nBonjour\n") << both;
    // The key would be encrypted with the text it protects.
    QTest::newRow("the input file") << QStringList{"--key-file", "plain", "plain", "out"} << QByteArray() << both;
    // The link has another name, so comparing names would not be enough: the tool has to compare
    // the files they lead to.
    QTest::newRow("a link to the input file")
        << QStringList{"--key-file", "alias", "plain", "out"} << QByteArray() << both;
}

void ToolTest::keyFileIsTheInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    Write("plain", "secret\nBonjour\n");
    // The link's target is relative and is resolved from the folder the link is in, so the link
    // leads to "plain" beside it.
    QVERIFY(QFile::link("plain", Path("alias")));
    // The check concerns the arguments and not the text, so it must hold for both commands,
    // whatever the input contains.
    for (const char* command : {"encrypt", "decrypt"}) {
        Outcome outcome = Run(QStringList{command} + arguments, input);
        QCOMPARE(outcome.Status, 2);
        QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
        // "out" must be absent: the refusal comes before any output is made.
        QCOMPARE(Files(), (QStringList{"alias", "key", "plain"}));
    }
}

void ToolTest::closedStandardDescriptor_data()
{
    QTest::addColumn<Closed>("closed");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    // The input file would take descriptor 0 and the key its first line.
    QTest::newRow("input, key from it") << Closed::Input << QStringList{"--key-file", "-", "plain", "cipher"}
                                        << QByteArray(
                                               "impossible de lire la clé sur l'entrée standard, qui est fermée.");
    // The input file would take descriptor 1 and look like the output.
    QTest::newRow("output") << Closed::Output << QStringList{"--key-file", "key", "plain"}
                            << QByteArray("erreur d'écriture de la sortie standard, qui est fermée.");
}

void ToolTest::closedStandardDescriptor()
{
    QFETCH(Closed, closed);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // The first line could serve as a key, so a tool that mistook this file for its standard input
    // would succeed instead of reporting an error.
    Write("plain", "Première ligne, qui ferait une clé\n" + QByteArray(1000, 'x') + "\n");
    // An open takes the lowest free descriptor. One closed here would therefore go to the first
    // file the tool opens, which could then pass for standard input or output.
    Outcome outcome = Run(QStringList{"encrypt"} + arguments, {}, [closed] {
        ::setsid();
        ::close(closed == Closed::Input ? STDIN_FILENO : STDOUT_FILENO);
    });
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QCOMPARE(Read("cipher"), QByteArray("<absent>"));
    // Nothing may be written in either case, not even into the input file by way of descriptor 1.
    QCOMPARE(Files(), (QStringList{"key", "plain"}));
}

void ToolTest::outputIsTheKeyFile_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("same name") << "key";
    QTest::newRow("another spelling") << "./key";
    QTest::newRow("symbolic link") << "alias";
}

void ToolTest::outputIsTheKeyFile()
{
    QFETCH(QString, output);
    Write("plain", "abc");
    // The link makes the third row: writing through it would replace the key file just as surely
    // as its own name.
    QVERIFY(QFile::link("key", Path("alias")));
    Outcome outcome = Run({"encrypt", "--key-file", "key", "plain", output});
    QCOMPARE(outcome.Status, 2);
    QVERIFY2(outcome.Err.contains("est aussi le fichier de clé"), outcome.Err.constData());
    // The essential check: with the key overwritten, nothing encrypted with it could be read
    // again.
    QCOMPARE(Read("key"), Key + "\n");
    QCOMPARE(Files(), (QStringList{"alias", "key", "plain"}));
}

void ToolTest::outputNameNearTheLimit_data()
{
    QTest::addColumn<int>("length");
    // The limit is the file system's own, often 255 bytes. It is asked of the folder under which
    // QTemporaryDir makes the test's folders.
    const int limit = int(::pathconf(qPrintable(QDir::tempPath()), _PC_NAME_MAX));
    // With a limit of 255, names of 248, 254 and 255. They leave at most seven bytes for anything
    // a temporary name would add, so such a name can't simply be the output's with a suffix.
    for (const int length : {limit - 7, limit - 1, limit})
        QTest::addRow("%d characters", length) << length;
}

void ToolTest::outputNameNearTheLimit()
{
    QFETCH(int, length);
    Write("plain", "abc");
    const QString name(length, QChar('n'));
    // The first round creates the file and the second finds it there, two cases that the tool
    // handles by different steps, as outputSyncedBeforeAndAfterRename shows.
    for (const char* round : {"new", "replaced"}) {
        Outcome outcome = Run({"encrypt", "--key-file", "key", "plain", name});
        QVERIFY2(outcome.Status == 0, (round + (": " + outcome.Err)).constData());
        QCOMPARE(Read(name), WindowEncrypt(Key, "abc", false) + "\n");
    }
    QCOMPARE(Files(), (QStringList{"key", name, "plain"}));
}

void ToolTest::outputSyncedBeforeAndAfterRename_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("a new file") << false;
    QTest::newRow("a file replaced") << true;
}

void ToolTest::outputSyncedBeforeAndAfterRename()
{
    // After a power loss the name must not point at an empty file: the data
    // reaches the disk before it takes the name, and the name before the
    // end. A new file, written without a name, takes its own at once: even
    // a kill never leaves it under another.
    QFETCH(bool, replacing);
    // The order of system calls can't be seen from the result, hence the tracer. Without it there
    // is nothing to check, and the test is skipped.
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    Write("plain", "abc");
    if (replacing)
        Write("cipher", "previous");
    // The leak checker of a sanitizer build refuses to run under a tracer.
    Outcome outcome = Run({"-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                           "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat", "-o", Path("trace"), Tool,
                           "encrypt", "--key-file", "key", "plain", "cipher"},
                          {}, NewSession, strace);
    // No trace file means that the tracer itself was refused, as in some containers. A failure of
    // the tool, with a trace present, goes on to the status check and fails there.
    if (outcome.Status != 0 && Read("trace") == "<absent>")
        QSKIP("strace can't trace here");
    QCOMPARE(outcome.Status, 0);
    QStringList calls;
    // The opening parenthesis ties the match to a call's name, so that "link" is not found in
    // "linkat" or in a path that happens to contain it.
    const QRegularExpression call(QStringLiteral("\\b(fsync|fdatasync|rename|renameat2?|link|linkat)\\("));
    for (const QByteArray& line : Read("trace").split('\n')) {
        // One line per call, in the order they were made. That order is what the test compares.
        const QRegularExpressionMatch match = call.match(QString::fromUtf8(line));
        // A call that failed did nothing and is left out, such as a link to a name already taken.
        // Variants of a call are reduced to one name, because fdatasync and fsync, or renameat2
        // and rename, serve the same step.
        if (match.hasMatch() && !line.contains(" = -1"))
            calls << match.captured(1)
                         .replace("fdatasync", "fsync")
                         .replace(QRegularExpression("^renameat2?$"), "rename")
                         .replace("linkat", "link");
    }
    // Without unnamed files, the new file is written under a temporary name.
    const int unnamed = ::open(qPrintable(dir_->path()), O_TMPFILE | O_WRONLY, 0600);
    // The probe asks whether this file system takes files without a name, as the expected sequence
    // depends on it. A negative result is an error and not a descriptor to close.
    if (unnamed >= 0)
        ::close(unnamed);
    // A link can't replace an existing file. So a new output is linked straight to its name,
    // whereas a replacement is linked to a temporary name and then renamed over the old file. In
    // each sequence the data is synced before the first name is given, and another sync follows
    // the last naming step.
    if (unnamed < 0)
        QCOMPARE(calls, (QStringList{"fsync", "rename", "fsync"}));
    else if (replacing)
        QCOMPARE(calls, (QStringList{"fsync", "link", "rename", "fsync"}));
    else
        QCOMPARE(calls, (QStringList{"fsync", "link", "fsync"}));
}

void ToolTest::outputKeepsOwnerAndMode()
{
    if (::geteuid() != 0)
        QSKIP("only root can replace another user's file");
    Write("plain", "abc");
    Write("cipher", "previous");
    const QByteArray cipher = QFile::encodeName(Path("cipher"));
    // An owner and a group other than root's. The output is a new file renamed over the old one,
    // so it would belong to root unless the tool carried these over.
    QVERIFY(::chown(cipher.constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(cipher.constData(), 0640) == 0);
    Outcome outcome = Run({"encrypt", "--key-file", "key", "plain", "cipher"});
    QCOMPARE(outcome.Status, 0);
    struct stat after {};
    QVERIFY(::stat(cipher.constData(), &after) == 0);
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_gid, gid_t(65534));
    // The mask drops the file type, which st_mode holds in the same number, and keeps the
    // permission bits with the three special ones.
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, "abc", false) + "\n");
}

void ToolTest::outputThroughDanglingLink()
{
    // The link stays and names the new file, as for a link to a file.
    Write("plain", "abc");
    // Nothing named "target" exists yet. The link is relative, so the file it names belongs in the
    // same folder.
    QVERIFY(QFile::link("target", Path("link")));
    Outcome outcome = Run({"encrypt", "--key-file", "key", "plain", "link"});
    QCOMPARE(outcome.Status, 0);
    // Renaming a finished file onto "link" would have replaced the link itself. It must still be
    // one, with the result behind it.
    QVERIFY(QFileInfo(Path("link")).isSymLink());
    QCOMPARE(Read("target"), WindowEncrypt(Key, "abc", false) + "\n");
    QCOMPARE(Files(), (QStringList{"key", "link", "plain", "target"}));
}

void ToolTest::keyTooLong_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QByteArray>("content");
    // 1 048 577 bytes, one more than the largest key accepted; the end of the test checks that
    // exactly 1 048 576 are taken.
    QTest::newRow("a line of 1 MiB and a byte") << "long" << QByteArray((1 << 20) + 1, 'k');
    // A source that never ends: the tool has to stop reading at the limit and can't first learn
    // the length.
    QTest::newRow("/dev/zero, without end") << "/dev/zero" << QByteArray();
}

void ToolTest::keyTooLong()
{
    QFETCH(QString, keyFile);
    QFETCH(QByteArray, content);
    if (keyFile == "long")
        Write("long", content);
    Write("plain", "abc");
    // Without the limit, /dev/zero would fill this much and stop there (a
    // sanitizer build, like this test, reserves far more address space).
    Outcome outcome = Run({"encrypt", "--key-file", keyFile, "plain", "cipher"}, {}, [] {
        ::setsid();
        if (!SanitizerBuild) {
            // One gibibyte of address space, as soft and hard limit. A tool that kept reading
            // would run out of it instead of reporting the key's length.
            const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    });
    QCOMPARE(outcome.Status, 2);
    // Must be the message about the length and not one about memory.
    QVERIFY2(outcome.Err.contains("la clé dépasse 1 Mio"), outcome.Err.constData());
    QCOMPARE(Read("cipher"), QByteArray("<absent>"));

    // The longest key taken.
    Write("long", QByteArray(1 << 20, 'k') + "\n");
    outcome = Run({"encrypt", "--binary", "--key-file", "long"}, "abc");
    QCOMPARE(outcome.Status, 0);
    // The line break after the last byte doesn't count towards the length.
    QVERIFY(outcome.Out == WindowEncrypt(QByteArray(1 << 20, 'k'), "abc", true));
}

void ToolTest::typedKeyNotCut()
{
    // Longer than the terminal's line (4095 bytes), with characters erased
    // on the way as a person would.
    Write("plain", "abc");
    QByteArray typed;
    for (int i = 0; i < 5000; ++i)
        typed += char('a' + i % 26);
    // The key as it should arrive, copied before the mistakes are put in. QByteArray shares its
    // data until one side changes, so the insertion below leaves this copy alone.
    const QByteArray key = typed;
    // Three wrong letters and three erasures, which cancel out: 5 006 bytes are typed and the key
    // has 5 000. At position 4 500 they lie beyond what the terminal's own line holds, so the tool
    // has to do the erasing.
    typed.insert(4500, "xyz\x7f\x7f\x7f");
    // Typed twice, since encrypting asks for a confirmation, and with the same mistakes each time.
    const QJsonObject report = OnTerminal({QString::fromLatin1(typed), QString::fromLatin1(typed)},
                                          {"encrypt", "--binary", Path("plain"), Path("cipher")});
    QCOMPARE(report["status"].toInt(StillRunning), 0);
    QVERIFY(report["echoes"].toBool());
    // A key cut at the terminal's limit would be the same at both prompts and pass the
    // confirmation; only the ciphertext shows the difference.
    QVERIFY(Read("cipher") == WindowEncrypt(key, "abc", true));
}

void ToolTest::conversionMessageNamesTheCommand_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");
    // For decrypting, this is the ciphertext itself, pasted with a character that Windows-1252
    // lacks. The message must then speak of decrypting.
    const QByteArray emoji = "abc\n😀\n";
    // 0xFF occurs nowhere in UTF-8, so this fails one step earlier than the emoji, which is valid
    // UTF-8 but has no place in the code page.
    const QByteArray notUtf8 = "abc\xff\n";
    QTest::newRow("encrypt, a character outside the code page")
        << Command::Encrypt << emoji << QByteArray("n'existe pas en Windows-1252 et ne peut pas être chiffré.");
    QTest::newRow("decrypt, a character outside the code page")
        << Command::Decrypt << emoji << QByteArray("n'existe pas en Windows-1252 et ne peut pas être déchiffré.");
    QTest::newRow("encrypt, not UTF-8") << Command::Encrypt << notUtf8
                                        << QByteArray("pour chiffrer des octets quelconques, utilisez --binary");
    QTest::newRow("decrypt, not UTF-8") << Command::Decrypt << notUtf8
                                        << QByteArray("pour déchiffrer des octets quelconques, utilisez --binary");
}

void ToolTest::conversionMessageNamesTheCommand()
{
    QFETCH(Command, command);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    // No file names are given: the input comes through the pipe, and the message is the same as
    // for a file apart from the source it names.
    Outcome outcome = Run({command == Command::Encrypt ? "encrypt" : "decrypt", "--key-file", "key"}, input);
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
}

void ToolTest::fullDevice_data()
{
    QTest::addColumn<int>("size");
    // So short that the first write happens at the very end, when the whole result is ready.
    QTest::newRow("short: held back, then refused whole") << 100;
    QTest::newRow("longer than what is held back") << 3 * 1024 * 1024;
}

void ToolTest::fullDevice()
{
    // Nothing reached the device: it must not be said to hold half a result.
    QFETCH(int, size);
    Write("plain", QByteArray(size, 'a'));
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    process.setChildProcessModifier(NewSession);
    // A device that refuses each write with "no space left". Run offers no way to redirect the
    // output, hence the QProcess here.
    process.setStandardOutputFile("/dev/full");
    process.start(Tool, {"encrypt", "--key-file", "key", "plain"});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains("erreur d'écriture de la sortie standard\u00a0: plus de place"), err.constData());
    // The counterpart of inputChangesSize, where part of the result had got out and the sentence
    // was due. Here no byte was accepted, so it would be false.
    QVERIFY2(!err.contains("incomplet"), err.constData());
}

void ToolTest::sameInputAndOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::newRow("same name") << QStringList{"text", "text"} << false;
    QTest::newRow("another spelling") << QStringList{"text", "./text"} << false;
    // A hard link is a second name of equal standing, with no path to follow back to the first, so
    // it can be recognised by device and inode but not by name.
    QTest::newRow("hard link") << QStringList{"text", "hard"} << false;
    QTest::newRow("symbolic link") << QStringList{"text", "soft"} << false;
    QTest::newRow("standard input") << QStringList{"-", "text"} << true;
}

void ToolTest::sameInputAndOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromStandardInput);
    Write("text", "à garder\n");
    // Made after "text" exists. Write keeps the inode, so both names go on sharing one content.
    QVERIFY(::link(qPrintable(Path("text")), qPrintable(Path("hard"))) == 0);
    QVERIFY(QFile::link("text", Path("soft")));
    for (const char* command : {"encrypt", "decrypt"}) {
        // Not Run, which connects standard input to a pipe: one row needs the file itself on
        // descriptor 0, for the tool to find out which file that is.
        QProcess process;
        process.setWorkingDirectory(dir_->path());
        process.setChildProcessModifier(NewSession);
        if (fromStandardInput)
            process.setStandardInputFile(Path("text"));
        process.start(Tool, QStringList{command, "--key-file", "key"} + arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("est aussi l'entrée"));
        // Opening the output by truncating it would already have destroyed the input, so the
        // content is checked after each command.
        QCOMPARE(Read("text"), QByteArray("à garder\n"));
    }
    QCOMPARE(Files(), (QStringList{"hard", "key", "soft", "text"}));
}

void ToolTest::sameNamedPipe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("same name") << QStringList{"pipe", "pipe"};
    QTest::newRow("another spelling") << QStringList{"pipe", "./pipe"};
    // Here the input is the link and the output is the pipe, so the tool has to follow the link to
    // see that they are the same.
    QTest::newRow("a link to it") << QStringList{"link", "pipe"};
}

void ToolTest::sameNamedPipe()
{
    // The tool would wait forever to open it: it is the only writer.
    QFETCH(QStringList, arguments);
    // Made anew for each row, as the folder is new. Nothing else opens it, so neither end would
    // ever find a partner.
    QVERIFY(::mkfifo(qPrintable(Path("pipe")), 0600) == 0);
    QVERIFY(QFile::link("pipe", Path("link")));
    for (const char* command : {"encrypt", "decrypt"}) {
        // A tool that blocked on the pipe would not return, and Run would abort the test run after
        // a minute.
        const Outcome outcome = Run(QStringList{command, "--key-file", "key"} + arguments);
        QCOMPARE(outcome.Status, 2);
        QVERIFY2(outcome.Err.contains("est aussi l'entrée"), outcome.Err.constData());
    }
}

void ToolTest::outputRefusedBeforeTheKey_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("message");
    // The same limit as in outputNameNearTheLimit, which shows that a name of exactly this length
    // is accepted. One character more is refused here.
    const int limit = int(::pathconf(qPrintable(QDir::tempPath()), _PC_NAME_MAX));
    QTest::newRow("a name longer than the folder allows")
        << QString(limit + 1, QChar('n')) << QByteArray("\u00a0»\u00a0: nom trop long.");
    // A folder that exists and yet accepts no file from anyone, root included, so the row doesn't
    // depend on who runs the tests.
    QTest::newRow("a folder that takes no new file")
        << "/proc/korvanote"
        << QByteArray("dans le dossier «\u00a0/proc\u00a0»\u00a0: ce dossier n'accepte pas de nouveaux fichiers.");
    QTest::newRow("a missing folder")
        << "nowhere/plain"
        << QByteArray("dans le dossier «\u00a0nowhere\u00a0»\u00a0: fichier ou dossier introuvable.");
}

void ToolTest::outputRefusedBeforeTheKey()
{
    // Found before the key is asked for: no terminal here to ask it on,
    // which would be status 2.
    QFETCH(QString, output);
    QFETCH(QByteArray, message);
    Write("cipher", WindowEncrypt(Key, "Bonjour\n", false));
    // No --key-file is given. If the output were checked after the key, the complaint would be
    // about the missing key, with status 2, and the wrong order would show.
    const Outcome outcome = Run({"decrypt", "cipher", output});
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QCOMPARE(Files(), (QStringList{"cipher", "key"}));
}

void ToolTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("nothing") << QStringList{} << QByteArray("commande manquante");
    QTest::newRow("unknown command") << QStringList{"chiffre"} << QByteArray("«\u00a0chiffre\u00a0»");
    QTest::newRow("unknown option") << QStringList{"encrypt", "--key", "k"}
                                    << QByteArray("option inconnue «\u00a0--key\u00a0»");
    QTest::newRow("key file without a name")
        << QStringList{"decrypt", "--key-file"} << QByteArray("--key-file demande un nom");
    QTest::newRow("too many") << QStringList{"encrypt", "a", "b", "c"} << QByteArray("«\u00a0c\u00a0»");
    // An empty argument, as a script passes when a variable is unset, must not be taken for "no
    // name given" and read standard input.
    QTest::newRow("empty name") << QStringList{"encrypt", ""} << QByteArray("nom de fichier vide");
    // After "-o a", the input is "b" and "c" names the output a second time. Neither may win
    // silently.
    QTest::newRow("-o and SORTIE") << QStringList{"encrypt", "-o", "a", "b", "c"}
                                   << QByteArray("la sortie est nommée deux fois");
    QTest::newRow("-o twice") << QStringList{"encrypt", "-o", "a", "--output=b"}
                              << QByteArray("la sortie est nommée deux fois");
    QTest::newRow("-o without a name") << QStringList{"encrypt", "-o"} << QByteArray("-o demande un nom");
    // In the group, "b" is accepted and "k" then finds no argument left to take its file name
    // from.
    QTest::newRow("-k without a name") << QStringList{"encrypt", "-bk"} << QByteArray("-k demande un nom");
    QTest::newRow("unknown short option")
        << QStringList{"encrypt", "-x"} << QByteArray("option inconnue «\u00a0-x\u00a0»");
    // The message quotes the group as it was typed and not just the letter that is wrong.
    QTest::newRow("unknown in a group") << QStringList{"encrypt", "-bx"}
                                        << QByteArray("option inconnue «\u00a0-bx\u00a0»");
    QTest::newRow("--force with a value")
        << QStringList{"decrypt", "--force=oui"} << QByteArray("--force ne prend pas de valeur");
    // With no input named, the text comes from standard input too, so the conflict exists although
    // "-" appears once.
    QTest::newRow("key and text both from standard input")
        << QStringList{"encrypt", "--key-file", "-"} << QByteArray("tous deux de l'entrée standard");
}

void ToolTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // Input is supplied so that a tool which overlooked the mistake would have something to work
    // on; the empty output below shows that it didn't start.
    Outcome outcome = Run(arguments, "abc");
    QCOMPARE(outcome.Status, 2);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QCOMPARE(outcome.Out, QByteArray());
}

void ToolTest::forcedImplementation_data()
{
    QTest::addColumn<QByteArray>("forced");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown name") << QByteArray("sse2") << 2
                                  << QByteArray("KORVANOTE_FORCE_IMPLEMENTATION=sse2 : valeur inconnue");
    // Names are compared with regard to case: "AVX2" is refused even on a processor that has it.
    QTest::newRow("name in capitals") << QByteArray("AVX2") << 2 << QByteArray("valeur inconnue");
    // What this processor lacks can only be checked where it lacks it.
    for (const auto which : {Base::Implementation::Portable, Base::Implementation::Sse41, Base::Implementation::Avx2,
                             Base::Implementation::Avx512}) {
        // Built from a bare pointer, so the name is read up to its terminating zero and has to
        // have one.
        const QByteArray name(Base::ImplementationName(which).data());
        // Asked in the test's own process, on the processor the tool will run on too. A row is
        // thus made for each set, expecting success or a refusal by turns.
        if (Base::ProcessorRuns(which))
            QTest::newRow(name.constData()) << name << 0 << QByteArray();
        else
            QTest::newRow(("lacking " + name).constData())
                << name << 2 << QByteArray("ce processeur ne dispose pas du jeu d'instructions " + name);
    }
}

// Every set this processor runs gives the same ciphertext and text back; a
// name that can't be honoured stops the tool before it reads or writes.
void ToolTest::forcedImplementation()
{
    QFETCH(QByteArray, forced);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    // Has a CR LF, characters outside ASCII and a long repeated line, so there is enough text for
    // both the conversion and the cipher to work on more than a few bytes.
    const QByteArray text = "Une ligne\r\nDes « guillemets » — 12,50 € et l’été, œuvre.\n"
                            + QByteArray("Très long à chiffrer. ").repeated(40) + "\n";
    // Run before the variable is set: this is the result the tool gives with its own choice of
    // implementation.
    const Outcome expected = Run({"encrypt", "--key-file", "key"}, text);
    QCOMPARE(expected.Status, 0);

    // Set in the test's own environment, which the processes started by Run inherit.
    qputenv("KORVANOTE_FORCE_IMPLEMENTATION", forced);
    const Outcome encrypted = Run({"encrypt", "--key-file", "key"}, text);
    // Decrypts the unforced ciphertext, so a fault shared by both directions of one implementation
    // can't cancel itself out.
    const Outcome decrypted = Run({"decrypt", "--key-file", "key"}, expected.Out);
    // Done before the first comparison: a failed one returns from the function at once and would
    // leave the variable set for the tests that follow.
    qunsetenv("KORVANOTE_FORCE_IMPLEMENTATION");
    QCOMPARE(encrypted.Status, status);
    QCOMPARE(decrypted.Status, status);
    // A refused name must produce no output in either direction. The comparisons with the expected
    // text make no sense in that case, hence the return.
    if (status != 0) {
        QVERIFY2(encrypted.Err.contains(message), encrypted.Err.constData());
        QCOMPARE(encrypted.Out, QByteArray());
        QCOMPARE(decrypted.Out, QByteArray());
        return;
    }
    QCOMPARE(encrypted.Err, QByteArray());
    QCOMPARE(encrypted.Out, expected.Out);
    // Text mode gives line feeds back for the one CR LF in the text.
    QCOMPARE(decrypted.Out, QByteArray(text).replace("\r\n", "\n"));
}

void ToolTest::helpAndVersion()
{
    for (const char* option : {"--version", "-V"}) {
        const Outcome version = Run({option});
        QCOMPARE(version.Status, 0);
        // The whole output is compared, so a new version number or a change to the licence line
        // has to be made here too.
        QCOMPARE(version.Out, QByteArray("korvanote-cli 2.5.0\nLicence MIT, © 2026 Les développeurs de Korvanote\n"));
    }
    for (const char* option : {"--help", "-h"}) {
        // Given after a command and without a key or input, help must still be printed and end
        // with status 0.
        const Outcome help = Run({"encrypt", option});
        QCOMPARE(help.Status, 0);
        QVERIFY(help.Out.startsWith("Usage\u00a0: korvanote-cli encrypt|decrypt"));
        QVERIFY(help.Out.contains("--key-file FICHIER"));
        QVERIFY(help.Out.contains("3 déchiffré, mais le résultat n'est pas du texte"));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// what moc generates for the Q_OBJECT class, which is needed in this place because the class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(ToolTest)
#include "ToolTest.moc"
