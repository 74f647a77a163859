// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "base/error.h"
#include "base/version.h"

#include <algorithm>
#include <unistd.h>
#include <charconv>

namespace pdgconv::cli {

// The range of --quality, as the format that takes a quality declares it.
OptionRange QualityRange()
{
    // The first entry that holds a quality decides, so where several formats take one, the order
    // of OutputFormats() settles whose range --quality and the help text use.
    for (const OutputFormatInfo& info : OutputFormats())
        if (info.quality)
            return *info.quality;
    // Reached only when no format in the table takes a quality; callers then still get a usable
    // range instead of an empty one.
    return {1, 100, 50};
}

// Built at each call rather than kept as one constant, because the format names, the default
// format (the table's first entry) and the quality range come from OutputFormats(). The
// descriptions of the other options are plain text and must be changed by hand when the parser
// below changes.
std::string HelpText()
{
    const OptionRange quality = QualityRange();
    std::string formats;
    for (const OutputFormatInfo& info : OutputFormats())
        formats += (formats.empty() ? "" : "|") + std::string(info.name);
    // Pads a short list with blanks to 10 characters. The max keeps resize from ever cutting a
    // longer list.
    formats.resize(std::max<std::size_t>(formats.size(), 10), ' ');
    return "Usage: pdgconv-cli [OPTIONS] PATH...\n"
           "Converts PDG page files into BMP, grayscale JPEG, PNG or TIFF files, or\n"
           "each book of them into one PDF or multi-page TIFF file.\n"
           "PATH is a page file, or a folder whose PDG files are all converted\n"
           "(hidden folders and links are not entered).\n"
           "\n"
           "  --format " + formats + " output format (default " + std::string(OutputFormats()[0].name) + ")\n"
           "  --bits mono|256|24|gray|page\n"
           "                     BMP, PNG, TIFF and PDF pixels: black and white, 256\n"
           "                     colours, 24-bit colour, 8-bit gray, or (png, tiff,\n"
           "                     pdf) each page as it is: a bilevel page black and\n"
           "                     white, a gray page gray, a palette page its palette,\n"
           "                     else colour; in a PDF, a JPEG, fax TIFF or PNG page\n"
           "                     keeps its own bytes (default page; bmp: mono)\n"
           "  --threshold N|auto black and white (--bits mono, which it implies): white\n"
           "                     from gray level N (1 to 254), or from a level found\n"
           "                     for each page (default: only pure white stays white,\n"
           "                     which makes scans on gray paper black)\n"
           "  --quality N        JPEG quality, a whole number from " + std::to_string(quality.lowest) + " to " +
           std::to_string(quality.highest) + " (default " + std::to_string(quality.byDefault) + ");\n"
           "                     with --format pdf: gray JPEG pages at it\n"
           "  --dest DIR         destination folder, made when missing\n"
           "                     (default: beside each page file)\n"
           "  --keep-tree        with --dest, keep each file's subfolders below a\n"
           "                     folder PATH\n"
           "  --jobs N           files at once (default: the number of processors)\n"
           "  --keep-going       go on after a failed file\n"
           "  -q, --quiet        print only failures\n"
           "  --files-from FILE  also convert the paths FILE lists, one a line\n"
           "                     ('-': standard input)\n"
           "  -0, --null         the list's paths end with NUL bytes (find -print0)\n"
           "  --base DIR         the folder that --keep-tree keeps the tree below and\n"
           "                     that shard keys start from\n"
           "  --shard K/N        convert only the files of shard K of N, by a stable\n"
           "                     hash of each path below its PATH or --base\n"
           "  --skip-existing    leave an output that is not older than its source and\n"
           "                     is a whole file of the kind asked for, counted as\n"
           "                     skipped\n"
           "  --report FILE      write a JSON Lines record of the run as it goes\n"
           "  --book[=NAME]      one file a book (pdf always; tiff: multi-page): each\n"
           "                     folder holding page files is a book of them in reading\n"
           "                     order, named after it; with NAME, every page given is\n"
           "                     one book, in the order given\n"
           "  -o, --output FILE  the one book's file, for a run of exactly one book\n"
           "  --title TEXT       pdf: every book's title (default: its folder's name)\n"
           "  --author TEXT      pdf: the books' author\n"
           "  --dpi N            pdf: every page's resolution, whatever its file says\n"
           "                     (its size follows; its pixels stay as they are)\n"
           "  --order reading|natural\n"
           "                     a folder book's pages: its parts as they are read\n"
           "                     (cov, bok, leg, fow, !, the numbered pages, others,\n"
           "                     att, then bac and later cov), each in natural order\n"
           "                     (2 before 10); or natural order alone (default reading)\n"
           "  -h, --help, --version\n"
           "\n"
           "Exit status: 0 all converted, 1 some failed, 2 bad usage, destination or\n"
           "clash, 128+N after signal N (130 for Ctrl-C; the files under way finish,\n"
           "a second signal ends at once). The last line on standard error counts what\n"
           "came of every file (with --quiet, only when some failed or were not tried).\n";
}

namespace {

// The names of the formats `offers` holds for: "png, tiff or pdf".
template <class Offers>
std::string FormatNames(Offers offers)
{
    // The names are gathered before any are joined, since the separator depends on which name is
    // last. One name stands alone, two give "a or b", and no match gives an empty text.
    std::vector<std::string> names;
    for (const OutputFormatInfo& f : OutputFormats())
        if (offers(f))
            names.emplace_back(f.name);
    std::string text;
    // With three names, i = 0 adds no separator, i = 1 adds ", " and i = 2, where i + 1 equals the
    // size, adds " or ".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// A decimal number from `lowest` to `highest`, digits only.
std::optional<int> NumberIn(const std::string& text, int lowest, int highest)
{
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars alone is too lenient: it takes a leading minus and stops quietly at the first
    // character that is no digit. Hence the check of the first character and of the end, so "-5"
    // and "12x" both fail. A number too large for int comes back as an error code, and leading
    // zeros pass: "007" is 7.
    if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() || end != text.data() + text.size() ||
        n < lowest || n > highest)
        return std::nullopt;
    return n;
}

} // namespace

// Turns the parsed options into the chosen format's own kind. It checks no combinations itself and
// relies on ParseOptions having refused those that do not go together.
FormatOptions FormatOptionsOf(const Options& options)
{
    FormatOptions chosen = OptionsFor(options.format, options.bits, options.quality, options.threshold);
    // get_if gives null for every other format, so the book settings below are left out for them.
    if (PdfOptions* pdf = std::get_if<PdfOptions>(&chosen)) {
        // The quality is handed on only when --quality was given with pdf. Otherwise jpegQuality
        // stays as OptionsFor left it, since options.quality holds a value even when the user
        // named none.
        if (options.jpegPages)
            pdf->jpegQuality = options.quality;
        // Without --dpi the field is left alone.
        if (options.dotsPerInch)
            pdf->dotsPerInch = *options.dotsPerInch;
        pdf->author = options.author.value_or("");
        pdf->givenTitle = options.title.value_or("");
    }
    return chosen;
}

// Works in two passes. The loop reads the arguments from left to right and checks each value by
// itself, a repeated option replacing the earlier value; the checks after it judge combinations
// once everything is known, so the order of options on the command line does not matter to them.
// Bad usage throws Error; help and version come back as text with no options.
Parsed ParseOptions(const std::vector<std::string>& arguments, int processors)
{
    Options options;
    // A processor count of zero or less still gives one job. The limit of 1024 applies to --jobs
    // only, not to this default.
    options.jobs = std::max(1, processors);
    std::optional<std::string> threshold; // as given
    // The quality has a default that is itself valid, so its value cannot tell whether the user
    // asked for it. These flags record that for the checks after the loop.
    bool bitsGiven = false, qualityGiven = false;
    bool onlyPaths = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // A lone "-" and an empty argument count as paths, as does everything after "--".
        if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
            options.paths.push_back(a);
            continue;
        }
        // The "--" itself is dropped: "-- -1.pdg" gives the one path "-1.pdg".
        if (a == "--") {
            onlyPaths = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string name = a, value;
        bool hasValue = false;
        // Splits at the first '=' only, so "--title=a=b" gives the name "--title" and the value
        // "a=b". Paths have already been taken out above, so a '=' in one is never split.
        if (const auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        // A value after '=' wins, even an empty one. Otherwise the next argument is taken whatever
        // it looks like: "--dest --quiet" names a folder "--quiet". That step moves the loop's own
        // index so the value is not parsed again as an option, which is why a branch may call this
        // only once.
        const auto takeValue = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= arguments.size())
                throw Error("option " + name + " needs a value");
            return arguments[++i];
        };
        const auto noValue = [&] {
            if (hasValue)
                throw Error("option " + name + " takes no value");
        };
        // Returns at once, so later arguments are not looked at and the combination checks are
        // skipped, "no PATH given" among them. A mistake earlier on the line has already thrown.
        if (name == "-h" || name == "--help") {
            noValue();
            return {std::nullopt, HelpText()};
        } else if (name == "--version") {
            noValue();
            return {std::nullopt, "pdgconv-cli " PDGCONV_VERSION "\n"};
        } else if (name == "--format") {
            const std::string v = takeValue();
            // Its names in any case, and the other names of two of them.
            std::string lower = v;
            // Only A to Z are changed, whatever the locale. The text as typed stays in v for the
            // error message.
            for (char& c : lower)
                c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            // "JPEG" has become "jpeg" and now becomes "jpg"; "TIF" ends as "tiff". Any other text
            // goes to the lookup unchanged.
            lower = lower == "jpeg" ? "jpg" : lower == "tif" ? "tiff" : lower;
            const OutputFormatInfo* chosen = nullptr;
            for (const OutputFormatInfo& f : OutputFormats())
                if (f.name == lower)
                    chosen = &f;
            if (!chosen)
                throw Error("--format is " + FormatNames([](const OutputFormatInfo&) { return true; }) + ", not '" + v + "'");
            options.format = chosen->format;
        } else if (name == "--bits") {
            // Unlike format names, these are matched exactly, so "Mono" is refused.
            const std::string v = takeValue();
            bitsGiven = true;
            if (v == "mono")
                options.bits = PageBits::Monochrome;
            else if (v == "256")
                options.bits = PageBits::Palette256;
            else if (v == "24")
                options.bits = PageBits::Colour24;
            else if (v == "gray")
                options.bits = PageBits::Gray;
            else if (v == "page")
                options.bits = PageBits::AsThePage;
            else
                throw Error("--bits is mono, 256, 24, gray or page, not '" + v + "'");
        } else if (name == "--threshold") {
            const std::string v = takeValue();
            threshold = v;
            // "auto" is tried before the number. The narrowing to std::uint8_t loses nothing only
            // as long as kHighestLevel stays at or below 255.
            if (v == "auto")
                options.threshold = {WhiteThreshold::Kind::Automatic};
            else if (const auto n = NumberIn(v, WhiteThreshold::kLowestLevel, WhiteThreshold::kHighestLevel))
                options.threshold = {WhiteThreshold::Kind::Level, std::uint8_t(*n)};
            else
                throw Error("--threshold is a gray level from 1 to 254 or auto, not '" + v + "'");
        } else if (name == "--quality") {
            const std::string v = takeValue();
            const OptionRange range = QualityRange();
            const auto n = NumberIn(v, range.lowest, range.highest);
            if (!n)
                throw Error("--quality is a whole number from " + std::to_string(range.lowest) + " to " +
                            std::to_string(range.highest) + ", not '" + v + "'");
            // NumberIn has already held the number to the range, so the cast is exact while the
            // table declares no quality above 255.
            options.quality = std::uint8_t(*n);
            qualityGiven = true;
        } else if (name == "--dest") {
            options.destination = takeValue();
            // Catches both "--dest=" and an empty next argument, which takeValue lets through.
            if (options.destination->empty())
                throw Error("--dest needs a folder");
        } else if (name == "--jobs") {
            const std::string v = takeValue();
            const auto n = NumberIn(v, 1, 1024);
            if (!n)
                throw Error("--jobs is a number from 1 to 1024, not '" + v + "'");
            options.jobs = *n;
        } else if (name == "--keep-tree") {
            noValue();
            options.keepTree = true;
        } else if (name == "--keep-going") {
            noValue();
            options.keepGoing = true;
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            options.quiet = true;
        } else if (name == "--files-from") {
            options.filesFrom = takeValue();
        } else if (name == "-0" || name == "--null") {
            noValue();
            options.nullSeparated = true;
        } else if (name == "--base") {
            options.base = takeValue();
            if (options.base->empty())
                throw Error("--base needs a folder");
        } else if (name == "--shard") {
            const std::string v = takeValue();
            const auto slash = v.find('/');
            // N is read first because it is the upper limit for K. "2/4" gives n = 4, then k = 2;
            // "5/4" leaves k empty; a text without a slash leaves n empty and so k too. The single
            // test of k therefore covers every bad form, "1/2/3" included, as "2/3" is not all
            // digits.
            const auto n = slash == std::string::npos ? std::nullopt : NumberIn(v.substr(slash + 1), 1, 1 << 20);
            const auto k = n ? NumberIn(v.substr(0, slash), 1, *n) : std::nullopt;
            if (!k)
                throw Error("--shard is K/N with K from 1 to N, not '" + v + "'");
            options.shard = Options::Shard{*k, *n};
        } else if (name == "--skip-existing") {
            noValue();
            options.skipExisting = true;
        } else if (name == "--report") {
            options.report = takeValue();
            if (options.report->empty())
                throw Error("--report needs a file");
        } else if (name == "--dpi") {
            const std::string v = takeValue();
            const auto n = NumberIn(v, 1, 100000);
            if (!n)
                throw Error("--dpi is a whole number from 1 to 100000, not '" + v + "'");
            options.dotsPerInch = *n;
        } else if (name == "--title" || name == "--author") {
            // Taken before the target is chosen, and accepted even when empty, unlike the options
            // that name a file or folder.
            const std::string v = takeValue();
            (name == "--title" ? options.title : options.author) = v;
        } else if (name == "-o" || name == "--output") {
            options.output = takeValue();
            // The message uses name, so it shows whichever spelling was typed.
            if (options.output->empty())
                throw Error(name + " needs a file");
        } else if (name == "--order") {
            const std::string v = takeValue();
            if (v != "reading" && v != "natural")
                throw Error("--order is reading or natural, not '" + v + "'");
            options.naturalOrder = v == "natural";
        } else if (name == "--book") {
            options.books = true;
            // The name can come only after '=', since it is optional: in "--book NAME" the second
            // word is left for the loop, which takes it as a path. A later plain --book does not
            // clear a name given before.
            if (hasValue) {
                // A file name, not a path: the book goes where every output goes.
                if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos)
                    throw Error("--book=NAME is a file name without '/', not '" + value + "'");
                options.bookName = value;
            }
        } else {
            throw Error("unknown option " + name);
        }
    }
    const OutputFormatInfo& format = InfoOf(options.format);
    // Must come before the checks that read options.books: with such a format, --output is
    // accepted without --book.
    if (!format.encode)
        options.books = true; // a format of books only
    if (options.books && !format.openBook) {
        std::string names;
        for (const OutputFormatInfo& f : OutputFormats())
            if (f.openBook)
                names += (names.empty() ? "" : " or ") + std::string(f.name);
        throw Error("--book needs a format that makes books: " + names);
    }
    // Also has to run before the threshold checks below, which read jpegPages. For pdf, --quality
    // chooses gray JPEG pages, and that already settles the pixels --bits would choose.
    if (format.format == OutputFormat::Pdf && qualityGiven) {
        if (bitsGiven)
            throw Error("--format pdf takes --bits, or --quality for gray JPEG pages, not both");
        options.jpegPages = true;
    }
    // A list from --files-from is enough by itself. It is not opened here, so whether it holds any
    // path is not known yet.
    if (options.paths.empty() && !options.filesFrom)
        throw Error("no PATH given");
    if (options.nullSeparated && !options.filesFrom)
        throw Error("--null needs --files-from");
    if (options.keepTree && !options.destination)
        throw Error("--keep-tree needs --dest");
    // One rule for every option that does nothing with the chosen format.
    for (const auto& [given, what] : {std::pair{options.dotsPerInch.has_value(), "--dpi"},
                                      std::pair{options.title.has_value(), "--title"},
                                      std::pair{options.author.has_value(), "--author"}})
        if (given && format.format != OutputFormat::Pdf)
            throw Error(std::string(what) + " applies only to pdf books");
    // Without --output the optional is empty and compares unequal to "-", so isatty is asked only
    // for a book meant for standard output. A pipe or a redirected file passes.
    if (options.output == "-" && ::isatty(STDOUT_FILENO))
        throw Error("-o - writes the book to standard output, which is a terminal here");
    if (options.output && !options.books)
        throw Error(std::string("--output names a book's file: it needs --book or a format of books"));
    // In this check and the next two, the message lists the formats by the same table field that
    // the condition tests, so a new format needs only its entry.
    if (bitsGiven && !format.offersDepth)
        throw Error("--bits applies only to " + FormatNames([](const OutputFormatInfo& f) { return f.offersDepth; }) + " files");
    if (qualityGiven && !format.quality)
        throw Error("--quality applies only to " + FormatNames([](const OutputFormatInfo& f) { return f.quality.has_value(); }) +
                    " files");
    // Only an explicit "--bits page" gets here. Bits left unset compare unequal and pass for every
    // format.
    if (options.bits == PageBits::AsThePage && !format.offersPageBits)
        throw Error("--bits page applies only to " + FormatNames([](const OutputFormatInfo& f) { return f.offersPageBits; }) + " files");
    // A threshold asks for black and white: the format's default depth gives way to it.
    if (threshold && format.offersDepth && !options.bits && !options.jpegPages)
        options.bits = PageBits::Monochrome;
    // Relies on the step above having filled in the depth: --threshold 128 alone on a format that
    // offers a depth is monochrome by now and passes. "--bits 24 --threshold 128" is refused, and
    // so is a pdf with --quality, whose pages are gray JPEG.
    if (threshold && !(format.offersDepth && !options.jpegPages && options.bits == PageBits::Monochrome))
        throw Error("--threshold applies only to monochrome BMP, PNG, TIFF and PDF files (--bits mono)");
    // The text stays empty here; the caller tells a run from help or version by whether options
    // are present.
    return {options, {}};
}

} // namespace pdgconv::cli
