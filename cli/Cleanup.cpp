#include "Cleanup.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace Cli::Cleanup {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

char filePath[4096 + 64];
volatile std::sig_atomic_t haveFile = 0;
int terminalFd = -1;
termios terminalSettings;
volatile std::sig_atomic_t haveTerminal = 0;

void OnSignal(int signal)
{
    if (haveFile)
        unlink(filePath);
    if (haveTerminal)
        tcsetattr(terminalFd, TCSAFLUSH, &terminalSettings);
    // Ends the process the way the signal would have.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void Block(sigset_t& old)
{
    sigset_t all;
    sigemptyset(&all);
    for (int s : Signals)
        sigaddset(&all, s);
    sigprocmask(SIG_BLOCK, &all, &old);
}

} // namespace

void Install()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : Signals)
        sigaddset(&action.sa_mask, s);
    for (int s : Signals) {
        struct sigaction previous {};
        sigaction(s, nullptr, &previous);
        // A signal ignored by whoever started us stays ignored (nohup).
        if (previous.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
}

void RemoveOnSignal(const char* path)
{
    sigset_t old;
    Block(old);
    const std::size_t size = std::strlen(path);
    haveFile = 0;
    if (size < sizeof filePath) {
        std::memcpy(filePath, path, size + 1);
        haveFile = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ForgetFile() { haveFile = 0; }

void RestoreOnSignal(int terminal, const termios& settings)
{
    sigset_t old;
    Block(old);
    terminalFd = terminal;
    terminalSettings = settings;
    haveTerminal = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ForgetTerminal() { haveTerminal = 0; }

} // namespace Cli::Cleanup
