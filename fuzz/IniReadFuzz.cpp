// Any bytes as a settings file: reading never fails, and a write changes the
// value written and nothing else.
#include "app/Settings.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

struct Name {
    const char16_t* Section;
    const char16_t* Key;
};

// LLVMFuzzerTestOneInput edits entries 0, 3 and 5 by position, so keep the order. No two entries
// may name the same value, or editing one would fail the check that the others stay as they were.
constexpr std::array<Name, 6> Names = {{
    {u"Form1", u"Gauche"},
    {u"form1", u"HAUT"},
    {u"Form1", u"TJD"},
    {u"", u"Gauche"},
    {u" Autre ", u"x"},
    {u"a]b", u"\u00C9tat"},
}};

// Stands for a missing value, so a key that appears or vanishes through an edit of another shows
// as a difference.
const QString Fallback = QStringLiteral("\u0001fallback");

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

QString Fetch(QByteArrayView file, const Name& name)
{
    return Platform::FetchProfileString(file, name.Section, name.Key, Fallback);
}

bool IsUtf16(QByteArrayView file) { return file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF"); }

// Sets one value and checks that it reads back, that every other value reads
// as before and that one run of bytes holding no line end was replaced.
void EditAndCompare(const QByteArray& file, std::size_t edited, const QString& value)
{
    QByteArray copy = file;
    const auto failure = Platform::EditProfileString(copy, Names[edited].Section, Names[edited].Key, value);
    // The one failure allowed is a value the file's encoding cannot hold, and it must leave the
    // bytes untouched.
    if (failure) {
        Check(*failure == Platform::ProfileWriteFailure::Unencodable);
        Check(copy == file);
        return;
    }
    Check(Fetch(copy, Names[edited]) == value);
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (i != edited)
            Check(Fetch(copy, Names[i]) == Fetch(file, Names[i]));

    qsizetype prefix = 0;
    const qsizetype shorter = std::min(file.size(), copy.size());
    while (prefix < shorter && file[prefix] == copy[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Stopping at what the prefix left keeps the two from overlapping: x=1 turned into x=11 gives
    // prefix 3, suffix 0 and nothing removed.
    while (suffix < shorter - prefix && file[file.size() - 1 - suffix] == copy[copy.size() - 1 - suffix])
        ++suffix;
    // In UTF-16 a byte 0x0A may be half of another character, such as U+010A, so the byte search
    // would mislead.
    if (!IsUtf16(file)) {
        const QByteArray removed = file.mid(prefix, file.size() - prefix - suffix);
        Check(!removed.contains('\r') && !removed.contains('\n'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const Name& name : Names) {
        const QString value = Fetch(file, name);
        Check(value.size() <= Platform::ProfileValueMaxLength);
        const std::u16string text = Platform::ToUtf16(value);
        (void)App::IntegerFromText(text, 0);
        (void)App::BoolFromText(text, false);
    }
    EditAndCompare(file, 0, QStringLiteral("-123"));
    // Outer spaces and quotes must survive the round trip.
    EditAndCompare(file, 3, QStringLiteral(" 'x' "));
    EditAndCompare(file, 5, QString::fromUtf16(u"\u2603"));
    return 0;
}
