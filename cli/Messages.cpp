/*
 * Builds the tool's French messages as finished strings; showing them, throwing them and choosing
 * the exit code are left to the callers. Paths pass through InputName or OutputName, which turn
 * "-" into the name of a standard stream, and system error codes become words through
 * System::Reason. The functions keep no state, so a caller must fetch the error code before
 * another system call can change it. Help, Version and ReportLine end their last line themselves;
 * the other messages leave that to whoever shows them.
 */
#include "cli/Messages.h"

#include "cli/System.h"
#include "text/Utf8.h"

#include <cstdio>

#ifndef KORVANOTE_VERSION
#error "KORVANOTE_VERSION must be defined by the build"
#endif

namespace Cli::Messages {

namespace {

// The no-break spaces follow French typography and keep a guillemet from being parted from the
// text at the end of a line.
std::string Quoted(std::string_view text)
{
    std::string s = "«\u00a0";
    s += text;
    s += "\u00a0»";
    return s;
}

// Control characters, spaces, joiners and marks would show as nothing, or
// change the message around them: those are named by their code only.
bool ShowsAsItself(char32_t ch)
{
    // ASCII letters are refused here too, which does no harm: TextNotConvertible asks only about
    // characters that Windows-1252 lacks, and it has all of ASCII. 0xAD is the soft hyphen,
    // usually invisible.
    if (ch < 0xA0 || ch == 0xAD)
        return false;
    // In order: combining accents, wide and zero-width spaces with direction marks, line
    // separators and direction controls, further invisible format characters, the ideographic
    // space, variation selectors, the byte order mark, annotation marks, then tags and the last
    // planes. The gap from 0x2010 to 0x2027 is left out on purpose, as it holds visible dashes,
    // quotes and bullets.
    if ((ch >= 0x0300 && ch <= 0x036F) || (ch >= 0x2000 && ch <= 0x200F) || (ch >= 0x2028 && ch <= 0x202F)
        || (ch >= 0x205F && ch <= 0x206F) || ch == 0x3000 || (ch >= 0xFE00 && ch <= 0xFE0F) || ch == 0xFEFF
        || (ch >= 0xFFF9 && ch <= 0xFFFB) || ch >= 0xE0000)
        return false;
    return true;
}

// At least four digits, as Unicode writes them: 0x416 gives U+0416, while 0x1F600 keeps its five.
// Even eight digits would fit in the buffer.
std::string CodePoint(char32_t ch)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(ch));
    return buffer;
}

// The offending bytes, separated by spaces: E2 then 28 gives "E2 28". No bytes give an empty
// string.
std::string HexBytes(const CodePage::Utf8Failure& failure)
{
    std::string s;
    for (std::size_t i = 0; i < failure.ByteCount; ++i) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", failure.Bytes[i]);
        s += buffer;
    }
    return s;
}

} // namespace

// Only the first line carries the tool's name: a usage error that ends with TryHelp goes on,
// unprefixed, on a second line.
std::string ReportLine(std::string_view message)
{
    std::string line(Program);
    line += "\u00a0: ";
    line += message;
    line += '\n';
    return line;
}

std::string Help()
{
    return "Usage\u00a0: korvanote-cli encrypt|decrypt [OPTIONS] [ENTRÉE [SORTIE]]\n"
           "\n"
           "Chiffre ou déchiffre un texte exactement comme la fenêtre de Korvanote.\n"
           "ENTRÉE et SORTIE sont par défaut l'entrée et la sortie standard, que «\u00a0-\u00a0»\n"
           "désigne aussi. La sortie n'est remplacée qu'une fois le travail réussi.\n"
           "\n"
           "  encrypt                 chiffre ENTRÉE vers SORTIE\n"
           "  decrypt                 déchiffre ENTRÉE vers SORTIE\n"
           "  -k, --key-file FICHIER  lit la clé sur la première ligne de FICHIER\u00a0;\n"
           "                          sans cette option, la clé est demandée au terminal,\n"
           "                          deux fois pour chiffrer, et son empreinte affichée\n"
           "  -o, --output FICHIER    écrit dans FICHIER, au lieu de SORTIE\n"
           "  -b, --binary            chiffre et déchiffre les octets tels quels\n"
           "  --force                 écrit le résultat déchiffré même sur un terminal,\n"
           "                          et même s'il n'est pas du texte (code 3)\n"
           "  -h, --help              affiche cette aide\n"
           "  -V, --version           affiche la version\n"
           "\n"
           "En mode texte (par défaut), l'entrée est du texte UTF-8\u00a0: il est converti\n"
           "en Windows-1252 avec des fins de ligne CR LF avant d'être chiffré, et le\n"
           "déchiffrement rend de l'UTF-8 avec des fins de ligne LF. La clé est\n"
           "convertie de la même façon. Le déchiffrement ignore les espaces, les\n"
           "tabulations et les fins de ligne du texte chiffré.\n"
           "\n"
           "Codes de sortie\u00a0: 0 réussite\u00a0; 1 erreur de lecture, d'écriture ou de\n"
           "conversion\u00a0; 2 erreur d'utilisation (arguments, clé absente ou vide, clés\n"
           "différentes)\u00a0; 3 déchiffré, mais le résultat n'est pas du texte (clé\n"
           "probablement fausse\u00a0; en mode texte seulement)\u00a0: sans --force, il ne\n"
           "remplace ni ne crée de fichier SORTIE et ne s'affiche pas sur un terminal.\n"
           "Un lecteur qui ferme le tube arrête l'outil en silence, comme SIGPIPE (141\n"
           "dans le shell\u00a0; 1 sous Windows).\n";
}

