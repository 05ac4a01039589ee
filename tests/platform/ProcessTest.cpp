// What the programs do first: out of core dumps, and no file opened on a
// standard descriptor that was closed. Each case runs in a child process of
// its own, since both change the process.
#include "platform/Process.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit status: 0 when every check in it held, else the number
// of the first that failed.
int InChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    REQUIRE(child >= 0);
    if (child == 0)
        _exit(body());
    int status = 0;
    REQUIRE(waitpid(child, &status, 0) == child);
    REQUIRE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

} // namespace

TEST_CASE("the process is left out of core dumps")
{
    CHECK(InChild([] {
              if (prctl(PR_GET_DUMPABLE) != 1)
                  return 1; // the test itself starts dumpable
              Platform::ProtectProcessMemory();
              return prctl(PR_GET_DUMPABLE) == 0 ? 0 : 2;
          })
          == 0);
}

TEST_CASE("closed standard descriptors get the null device, the wrong way round")
{
    struct Case {
        const char* name;
        bool closeInput, closeOutput, closeError;
    };
    const Case cases[] = {
        {"input", true, false, false},   {"output", false, true, false}, {"error", false, false, true},
        {"all three", true, true, true}, {"none", false, false, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(InChild([&] {
                  if (c.closeInput)
                      close(STDIN_FILENO);
                  if (c.closeOutput)
                      close(STDOUT_FILENO);
                  if (c.closeError)
                      close(STDERR_FILENO);
                  if (!Platform::OccupyClosedStandardDescriptors())
                      return 1;
                  // The next file opened is no standard descriptor.
                  const int next = open("/dev/null", O_RDONLY);
                  if (next <= STDERR_FILENO)
                      return 2;
                  char byte = 0;
                  // What was closed still fails as closed.
                  if (c.closeInput && (read(STDIN_FILENO, &byte, 1) != -1 || errno != EBADF))
                      return 3;
                  if (c.closeOutput && (write(STDOUT_FILENO, "x", 1) != -1 || errno != EBADF))
                      return 4;
                  if (c.closeError && (write(STDERR_FILENO, "x", 1) != -1 || errno != EBADF))
                      return 5;
                  return 0;
              })
              == 0);
    }
}

// Every program's start-up: the process protected, whatever the answer, and
// the refusal of a forced set of loops given back for the program to show.
TEST_CASE("the start-up protects the process and reports a refused set of loops")
{
    struct Case {
        const char* name;
        const char* forced;  // null: unset
        const char* refusal; // empty: none
    };
    const Case cases[] = {
        {"unset", nullptr, ""},
        {"empty", "", ""},
        {"the portable loops", "portable", ""},
        {"an unknown name", "sse2", "KORVANOTE_FORCE_IMPLEMENTATION=sse2 : valeur inconnue"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(InChild([&] {
                  if (c.forced)
                      setenv("KORVANOTE_FORCE_IMPLEMENTATION", c.forced, 1);
                  else
                      unsetenv("KORVANOTE_FORCE_IMPLEMENTATION");
                  const std::string refusal = Platform::StartProgram();
                  if (prctl(PR_GET_DUMPABLE) != 0)
                      return 1;
                  if (*c.refusal == '\0')
                      return refusal.empty() ? 0 : 2;
                  return refusal.starts_with(c.refusal) ? 0 : 3;
              })
              == 0);
    }
}
