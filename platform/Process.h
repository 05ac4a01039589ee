#pragma once

#include <string>

// What a program holding keys does first, without Qt.
namespace Platform {

// The guards every program of ours runs first, before any key or text:
// ProtectProcessMemory, then the check of a set of vector loops forced
// through the environment. Returns why that set is refused, in French
// (each program then shows it and ends with status 2), empty otherwise.
[[nodiscard]] std::string StartProgram();

// Keeps the process's memory out of core dumps and out of reach of
// debuggers run by the same user. Call it first thing in main(). On Windows:
// no crash dialog, and the process's permissions let the user's programs
// wait for it, query it and end it, nothing more.
void ProtectProcessMemory() noexcept;

// Puts the null device on standard input, output and error where they are
// closed, before anything else is opened: otherwise the first file opened
// would become one of them. Each is opened the wrong way round (input for
// writing, outputs for reading), so that using one still fails as using a
// closed descriptor does. False when that could not be done.
[[nodiscard]] bool OccupyClosedStandardDescriptors() noexcept;

} // namespace Platform