// Every copy says under which terms it may be shared.
constexpr std::string_view Licence = "Licence MIT, © 2026 Les développeurs de Korvanote\n";

// KORVANOTE_VERSION must expand to a string literal, because it is joined to its neighbours by the
// compiler; a bare number would not build.
std::string Version() { return std::string(Program) + " " KORVANOTE_VERSION "\n" + std::string(Licence); }

// Ends without a line break, and the messages that append it put one before it, so that the advice
// stands on its own line.
std::string TryHelp() { return "Essayez «\u00a0korvanote-cli --help\u00a0»."; }

// Only the exact path "-" means the stream: a file of that name given as "./-" is quoted like any
// other. Because compares names with this result, so both must keep using the same wording.
std::string InputName(std::string_view path) { return path == "-" ? std::string("l'entrée standard") : Quoted(path); }

std::string OutputName(std::string_view path) { return path == "-" ? std::string("la sortie standard") : Quoted(path); }

std::string MissingCommand() { return "commande manquante\u00a0: encrypt ou decrypt.\n" + TryHelp(); }

std::string UnknownCommand(std::string_view word)
{
    return "commande inconnue " + Quoted(word) + "\u00a0: encrypt ou decrypt attendu.\n" + TryHelp();
}

std::string UnknownOption(std::string_view option) { return "option inconnue " + Quoted(option) + ".\n" + TryHelp(); }

std::string MissingValue(std::string_view option)
{
    return "l'option " + std::string(option) + " demande un nom de fichier.\n" + TryHelp();
}

std::string UnexpectedValue(std::string_view option)
{
    return "l'option " + std::string(option) + " ne prend pas de valeur.\n" + TryHelp();
}

std::string TooManyArguments(std::string_view argument)
{
    return "argument en trop\u00a0: " + Quoted(argument) + ".\n" + TryHelp();
}

std::string OutputTwice()
{
    return "la sortie est nommée deux fois (-o ou --output, et SORTIE)\u00a0; gardez-en une.\n" + TryHelp();
}

std::string EmptyFileName()
{
    return "un nom de fichier vide n'est pas valide\u00a0; «\u00a0-\u00a0» désigne l'entrée ou la sortie "
           "standard.\n"
           + TryHelp();
}

// Given "-", this reads "la sortie standard est aussi l'entrée", which covers a standard output
// redirected to the input file.
std::string SameInputAndOutput(std::string_view path)
{
    return OutputName(path) + " est aussi l'entrée\u00a0; choisissez un autre fichier de sortie.";
}

std::string KeyFileIsInput(std::string_view keyFile)
{
    // Standard input needs its own sentence, as the general one would present "-" as the name of a
    // file.
    if (keyFile == "-")
        return "la clé et le texte ne peuvent pas venir tous deux de l'entrée standard.";
    return "le fichier de clé " + Quoted(keyFile)
           + " est aussi l'entrée\u00a0: la clé et le texte ne peuvent pas venir du même fichier.";
}

std::string OutputIsKeyFile(std::string_view path)
{
    return OutputName(path) + " est aussi le fichier de clé\u00a0; choisissez un autre fichier de sortie.";
}

