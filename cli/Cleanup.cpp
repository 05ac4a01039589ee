#include "cli/Cleanup.h"
#include "cli/CleanupTerminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Cli::Cleanup {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

char filePath[4096 + 64];
volatile std::sig_atomic_t haveFile = 0;
int terminalFd = -1;
termios terminalSettings;
termios quietSettings;
char promptText[64];
std::size_t promptSize = 0;
volatile std::sig_atomic_t haveTerminal = 0;
volatile std::sig_atomic_t restarted = 0;

// What any end from a handler undoes.
void Undo()
{
    if (haveFile)
        unlink(filePath);
    if (haveTerminal)
        tcsetattr(terminalFd, TCSAFLUSH, &terminalSettings);
}

// Ends the process the way the signal would have.
void EndBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void OnSignal(int signal)
{
    Undo();
    EndBy(signal);
}

void OnStop(int signal);

void Handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Ctrl+Z: the terminal as it was, then the stop itself. The shell would
// otherwise keep the settings without echo, or restore its own and leave us
// echoing once continued.
void OnStop(int signal)
{
    const int error = errno;
    if (haveTerminal)
        tcsetattr(terminalFd, TCSANOW, &terminalSettings);
    Handle(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr); // stops here until continued
    Handle(signal, OnStop);
    errno = error;
}

void OnContinue(int)
{
    const int error = errno;
    // In the background the terminal is the shell's; the next continue in
    // the foreground comes back here.
    if (haveTerminal && tcgetpgrp(terminalFd) == getpgrp()) {
        tcsetattr(terminalFd, TCSAFLUSH, &quietSettings);
        restarted = 1;
        const ssize_t shown = write(terminalFd, promptText, promptSize);
        (void)shown;
    }
    errno = error;
}

void Block(sigset_t& old)
{
    sigset_t all;
    sigemptyset(&all);
    for (int s : Signals)
        sigaddset(&all, s);
    sigaddset(&all, SIGTSTP);
    sigaddset(&all, SIGCONT);
    sigprocmask(SIG_BLOCK, &all, &old);
}

} // namespace

void Install()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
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

void RemoveOnSignal(const char* pathOrNull)
{
    if (!pathOrNull) {
        haveFile = 0;
        return;
    }
    sigset_t old;
    Block(old);
    const std::size_t size = std::strlen(pathOrNull);
    haveFile = 0;
    if (size < sizeof filePath) {
        std::memcpy(filePath, pathOrNull, size + 1);
        haveFile = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void QuietTerminal(int terminal, const termios& saved, const termios& quiet, const char* prompt)
{
    sigset_t old;
    Block(old);
    terminalFd = terminal;
    terminalSettings = saved;
    quietSettings = quiet;
    promptSize = std::min(std::strlen(prompt), sizeof promptText);
    std::memcpy(promptText, prompt, promptSize);
    restarted = 0;
    haveTerminal = 1;
    struct sigaction previous {};
    sigaction(SIGTSTP, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN)
        Handle(SIGTSTP, OnStop);
    Handle(SIGCONT, OnContinue);
    tcsetattr(terminal, TCSAFLUSH, &quiet);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SetPrompt(const char* prompt)
{
    sigset_t old;
    Block(old);
    promptSize = std::min(std::strlen(prompt), sizeof promptText);
    std::memcpy(promptText, prompt, promptSize);
    restarted = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ForgetTerminal()
{
    sigset_t old;
    Block(old);
    haveTerminal = 0;
    struct sigaction previous {};
    sigaction(SIGTSTP, nullptr, &previous);
    if (previous.sa_handler == OnStop)
        Handle(SIGTSTP, SIG_DFL);
    Handle(SIGCONT, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool TakeRestart()
{
    if (!restarted)
        return false;
    restarted = 0;
    return true;
}

// As SIGPIPE would have ended the tool, had it not been ignored so that
// every other failed write could be reported.
void EndOnClosedPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE); // the status a shell gives a process that SIGPIPE ended
}

} // namespace Cli::Cleanup
