// SPDX-License-Identifier: GPL-3.0-or-later
#include "events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace pdgconv {

// Runs Qt's event loop by hand for code that waits in place, either without sleeping or with a
// sleep that a timer bounds.
void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void AwaitEvents(std::chrono::milliseconds longest)
{
    QTimer wake; // makes sure the wait ends
    wake.setSingleShot(true);
    wake.start(longest);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace pdgconv
