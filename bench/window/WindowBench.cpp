// The window's commands on large texts, on the offscreen platform or, with
// QT_QPA_PLATFORM=xcb, on a real X display (bench/window/real-display.sh
// runs it under Xvfb with openbox).
//
//   window_bench                      timings (Google Benchmark)
//   window_bench --peak=encrypt,10,line
//                                     one command in a fresh process: peak
//                                     memory over the empty window's
//
// Shapes: "line" is one line without spaces, "prose" lines of about 70
// characters with accents. A size N in MB means N * 10^6 bytes of plaintext;
// decrypting starts from that plaintext's ciphertext.

#include "cipher/Cipher.h"
#include "window/MainWindow.h"
#include "window/TextArea.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t MB = 1000 * 1000;

std::string Plaintext(std::size_t size, bool prose)
{
    std::string text;
    text.reserve(size);
    if (!prose) {
        for (std::size_t i = 0; text.size() < size; ++i)
            text.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
    } else {
        static const char* const words[] = {"chiffrer",   "le",          "texte", "d\xE9j\xE0", "cl\xE9", "\xE0",
                                            "fen\xEAtre", "r\xE9sultat", "ligne", "\x80",       "tr\xE8s"};
        std::size_t column = 0;
        for (std::size_t i = 0; text.size() < size; ++i) {
            const char* word = words[(i * 5 + i / 11) % std::size(words)];
            text += word;
            column += std::strlen(word);
            if (column > 66) {
                text += "\r\n";
                column = 0;
            } else {
                text += ' ';
                ++column;
            }
        }
    }
    text.resize(size);
    return text;
}

std::string Ciphertext(const std::string& plain)
{
    Cipher::KeyText.Assign(std::string_view("cl\xE9"));
    Cipher::WorkText.Assign(plain);
    Cipher::Encrypt();
    std::string cipher(Cipher::WorkText.View());
    Cipher::Release();
    return cipher;
}

long StatusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// The window, shown, with its settings kept in a folder of its own.
class Window {
public:
    Window()
    {
        TForm1::SetSettingsPath(dir_.filePath(QStringLiteral("Korvanote.ini")));
        form_ = std::make_unique<TForm1>();
        form_->show();
        (void)QTest::qWaitForWindowExposed(form_.get());
        Key()->setText(QStringLiteral("clé"));
    }

    TextArea* Memo() const { return form_->findChild<TextArea*>(QStringLiteral("Memo1")); }
    QLineEdit* Key() const { return form_->findChild<QLineEdit*>(QStringLiteral("MDP")); }

    void Load(const std::string& bytes)
    {
        // Every run starts from a document that holds only this text.
        Memo()->clear();
        Memo()->WriteBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        Memo()->document()->clearUndoRedoStacks();
        Show();
    }

    void Run(bool encrypt)
    {
        encrypt ? form_->Button1Click(nullptr) : form_->Button2Click(nullptr);
        Show();
    }

    // Until the result is on the screen.
    void Show()
    {
        QCoreApplication::processEvents();
        Memo()->viewport()->repaint();
    }

