/*
 * Turns the tool's arguments into the fields of a command_line, and prints the help or a usage
 * error when there is nothing to run. parse() works in two stages: a loop stores the values and
 * notes which options tied to one route were typed, then checks after the loop hold those notes
 * against the route finally chosen, so options may come in any order. Errors show just the usage
 * forms that could have been meant, picked by bit flags. rule() belongs after a successful
 * parse(), because without an explicit cover choice it looks at the archive's extension.
 */
#include "tools/command_line.h"

#include "shell/handler_classes.h"
#include "tools/messages.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The forms of the command line, each one line of the usage.
enum usage_form : unsigned { provider_form = 1, extract_form = 2, explain_form = 4, all_forms = 7 };

// Bit i of forms selects lines[i], so the array has to stay in the order of usage_form's bits. For
// provider_form | extract_form, which is 3, the first two lines are printed and the --explain line
// is left out.
std::string usage_text(unsigned forms)
{
    const std::string name = command_name();
    const char* const lines[] = {
        " ARCHIVE OUT.png [--size N] [--cover first-picture|comic|book]\n",
        " ARCHIVE OUT.png --route extract [--width W] [--height H] [--depth D] [--cover first-picture|comic|book]\n",
        " --explain ARCHIVE [--cover first-picture|comic|book]\n",
    };
    std::string text;
    // An empty text marks the first line chosen, whichever that is. Later ones start with seven
    // spaces, the width of "usage: ", so that the command names line up.
    for (unsigned i = 0; i < 3; ++i)
        if (forms & (1u << i))
            text += (text.empty() ? "usage: " : "       ") + name + lines[i];
    return text;
}

// What is wrong, then how the form meant is used.
int usage_of(const std::string& problem, unsigned forms)
{
    std::fprintf(stderr, "%s: %s\n%s", command_name().c_str(), problem.c_str(), usage_text(forms).c_str());
    return 2;
}

int help()
{
    // The text is a printf format whose single %s takes the usage, so a literal percent sign added
    // to it must be doubled. Help goes to stdout with status 0, while usage errors go to stderr
    // with status 2.
    std::printf("Makes a thumbnail of an archive through quessel.dll, as the shell does, and writes it as a PNG;\n"
                "--explain lists the entries as the thumbnail job meets them and says which one it uses.\n\n%s"
                "\n  --size N      edge of the square box the provider route asks for (default 256)\n"
                "  --route R     provider (the default) or extract, the older extract-image route\n"
                "  --width W, --height H, --depth D\n"
                "                the box and colour depth the extract route asks for (default 256, 256, 32)\n"
                "  --cover C     which member is the cover: first-picture (the first picture in archive\n"
                "                order, as for .zip, .rar, .7z, .tar), comic (the first page by name, as for .cbz,\n"
                "                .cbr, .cb7, .cbt) or book (the cover an e-book declares, as for .epub); by\n"
                "                default the archive's extension\n"
                "                decides, as registration does\n"
                "  --explain     list the entries and say which one the thumbnail is made from\n",
                usage_text(all_forms).c_str());
    return 0;
}

// Accepts a whole decimal number from low to high, both included. On failure value is left as it
// was.
bool parse_number(const wchar_t* text, long low, long high, long& value)
{
    wchar_t* end = nullptr;
    const long n = std::wcstol(text, &end, 10);
    // No digits at all leaves end at text, and a trailing character, as in "12x", leaves end short
    // of the terminator. wcstol clamps a number too big for a long to its limits, which lie
    // outside the ranges parse() passes, so overflow is refused here too.
    if (end == text || *end != L'\0' || n < low || n > high)
        return false;
    value = n;
    return true;
}

}  // namespace

int usage(const std::string& problem)
{
    return usage_of(problem, all_forms);
}

job::cover_rule command_line::rule() const
{
    if (cover != cover_choice::by_extension)
        return cover == cover_choice::comic  ? job::cover_rule::comic
               : cover == cover_choice::book ? job::cover_rule::book
                                             : job::cover_rule::first_picture;
    // As registration chooses: by the class the extension is registered for.
    const size_t dot = archive.find_last_of(L"./\\");
    // The search finds the last dot or path separator, whichever comes later, so a dot in a
    // folder's name is not taken for an extension: in "my.zip/pages" it finds the slash and no
    // class is looked up. The text handed on starts with the dot.
    const handler_class* served =
        dot != std::wstring::npos && archive[dot] == L'.' ? class_for_extension(archive.c_str() + dot) : nullptr;
    return served != nullptr ? served->rule : job::cover_rule::first_picture;
}

