// Gives the test process its own runtime folder, so that its interface
// locks never meet those of the user's programs or of other test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "hid-tests-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);  // mkdtemp makes it 0700
        folder_ = templ;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    std::string folder_;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

}  // namespace
