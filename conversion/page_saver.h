// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pdgconv {

// Writes finished pages on a thread of its own, one at a time: a file's
// write and flush to disk then take the time of the next page's decode, not
// time of their own. Holding one page at most keeps the memory to two pages.
class PageSaver {
public:
    PageSaver();
    // Finishes the page under way, then ends the thread.
    ~PageSaver();
    PageSaver(const PageSaver&) = delete;
    PageSaver& operator=(const PageSaver&) = delete;

    // Waits until the page given last is written, or has failed.
    void WaitUntilIdle();
    // Runs `save` on the saver's thread; waits first while a page is under
    // way. `save` must not throw.
    void Start(std::function<void()> save);

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> pending_; // empty while idle
    bool ending_ = false;
    std::thread thread_; // last: started once the rest is there
};

} // namespace pdgconv
