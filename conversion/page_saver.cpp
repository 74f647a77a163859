// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_saver.h"

namespace pdgconv {

PageSaver::PageSaver() : thread_([this] { Loop(); }) {}

PageSaver::~PageSaver()
{
    {
        // Set under the lock, so that Loop cannot miss the change between testing its condition
        // and going to sleep.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PageSaver::WaitUntilIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

void PageSaver::Start(std::function<void()> save)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    pending_ = std::move(save);
    lock.unlock();
    changed_.notify_all();
}

void PageSaver::Loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || ending_; });
        if (!pending_)
            return; // ending, with nothing left to write
        lock.unlock();
        // Runs unlocked, so callers can take the mutex meanwhile. `pending_` stays set until the
        // save returns, which is what keeps Start and WaitUntilIdle waiting.
        pending_();
        lock.lock();
        pending_ = nullptr;
        // Both sides share one condition variable, so all waiters are woken.
        changed_.notify_all();
    }
}

} // namespace pdgconv
