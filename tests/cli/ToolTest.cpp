// The built korvanote-cli, driven the way a script or a person drives it.
#include "CliTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace CliTestSupport;

namespace {

const QString Tool = QStringLiteral(KORVANOTE_CLI);
const QString TypeKey = QStringLiteral(TYPE_KEY_SCRIPT);
const QString Python = QStringLiteral(PYTHON3);
const QByteArray Key = "clé secrète";

struct Outcome {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// A session of its own: the tool never finds the terminal the tests run in.
void NewSession() { ::setsid(); }

} // namespace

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
    void windowCipherTextDecrypts();
    void keyFile_data();
    void keyFile();
    void keyFromStandardInput();
    void noUsableKey_data();
    void noUsableKey();
    void keyPrompt();
    void keyPromptEndsWithoutKey_data();
    void keyPromptEndsWithoutKey();
    void unencodableCharacter_data();
    void unencodableCharacter();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void signalLeavesNothing();
    void sameInputAndOutput_data();
    void sameInputAndOutput();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();

private:
    Outcome Run(const QStringList& arguments, const QByteArray& input = {},
                const std::function<void()>& inChild = NewSession);
    QString Path(const QString& name) const { return dir_->filePath(name); }
    void Write(const QString& name, const QByteArray& content);
    QByteArray Read(const QString& name);
    QStringList Files() const;

    std::unique_ptr<QTemporaryDir> dir_;
};

void ToolTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    Write("key", Key + "\n");
}

Outcome ToolTest::Run(const QStringList& arguments, const QByteArray& input,
                      const std::function<void()>& inChild)
{
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    process.setChildProcessModifier(inChild);
    process.start(Tool, arguments);
    if (!process.waitForStarted())
        qFatal("korvanote-cli did not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        qFatal("korvanote-cli did not finish");
    Outcome outcome;
    outcome.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.Out = process.readAllStandardOutput();
    outcome.Err = process.readAllStandardError();
    return outcome;
}

void ToolTest::Write(const QString& name, const QByteArray& content)
{
    QFile file(Path(name));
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

QStringList ToolTest::Files() const
{
    return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                        QDir::Name);
}

void ToolTest::roundTripThroughFiles_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("plain");
    std::mt19937 random(17);
    QTest::newRow("text: empty") << false << QByteArray();
    QTest::newRow("text: three bytes") << false << QByteArray("abc");
    QTest::newRow("text: lines and accents")
        << false << QByteArray("Chère Zoé,\r\nle café coûte 2 € ; « à bientôt »…\n\n\tFin\n");
    QTest::newRow("binary: empty") << true << QByteArray();
    QTest::newRow("binary: every byte") << true << RandomBytes(random, 4096);
}

void ToolTest::roundTripThroughFiles()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, plain);
    QStringList mode = binary ? QStringList{"--binary"} : QStringList{};
    Write("plain", plain);

    Outcome encrypted = Run(QStringList{"encrypt", "--key-file", "key", "plain", "cipher"} + mode);
    QCOMPARE(encrypted.Err, QByteArray());
    QCOMPARE(encrypted.Status, 0);
    // The window's ciphertext: one line, with a line break after it in text mode.
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, plain, binary) + (binary ? "" : "\n"));

    Outcome decrypted = Run(mode + QStringList{"decrypt", "cipher", "back", "--key-file=key"});
    QCOMPARE(decrypted.Status, 0);
    const QByteArray lineFeeds = QByteArray(plain).replace("\r\n", "\n");
    QCOMPARE(Read("back"), binary ? plain : lineFeeds);
    QCOMPARE(Files(), (QStringList{"back", "cipher", "key", "plain"}));
}

void ToolTest::pipes_data()
{
    QTest::addColumn<QStringList>("where");
    QTest::newRow("implicit") << QStringList{};
    QTest::newRow("dashes") << QStringList{"-", "-"};
    QTest::newRow("input only") << QStringList{"-"};
}

