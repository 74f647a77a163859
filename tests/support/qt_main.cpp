// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for suites that need widgets: Qt's offscreen platform, so that
// no display is needed and the clipboard is private to the process.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
