#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace pelk_test {

// The private RTSP server (tools/rtsp_test_server) as a child process of the test.
class TRtspTestServer {
  public:
    // Starts program with the arguments that follow its name (port, pattern, codec, user,
    // password), no shell involved, and waits at most 10 s for its READY line. Throws
    // std::runtime_error when the server does not get ready; it is then stopped.
    TRtspTestServer(const std::string& program, const std::vector<std::string>& arguments);
    // SIGTERM; SIGKILL when the server has not ended 5 s later.
    ~TRtspTestServer();
    TRtspTestServer(const TRtspTestServer&) = delete;
    TRtspTestServer& operator=(const TRtspTestServer&) = delete;

    // "rtsp://127.0.0.1:<port>/crew", as the server announced it.
    const std::string& Url() const { return FUrl; }
    int Port() const { return FPort; }
    // The address with "user:password@" in front of the host.
    std::string UrlWithCredentials(std::string_view user, std::string_view password) const;

  private:
    std::string ReadReadyLine();
    void Stop();

    pid_t FPid = -1;
    int FOutput = -1;
    std::string FUrl;
    int FPort = 0;
};

}  // namespace pelk_test