std::string KeyTooLong(std::size_t limit)
{
    // The shift turns bytes into whole mebibytes, rounding down: MaxKeySize, 1 << 20, shows as 1.
    // A limit below a mebibyte would show as 0 and need another unit.
    return "la clé dépasse " + std::to_string(limit >> 20)
           + " Mio\u00a0; une clé se termine à la première fin de ligne.";
}

std::string NoTerminalForKey()
{
    return "aucune clé\u00a0: pas de terminal pour la demander. "
           "Donnez un fichier de clé avec --key-file FICHIER.";
}

std::string EmptyKey() { return "la clé est vide."; }

std::string EmptyKeyInFile(std::string_view path)
{
    return "la clé lue dans " + InputName(path) + " est vide (première ligne).";
}

// The claim that nothing was encrypted holds because ReadKey throws this before it has returned a
// key.
std::string KeysDiffer() { return "les deux clés tapées diffèrent\u00a0; rien n'a été chiffré."; }

std::string BinaryToTerminal()
{
    return "le résultat déchiffré en --binary n'est pas du texte et brouillerait le "
           "terminal\u00a0; donnez un fichier de sortie ou un tube, ou ajoutez --force pour "
           "l'y écrire quand même.";
}

// Holds no line break: AskKey adds it, since this text completes the prompt's line, where the
// Enter typed left no trace.
std::string KeyFingerprint(std::string_view code) { return "(empreinte " + std::string(code) + ")"; }

// States the doubt but not what became of the result; WrittenAsIs, NotTextKept or
// NotTextToTerminal adds that as a further sentence.
std::string NotTextWarning()
{
    return "attention\u00a0: le résultat ne ressemble pas à du texte. La clé est "
           "probablement fausse, ou l'entrée n'avait pas été chiffrée.";
}

std::string DamagedWarning(std::string_view name, std::uint64_t line, std::uint64_t column)
{
    return "attention\u00a0: " + std::string(name) + ", ligne " + std::to_string(line) + ", colonne "
           + std::to_string(column)
           + "\u00a0: le texte chiffré est abîmé, ou ce n'est pas un texte chiffré\u00a0: il contient un "
             "caractère qu'aucun texte chiffré ne contient. Le résultat est faux à partir de là, même avec "
             "la bonne clé.";
}

std::string WrittenAsIs(std::string_view warning)
{
    return std::string(warning) + " Le résultat a été écrit tel quel.";
}

// The two endings rely on the output file being replaced only on Commit: until then a former file
// is untouched and a new one does not exist. Hence `existed` must tell how things stood before the
// tool ran.
std::string NotTextKept(std::string_view warning, std::string_view path, bool existed)
{
    if (existed)
        return std::string(warning) + " " + OutputName(path)
               + " est resté tel quel\u00a0; ajoutez --force pour y écrire le résultat quand même.";
    return std::string(warning) + " " + OutputName(path)
           + " n'a pas été créé\u00a0; ajoutez --force pour écrire le résultat quand même.";
}

// The added sentence opens with "Il", meaning the result, so the warning before it has to have
// spoken of the result.
std::string NotTextToTerminal(std::string_view warning)
{
    return std::string(warning)
           + " Il n'a pas été écrit au terminal, qu'il brouillerait\u00a0; ajoutez "
             "--force pour l'y écrire quand même.";
}

std::string CannotOpenInput(std::string_view path, int reason)
{
    return "impossible d'ouvrir " + InputName(path) + "\u00a0: " + System::Reason(reason) + ".";
}

namespace {

// What the system said, after `name`; a standard stream that the tool's
// caller closed is said to be closed.
std::string Because(std::string_view name, int reason)
{
    // The stream is recognised by its displayed name, so callers must pass exactly what InputName
    // or OutputName returned. A file that happens to be called "l'entrée standard" does not match
    // when named that way, since its name comes with guillemets. "Fermée" agrees with both
    // streams, which are feminine in French.
    if (System::IsClosedDescriptor(reason) && (name == InputName("-") || name == OutputName("-")))
        return ", qui est fermée.";
    return "\u00a0: " + System::Reason(reason) + ".";
}

} // namespace

// Takes a name already made for display, unlike CannotOpenInput, which takes the path; passing one
// for the other would quote it twice or not at all.
std::string CannotRead(std::string_view name, int reason)
{
    return "erreur de lecture de " + std::string(name) + Because(name, reason);
}

