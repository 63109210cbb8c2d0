/*
 * Tests the cross-process interface lock. One name has at most one holder, even between objects in
 * the same process, and a refused acquire leaves the object empty. The lock is freed by release,
 * by acquiring another name, by going out of scope, or by the holding process dying. Forked
 * children check this across processes, using pipes and exit codes to report back. The last tests
 * check lock file names and how lockFolder picks a private folder from XDG_RUNTIME_DIR, with a
 * fixture that saves and restores that variable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "interface_lock.h"

namespace {

using platform::InterfaceLock;
using R = InterfaceLock::Result;

// The pid suffix keeps names from concurrent test processes apart; for example, "same-process" in
// pid 1234 gives "hid#test&same-process#1234".
std::string uniqueName(const char* what) {
    return std::string("hid#test&") + what + "#" + std::to_string(::getpid());
}

TEST(InterfaceLock, SecondHolderInThisProcessIsRefusedUntilRelease) {
    const std::string name = uniqueName("same-process");
    InterfaceLock first, second;
    ASSERT_EQ(first.acquire(name), R::Taken);
    // Busy even though both objects live in this process, so the lock is kept per name rather than
    // per process.
    EXPECT_EQ(second.acquire(name), R::Busy);
    // A refused acquire leaves the object holding nothing.
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.acquire(name), R::Taken);
}

TEST(InterfaceLock, AcquireReleasesTheLockHeldBefore) {
    const std::string a = uniqueName("a"), b = uniqueName("b");
    InterfaceLock lock, other;
    ASSERT_EQ(lock.acquire(a), R::Taken);
    // Acquiring b on the same object gives up a, which is why other can take a next.
    ASSERT_EQ(lock.acquire(b), R::Taken);
    EXPECT_EQ(other.acquire(a), R::Taken);
}

// The last holder removes the lock file; holders that come and go at once
// from several processes are never two at a time.
TEST(InterfaceLock, LockFilesGoWithTheirLastHolderWithoutADoubleHolder) {
    const std::string name = uniqueName("churn");
    // The path is built the same way the lock builds it, so the test can watch the file appear and
    // disappear.
    const std::string file = InterfaceLock::lockFolder() + "/" + InterfaceLock::lockFileName(name);
    {
        InterfaceLock lock;
        ASSERT_EQ(lock.acquire(name), R::Taken);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    // The destructor at the end of the block released the only holder, and with it the file went
    // away.
    EXPECT_FALSE(std::filesystem::exists(file));

    // Each child takes the lock over and over; a counter file that only a
    // holder may touch must never see two holders.
    const std::string counter = file + ".holders";
    std::vector<pid_t> children;
    // Four children each try 300 times, so many acquires and releases overlap across processes.
    for (int c = 0; c < 4; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < 300; ++i) {
                InterfaceLock lock;
                // Busy tries are skipped; only a Taken try touches the counter file.
                if (lock.acquire(name) != R::Taken)
                    continue;
                // Created exclusively: it exists only while someone holds the lock.
                const int fd = ::open(counter.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                // O_EXCL fails only if another holder created the file and has not unlinked it
                // yet, which means two holders at once.
                if (fd < 0) {
                    ++bad;
                    continue;
                }
                ::close(fd);
                ::unlink(counter.c_str());
            }
            ::_exit(bad == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that crashed or was killed also fails here, because WIFEXITED is false for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "two holders at once";
    }
    // After all the overlapping holders are gone, none of them has left the lock file behind.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Runs `body` in a child process and returns its exit code.
template <typename Body>
int inChild(Body body) {
    // The child leaves through _exit, so it skips the exit handlers it inherited from the parent.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally maps to -1, which never matches the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InterfaceLock, OtherProcessIsRefusedWhileHeld) {
    const std::string name = uniqueName("two-processes");
    InterfaceLock mine;
    ASSERT_EQ(mine.acquire(name), R::Taken);
    // Exit code 0 means the child saw the expected result; here it is Busy, because this process
    // holds the lock.
    EXPECT_EQ(inChild([&] { return InterfaceLock().acquire(name) == R::Busy ? 0 : 1; }), 0);
    mine.release();
    EXPECT_EQ(inChild([&] { return InterfaceLock().acquire(name) == R::Taken ? 0 : 1; }), 0);
}

TEST(InterfaceLock, HolderThatDiesReleasesIt) {
    const std::string name = uniqueName("dies");
    int ready[2];
    // The pipe lets the parent wait until the child really holds the lock before it checks Busy.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        InterfaceLock lock;
        char ok = lock.acquire(name) == R::Taken ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();  // killed below, without releasing
        ::_exit(0);
    }
    char ok = 0;
    // This blocks until the child has written its one-byte answer.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    InterfaceLock mine;
    EXPECT_EQ(mine.acquire(name), R::Busy);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child was killed and reaped without calling release, yet the lock is free again.
    EXPECT_EQ(mine.acquire(name), R::Taken);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InterfaceLockFileName, DistinctNamesGetDistinctSafeFiles) {
    // longA and longB differ only in their last character, after 300 'a's, so a file name cut to
    // 255 bytes must still tell them apart.
    const std::string longA = "hid#" + std::string(300, 'a') + "1";
    const std::string longB = "hid#" + std::string(300, 'a') + "2";
    std::set<std::string> files;
    for (const std::string& n :
         {std::string("hid#a&b"), std::string("hid#a_b"), std::string("hid#a%26b"),
          std::string("hid#a/b"), std::string("hid#a\\b"), std::string("../hid"), longA, longB}) {
        const std::string f = InterfaceLock::lockFileName(n);
        EXPECT_EQ(f.find('/'), std::string::npos) << n;
        EXPECT_LE(f.size(), 255u) << n;
        // rfind(".", 0) returns 0 only when the name starts with a dot, so hidden or dot-dot names
        // are rejected.
        EXPECT_NE(f.rfind(".", 0), 0u) << n;
        files.insert(f);
    }
    // All eight names give distinct files, so "a&b", "a_b" and "a%26b" do not collide through
    // escaping.
    EXPECT_EQ(files.size(), 8u);
}

// Sets XDG_RUNTIME_DIR for one test and restores it.
class LockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        std::string templ =
            (std::filesystem::temp_directory_path() / "lock-folder-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so it writes through templ.data(), and it creates
        // the folder with mode 0700.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // The variable is restored only if it was set before; otherwise it is removed, so later
        // tests see the same environment.
        if (had_) {
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(dir_);
    }
    // lstat does not follow a symlink, so a link never passes; the folder must be owned by this
    // uid with no group or other bits.
    static bool isPrivate(const std::string& folder) {
        struct stat st {};
        return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }
    std::string dir_;

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(LockFolder, PrivateRuntimeFolderIsUsed) {
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    const std::string folder = InterfaceLock::lockFolder();
    // A private runtime folder is used through a fixed subfolder below it.
    EXPECT_EQ(folder, dir_ + "/keltodfu");
    EXPECT_TRUE(isPrivate(folder));
}

TEST_F(LockFolder, RuntimeFolderOpenToOthersIsNotUsed) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    const std::string folder = InterfaceLock::lockFolder();
    // rfind(dir_, 0) is npos when the result does not start with dir_, so the folder that is open
    // to others was passed over.
    EXPECT_EQ(folder.rfind(dir_, 0), std::string::npos) << folder;
    EXPECT_TRUE(isPrivate(folder));
}

TEST_F(LockFolder, WithoutRuntimeFolderAPrivateFolderIsMade) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = InterfaceLock::lockFolder();
    // With no runtime folder, the fallback goes in /tmp and is named after the uid.
    EXPECT_EQ(folder, "/tmp/keltodfu-" + std::to_string(::getuid()));
    EXPECT_TRUE(isPrivate(folder));
}

TEST_F(LockFolder, RuntimeFolderGivenAsALinkIsNotUsed) {
    const std::string target = dir_ + "/real";
    const std::string link = dir_ + "/link";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ::setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    // XDG_RUNTIME_DIR points at a symlink to a 0700 folder, and even so nothing below dir_ is
    // chosen.
    EXPECT_EQ(InterfaceLock::lockFolder().rfind(dir_, 0), std::string::npos);
}

}  // namespace