void ToolTest::pipes()
{
    QFETCH(QStringList, where);
    const QByteArray plain = "Un texte\nsur deux lignes, déjà.\n";
    Outcome encrypted = Run(QStringList{"encrypt", "--key-file", "key"} + where, plain);
    QCOMPARE(encrypted.Status, 0);
    QCOMPARE(encrypted.Out, WindowEncrypt(Key, plain, false) + "\n");
    Outcome decrypted = Run(QStringList{"decrypt", "--key-file", "key"} + where, encrypted.Out);
    QCOMPARE(decrypted.Status, 0);
    QCOMPARE(decrypted.Out, plain);
}

void ToolTest::largeInput_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("through pipes") << false;
    QTest::newRow("from files") << true;
}

void ToolTest::largeInput()
{
    // Many reads, and more than standard output holds back.
    QFETCH(bool, fromFile);
    std::mt19937 random(23);
    const QByteArray plain = RandomBytes(random, 3 * 1024 * 1024 + 5);
    Write("plain", plain);
    const QStringList from = fromFile ? QStringList{"plain"} : QStringList{};
    Outcome encrypted =
        Run(QStringList{"encrypt", "--binary", "--key-file", "key"} + from, fromFile ? "" : plain);
    QCOMPARE(encrypted.Status, 0);
    QVERIFY(encrypted.Out == WindowEncrypt(Key, plain, true));
    Write("cipher", encrypted.Out);
    const QStringList back = fromFile ? QStringList{"cipher"} : QStringList{};
    Outcome decrypted = Run(QStringList{"decrypt", "--binary", "--key-file", "key"} + back,
                            fromFile ? "" : encrypted.Out);
    QCOMPARE(decrypted.Status, 0);
    QVERIFY(decrypted.Out == plain);
}

void ToolTest::windowCipherTextDecrypts()
{
    // As pasted from the window into a mail: broken into lines of 76.
    const QByteArray plain = "Ligne 1\nLigne 2 : l'été, 5 €\n";
    const QByteArray cipher = WindowEncrypt(Key, plain, false);
    QByteArray mailed;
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
    QTest::newRow("CR LF") << QByteArray("clé\r\nautre");
    QTest::newRow("no line break") << QByteArray("clé");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "clé\n");
}

void ToolTest::keyFile()
{
    QFETCH(QByteArray, content);
    Write("mine", content);
    // The key converts like the text: é is one byte, E9.
    Outcome outcome = Run({"encrypt", "--binary", "--key-file", "mine"}, "abc");
    QCOMPARE(outcome.Status, 0);
    QCOMPARE(outcome.Out, WindowEncrypt("clé", "abc", true));
}

void ToolTest::keyFromStandardInput()
{
    // For scripts that keep the key in a password manager.
    Write("plain", "abc");
    Outcome outcome = Run({"encrypt", "--binary", "--key-file", "-", "plain"}, "clé\nrest");
    QCOMPARE(outcome.Status, 0);
    QCOMPARE(outcome.Out, WindowEncrypt("clé", "abc", true));
}

void ToolTest::noUsableKey_data()
{
    QTest::addColumn<QStringList>("keyArguments");
    QTest::addColumn<QByteArray>("keyContent");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no terminal, no key file") << QStringList{} << QByteArray() << 2
                                              << QByteArray("--key-file FICHIER");
    QTest::newRow("empty key file") << QStringList{"--key-file", "k"} << QByteArray() << 2
                                    << QByteArray("la clé lue dans «\u00a0k\u00a0» est vide");
    QTest::newRow("empty first line") << QStringList{"--key-file", "k"} << QByteArray("\nclé") << 2
                                      << QByteArray("«\u00a0k\u00a0» est vide");
    QTest::newRow("missing key file") << QStringList{"--key-file", "nowhere"} << QByteArray() << 1
                                      << QByteArray("«\u00a0nowhere\u00a0»\u00a0: fichier ou dossier introuvable");
    // The key is never shown, not even the character that is wrong.
    QTest::newRow("key outside the code page") << QStringList{"--key-file", "k"}
                                               << QByteArray("ab😀") << 1
                                               << QByteArray("(caractère n° 3)");
}