int command_line::parse(int argc, wchar_t** argv)
{
    bool asked_help = false;
    // Options of one route or of making a PNG, as typed, in order.
    std::vector<std::string> provider_only, extract_only, making_only;
    std::vector<std::wstring> positional;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // Reads the argument after the current option into target. It captures i by reference and
        // steps over the number only once it is accepted, so the loop does not meet it again as a
        // positional argument.
        auto value = [&](long low, long high, long& target) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], low, high, target))
                return false;
            ++i;
            return true;
        };
        if (a == L"--help" || a == L"-h" || a == L"/?")
            asked_help = true;
        else if (a == L"--explain")
            explain = true;
        else if (a == L"--size") {
            if (!value(1, 65535, size))
                return usage_of("--size needs a number from 1 to 65535", provider_form);
            provider_only.push_back("--size");
            making_only.push_back("--size");
        } else if (a == L"--width" || a == L"--height" || a == L"--depth") {
            const bool is_depth = a == L"--depth";
            // The nested conditional yields one of the members itself, not a copy, which is what
            // lets value() write through its reference. All three must stay of type long for that.
            // Unlike --size, 0 is accepted here.
            if (!value(0, is_depth ? 32 : 65535, is_depth ? depth : a == L"--width" ? width : height))
                return usage_of(narrow(a) + (is_depth ? " needs a number from 0 to 32"
                                                      : " needs a number from 0 to 65535"),
                                extract_form);
            extract_only.push_back(narrow(a));
            making_only.push_back(narrow(a));
        } else if (a == L"--route") {
            if (i + 1 >= argc)
                return usage_of("--route needs provider or extract", provider_form | extract_form);
            const std::wstring route = argv[++i];
            if (route == L"extract")
                extract = true;
            else if (route == L"provider")
                extract = false;
            else
                return usage_of("--route needs provider or extract", provider_form | extract_form);
            making_only.push_back("--route");
        } else if (a == L"--cover") {
            // A missing argument becomes an empty choice, which matches no name and ends in the
            // same usage error as a wrong one. --cover is not noted in making_only, since it
            // applies to --explain as well.
            const std::wstring choice = i + 1 < argc ? argv[i + 1] : L"";
            if (choice == L"first-picture")
                cover = cover_choice::first_picture;
            else if (choice == L"comic")
                cover = cover_choice::comic;
            else if (choice == L"book")
                cover = cover_choice::book;
            else
                return usage_of("--cover needs first-picture, comic or book", all_forms);
            ++i;
        } else if (a.size() > 1 && a[0] == L'-')
            return usage_of("unknown option " + narrow(a), all_forms);
        else
            positional.push_back(a);
    }
    // Help waits until the loop is done, so a malformed or unknown option is reported even beside
    // --help, but help still comes before the checks on combinations and on the number of files.
    if (asked_help)
        return help();
    if (explain) {
        if (!making_only.empty())
            return usage_of(making_only[0] + " does not apply to --explain, which makes no thumbnail file",
                            explain_form);
        if (positional.size() != 1)
            return usage_of(positional.empty() ? "--explain needs an archive"
                                               : "--explain takes one archive and writes no file (got \"" +
                                                     narrow(positional[1]) + "\" too)",
                            explain_form);
    } else {
        // Tested against the last --route given, so "--size 128 --route extract" is refused just
        // like the reverse order.
        if (extract && !provider_only.empty())
            return usage_of(provider_only[0] + " applies to the provider route; the extract route takes --width, "
                            "--height and --depth",
                            extract_form);
        if (!extract && !extract_only.empty())
            return usage_of(extract_only[0] + " applies to the extract route only (--route extract); the provider "
                            "route takes --size",
                            provider_form | extract_form);
        if (positional.size() != 2)
            return usage_of(positional.size() < 2 ? "need an archive and an output file"
                                                  : "one archive and one output file at most (got \"" +
                                                        narrow(positional[2]) + "\" too)",
                            extract ? extract_form : provider_form);
        output = positional[1];
    }
    // Both branches above have made sure that at least one positional argument exists.
    archive = positional[0];
    return -1;
}
