// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/arguments.h"

#include "base/version.h"

namespace pdgconv {

// Turns command-line arguments into one action with its paths or text, and composes the help text.
// ReadWindowArguments reads them in a single pass and leaves the text empty for help, because the
// usage needs the program's name, which WindowUsage takes.
std::string WindowUsage(const std::string& program)
{
    return "Usage: " + program + " [OPTION]... [FILE|FOLDER]...\n"
           "Converts PDG page files to BMP or JPEG files, in a window.\n"
           "\n"
           "Each FILE is listed as Add lists it, and each FOLDER's page files as Add\n"
           "folder finds them, in the order given.\n"
           "\n"
           "  --help      print this help and exit\n"
           "  --version   print the version and exit\n"
           "  --          what follows is a file or folder, even if it starts with -\n"
           "\n"
           "Qt's own options (-platform, -style, -display and the like) are taken as\n"
           "Qt documents them. pdgconv-cli converts without a window.\n";
}

// The list must not include the program's own name, which would be read as a path.
WindowArguments ReadWindowArguments(const std::vector<std::string>& arguments)
{
    WindowArguments read;
    bool onlyPaths = false;
    for (const std::string& argument : arguments) {
        // The empty test must come before argument[0]. A lone "-" is a path, and after "--" so is
        // "--help".
        if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
            if (!argument.empty())
                read.paths.push_back(argument);
        } else if (argument == "--") {
            onlyPaths = true;
        } else if (argument == "--help") {
            return {WindowArguments::Action::PrintHelp, {}, ""};
        } else if (argument == "--version") {
            return {WindowArguments::Action::PrintVersion, {}, "pdgconv " PDGCONV_VERSION "\n"};
        } else if (read.action != WindowArguments::Action::BadUsage) {
            // The first unknown option is the one reported, but reading goes on: "-x --help" still
            // asks for help.
            read.action = WindowArguments::Action::BadUsage;
            read.text = "unknown option " + argument;
        }
    }
    return read;
}

} // namespace pdgconv
