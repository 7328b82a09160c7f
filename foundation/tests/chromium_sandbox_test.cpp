/*
 * Tests DisableChromiumSandboxForRoot against the real QTWEBENGINE_DISABLE_SANDBOX variable. Each
 * case sets the variable beforehand, calls with a user id and collects the lines given to the
 * callback. User 0 must get "1", a true result and one line. Other users must leave any earlier
 * value as it was.
 */
#include "chromium_sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* SandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";

std::optional<std::string> Variable() {
    const char* value = std::getenv(SandboxVariable);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Overwrite 1 replaces an existing value; unsetting models a variable that was never set.
void SetVariable(const std::optional<std::string>& value) {
    if (value)
        setenv(SandboxVariable, value->c_str(), 1);
    else
        unsetenv(SandboxVariable);
}

TEST(ChromiumSandboxTest, OnlyRootTurnsTheSandboxOffWithOneLine) {
    const std::optional<std::string> saved = Variable();
    const std::vector<std::string> turnedOff = {"Chromium sandbox turned off: running as root"};
    const struct {
        const char* name;
        uid_t user;
        std::optional<std::string> before;
        std::optional<std::string> after;
        std::vector<std::string> lines;
    } cases[] = {
        {"root", 0, std::nullopt, "1", turnedOff},
        {"root, the variable set to 0 before", 0, "0", "1", turnedOff},
        {"another user", 1000, std::nullopt, std::nullopt, {}},
        {"another user, the variable set to 0 before", 1000, "0", "0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetVariable(c.before);
        std::vector<std::string> lines;
        const bool off = DisableChromiumSandboxForRoot(
            c.user, [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(off, c.user == 0);
        EXPECT_EQ(Variable(), c.after);
        EXPECT_EQ(lines, c.lines);
    }
    // Restores the variable as it was before the test, so later tests see the environment
    // unchanged.
    SetVariable(saved);
}

}  // namespace
