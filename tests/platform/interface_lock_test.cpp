// The interface lock as the transport uses it, on every platform: one holder
// per name at a time, also within one process, and names of any form kept
// apart.
#include <gtest/gtest.h>

#include <string>

#include "exe_path.h"
#include "interface_lock.h"

using platform::InterfaceLock;

namespace {

// Unique per run, so that parallel runs of the test never meet.
std::string lockName(const std::string& tail) {
    const int seed = ::testing::UnitTest::GetInstance()->random_seed();
    return "hid#keltodfu-platform-test-" + std::to_string(seed) + "-" + tail;
}

}  // namespace

TEST(InterfaceLock, OneHolderPerNameUntilReleased) {
    const std::string name = lockName("vid_046d&pid_c077&mi_02#7&1a2b&0&0000#{guid}");
    InterfaceLock first, second;
    ASSERT_EQ(first.acquire(name), InterfaceLock::Result::Taken);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.acquire(name), InterfaceLock::Result::Busy);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.acquire(name), InterfaceLock::Result::Taken);
    // A moved lock stays held by its new owner only.
    InterfaceLock moved = std::move(second);
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(first.acquire(name), InterfaceLock::Result::Busy);
}

TEST(InterfaceLock, NamesOfAnyFormAreTakenAndKeptApart) {
    const std::string longPrefix = lockName(std::string(300, 'x'));
    // Each of these is held at the same time as all the others.
    const std::string names[] = {
        lockName("back\\slash"),  lockName("back%5Cslash"), longPrefix + "a",
        longPrefix + "b",         lockName("ctl\x01"),      lockName("固件"),
        "lock-" + lockName("x"),
    };
    InterfaceLock locks[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(locks[i].acquire(names[i]), InterfaceLock::Result::Taken) << names[i];
    InterfaceLock again;
    for (const std::string& n : names)
        EXPECT_EQ(again.acquire(n), InterfaceLock::Result::Busy) << n;
    EXPECT_EQ(again.acquire(""), InterfaceLock::Result::Error);
}

TEST(ExecutablePath, NamesThisProgramInItsFolder) {
    const std::string path = platform::executablePath();
    const std::string dir = platform::executableDir();
    const std::string suffix = std::string("platform_tests") + platform::executableSuffix();
    ASSERT_GE(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
    EXPECT_EQ(path.compare(0, dir.size(), dir), 0);
    EXPECT_TRUE(path[dir.size()] == '/' || path[dir.size()] == '\\');
}
