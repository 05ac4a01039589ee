#include "platform/PrivateProfile.h"

#include "platform/AtomicFile.h"
#include "text/CodePage1252.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <variant>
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
    explicit UnitText(QByteArrayView bytes)
        : bytes_(bytes)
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
    Encoding Kind() const { return encoding_; }
    qsizetype ByteOffset(qsizetype unit) const { return start_ + unit * width_; }

    char16_t At(qsizetype unit) const
    {
        const qsizetype at = ByteOffset(unit);
        const char16_t first = Byte(at);
        if (width_ == 1)
            return first;
        const char16_t second = Byte(at + 1);
        return encoding_ == Encoding::Utf16LE ? char16_t(first | second << 8) : char16_t(first << 8 | second);
    }

    QString Decode(qsizetype begin, qsizetype end) const
    {
        if (encoding_ == Encoding::Utf8)
            return QString::fromUtf8(bytes_.sliced(ByteOffset(begin), end - begin));
        QString text(end - begin, Qt::Uninitialized);
        QChar* out = text.data();
        for (qsizetype i = begin; i < end; ++i) {
            const char16_t unit = At(i);
            *out++ = QChar(encoding_ == Encoding::Ansi ? CodePage::ToUnicode(std::uint8_t(unit)) : unit);
        }
        return text;
    }

    // `text` in the file's encoding, or nothing when the code page lacks one
    // of its characters.
    std::optional<QByteArray> Encode(QStringView text) const
    {
        QByteArray bytes;
        switch (encoding_) {
        case Encoding::Utf8: return text.toUtf8();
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

    // Calls `f` with the units seen through a type of their width, so that
    // the loops over millions of lines have no branch on the encoding.
    template <typename F>
    decltype(auto) Visit(F&& f) const;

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

template <Encoding E>
class Units {
public:
    Units(const UnitText& text, const char* first)
        : text_(text)
        , first_(reinterpret_cast<const std::uint8_t*>(first))
    {}

    qsizetype Size() const { return text_.Size(); }
    static constexpr Encoding Kind() { return E; }
    QString Decode(qsizetype begin, qsizetype end) const { return text_.Decode(begin, end); }

    char16_t At(qsizetype unit) const
    {
        if constexpr (E == Encoding::Ansi || E == Encoding::Utf8)
            return first_[unit];
        const char16_t a = first_[2 * unit];
        const char16_t b = first_[2 * unit + 1];
        return E == Encoding::Utf16LE ? char16_t(a | b << 8) : char16_t(a << 8 | b);
    }

private:
    const UnitText& text_;
    const std::uint8_t* first_;
};

template <typename F>
decltype(auto) UnitText::Visit(F&& f) const
{
    const char* first = bytes_.data() + start_;
    switch (encoding_) {
    case Encoding::Utf8: return f(Units<Encoding::Utf8>(*this, first));
    case Encoding::Utf16LE: return f(Units<Encoding::Utf16LE>(*this, first));
    case Encoding::Utf16BE: return f(Units<Encoding::Utf16BE>(*this, first));
    case Encoding::Ansi: break;
    }
    return f(Units<Encoding::Ansi>(*this, first));
}

// One line, in units. Names and the value are trimmed.
enum class LineKind { Blank, Section, Key };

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

// The line that starts at `start`.
template <typename Text>
Line ReadLine(const Text& text, qsizetype start)
{
    Line line;
    const qsizetype n = text.Size();
    qsizetype end = start;
    while (end < n && !IsLineEnd(text.At(end)))
        ++end;
    line.End = end;
    line.Next = end;
    if (end < n)
        line.Next += (text.At(end) == u'\r' && end + 1 < n && text.At(end + 1) == u'\n') ? 2 : 1;

    const auto trim = [&](qsizetype& from, qsizetype& to) {
        while (from < to && IsBlank(text.At(from)))
            ++from;
        while (to > from && IsBlank(text.At(to - 1)))
            --to;
    };
    qsizetype begin = start;
    trim(begin, end);
    if (begin == end)
        return line;

    qsizetype close = -1;
    if (text.At(begin) == u'[')
        for (qsizetype i = end - 1; i > begin && close < 0; --i)
            if (text.At(i) == u']')
                close = i;

    if (close > 0) {
        // The name runs to the last "]"; anything after it is ignored.
        line.Kind = LineKind::Section;
        line.NameBegin = begin + 1;
        line.NameEnd = close;
        trim(line.NameBegin, line.NameEnd);
    } else {
        // A line starting with ";" is no comment to Windows but a key
        // whose name starts with ";": the program never writes one.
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
    return line;
}

// Windows holds names and values as strings that end at a zero unit, and
// reads a line holding one only up to it.
template <typename Text>
qsizetype UpToZero(const Text& text, qsizetype begin, qsizetype end)
{
    for (qsizetype i = begin; i < end; ++i)
        if (text.At(i) == 0)
            return i;
    return end;
}

// A name to find, folded once, compared with the file's names without
// decoding them where it can: a file may hold millions of names.
class WantedName {
public:
    explicit WantedName(QStringView name)
        : name_(name)
    {
        folded_.reserve(name.size());
        for (const QChar ch : name)
            folded_.push_back(ch.toCaseFolded().unicode());
    }

    template <typename Text>
    bool Matches(const Text& text, qsizetype begin, qsizetype end) const
    {
        end = UpToZero(text, begin, end);
        const qsizetype size = end - begin;
        if (text.Kind() == Encoding::Utf8) {
            // From 1 to 3 bytes a UTF-16 unit: no match outside those bounds.
            if (size < name_.size() || size > 3 * name_.size())
                return false;
            for (qsizetype i = begin; i < end; ++i)
                if (text.At(i) >= 0x80)
                    return SameName(text.Decode(begin, end), name_);
        }
        if (size != name_.size())
            return false;
        for (qsizetype i = 0; i < size; ++i) {
            char16_t unit = text.At(begin + i);
            if (text.Kind() == Encoding::Ansi)
                unit = CodePage::ToUnicode(std::uint8_t(unit));
            else if (QChar::isSurrogate(unit))
                return SameName(text.Decode(begin, end), name_);
            if (QChar(unit).toCaseFolded().unicode() != folded_[std::size_t(i)])
                return false;
        }
        return true;
    }

private:
    QStringView name_;
    std::vector<char16_t> folded_;
};

// Where a key is, or would go, found in one pass that ends at the key.
struct Place {
    bool SectionFound = false;
    qsizetype AfterHeader = 0;   // unit after the section's header line
    std::optional<Line> Key;     // the key's first line
    qsizetype AfterLastKey = -1; // unit after the section's last key line, when the key is missing
};

template <typename Text>
Place LocateIn(const Text& text, QStringView section, QStringView key)
{
    Place place;
    const WantedName wantedSection(section);
    const WantedName wantedKey(key);
    // Keys before the first header form the section with the empty name.
    bool inside = section.isEmpty();
    place.SectionFound = inside;
    const qsizetype n = text.Size();
    qsizetype start = 0;
    while (start < n) {
        // Empty lines are most of some files: passed at once.
        const char16_t first = text.At(start);
        if (first == u'\n' || (first == u'\r' && (start + 1 == n || text.At(start + 1) != u'\n'))) {
            ++start;
            continue;
        }
        const Line line = ReadLine(text, start);
        start = line.Next;
        if (line.Kind == LineKind::Section) {
            if (inside)
                break; // the first of duplicated sections wins
            if (wantedSection.Matches(text, line.NameBegin, line.NameEnd)) {
                inside = true;
                place.SectionFound = true;
                place.AfterHeader = line.Next;
            }
            continue;
        }
        if (!inside || line.Kind != LineKind::Key)
            continue;
        if (wantedKey.Matches(text, line.NameBegin, line.NameEnd)) {
            place.Key = line;
            break;
        }
        // A new key goes before the lines that look like comments after the
        // last key: they mostly describe what follows.
        if (text.At(line.NameBegin) != u';')
            place.AfterLastKey = line.Next;
    }
    return place;
}

Place Locate(const UnitText& text, QStringView section, QStringView key)
{
    return text.Visit([&](const auto& units) { return LocateIn(units, section, key); });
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
    // One allocation of the file's size; a file that grows meanwhile is read to its end.
    QByteArray contents;
    qsizetype filled = 0;
    contents.resize(qsizetype(status.st_size) + 1);
    for (;;) {
        if (filled == contents.size())
            contents.resize(contents.size() * 2);
        const ssize_t got = read(fd, contents.data() + filled, std::size_t(contents.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close(fd);
            if (got < 0)
                return std::nullopt;
            contents.truncate(filled);
            return contents;
        }
        filled += got;
    }
}

} // namespace

QString FetchProfileString(QByteArrayView contents, QStringView section, QStringView key, QStringView fallback)
{
    const UnitText text(contents);
    const Place place = Locate(text, TrimBlanks(section), TrimBlanks(key));
    if (place.Key && place.Key->Equals >= 0) {
        qsizetype begin = place.Key->ValueBegin;
        qsizetype end = text.Visit(
            [&](const auto& units) { return UpToZero(units, place.Key->ValueBegin, place.Key->ValueEnd); });
        // Quotes are single units in every encoding.
        if (end - begin >= 2 && IsQuote(text.At(begin)) && text.At(end - 1) == text.At(begin)) {
            ++begin;
            --end;
        }
        // Only what is fetched is decoded, whatever the value's size: a
        // UTF-16 unit takes at most three bytes of UTF-8.
        const qsizetype room = (ProfileValueMaxLength + 2) * (text.Kind() == Encoding::Utf8 ? 3 : 1);
        return Fetched(text.Decode(begin, std::min(end, begin + room)));
    }
    // A default's trailing blanks are dropped, as they always were.
    qsizetype end = fallback.size();
    while (end > 0 && IsBlank(fallback[end - 1].unicode()))
        --end;
    return Fetched(fallback.first(end).toString());
}

QString ReadProfileString(const QString& path, QStringView section, QStringView key, QStringView fallback)
{
    const auto contents = ReadWhole(QFile::encodeName(path));
    return FetchProfileString(contents.value_or(QByteArray()), section, key, fallback);
}

namespace {

// An edit of the file: the bytes from `From` to `To` give way to `Insert`.
struct Edit {
    qsizetype From = 0;
    qsizetype To = 0;
    QByteArray Insert;
};

std::variant<Edit, ProfileWriteFailure> PlanEdit(QByteArrayView contents, QStringView section, QStringView key,
                                                 QStringView value)
{
    const QStringView sectionName = TrimBlanks(section);
    const QStringView keyName = TrimBlanks(key);
    if (Unwritable(sectionName, keyName, value))
        return ProfileWriteFailure::InvalidText;

    const UnitText text(contents);
    const Place place = Locate(text, sectionName, keyName);

    // Quotes keep surrounding blanks, and a value's own quotes, on reading.
    QString stored = value.toString();
    if (!value.isEmpty()
        && (IsBlank(value.front().unicode()) || IsBlank(value.back().unicode()) || WrappedInQuotes(value)))
        stored = u'"' + stored + u'"';

    const QString lineEnd = QStringLiteral("\r\n");
    qsizetype from = 0;
    qsizetype to = 0;
    QString insert;
    bool newLine = false;
    if (place.Key) {
        const Line& line = *place.Key;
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
        from = to = place.AfterLastKey >= 0 ? place.AfterLastKey : place.AfterHeader;
        insert = keyName.toString() + u'=' + stored + lineEnd;
    } else {
        newLine = true;
        from = to = text.Size();
        insert = u'[' + sectionName.toString() + u']' + lineEnd + keyName.toString() + u'=' + stored + lineEnd;
    }
    // Only the last line can lack its line end.
    if (newLine && from == text.Size() && from > 0 && !IsLineEnd(text.At(from - 1)))
        insert.prepend(lineEnd);

    auto encoded = text.Encode(insert);
    if (!encoded)
        return ProfileWriteFailure::Unencodable;
    return Edit{text.ByteOffset(from), text.ByteOffset(to), std::move(*encoded)};
}

} // namespace

std::optional<ProfileWriteFailure> EditProfileString(QByteArray& contents, QStringView section, QStringView key,
                                                     QStringView value)
{
    auto plan = PlanEdit(contents, section, key, value);
    if (const auto* failure = std::get_if<ProfileWriteFailure>(&plan))
        return *failure;
    const Edit& edit = std::get<Edit>(plan);
    contents.replace(edit.From, edit.To - edit.From, edit.Insert);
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

QByteArray Folder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.first(slash);
}

} // namespace

std::optional<ProfileWriteFailure> WriteProfileString(const QString& path, QStringView section, QStringView key,
                                                      QStringView value)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ProfileWriteFailure::NotWritable;

    // Through a symbolic link the file it names is replaced, not the link;
    // a link to nothing yet names the file to create.
    QByteArray target;
    try {
        target = QByteArray::fromStdString(ResolveTarget(name.toStdString()).Path);
    } catch (const FileError&) {
        return ProfileWriteFailure::NotWritable;
    }

    struct stat status {};
    QByteArray contents;
    if (stat(target.constData(), &status) == 0) {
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

    const auto plan = PlanEdit(contents, section, key, value);
    if (const auto* failure = std::get_if<ProfileWriteFailure>(&plan))
        return *failure;
    const Edit& edit = std::get<Edit>(plan);
    const auto bytes = [](QByteArrayView view) {
        return std::span(reinterpret_cast<const std::uint8_t*>(view.data()), std::size_t(view.size()));
    };
    // Written in one pass, the old contents around the edit as they are.
    try {
        AtomicFile file(target.toStdString());
        file.Write(bytes(QByteArrayView(contents).first(edit.From)));
        file.Write(bytes(edit.Insert));
        file.Write(bytes(QByteArrayView(contents).sliced(edit.To)));
        file.Commit();
    } catch (const FileError&) {
        return ProfileWriteFailure::SystemError;
    }
    return std::nullopt;
}

} // namespace Platform
