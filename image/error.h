#pragma once

#include <stdexcept>
#include <string>

namespace pdgconv {

// The one error type of the program: it carries the text shown to the user.
// Texts are byte strings, like paths, so a file name that is not valid UTF-8
// reaches the message unchanged.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pdgconv
