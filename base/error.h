// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace pdgconv {

// The one error type of the program: it carries the text shown to the user.
// Texts are byte strings, like paths, so a file name that is not valid UTF-8
// reaches the message unchanged.
class Error : public std::runtime_error {
public:
    enum class Kind {
        Failure,
        Stopped, // the user's stop request ended the work; not shown as a failure
    };

    explicit Error(const std::string& message, Kind kind = Kind::Failure)
        : std::runtime_error(message), kind_(kind)
    {
    }

    bool IsStop() const { return kind_ == Kind::Stopped; }

private:
    Kind kind_;
};

} // namespace pdgconv