std::string InputChangedSize(std::string_view name)
{
    return "erreur de lecture de " + std::string(name) + "\u00a0: le fichier a changé de taille pendant sa lecture.";
}

std::string CannotReadKeyFile(std::string_view path, int reason)
{
    // Because is given the displayed name, not "-", which it would not recognise: a closed
    // standard input would then get the system's wording.
    if (path == "-")
        return "impossible de lire la clé sur " + InputName(path) + Because(InputName(path), reason);
    return "impossible de lire le fichier de clé " + InputName(path) + Because(path, reason);
}

std::string CannotReadTerminal(int reason)
{
    return "impossible de lire la clé au terminal\u00a0: " + System::Reason(reason) + ".";
}

std::string OutputIsDirectory(std::string_view path)
{
    return OutputName(path) + " est un dossier\u00a0; donnez un nom de fichier.";
}

std::string CannotWriteOutput(std::string_view path, int reason)
{
    return "impossible d'écrire " + OutputName(path) + "\u00a0: " + System::Reason(reason) + ".";
}

// Names the folder, not the output, because that is where creation failed. "Not found" is kept for
// a folder that is really missing; said of one that exists, it would mislead.
std::string CannotCreateTemporary(std::string_view directory, int reason, bool directoryExists)
{
    // Some folders (/proc, /sys) exist but say that no new file does.
    const std::string why = directoryExists && System::IsNotFound(reason)
                                ? std::string("ce dossier n'accepte pas de nouveaux fichiers")
                                : System::Reason(reason);
    return "impossible de créer un fichier dans le dossier " + Quoted(directory) + "\u00a0: " + why + ".";
}

std::string CannotWrite(std::string_view name, int reason)
{
    return "erreur d'écriture de " + std::string(name) + Because(name, reason);
}

std::string CannotReplace(std::string_view path, int reason)
{
    return "impossible de mettre " + OutputName(path) + " en place\u00a0: " + System::Reason(reason) + ".";
}

std::string TextNotConvertible(std::string_view name, const CodePage::Utf8Failure& failure, bool decrypting)
{
    std::string s = std::string(name) + ", ligne " + std::to_string(failure.Line) + ", colonne "
                    + std::to_string(failure.Column) + "\u00a0: ";
    // Two cases: a valid character that the code page lacks, shown as such, or bytes that form no
    // character and can only be given in hexadecimal.
    if (failure.What == CodePage::Utf8Failure::Kind::Unencodable) {
        s += "le caractère ";
        // U+0416 shows as its quoted letter followed by (U+0416); U+200B, a zero-width space,
        // shows as its code alone, as its quotes would look empty.
        if (ShowsAsItself(failure.Character)) {
            std::string glyph;
            CodePage::AppendUtf8(glyph, failure.Character);
            s += Quoted(glyph) + " (" + CodePoint(failure.Character) + ")";
        } else {
            s += CodePoint(failure.Character);
        }
        s += decrypting ? " n'existe pas en Windows-1252 et ne peut pas être déchiffré."
                        : " n'existe pas en Windows-1252 et ne peut pas être chiffré.";
    } else {
        s += "ce n'est pas du texte UTF-8 (octets " + HexBytes(failure) + ")\u00a0; pour "
             + (decrypting ? "déchiffrer" : "chiffrer") + " des octets quelconques, utilisez --binary.";
    }
    return s;
}

// The column alone locates the fault, since a key is a single line. The character and its bytes,
// though present in `failure`, must stay out of the message: they are part of the key.
std::string KeyNotConvertible(const CodePage::Utf8Failure& failure)
{
    const std::string where = "caractère n° " + std::to_string(failure.Column);
    if (failure.What == CodePage::Utf8Failure::Kind::Unencodable)
        return "la clé contient un caractère qui n'existe pas en Windows-1252 (" + where + ").";
    return "la clé n'est pas du texte UTF-8 (" + where + ").";
}

std::string StandardOutputIncomplete() { return "la sortie standard a reçu un résultat incomplet."; }

std::string OutOfMemory() { return "mémoire insuffisante."; }

std::string NoStandardStreams()
{
    return "impossible de remplacer l'entrée, la sortie ou l'erreur standard fermée\u00a0; rien n'a été "
           "lu ni écrit.";
}

std::string InternalError(std::string_view what) { return "erreur interne inattendue (" + std::string(what) + ")."; }

} // namespace Cli::Messages