void ToolTest::noUsableKey()
{
    QFETCH(QStringList, keyArguments);
    QFETCH(QByteArray, keyContent);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    if (keyArguments.contains("k"))
        Write("k", keyContent);
    Write("plain", "abc");
    Outcome outcome = Run(QStringList{"encrypt", "plain", "cipher"} + keyArguments);
    QCOMPARE(outcome.Status, status);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QVERIFY(!outcome.Err.contains("😀"));
    QCOMPARE(Read("cipher"), QByteArray("<absent>"));
    QVERIFY2(!Files().join(' ').contains(".cipher."), qPrintable(Files().join(' ')));
}

void ToolTest::keyPrompt()
{
    Write("plain", "Texte à chiffrer\n");
    QProcess python;
    python.start(Python, {TypeKey, QString::fromUtf8(Key), Tool, "encrypt", Path("plain"),
                             Path("cipher")});
    QVERIFY(python.waitForFinished(60000));
    const QJsonObject report = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QCOMPARE(report["status"].toInt(), 0);
    const QString terminal = report["terminal"].toString();
    QVERIFY2(terminal.startsWith("Clé\u00a0: "), qPrintable(terminal));
    QVERIFY2(!terminal.contains("secr"), qPrintable(terminal)); // not echoed
    QVERIFY(report["echoes"].toBool());
    QCOMPARE(Read("cipher"), WindowEncrypt(Key, "Texte à chiffrer\n", false) + "\n");
}

void ToolTest::keyPromptEndsWithoutKey_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::newRow("Ctrl+D") << "--eof" << 2;
    QTest::newRow("Enter alone") << "" << 2;
    QTest::newRow("Ctrl+C") << "--interrupt" << -SIGINT;
}

void ToolTest::keyPromptEndsWithoutKey()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    Write("plain", "abc");
    QProcess python;
    python.start(Python, {TypeKey, answer, Tool, "encrypt", Path("plain"), Path("cipher")});
    QVERIFY(python.waitForFinished(60000));
    const QJsonObject report = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QCOMPARE(report["status"].toInt(), status);
    QVERIFY(report["echoes"].toBool()); // the terminal is as it was
    QCOMPARE(Files(), (QStringList{"key", "plain"}));
}

void ToolTest::unencodableCharacter_data()
{
    QTest::addColumn<QStringList>("where");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("files") << QStringList{"plain", "cipher"} << QByteArray("«\u00a0plain\u00a0»");
    QTest::newRow("standard output") << QStringList{"plain"} << QByteArray("«\u00a0plain\u00a0»");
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
    Outcome outcome = Run(QStringList{"encrypt", "--key-file", "key"} + where,
                          where.isEmpty() ? plain : QByteArray());
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(name + ", ligne 3, colonne 6\u00a0: le caractère «\u00a0😀\u00a0» (U+1F600)"),
             outcome.Err.constData());
    QCOMPARE(outcome.Out, QByteArray());
    QCOMPARE(Read("cipher"), QByteArray("previous"));
    QCOMPARE(Files(), (QStringList{"cipher", "key", "plain"}));
}

void ToolTest::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("limitFileSize");
    QTest::newRow("file size limit reached")
        << "cipher" << QByteArray("erreur d'écriture de «\u00a0cipher\u00a0»\u00a0: fichier trop grand") << true;
    QTest::newRow("missing folder")
        << "nowhere/cipher" << QByteArray("dans le dossier «\u00a0nowhere\u00a0»") << false;
    QTest::newRow("a folder") << "." << QByteArray("«\u00a0.\u00a0» est un dossier") << false;
}