    void Type()
    {
        QTest::keyClick(Memo(), Qt::Key_X);
        Memo()->viewport()->repaint();
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<TForm1> form_;
};

Window* TheWindow = nullptr;

void Command(benchmark::State& state, bool encrypt, bool prose)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * MB;
    const std::string plain = Plaintext(size, prose);
    const std::string input = encrypt ? plain : Ciphertext(plain);
    for (auto _ : state) {
        state.PauseTiming();
        TheWindow->Load(input);
        state.ResumeTiming();
        TheWindow->Run(encrypt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    TheWindow->Load({});
}

void Keystroke(benchmark::State& state, bool encrypt, bool prose)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * MB;
    const std::string plain = Plaintext(size, prose);
    TheWindow->Load(encrypt ? plain : Ciphertext(plain));
    TheWindow->Run(encrypt);
    // In the middle of the result, where a keystroke has the most around it.
    QTextCursor cursor = TheWindow->Memo()->textCursor();
    cursor.setPosition(TheWindow->Memo()->document()->characterCount() / 2);
    TheWindow->Memo()->setTextCursor(cursor);
    TheWindow->Show();
    for (auto _ : state)
        TheWindow->Type();
    TheWindow->Load({});
}

// Pasting a text that another program holds on the clipboard: under X, the
// text comes through the selection from xclip, as from any other program;
// elsewhere the clipboard is this process's own.
void Paste(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * MB;
    const std::string plain = Plaintext(size, true);
    const QString text = QString::fromLatin1(plain.data(), static_cast<qsizetype>(plain.size()));
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    for (auto _ : state) {
        state.PauseTiming();
        TheWindow->Load({});
        if (x11) {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
            xclip.write(text.toUtf8());
            xclip.closeWriteChannel();
            if (!xclip.waitForFinished(10000)) {
                state.SkipWithError("xclip did not take the text");
                break;
            }
            // xclip serves the selection from a process of its own.
            QTest::qWait(200);
        } else {
            QGuiApplication::clipboard()->setText(text);
        }
        TheWindow->Memo()->setFocus();
        state.ResumeTiming();
        TheWindow->Memo()->paste();
        TheWindow->Show();
        state.PauseTiming();
        // The whole text arrived (line breaks count once in the document).
        if (static_cast<std::size_t>(TheWindow->Memo()->document()->characterCount()) < size * 9 / 10) {
            state.SkipWithError("the pasted text is incomplete");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    TheWindow->Load({});
}

void Register()
{
    for (const bool prose : {false, true}) {
        for (const bool encrypt : {true, false}) {
            const std::string name = std::string(encrypt ? "Encrypt" : "Decrypt") + (prose ? "/prose" : "/line");
            benchmark::RegisterBenchmark((name + "/MB").c_str(),
                                         [=](benchmark::State& s) { Command(s, encrypt, prose); })
                ->Arg(1)
                ->Arg(10)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(2.0);
            benchmark::RegisterBenchmark((name + "/Keystroke/MB").c_str(),
                                         [=](benchmark::State& s) { Keystroke(s, encrypt, prose); })
                ->Arg(1)
                ->Arg(10)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("Paste/prose/MB", Paste)
        ->Arg(1)
        ->Arg(10)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
}

// One command in this process: RSS of the empty window, then the peak while
// the text is loaded, the command runs and its result is shown.
int Peak(const char* request)
{
    char command[16] = {};
    int megabytes = 0;
    char shape[16] = {};
    if (std::sscanf(request, "%15[a-z],%d,%15[a-z]", command, &megabytes, shape) != 3) {
        std::fprintf(stderr, "--peak=encrypt|decrypt,MB,line|prose\n");
        return 2;
    }
    const bool encrypt = std::strcmp(command, "encrypt") == 0;
    const std::size_t size = static_cast<std::size_t>(megabytes) * MB;
    const std::string plain = Plaintext(size, std::strcmp(shape, "prose") == 0);
    const std::string input = encrypt ? plain : Ciphertext(plain);

    Window window;
    window.Show();
    // The input is already in memory here, so it is not counted.
    const long baseKb = StatusKb("VmRSS");
    window.Load(input);
    window.Run(encrypt);
    const long peakKb = StatusKb("VmHWM");
    const double ratio = static_cast<double>(peakKb - baseKb) / (static_cast<double>(size) / 1024);
    std::printf("%s %d MB %s: empty window %ld kB, peak %ld kB, peak over empty window %.1f x the text\n", command,
                megabytes, shape, baseKb, peakKb, ratio);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--peak=", 7) == 0)
            return Peak(argv[i] + 7);

    Window window;
    TheWindow = &window;
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheWindow = nullptr;
    return 0;
}
