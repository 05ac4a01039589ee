#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// One value of one section of an INI file, read and written the way the
// settings file has always been:
// - Section and key names match without regard to case; names and values
//   are trimmed of white space (space, tab, vertical tab, form feed); a
//   value wrapped in a matching pair of single or double quotes loses them.
// - The first of duplicated sections, and of duplicated keys, wins; a key
//   line splits at its first "="; a line without "=" names a key with no
//   value; keys before any section belong to the section with the empty
//   name. As on Windows, a line starting with ";" is no comment but a key
//   whose name starts with ";" (which the program never writes), and a name
//   or value ends at a zero unit.
// - Zero bytes never make the file unreadable: where Windows loses every
//   setting of a file that a crash left with stray zeros (it seems to guess
//   UTF-16), the other lines still read.
// - CR LF, LF and CR each end a line. A UTF-8 or UTF-16 byte-order mark is
//   honoured, otherwise the bytes are Windows-1252.
// - Writing replaces the value in place, appends a new key after the last
//   key of its section and a new section at the end of the file, ends new
//   lines with CR LF, keeps the file's encoding and leaves every other byte
//   as it was.
// - Each call reads the file in one pass that stops at the key, with no
//   memory beyond the file's bytes, so that a file of any size or shape
//   (millions of empty lines, say) costs little more than reading it.
namespace Platform {

// At most this many characters of a value are fetched.
inline constexpr qsizetype ProfileValueMaxLength = 2047;

// The value of `key` in `section` of the file held in `contents`, at most
// ProfileValueMaxLength characters of it; `fallback` (trimmed of trailing
// spaces, and cut to the same length) when the section or key is missing
// or the key has no value.
QString FetchProfileString(QByteArrayView contents, QStringView section, QStringView key, QStringView fallback);

// The same from the file at `path`; a file that is missing, can't be read or
// is no regular file gives `fallback`.
QString ReadProfileString(const QString& path, QStringView section, QStringView key, QStringView fallback);

enum class ProfileWriteFailure {
    // A line break in a name or value, "=" in a key or a key starting with
    // "[" or ";", or broken UTF-16: written, it would not read back.
    InvalidText,
    // The file is in Windows-1252 and the text has a character it lacks.
    Unencodable,
    // The file, or the folder it is to be created in, is missing, read-only
    // or not a file or folder.
    NotWritable,
    // Reading the old file, or writing or renaming the new one, failed.
    SystemError,
};

// Sets `key` of `section` to `value` in the file held in `contents`. A value
// that trimming or quote removal would alter is written in double quotes, so
// that it reads back as it was. On failure `contents` is unchanged.
[[nodiscard]] std::optional<ProfileWriteFailure> EditProfileString(QByteArray& contents, QStringView section,
                                                                   QStringView key, QStringView value);

// The same for the file at `path`, which is created when missing; through a
// symbolic link, the file the link names. The file is read once and written
// once, replaced atomically (AtomicFile) with the old file's permissions and
// owner: a failure or a kill at any point leaves the old file whole. A
// read-only file or folder is refused even when the process could write it
// anyway (as root).
[[nodiscard]] std::optional<ProfileWriteFailure> WriteProfileString(const QString& path, QStringView section,
                                                                    QStringView key, QStringView value);

} // namespace Platform
