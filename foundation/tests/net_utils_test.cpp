/*
 * Tests the network helpers: choosing the local IPv4 address, ping, mapping Windows UNC paths onto
 * a local share root, probing folders for access and building CIFS mount arguments.
 * TScopedShareRoot points UNC mapping at a folder for as long as it lives. ShareFolderTest points
 * it at a fresh temporary folder, so share folders can be made with MakeFolder. Tests that need
 * echo sockets or an existing mount skip themselves when the system has none.
 */
#include "net_utils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scoped_share_root.h"
#include "temp_folder.h"

using pelk_test::ReadFile;
using pelk_test::TScopedShareRoot;
using pelk_test::TTempFolder;

namespace {

// Opens an unprivileged ICMP datagram socket and closes it at once; failure means the system
// refuses echo sockets to this process.
bool EchoSocketsAllowed() {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The first list holds the host name's addresses and the second the interfaces'. The first address
// that is not loopback wins, searching the host list first. Only when there is none does the first
// loopback address come back, and an empty string comes back when there is no address at all.
TEST(NetUtilsTest, ChoosesTheFirstAddressThatIsNotLoopback) {
    const struct {
        const char* name;
        TLocalAddresses addresses;
        const char* expected;
    } cases[] = {
        {"host name first", {{"10.1.2.3", "10.9.9.9"}, {"192.168.0.5"}}, "10.1.2.3"},
        {"host name maps to loopback",
         {{"127.0.1.1"}, {"127.0.0.1", "192.168.0.5"}},
         "192.168.0.5"},
        {"loopback skipped within the host name's list",
         {{"127.0.1.1", "10.0.0.7"}, {}},
         "10.0.0.7"},
        {"only loopback", {{"127.0.1.1"}, {"127.0.0.1"}}, "127.0.1.1"},
        {"only interface loopback", {{}, {"127.0.0.1"}}, "127.0.0.1"},
        {"nothing", {{}, {}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseLocalIPv4(c.addresses), c.expected);
    }
}

// GetLocalIP reports "N/A" where GetHostIPAddress gives an empty string, and otherwise the same
// dotted address.
TEST(NetUtilsTest, ThisMachinesAddressIsADottedAddress) {
    in_addr parsed;
    const std::string local = GetLocalIP();
    EXPECT_TRUE(local == "N/A" || inet_pton(AF_INET, local.c_str(), &parsed) == 1) << local;
    const std::string host = GetHostIPAddress();
    EXPECT_EQ(host.empty() ? "N/A" : host, local);
}

// Loopback must pass here whether or not echo sockets are allowed; names and incomplete addresses
// are refused.
TEST(NetUtilsTest, PingNeedsADottedAddress) {
    EXPECT_TRUE(PingHost("127.0.0.1"));
    EXPECT_FALSE(PingHost("localhost"));
    EXPECT_FALSE(PingHost("10.0.0"));
    EXPECT_FALSE(PingHost(""));
}

// Runs where the system hands out echo sockets, such as a private network namespace that
// allows them.
TEST(NetUtilsTest, PingWaitsForTheEchoReply) {
    if (!EchoSocketsAllowed())
        GTEST_SKIP() << "the system refuses echo sockets";
    EXPECT_TRUE(PingHost("127.0.0.1"));
    // An address that never answers must fail within one second, so the wait for a reply is
    // bounded.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(PingHost("192.0.2.1"));  // documentation range: nobody answers
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

// The share counts only when a backslash follows it, so a path that ends right after the share
// name gives an empty share.
TEST(NetUtilsTest, UNCParts) {
    const struct {
        const char* path;
        const char* host;
        const char* share;
    } cases[] = {
        {"\\\\10.0.0.5\\pkg\\drop\\", "10.0.0.5", "pkg"},
        {"\\\\10.0.0.5\\pkg\\", "10.0.0.5", "pkg"},
        {"\\\\10.0.0.5\\pkg", "10.0.0.5", ""},
        {"\\\\10.0.0.5", "", ""},
        {"C:\\pkg\\drop", "", ""},
        {"/srv/pkg", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractUNCHost(c.path), c.host);
        EXPECT_EQ(ExtractUNCShare(c.path), c.share);
    }
}

// Backslashes become slashes under the root, and a trailing separator is kept. "." may appear
// after the share but not as the host. A path is refused when any part is ".." or empty, when the
// host or share holds a slash, when there is no share, or when it is not a UNC path at all.
TEST(NetUtilsTest, UNCPathsMapUnderTheShareRoot) {
    const TScopedShareRoot root("/nonexistent-share-root/");
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"\\\\10.0.0.5\\pkg", "/nonexistent-share-root/10.0.0.5/pkg"},
        {"\\\\10.0.0.5\\pkg\\", "/nonexistent-share-root/10.0.0.5/pkg/"},
        {"\\\\server\\pkg\\drop\\in\\a.zip", "/nonexistent-share-root/server/pkg/drop/in/a.zip"},
        {"\\\\server\\pkg\\drop/in/", "/nonexistent-share-root/server/pkg/drop/in/"},
        {"\\\\server\\pkg\\.\\x", "/nonexistent-share-root/server/pkg/./x"},
        // refused
        {"\\\\10.0.0.5", ""},
        {"\\\\\\pkg\\drop", ""},
        {"\\\\server\\\\drop", ""},
        {"\\\\server\\pkg\\a\\\\b", ""},
        {"\\\\server\\pkg\\..\\other", ""},
        {"\\\\server\\pkg\\drop\\..", ""},
        {"\\\\server\\pkg\\drop/../../etc", ""},
        {"\\\\..\\pkg\\x", ""},
        {"\\\\server\\..\\x", ""},
        {"\\\\.\\pkg\\x", ""},
        {"\\\\server/..\\pkg\\x", ""},
        {"\\\\server\\pk/g\\x", ""},
        {"/srv/pkg", ""},
        {"C:\\pkg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(UNCToLocalPath(c.path), c.expected);
    }
    // The length is passed so that the string keeps its NUL byte; a path holding one is refused.
    EXPECT_EQ(UNCToLocalPath(std::string("\\\\server\\pkg\\a\0b", 16)), "");
}

// Root is declared first, so its folder exists when RootScope is built from it.
class ShareFolderTest : public testing::Test {
  protected:
    TTempFolder Root;
    TScopedShareRoot RootScope{Root.Path().string()};
};

// Existing folders are matched in any letter case and come back in their spelling on disk; a part
// that does not exist yet keeps the requested spelling.
TEST_F(ShareFolderTest, ExistingComponentsAreMatchedWithoutRegardToCase) {
    Root.MakeFolder("server/Pkg/Drop");
    EXPECT_EQ(UNCToLocalPath("\\\\SERVER\\pkg\\drop\\new"), Root / "server/Pkg/Drop/new");
    EXPECT_TRUE(ShareExists("Server", "PKG"));
    EXPECT_FALSE(ShareExists("server", "other"));
    EXPECT_FALSE(ShareExists("server", ".."));
    EXPECT_FALSE(ShareExists("", "Pkg"));
}

// A UNC path needs a dotted host and an existing folder up to its last backslash. A missing last
// part is accepted, but a missing parent or a parent that is a plain file is not. A local path
// must be an existing folder, and spaces around it are ignored.
TEST_F(ShareFolderTest, AvailablePaths) {
    Root.MakeFolder("127.0.0.1/pkg/drop");
    Root.MakeFolder("localhost/pkg/drop");
    Root.WriteFile("127.0.0.1/pkg/file", "x");
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {"\\\\127.0.0.1\\pkg\\drop\\", true},
        {"\\\\127.0.0.1\\pkg\\drop\\next", true},
        {"\\\\127.0.0.1\\pkg\\", true},
        {"\\\\127.0.0.1\\pkg\\missing\\next", false},
        {"\\\\127.0.0.1\\pkg\\file\\next", false},
        {"\\\\127.0.0.1\\other\\drop\\", false},
        {"\\\\127.0.0.1\\pkg", false},
        {"\\\\localhost\\pkg\\drop\\", false},  // the echo needs a dotted address
        {Root / "127.0.0.1/pkg/drop", true},
        {"  " + Root / "127.0.0.1/pkg/drop  ", true},
        {Root / "127.0.0.1/pkg/file", false},
        {Root / "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsPathAvailable(c.path), c.expected);
    }
}

// The probe draws a number to name a test file and draws again when that file exists. The first
// two draws hit the kept file and the third is free, so three draws are made and the 777 file is
// gone afterwards. When every draw hits an existing file, the probe reports false without touching
// that file.
TEST_F(ShareFolderTest, TheWritableProbeNeverTouchesAnExistingFile) {
    const std::string local = Root.MakeFolder("local");
    const std::string share = Root.MakeFolder("127.0.0.1/pkg/drop");
    const struct {
        std::string path;
        std::string folder;
    } cases[] = {
        {local, local},
        {"\\\\127.0.0.1\\pkg\\drop\\", share},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string keep = c.folder + "/12345";
        std::ofstream(keep) << "keep me";
        std::vector<std::uint16_t> drawn;
        const std::vector<std::uint16_t> numbers = {12345, 12345, 777};
        EXPECT_TRUE(IsPathWritable(c.path, [&] {
            drawn.push_back(numbers.at(drawn.size()));
            return drawn.back();
        }));
        EXPECT_EQ(drawn.size(), 3u);
        EXPECT_EQ(ReadFile(keep), "keep me");
        EXPECT_FALSE(std::filesystem::exists(c.folder + "/777"));

        EXPECT_FALSE(IsPathWritable(c.path, [] { return std::uint16_t{12345}; }));
        EXPECT_EQ(ReadFile(keep), "keep me");
    }
}

// Under this root no share folder exists for the UNC path, and /proc takes no new files, so only
// the empty folder is writable.
TEST_F(ShareFolderTest, APathThatIsNotAWritableFolderIsNotWritable) {
    const std::string file = Root.WriteFile("local/file", "x");
    EXPECT_FALSE(IsPathWritable(file));
    EXPECT_FALSE(IsPathWritable(Root / "missing"));
    EXPECT_FALSE(IsPathWritable("\\\\127.0.0.1\\pkg\\drop\\"));
    EXPECT_FALSE(IsPathWritable("/proc"));  // a folder that takes no new files
    Root.MakeFolder("local/empty");
    EXPECT_TRUE(IsPathWritable(Root / "local/empty"));
}

// Each case is refused with EINVAL before any mount folder is made, so the share root stays empty.
// A CR or LF would start another line of the credentials text.
TEST_F(ShareFolderTest, ConnectRefusesLineBreaksAndBadPathsBeforeTouchingAnything) {
    const struct {
        const char* name;
        const char* path;
        const char* user;
        const char* password;
    } cases[] = {
        {"line feed in the user name", "\\\\10.0.0.5\\pkg\\", "pelk\nfile_mode=0777", "secret"},
        {"carriage return in the password", "\\\\10.0.0.5\\pkg\\", "pelk", "sec\rret"},
        {"dot-dot share", "\\\\10.0.0.5\\..\\", "pelk", "secret"},
        {"no share", "\\\\10.0.0.5", "pelk", "secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetUseConnect(c.path, c.user, c.password), EINVAL);
        EXPECT_TRUE(std::filesystem::is_empty(Root.Path()));
    }
}

// A share that is mounted already is used as it is and never unmounted by us.
TEST(NetUseTest, AMountedShareIsLeftAsItIs) {
    // The fifth field of a mountinfo line is the mount point. A path of three parts, the root and
    // two folders, maps to a host and a share when the share root is "/".
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::filesystem::path mountPoint;
    while (mountPoint.empty() && std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5; ++i)
            fields >> field;
        const std::filesystem::path candidate(field);
        if (std::distance(candidate.begin(), candidate.end()) == 3)
            mountPoint = candidate;
    }
    if (mountPoint.empty())
        GTEST_SKIP() << "no mount point two folders below the root";
    const TScopedShareRoot root("/");
    const std::string unc = "\\\\" + std::next(mountPoint.begin())->string() + "\\" +
                            mountPoint.filename().string() + "\\";
    SCOPED_TRACE(unc);
    // Both calls report success on the existing mount, yet the stat check shows the path is still
    // a separate file system afterwards.
    EXPECT_EQ(NetUseConnect(unc, "pelk", "secret"), 0);
    EXPECT_EQ(NetUseDisconnect(unc), 0);
    struct stat self, parent;
    ASSERT_EQ(stat(mountPoint.c_str(), &self), 0);
    ASSERT_EQ(stat(mountPoint.parent_path().c_str(), &parent), 0);
    EXPECT_NE(self.st_dev, parent.st_dev);
}

// A domain user is split at the backslash into a domain line and a username line, and a blank user
// writes no username line. A CR or LF anywhere gives nullopt, since it could add a line of its
// own.
TEST(CifsTest, CredentialsStayOutOfTheCommand) {
    const struct {
        const char* name;
        const char* user;
        const char* password;
        std::optional<std::string> expected;
    } cases[] = {
        {"user and password", "pelk", "s3cr=t;\"x", "username=pelk\npassword=s3cr=t;\"x\n"},
        {"domain user", "LANE\\pelk", "pw", "domain=LANE\nusername=pelk\npassword=pw\n"},
        {"blank user", "  ", "pw", "password=pw\n"},
        {"line feed in the password", "pelk", "pw\nusername=root", std::nullopt},
        {"carriage return in the user", "pel\rk", "pw", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CifsCredentials(c.user, c.password), c.expected);
    }

    // The command is an argument list, so the space in the share needs no quoting; the mount
    // belongs to this process's user and group.
    const auto command =
        CifsMountCommand("10.0.0.5", "pkg share", "/mnt/10.0.0.5/pkg share", "/tmp/pelk-cifs-1");
    ASSERT_TRUE(command);
    const std::string ids = ",uid=" + std::to_string(getuid()) + ",gid=" + std::to_string(getgid());
    EXPECT_EQ(*command, (std::vector<std::string>{
                            "/sbin/mount.cifs", "//10.0.0.5/pkg share", "/mnt/10.0.0.5/pkg share",
                            "-o", "credentials=/tmp/pelk-cifs-1" + ids + ",iocharset=utf8"}));
    // A comma in the credentials path would end that option and start another, so no command is
    // built.
    EXPECT_FALSE(CifsMountCommand("h", "s", "/mnt/h/s", "/tmp/a,uid=0"));
}

// The file is readable by its owner only, holds exactly the given text and is removed when the
// object is destroyed.
TEST(CifsTest, TheCredentialsFileIsPrivateAndGoesAway) {
    std::string path;
    {
        const TCredentialsFile file("username=pelk\npassword=secret\n");
        path = file.Path();
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadFile(path), "username=pelk\npassword=secret\n");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
