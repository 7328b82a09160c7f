#pragma once

#include <functional>
#include <string>

namespace pelk_test {

// What RunInPrivateMounts gives where this machine allows no private mount namespace, and what
// a body gives when a mount of its own fails; a test then skips.
constexpr int NoPrivateMounts = 100;

// Runs body in a child process with a mount namespace of its own, so that what the body mounts
// stays there. The body's result (0 to 99), NoPrivateMounts, or -1 when the child did not end
// normally.
int RunInPrivateMounts(const std::function<int()>& body);

// Inside RunInPrivateMounts: the path mounted onto itself, so that removing it fails with EBUSY,
// also for root, where permissions would never refuse.
bool MountOntoItself(const std::string& path);
// Inside RunInPrivateMounts: the path mounted onto itself read-only, so that even root cannot
// write it.
bool MountReadOnly(const std::string& path);

}  // namespace pelk_test
