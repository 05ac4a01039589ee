#include "PrivateProfile.h"

#include "CodePage1252.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\v' || ch == u'\f'; }
bool IsLineEnd(char16_t ch) { return ch == u'\r' || ch == u'\n'; }
bool IsQuote(char16_t ch) { return ch == u'"' || ch == u'\''; }

QStringView TrimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && IsBlank(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

bool SameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool WrappedInQuotes(QStringView text)
{
    return text.size() >= 2 && IsQuote(text.front().unicode()) && text.back() == text.front();
}

// The file's bytes as code units: single bytes, or 16-bit units after a
// UTF-16 byte-order mark. Line ends, blanks, brackets and "=" are one unit in
// every encoding, and in UTF-8 no byte of a longer character looks like one,
// so lines are found without decoding; only names and values are decoded.
class UnitText {
public:
    explicit UnitText(QByteArrayView bytes) : bytes_(bytes)
    {
        if (StartsWith({0xEF, 0xBB, 0xBF})) {
            encoding_ = Encoding::Utf8;
            start_ = 3;
        } else if (StartsWith({0xFF, 0xFE})) {
            encoding_ = Encoding::Utf16LE;
            start_ = 2;
            width_ = 2;
        } else if (StartsWith({0xFE, 0xFF})) {
            encoding_ = Encoding::Utf16BE;
            start_ = 2;
            width_ = 2;
        }
        // An odd last byte of a UTF-16 file belongs to no unit; it stays last.
        size_ = (bytes.size() - start_) / width_;
    }

    qsizetype Size() const { return size_; }
    qsizetype ByteOffset(qsizetype unit) const { return start_ + unit * width_; }

    char16_t At(qsizetype unit) const
    {
        const qsizetype at = ByteOffset(unit);
        const char16_t first = Byte(at);
        if (width_ == 1)
            return first;
        const char16_t second = Byte(at + 1);
        return encoding_ == Encoding::Utf16LE ? char16_t(first | second << 8)
                                              : char16_t(first << 8 | second);
    }

    QString Decode(qsizetype begin, qsizetype end) const
    {
        if (encoding_ == Encoding::Utf8)
            return QString::fromUtf8(bytes_.sliced(ByteOffset(begin), end - begin));
        QString text(end - begin, Qt::Uninitialized);
        QChar* out = text.data();
        for (qsizetype i = begin; i < end; ++i) {
            const char16_t unit = At(i);
            *out++ = QChar(encoding_ == Encoding::Ansi ? CodePage::ToUnicode(std::uint8_t(unit))
                                                       : unit);
        }
        return text;
    }

    // `text` in the file's encoding, or nothing when the code page lacks one
    // of its characters.
    std::optional<QByteArray> Encode(QStringView text) const
    {
        QByteArray bytes;
        switch (encoding_) {
        case Encoding::Utf8:
            return text.toUtf8();
        case Encoding::Ansi:
            bytes.reserve(text.size());
            for (const QChar ch : text) {
                // A surrogate is no character of the code page either.
                const auto byte = CodePage::FromUnicode(ch.unicode());
                if (!byte)
                    return std::nullopt;
                bytes.append(char(*byte));
            }
            return bytes;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            bytes.reserve(text.size() * 2);
            for (const QChar ch : text) {
                const char low = char(ch.unicode() & 0xFF);
                const char high = char(ch.unicode() >> 8);
                bytes.append(encoding_ == Encoding::Utf16LE ? low : high);
                bytes.append(encoding_ == Encoding::Utf16LE ? high : low);
            }
            return bytes;
        }
        return std::nullopt;
    }

private:
    std::uint8_t Byte(qsizetype at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    bool StartsWith(std::initializer_list<std::uint8_t> mark) const
    {
        if (bytes_.size() < qsizetype(mark.size()))
            return false;
        qsizetype i = 0;
        for (const std::uint8_t byte : mark)
            if (Byte(i++) != byte)
                return false;
        return true;
    }

    QByteArrayView bytes_;
    Encoding encoding_ = Encoding::Ansi;
    qsizetype start_ = 0;
    qsizetype width_ = 1;
    qsizetype size_ = 0;
};

// One line, in units. Names and the value are trimmed.
enum class LineKind { Blank, Comment, Section, Key };

struct Line {
    LineKind Kind = LineKind::Blank;
    qsizetype End = 0;  // end of the line's text
    qsizetype Next = 0; // start of the next line, after CR LF, LF or CR
    qsizetype NameBegin = 0;
    qsizetype NameEnd = 0;
    qsizetype Equals = -1; // the first "=" of a key line, or -1
    qsizetype ValueBegin = 0;
    qsizetype ValueEnd = 0;
};

std::vector<Line> SplitLines(const UnitText& text)
{
    std::vector<Line> lines;
    const qsizetype n = text.Size();
    qsizetype start = 0;
    while (start < n) {
        Line line;
        qsizetype end = start;
        while (end < n && !IsLineEnd(text.At(end)))
            ++end;
        line.End = end;
        line.Next = end;
        if (end < n)
            line.Next += (text.At(end) == u'\r' && end + 1 < n && text.At(end + 1) == u'\n') ? 2 : 1;

        qsizetype begin = start;
        while (begin < end && IsBlank(text.At(begin)))
            ++begin;
        while (end > begin && IsBlank(text.At(end - 1)))
            --end;
        const auto trim = [&](qsizetype& from, qsizetype& to) {
            while (from < to && IsBlank(text.At(from)))
                ++from;
            while (to > from && IsBlank(text.At(to - 1)))
                --to;
        };

        qsizetype close = -1;
        if (begin < end && text.At(begin) == u'[')
            for (qsizetype i = end - 1; i > begin && close < 0; --i)
                if (text.At(i) == u']')
                    close = i;

        if (begin == end) {
            line.Kind = LineKind::Blank;
        } else if (close > 0) {
            // The name runs to the last "]"; anything after it is ignored.
            line.Kind = LineKind::Section;
            line.NameBegin = begin + 1;
            line.NameEnd = close;
            trim(line.NameBegin, line.NameEnd);
        } else if (text.At(begin) == u';') {
            line.Kind = LineKind::Comment;
        } else {
            line.Kind = LineKind::Key;
            line.NameBegin = begin;
            line.NameEnd = end;
            for (qsizetype i = begin; i < end && line.Equals < 0; ++i)
                if (text.At(i) == u'=')
                    line.Equals = i;
            if (line.Equals >= 0) {
                line.NameEnd = line.Equals;
                line.ValueBegin = line.Equals + 1;
                line.ValueEnd = end;
                trim(line.NameBegin, line.NameEnd);
                trim(line.ValueBegin, line.ValueEnd);
            }
        }
        lines.push_back(line);
        start = line.Next;
    }
    return lines;
}

// Where a key is, or would go.
struct Place {
    bool SectionFound = false;
    qsizetype AfterHeader = 0;  // unit after the section's header line
    qsizetype KeyLine = -1;     // the key's first line
    qsizetype LastKeyLine = -1; // the section's last key line
};

Place Locate(const UnitText& text, const std::vector<Line>& lines, QStringView section,
             QStringView key)
{
    Place place;
    // Keys before the first header form the section with the empty name.
    bool inside = section.isEmpty();
    place.SectionFound = inside;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const Line& line = lines[i];
        if (line.Kind == LineKind::Section) {
            if (inside)
                break; // the first of duplicated sections wins
            if (SameName(text.Decode(line.NameBegin, line.NameEnd), section)) {
                inside = true;
                place.SectionFound = true;
                place.AfterHeader = line.Next;
            }
            continue;
        }
        if (!inside || line.Kind != LineKind::Key)
            continue;
        place.LastKeyLine = i;
        if (place.KeyLine < 0 && SameName(text.Decode(line.NameBegin, line.NameEnd), key))
            place.KeyLine = i;
    }
    return place;
}

QString Fetched(QString value)
{
    if (value.size() > ProfileValueMaxLength) {
        value.truncate(ProfileValueMaxLength);
        // Half a character is no character.
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value;
}

bool HasLineBreak(QStringView text)
{
    for (const QChar ch : text)
        if (IsLineEnd(ch.unicode()))
            return true;
    return false;
}

// A key or value that would read back as something else.
bool Unwritable(QStringView section, QStringView key, QStringView value)
{
    if (!section.isValidUtf16() || !key.isValidUtf16() || !value.isValidUtf16())
        return true;
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return true;
    if (key.contains(u'='))
        return true;
    return !key.isEmpty() && (key.front() == u'[' || key.front() == u';');
}

std::optional<QByteArray> ReadWhole(const QByteArray& path)
{
    // Not blocking, so that a pipe in the file's place can't hang the program.
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    QByteArray contents;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close(fd);
            if (got < 0)
                return std::nullopt;
            return contents;
        }
        contents.append(buffer, got);
    }
}

} // namespace

