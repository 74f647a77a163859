// SPDX-License-Identifier: GPL-3.0-or-later
// The messages between pdgconv-cli and its workers: each encodes and
// decodes back the same, and nothing else decodes as a message.

#include "cli/worker_protocol.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace pdgconv::cli {
namespace {

TEST(WorkerProtocol, MessagesComeBackAsTheyWent)
{
    const Task tasks[] = {
        {0, "/a/000001.pdg", "/out/000001.bmp"},
        {18446744073709551615ull, "name\nwith\\odd\xff bytes", "o u t\r/x.jpg"},
    };
    for (const Task& t : tasks)
        EXPECT_EQ(DecodeTask(Encode(t)), t);
    const Answer answers[] = {
        {Answer::Kind::Saving, 7, 1, 0, ""},
        {Answer::Kind::Converted, 3, 12, 1500, ""},
        {Answer::Kind::Converted, 4, 1, 20, "", true},
        {Answer::Kind::Converted, 5, 1, 20, "", false, true},
        {Answer::Kind::Converted, 6, 1, 20, "", true, true},
        {Answer::Kind::Failed, 9, 1, 0, ""},
        {Answer::Kind::Failed, 0, 1, 42, "/p\n.pdg: not a page image of a known format"},
    };
    for (const Answer& a : answers)
        EXPECT_EQ(DecodeAnswer(Encode(a)), a);
}

TEST(WorkerProtocol, WhatIsNotAMessageDecodesAsNone)
{
    using namespace std::string_literals;
    const std::string answers[] = {
        ""s,
        "S"s,
        "S\0"s,
        "S\0" "1"s,                 // no end
        "S\0-1\0"s,                 // no negative jobs
        "S\0" "1x\0"s,              // not a number
        "S\0" "99999999999999999999999\0"s, // past the largest
        "S\0" "1\0extra\0"s,
        "C\0" "1\0" "0\0" "5\0"s,   // no page
        "C\0" "1\0" "2\0"s,
        "C\0" "1\0" "2\0" "5\0"s,       // not said what was noticed of it
        "C\0" "1\0" "2\0" "5\0" "4\0"s, // a note no program knows
        "C\0" "1\0" "2\0" "5\0" "-1\0"s,
        "F\0" "1\0" "-3\0m\0"s,
        "X\0" "1\0"s,
        "SS\0" "1\0"s,
        Encode(Task{1, "a", "b"}),  // a task is no answer
    };
    for (const std::string& packet : answers)
        EXPECT_FALSE(DecodeAnswer(packet)) << testing::PrintToString(packet);
    const std::string tasks[] = {
        "T\0" "1\0a\0"s,
        "T\0" "1\0\0b\0"s, // no source
        "T\0x\0a\0b\0"s,
        Encode(Answer{Answer::Kind::Saving, 1, 1, 0, ""}),
    };
    for (const std::string& packet : tasks)
        EXPECT_FALSE(DecodeTask(packet)) << testing::PrintToString(packet);
}

TEST(WorkerProtocol, APacketCarriesItsOpenFolder)
{
    auto ends = Channel::Make();
    ASSERT_TRUE(ends);
    auto& [parent, worker] = *ends;
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(parent.Send(Encode(Task{5, "s", "o"}), folder));
    ::close(folder);
    ASSERT_TRUE(parent.Send("second"));
    parent.EndSending();

    Channel::Packet packet;
    ASSERT_EQ(worker.Receive(packet, true), Channel::Status::Received);
    EXPECT_EQ(DecodeTask(packet.bytes), (Task{5, "s", "o"}));
    ASSERT_TRUE(packet.file.valid());
    struct stat got {}, root {};
    ASSERT_EQ(::fstat(packet.file.get(), &got), 0);
    ASSERT_EQ(::stat("/", &root), 0);
    EXPECT_EQ(got.st_ino, root.st_ino);
    ASSERT_EQ(worker.Receive(packet, true), Channel::Status::Received);
    EXPECT_EQ(packet.bytes, "second");
    EXPECT_FALSE(packet.file.valid());
    EXPECT_EQ(worker.Receive(packet, true), Channel::Status::Ended);
    EXPECT_EQ(parent.Receive(packet, false), Channel::Status::Nothing);
    worker.Close();
    EXPECT_EQ(parent.Receive(packet, true), Channel::Status::Ended);
    EXPECT_FALSE(parent.Send("to no one"));
}

// A packet that comes without all it carried is cut short, not the end:
// its file not taken (no descriptor is left), or longer than any message.
TEST(WorkerProtocol, APacketThatCannotBeTakenWholeIsCutShort)
{
    auto ends = Channel::Make();
    ASSERT_TRUE(ends);
    auto& [worker, parent] = *ends;
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const Answer answer{Answer::Kind::Converted, 7, 1, 3, ""};
    ASSERT_TRUE(worker.Send(Encode(answer), folder));
    ::close(folder);
    ASSERT_TRUE(worker.Send(std::string(100 << 10, 'x')));
    ASSERT_TRUE(worker.Send("after"));

    // No descriptor left to this process: the file cannot be taken.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0); // every number below it is in use
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = before;
    none.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    Channel::Packet packet;
    const Channel::Status cut = parent.Receive(packet, true);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_EQ(cut, Channel::Status::CutShort);
    EXPECT_EQ(DecodeAnswer(packet.bytes), answer) << "its bytes came whole";
    EXPECT_FALSE(packet.file.valid());

    EXPECT_EQ(parent.Receive(packet, true), Channel::Status::CutShort) << "longer than any message";
    ASSERT_EQ(parent.Receive(packet, true), Channel::Status::Received);
    EXPECT_EQ(packet.bytes, "after");
}

} // namespace
} // namespace pdgconv::cli
