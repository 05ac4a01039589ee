#include "Cleanup.h"
#include "CleanupTerminal.h"
#include "Failure.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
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

// The mapped parts of the input, and what a fault in them says. A slot of
// no bytes guards nothing; one is never read half set.
struct Guarded {
    volatile std::uintptr_t begin = 0;
    volatile std::size_t size = 0;
    volatile std::uint64_t offset = 0; // where begin is in the file
};
Guarded guarded[MappingGuards];
volatile int mappedFd = -1;
struct Text {
    const char* volatile data = nullptr;
    volatile std::size_t size = 0;
};
Text cutShort;
Text unreadable;
Text incomplete;
volatile std::sig_atomic_t outputShown = 0;
bool faultHandled = false;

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

void SayError(const Text& message)
{
    const char* text = message.data;
    std::size_t size = message.size;
    while (size > 0) {
        const ssize_t put = write(STDERR_FILENO, text, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        text += put;
        size -= static_cast<std::size_t>(put);
    }
}

// SIGBUS in the mapped input: its file now ends before the fault, or the
// system could not read the page (a disk's error). Any other, sent or
// raised elsewhere, ends the tool as it would have (once this returns).
void OnFault(int signal, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const Guarded* in = nullptr;
    for (const Guarded& mapped : guarded)
        if (mapped.size != 0 && at - mapped.begin < mapped.size)
            in = &mapped;
    if (info->si_code <= 0 || in == nullptr) {
        EndBy(signal);
        return;
    }
    Undo();
    struct stat st {};
    const std::uint64_t offset = in->offset + (at - in->begin);
    const bool cut = fstat(mappedFd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= offset;
    SayError(cut ? cutShort : unreadable);
    if (outputShown)
        SayError(incomplete);
    _exit(ExitIoError);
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

bool GuardMapping(std::size_t slot, const MappedInput& mapped)
{
    // Threads guard their own slots, but share the texts and the handler.
    static std::mutex guarding;
    const std::lock_guard lock(guarding);
    Guarded& guard = guarded[slot];
    guard.size = 0;
    if (mapped.Size == 0)
        return true;
    const auto keep = [](Text& text, std::string_view from) {
        text.data = from.data();
        text.size = from.size();
    };
    keep(cutShort, mapped.CutShort);
    keep(unreadable, mapped.Unreadable);
    keep(incomplete, mapped.Incomplete);
    mappedFd = mapped.Descriptor;
    guard.offset = mapped.Offset;
    guard.begin = reinterpret_cast<std::uintptr_t>(mapped.Begin);
    if (faultHandled) {
        guard.size = mapped.Size;
        return true;
    }
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int s : Signals)
        sigaddset(&action.sa_mask, s);
    faultHandled = sigaction(SIGBUS, &action, nullptr) == 0;
    if (faultHandled)
        guard.size = mapped.Size;
    return faultHandled;
}

void StandardOutputShown() { outputShown = 1; }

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
