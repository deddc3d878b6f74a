// Linked into the Windows test programs that need COM: the test thread joins
// the multithreaded apartment before the first test runs.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

namespace {

class com_environment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new com_environment);

}  // namespace
