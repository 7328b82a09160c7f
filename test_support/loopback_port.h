#pragma once

namespace pelk_test {

// A socket bound to 127.0.0.1 with a port of the system's choice, which is stored in port.
// Throws std::system_error when the system refuses.
int BindLoopback(int& port);

// A port on 127.0.0.1 where nothing listens, below the ephemeral range.
int UnusedPort();

}  // namespace pelk_test