QString FetchProfileString(QByteArrayView contents, QStringView section, QStringView key,
                           QStringView fallback)
{
    const UnitText text(contents);
    const auto lines = SplitLines(text);
    const Place place = Locate(text, lines, TrimBlanks(section), TrimBlanks(key));
    if (place.KeyLine >= 0 && lines[place.KeyLine].Equals >= 0) {
        const Line& line = lines[place.KeyLine];
        QString value = text.Decode(line.ValueBegin, line.ValueEnd);
        if (WrappedInQuotes(value))
            value = value.sliced(1, value.size() - 2);
        return Fetched(std::move(value));
    }
    // A default's trailing blanks are dropped, as they always were.
    qsizetype end = fallback.size();
    while (end > 0 && IsBlank(fallback[end - 1].unicode()))
        --end;
    return Fetched(fallback.first(end).toString());
}

QString ReadProfileString(const QString& path, QStringView section, QStringView key,
                          QStringView fallback)
{
    const auto contents = ReadWhole(QFile::encodeName(path));
    return FetchProfileString(contents.value_or(QByteArray()), section, key, fallback);
}

std::optional<ProfileWriteFailure> EditProfileString(QByteArray& contents, QStringView section,
                                                     QStringView key, QStringView value)
{
    const QStringView sectionName = TrimBlanks(section);
    const QStringView keyName = TrimBlanks(key);
    if (Unwritable(sectionName, keyName, value))
        return ProfileWriteFailure::InvalidText;

    const UnitText text(contents);
    const auto lines = SplitLines(text);
    const Place place = Locate(text, lines, sectionName, keyName);

    // Quotes keep surrounding blanks, and a value's own quotes, on reading.
    QString stored = value.toString();
    if (!value.isEmpty() && (IsBlank(value.front().unicode()) || IsBlank(value.back().unicode())
                             || WrappedInQuotes(value)))
        stored = u'"' + stored + u'"';

    const QString lineEnd = QStringLiteral("\r\n");
    qsizetype from = 0;
    qsizetype to = 0;
    QString insert;
    bool newLine = false;
    if (place.KeyLine >= 0) {
        const Line& line = lines[place.KeyLine];
        if (line.Equals >= 0) {
            from = line.ValueBegin;
            to = line.ValueEnd;
            if (from == to)
                from = to = line.Equals + 1;
            insert = stored;
        } else {
            from = to = line.End;
            insert = u'=' + stored;
        }
    } else if (place.SectionFound) {
        newLine = true;
        from = to = place.LastKeyLine >= 0 ? lines[place.LastKeyLine].Next : place.AfterHeader;
        insert = keyName.toString() + u'=' + stored + lineEnd;
    } else {
        newLine = true;
        from = to = text.Size();
        insert = u'[' + sectionName.toString() + u']' + lineEnd + keyName.toString() + u'=' + stored
            + lineEnd;
    }
    // Only the last line can lack its line end.
    if (newLine && from == text.Size() && from > 0 && !IsLineEnd(text.At(from - 1)))
        insert.prepend(lineEnd);

    const auto encoded = text.Encode(insert);
    if (!encoded)
        return ProfileWriteFailure::Unencodable;
    QByteArray edited;
    edited.reserve(contents.size() + encoded->size());
    edited.append(contents.first(text.ByteOffset(from)));
    edited.append(*encoded);
    edited.append(contents.sliced(text.ByteOffset(to)));
    contents = std::move(edited);
    return std::nullopt;
}

