// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace pdgconv {

// Handles every event waiting in the queue, then returns at once.
void ProcessPendingEvents();

// Handles the waiting events; when there are none, sleeps until one arrives
// or `longest` has passed. For waits on work that posts an event when done.
void AwaitEvents(std::chrono::milliseconds longest);

// The two as the capture calls them, so that tests can script them.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void ProcessPending() = 0;
    virtual void Await() = 0;
};

class QtEventPump final : public EventPump {
public:
    void ProcessPending() override { ProcessPendingEvents(); }
    void Await() override { AwaitEvents(std::chrono::milliseconds(20)); }
};

} // namespace pdgconv
