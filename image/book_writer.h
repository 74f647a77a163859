// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/prepared_page.h"
#include "image/save_file.h"

namespace pdgconv {

// The writer of a book format: it gathers a book's pages into one file,
// writing each as it comes, so that only the page in hand is held.
class BookWriter {
public:
    virtual ~BookWriter() = default;
    // Writes the page as the book's next; fails with the project error.
    virtual void AddPage(PreparedPage page, SaveFile& file) = 0;
    // Writes what follows the last page; the file is then whole.
    virtual void Finish(SaveFile& file) = 0;
};

} // namespace pdgconv
