// The demo's loyalty service run as a program: its READY line, the customer it answers with and
// its end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "temp_folder.h"
#include "web_client.h"

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace {

// The program with one argument, its standard output on a pipe.
class TLoyaltySim {
  public:
    // When the pipe cannot be made, FPid stays -1 and FOutput null, so Line returns empty and the
    // destructor does nothing.
    explicit TLoyaltySim(const std::string& customerFile) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, and the child closes the read
        // end it inherited.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        std::string program = LOYALTY_SIM_PROGRAM;
        std::string argument = customerFile;
        char* argv[] = {program.data(), argument.data(), nullptr};
        if (::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // The parent's write end was closed just before, so once the child exits fgets reaches end
        // of file and does not block.
        FOutput = ::fdopen(ends[0], "r");
    }
    // Terminate and Wait set FPid to -1, so a child they already reaped is not signalled again
    // here.
    ~TLoyaltySim() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FOutput != nullptr)
            std::fclose(FOutput);
    }
    TLoyaltySim(const TLoyaltySim&) = delete;
    TLoyaltySim& operator=(const TLoyaltySim&) = delete;

    // The next line it writes, without its end; empty once it has ended.
    std::string Line() {
        // A line longer than 511 bytes is returned in pieces.
        char buffer[512];
        if (FOutput == nullptr || std::fgets(buffer, sizeof(buffer), FOutput) == nullptr)
            return {};
        std::string line = buffer;
        if (line.ends_with('\n'))
            line.pop_back();
        return line;
    }
    // Its exit code after SIGTERM, or -1.
    int Terminate() {
        ::kill(FPid, SIGTERM);
        int status = 0;
        // A child that was killed by a signal also gives -1, because WIFEXITED is false for it.
        const bool ended = ::waitpid(FPid, &status, 0) == FPid;
        FPid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Wait() {
        int status = 0;
        const bool ended = ::waitpid(FPid, &status, 0) == FPid;
        FPid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t FPid = -1;
    FILE* FOutput = nullptr;
};

TEST(LoyaltySimTest, AnswersEveryRequestWithTheCustomerAndPrintsItUntilSigterm) {
    TLoyaltySim sim(PELK_DEMO_CUSTOMER);
    const std::string ready = sim.Line();
    ASSERT_TRUE(ready.starts_with("READY http://127.0.0.1:")) << ready;
    const int port = std::stoi(ready.substr(ready.rfind(':') + 1));

    const pelk_test::THttpReply reply =
        pelk_test::HttpRequest(static_cast<std::uint16_t>(port), "GET", "/api/customer/0042");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.ContentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.Body, pelk_test::ReadFile(PELK_DEMO_CUSTOMER));
    // The program prints the requests it answered about every 100 ms, so this read waits for that
    // line.
    EXPECT_EQ(sim.Line(), "GET /api/customer/0042");
    EXPECT_EQ(sim.Terminate(), 0);
}

TEST(LoyaltySimTest, ACustomerFileThatIsNotJsonEndsItWithExitCodeOne) {
    const pelk_test::TTempFolder folder;
    folder.WriteFile("customer.json", "{\"firstName\": ");
    // An unparsable file and a missing one both end the program with code 1 before READY, so the
    // first read finds end of file.
    for (const std::string& file : {folder / "customer.json", folder / "missing.json"}) {
        TLoyaltySim sim(file);
        EXPECT_EQ(sim.Line(), "");
        EXPECT_EQ(sim.Wait(), 1) << file;
    }
}

}  // namespace
