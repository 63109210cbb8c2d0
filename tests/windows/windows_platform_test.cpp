// The Windows-only parts of the platform services: the arguments a started
// program receives, the reasons read from hidapi's error texts, the USB port
// lookup and the exported functions a test seam finds.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "exe_path.h"
#include "file_path.h"
#include "hid_open_error.h"
#include "process.h"
#include "shell.h"
#include "usb_port.h"

namespace {

// Started with this first argument, the program writes the rest of its
// arguments to the file named next, one per line, and exits.
constexpr const char* kWriteArgs = "--write-args";

std::vector<std::string> readLines(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

// Found as the simulator's hook is, in a program linked statically.
extern "C" __declspec(dllexport) int keltodfu_test_exported_hook() {
    return 7;
}

TEST(Process, ArgumentsArriveAsTheyWereGiven) {
    const std::vector<std::string> args = {
        "plain",         "two words",     "quote\"inside", "trailing\\",
        "back\\\\slash", "\\\"both\\\"",  "",              "固件 ü",
        "tab\there",     "&|<>^%PATH%",
    };
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("args_" + std::to_string(GetCurrentProcessId()));
    std::vector<std::string> call = {kWriteArgs, filePathText(out)};
    call.insert(call.end(), args.begin(), args.end());
    ASSERT_EQ(platform::runAndWait(platform::executablePath(), call), 0);
    EXPECT_EQ(readLines(out), args);
    std::filesystem::remove(out);
}

TEST(Process, OnlyProgramFilesAreStarted) {
    // A batch file would be run by cmd.exe, which reads its arguments as commands.
    const std::filesystem::path bat = std::filesystem::temp_directory_path() / "keltodfu_test.bat";
    std::ofstream(bat) << "@exit 0\r\n";
    EXPECT_EQ(platform::runAndWait(filePathText(bat), {}), -1);
    EXPECT_FALSE(platform::startDetached(filePathText(bat), {}));
    std::filesystem::remove(bat);
    EXPECT_EQ(platform::runAndWait("no-such-program-here", {}), -1);
}

TEST(Shell, DocumentsThatWindowsWouldRunAreNeverOpened) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("docs_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"guide.EXE", "run.bat", "x.Cmd", "y.js", "z.lnk", "w.ps1"}) {
        std::ofstream(dir / name) << "@exit 0\r\n";
        EXPECT_FALSE(platform::openDocument(filePathText(dir / name))) << name;
    }
    EXPECT_FALSE(platform::openDocument(filePathText(dir / "missing.pdf")));
    EXPECT_FALSE(platform::openDocument(""));
    std::filesystem::remove_all(dir);
}

// The deletion of an old version: the batch file runs hidden in its folder.
TEST(Process, ScriptsRunInTheFolderGiven) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("script_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path bat = dir / "make.bat";
    std::ofstream(bat) << "@echo off\r\ncd > made.txt\r\n";
    ASSERT_TRUE(platform::startScriptDetached(filePathText(bat), filePathText(dir)));
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "made.txt"); ++i)
        Sleep(100);
    EXPECT_TRUE(std::filesystem::exists(dir / "made.txt"));
    // cmd.exe holds its folder until it has ended.
    std::error_code ec;
    for (int i = 0; i < 100 && (std::filesystem::remove_all(dir, ec), std::filesystem::exists(dir)); ++i)
        Sleep(100);
}

TEST(HidOpenError, ReasonsFromHidapisErrorTexts) {
    struct Case {
        int saved;
        const wchar_t* text;
        int expected;
    };
    const Case cases[] = {
        {0, L"open_device: (0x00000002) The system cannot find the file specified.", ENOENT},
        {0, L"open_device: (0x00000003) The system cannot find the path specified.", ENOENT},
        {0, L"open_device: (0x00000005) Access is denied.", EACCES},
        {0, L"open_device: (0x00000020) The process cannot access the file.", EBUSY},
        {0, L"set input buffers: (0x0000001F) A device attached is not functioning.", EIO},
        {0, L"HidP_GetCaps", 0},
        {0, L"open_device: (0x0002) short", 0},
        {0, nullptr, 0},
        // The simulated library sets errno, which wins.
        {EACCES, L"Failed to open a device with path 'x': Permission denied", EACCES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::hidOpenErrno(c.saved, c.text), c.expected) << (c.text ? "text" : "none");
}

TEST(UsbPort, NoPortWhereNoDeviceIs) {
    // Wine has no USB devices: a well-formed path reaches no node either.
    const std::string paths[] = {
        "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\hid#vid_046d&pid_c077&mi_02",
        "\\\\?\\",
        "\\\\?\\\xff\xfe",
        std::string("\\\\?\\hid#a\0b", 12),
        "\\\\?\\hid#" + std::string(40000, 'x'),
        "/dev/hidraw0",
        "garbage",
        "",
    };
    for (const std::string& p : paths)
        EXPECT_EQ(platform::usbPortOfHidPath(p).port, "") << p.substr(0, 80);
}

TEST(UsbPort, LocationStringsOfAUsbDeviceNode) {
    const std::string path = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";
    EXPECT_EQ(platform::usbPortFromLocationStrings({"ACPI(_SB_)#ACPI(PCI0)", path}, "Port_#0003.Hub_#0001"),
              path);
    EXPECT_EQ(platform::usbPortFromLocationStrings({}, "Port_#0003.Hub_#0001"), "Port_#0003.Hub_#0001");
    EXPECT_EQ(platform::usbPortFromLocationStrings({}, ""), "");
}

TEST(LoadedSymbol, FindsWhatThisProgramExports) {
    void* hook = platform::loadedSymbol("keltodfu_test_exported_hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(hook)(), 7);
    EXPECT_EQ(platform::loadedSymbol("keltodfu_no_such_function_anywhere"), nullptr);
}

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::programArguments(argc, argv);
    if (args.size() >= 2 && args[0] == kWriteArgs) {
        std::ofstream out(filePath(args[1]), std::ios::binary);
        for (size_t i = 2; i < args.size(); ++i)
            out << args[i] << '\n';
        return out ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