namespace {

// Write permission as the system grants it and, since the system lets root
// write anything, at least one write bit: without one a file or folder is
// read-only.
bool MayWrite(const QByteArray& path, const struct stat& status, int access)
{
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
        && faccessat(AT_FDCWD, path.constData(), access, AT_EACCESS) == 0;
}

bool WriteWhole(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = write(fd, data, std::size_t(left));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        left -= put;
    }
    return true;
}

QByteArray Folder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.first(slash);
}

} // namespace

std::optional<ProfileWriteFailure> WriteProfileString(const QString& path, QStringView section,
                                                      QStringView key, QStringView value)
{
    QByteArray target = QFile::encodeName(path);
    if (target.isEmpty())
        return ProfileWriteFailure::NotWritable;

    struct stat status {};
    // Through a symbolic link the file it names is replaced, not the link.
    if (lstat(target.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* real = realpath(target.constData(), nullptr);
        if (!real)
            return ProfileWriteFailure::NotWritable;
        target = real;
        std::free(real);
    }

    QByteArray contents;
    const bool exists = stat(target.constData(), &status) == 0;
    if (exists) {
        if (!S_ISREG(status.st_mode) || !MayWrite(target, status, W_OK))
            return ProfileWriteFailure::NotWritable;
        auto old = ReadWhole(target);
        if (!old)
            return ProfileWriteFailure::SystemError;
        contents = std::move(*old);
    } else if (errno != ENOENT) {
        return ProfileWriteFailure::NotWritable; // a folder on the way is a file, say
    }

    const QByteArray folder = Folder(target);
    struct stat folderStatus {};
    if (stat(folder.constData(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)
        || !MayWrite(folder, folderStatus, W_OK | X_OK))
        return ProfileWriteFailure::NotWritable;

    if (const auto failure = EditProfileString(contents, section, key, value))
        return failure;

    const QByteArray name = target.sliced(target.lastIndexOf('/') + 1);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + name + '.'
            + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        fd = open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return ProfileWriteFailure::SystemError;

    bool written = WriteWhole(fd, contents);
    if (written && exists) {
        // The owner first: changing it may clear set-id bits. Only root may
        // give a file away; a group member keeps at least the group.
        if (fchown(fd, status.st_uid, status.st_gid) != 0
            && fchown(fd, uid_t(-1), status.st_gid) != 0) {
            // The new file then has the writer's group; its permissions hold.
        }
        written = fchmod(fd, status.st_mode & 07777) == 0;
    }
    written = written && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    written = written && rename(temporary.constData(), target.constData()) == 0;
    if (!written) {
        unlink(temporary.constData());
        return ProfileWriteFailure::SystemError;
    }
    // The rename itself survives a crash once the folder is on disk.
    const int folderFd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return std::nullopt;
}

} // namespace Platform