void ToolTest::failedWriteLeavesNothing()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, message);
    QFETCH(bool, limitFileSize);
    std::mt19937 random(29);
    Write("plain", RandomBytes(random, 1 << 20));
    Write("cipher", "previous");
    const QStringList before = Files();
    Outcome outcome = Run({"encrypt", "--binary", "--key-file", "key", "plain", output}, {}, [=] {
        ::setsid();
        if (limitFileSize) {
            const rlimit limit{200000, 200000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QCOMPARE(Read("cipher"), QByteArray("previous"));
    QCOMPARE(Files(), before);
}

void ToolTest::signalLeavesNothing()
{
    // Stopped while it waits for more input, after it began the output.
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    process.setChildProcessModifier(NewSession);
    process.start(Tool, {"encrypt", "--key-file", "key", "-", "cipher"});
    QVERIFY(process.waitForStarted());
    process.write(QByteArray(1000, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(Files().size() == 2, 10000);
    QVERIFY(Files().first().startsWith(".cipher."));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(Files(), QStringList{"key"});
}

void ToolTest::sameInputAndOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::newRow("same name") << QStringList{"text", "text"} << false;
    QTest::newRow("another spelling") << QStringList{"text", "./text"} << false;
    QTest::newRow("hard link") << QStringList{"text", "hard"} << false;
    QTest::newRow("symbolic link") << QStringList{"text", "soft"} << false;
    QTest::newRow("standard input") << QStringList{"-", "text"} << true;
}

void ToolTest::sameInputAndOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromStandardInput);
    Write("text", "à garder\n");
    QVERIFY(::link(qPrintable(Path("text")), qPrintable(Path("hard"))) == 0);
    QVERIFY(QFile::link("text", Path("soft")));
    for (const char* command : {"encrypt", "decrypt"}) {
        QProcess process;
        process.setWorkingDirectory(dir_->path());
        process.setChildProcessModifier(NewSession);
        if (fromStandardInput)
            process.setStandardInputFile(Path("text"));
        process.start(Tool, QStringList{command, "--key-file", "key"} + arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("est aussi l'entrée"));
        QCOMPARE(Read("text"), QByteArray("à garder\n"));
    }
    QCOMPARE(Files(), (QStringList{"hard", "key", "soft", "text"}));
}

void ToolTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("nothing") << QStringList{} << QByteArray("commande manquante");
    QTest::newRow("unknown command") << QStringList{"chiffre"} << QByteArray("«\u00a0chiffre\u00a0»");
    QTest::newRow("unknown option") << QStringList{"encrypt", "--key", "k"}
                                    << QByteArray("option inconnue «\u00a0--key\u00a0»");
    QTest::newRow("key file without a name") << QStringList{"decrypt", "--key-file"}
                                             << QByteArray("--key-file demande un nom");
    QTest::newRow("too many") << QStringList{"encrypt", "a", "b", "c"} << QByteArray("«\u00a0c\u00a0»");
    QTest::newRow("empty name") << QStringList{"encrypt", ""} << QByteArray("nom de fichier vide");
    QTest::newRow("key and text both from standard input")
        << QStringList{"encrypt", "--key-file", "-"} << QByteArray("tous deux de l'entrée standard");
}

void ToolTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    Outcome outcome = Run(arguments, "abc");
    QCOMPARE(outcome.Status, 2);
    QVERIFY2(outcome.Err.contains(message), outcome.Err.constData());
    QCOMPARE(outcome.Out, QByteArray());
}

void ToolTest::helpAndVersion()
{
    const Outcome version = Run({"--version"});
    QCOMPARE(version.Status, 0);
    QCOMPARE(version.Out, QByteArray("korvanote-cli 2.5.0\n"));
    const Outcome help = Run({"encrypt", "--help"});
    QCOMPARE(help.Status, 0);
    QVERIFY(help.Out.startsWith("Usage\u00a0: korvanote-cli encrypt|decrypt"));
    QVERIFY(help.Out.contains("--key-file FICHIER"));
}

QTEST_GUILESS_MAIN(ToolTest)
#include "ToolTest.moc"
