#pragma once

#include "app/Settings.h"

#include <string>

// The settings file through Windows' own private-profile functions: each
// value is read from and written to the file at once.
namespace Win {

class TIniFile final : public App::IniStore {
public:
    explicit TIniFile(std::u16string path);

    [[nodiscard]] std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                                            std::u16string_view fallback) const override;
    // Throws App::Error « Impossible d'écrire dans <path> ».
    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) override;

    const std::u16string& Path() const { return path_; }

private:
    std::u16string path_;
};

} // namespace Win
