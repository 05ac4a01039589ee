#pragma once

#include <string>

namespace Win {

// The running executable's full path; empty when Windows won't tell it.
[[nodiscard]] std::u16string ExecutablePath();

} // namespace Win
