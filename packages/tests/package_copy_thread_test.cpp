/*
 * Tests a background thread that copies a package from a network share into the program folder
 * when the share's descriptor time differs from the date stored in plq.ini, and that then stores
 * that date. TCopySite builds a temporary program folder and share on a manual clock, and gives
 * the thread connect and disconnect functions that record their calls. A pass is driven by Resume
 * and ends when Suspended reports true. Table cases run one or more passes and compare each pass's
 * "zupdate" lines, the stored date and the copied files. Other tests cover credentials, the
 * share's log, folder flags, an unwritable store, and suspension and shutdown timing.
 */
#include "package_copy_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "date_utils.h"
#include "log_file.h"
#include "log_lines.h"
#include "net_utils.h"
#include "package_update_settings.h"
#include "paths.h"
#include "private_mounts.h"
#include "program_info.h"
#include "scoped_share_root.h"
#include "settings_loader.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelk_test::ReadFile;
using pelk_test::TScopedShareRoot;
using pelk_test::TTempFolder;
using Lines = std::vector<std::string>;

// 6 May 2024, 10:20:30.
const TDateTime Moment{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch() + 10h + 20min + 30s};
// When the share's descriptor was written, in local time.
const TDateTime Written{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch() + 9h + 15min + 42s};
// Written as plq.ini stores LastPackageDate, to the second; the tables compare the store's text
// with it.
constexpr const char* WrittenText = "2024-05-06 09:15:42";

// UNC form with a trailing backslash; connect and disconnect calls are expected to carry exactly
// this text.
constexpr const char* SharePath = "\\\\127.0.0.1\\pkg\\";
// The "zupdate" lines of a pass that copied the whole share.
const Lines Copied = {"Start QKT package copy", "400 QKT All files copied successfully",
                      "End QKT package copy"};

// A real-time bound on every wait, so a thread that never finishes fails the test instead of
// hanging it.
constexpr auto Limit = 5s;

// Polls the condition in real time until it holds or the limit has passed; each look may first
// move a manual clock on.
bool WaitUntil(const std::function<bool()>& condition, const std::function<void()>& step = {}) {
    // The deadline is on the steady clock, so advancing the manual clock cannot end the wait
    // early.
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The step runs before each sleep while the condition is false. RunPass, for example,
        // advances the clock by RestartDelay every 10 ms until the thread suspends.
        if (step)
            step();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void SetWriteTime(const std::string& path, TDateTime local) {
    // Local time is turned into system time and then into file time, so the descriptor's write
    // time reads back as the given local moment.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(SystemFromLocal(local)));
}

// One recorded connect; the defaulted equality lets whole vectors of calls be compared with
// EXPECT_EQ.
struct TConnectCall {
    std::string Path;
    std::string User;
    std::string Password;
    bool operator==(const TConnectCall&) const = default;
};

// Holds a call of the share functions until the test opens it.
struct TGate {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Entered = false;
    bool Open = false;

    // Marks entry and wakes WaitForEntry, then blocks until Release. The 20 s timeout stops a gate
    // that is never opened from holding the thread for good.
    void Pass() {
        std::unique_lock lock(Lock);
        Entered = true;
        Changed.notify_all();
        Changed.wait_for(lock, 20s, [this] { return Open; });
    }
    // Returns false if no call reached the gate within Limit.
    bool WaitForEntry() {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, Limit, [this] { return Entered; });
    }
    // Open is set under the lock, so a Pass that arrives after Release sees it at once and does
    // not wait.
    void Release() {
        std::lock_guard lock(Lock);
        Open = true;
        Changed.notify_all();
    }
};

// A program folder "pelk/" with its settings store, and the share \\127.0.0.1\pkg\ at
// "shares/127.0.0.1/pkg/" below the share root, on the test's clock. The share functions record
// their calls.
class TCopySite {
  public:
    // By default PackagePath points at the share, with no date and no credentials.
    explicit TCopySite(const std::string& section = "[PACKAGEUPDATE]\r\nPackagePath=" +
                                                    std::string(SharePath) + "\r\n") {
        // Clears the global settings first, so nothing left by an earlier test reaches this one.
        SetPackageUpdateSettings({});
        SetProgramFolder(FProgram);
        FRoot.MakeFolder("pelk");
        FRoot.MakeFolder("shares/127.0.0.1/pkg");
        WriteIni(section);
    }
    // The thread goes first, while the loader and settings it may read are still in place.
    ~TCopySite() {
        FThread.reset();
        SetSettingsLoader(nullptr);
        SetPackageUpdateSettings({});
    }

    // Replaces plq.ini and reads it as start-up does.
    void WriteIni(const std::string& text) {
        FRoot.WriteFile("pelk/plq.ini", text);
        LoadStore();
    }
    void LoadStore() {
        // The old loader is unregistered before make_unique replaces it, so the global pointer
        // never refers to a freed loader.
        SetSettingsLoader(nullptr);
        FSettings = std::make_unique<TSettingsLoader>(FProgram + "plq.ini");
        SetSettingsLoader(FSettings.get());
        // Fills the global PackageUpdateSettings from the new store, as start-up does.
        LoadPackageUpdateSettings(*FSettings);
    }

    // A descriptor and a package on the share, and a log left there by another display.
    void FillShare(TDateTime descriptorWritten = Written) const {
        FRoot.WriteFile("shares/127.0.0.1/pkg/Data/a.txt", "a");
        FRoot.WriteFile("shares/127.0.0.1/pkg/pkg.zip", "zip");
        FRoot.WriteFile("shares/127.0.0.1/pkg/Debug/pelk240505.log", "other display\r\n");
        // The descriptor is written last and its time set after the write, since writing the file
        // would reset it.
        SetWriteTime(FRoot.WriteFile("shares/127.0.0.1/pkg/ZUPDATE.XML", "<zupdate/>"),
                     descriptorWritten);
    }

    // Made on first use, so a test can rewrite plq.ini before the thread exists. Tests that need a
    // gate or another shutdown limit assign MakeThread's result to FThread themselves.
    TPackageCopyThread& Thread() {
        if (!FThread)
            FThread = MakeThread();
        return *FThread;
    }
    // With a gate, each connect waits at it after being recorded.
    std::unique_ptr<TPackageCopyThread> MakeThread(
        std::chrono::milliseconds shutdownLimit = TPackageCopyThread::DefaultShutdownLimit,
        std::shared_ptr<TGate> gate = nullptr) {
        // The connect function runs on the copy thread while the test reads the records, so both
        // sides take FCallsLock. It returns 0 for every call.
        return std::make_unique<TPackageCopyThread>(
            [this, gate](std::string_view path, std::string_view user, std::string_view password) {
                {
                    std::lock_guard lock(FCallsLock);
                    FConnects.push_back(
                        {std::string(path), std::string(user), std::string(password)});
                }
                // The gate is passed after recording, so Connects already shows a call that is
                // being held.
                if (gate)
                    gate->Pass();
                return 0;
            },
            [this](std::string_view path) {
                std::lock_guard lock(FCallsLock);
                FDisconnects.emplace_back(path);
                return 0;
            },
            shutdownLimit);
    }
    // A new thread on a store read again, as after a restart of the program.
    void Restart() {
        // The old thread is destroyed before the store is reloaded. Clearing FResumed makes the
        // next RunPass a first resume, with no clock delay.
        FThread.reset();
        FResumed = false;
        LoadStore();
    }

    // One resume and the pass it starts, until the thread is suspended again. A resume after
    // the first waits on the clock, which is moved on until the pass has run.
    void RunPass() {
        // A first resume starts a pass at once; later ones wait RestartDelay on the manual clock,
        // so only they need the step.
        const bool first = !FResumed;
        FResumed = true;
        Thread().Resume();
        // A failed ASSERT here returns only from RunPass; the calling test then goes on to its
        // next checks.
        ASSERT_TRUE(WaitUntil([this] { return Thread().Suspended(); },
                              [&] {
                                  if (!first)
                                      FClock.Advance(TPackageCopyThread::RestartDelay);
                              }));
    }

    // The category's lines since the last call.
    Lines NewLines(const std::string& category) {
        // The log writer is released while the file is read and replaced afterwards.
        FLog.reset();
        // For Moment and "zupdate" this reads "Debug/zupdate240506.log" in the program folder.
        Lines all = pelk_test::LogLineTexts(FProgram + "Debug/" + category +
                                            DateToYYMMDD(FClock.Now()) + ".log");
        FLog = std::make_unique<TLogWriter>();
        Lines fresh(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(FSeen[category], all.size())),
            all.end());
        FSeen[category] = all.size();
        return fresh;
    }

    std::vector<TConnectCall> Connects() {
        std::lock_guard lock(FCallsLock);
        return FConnects;
    }
    std::vector<std::string> Disconnects() {
        std::lock_guard lock(FCallsLock);
        return FDisconnects;
    }

    std::string Program(const std::string& relative) const { return FProgram + relative; }
    std::string Share(const std::string& relative) const {
        return FRoot / ("shares/127.0.0.1/pkg/" + relative);
    }

    // Members are built in order: the temp folder first, since the share root and program path
    // derive from it, and the clock before the scope that installs it.
    TTempFolder FRoot;
    TScopedShareRoot FShareRootScope{FRoot / "shares"};
    const std::string FProgram = FRoot.Folder() + "pelk/";
    TManualClock FClock{Moment};
    TScopedClock FClockScope{FClock};
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    std::unique_ptr<TSettingsLoader> FSettings;
    // The number of lines already returned, per log category.
    std::map<std::string, std::size_t> FSeen;
    std::mutex FCallsLock;
    std::vector<TConnectCall> FConnects;
    std::vector<std::string> FDisconnects;
    bool FResumed = false;
    std::unique_ptr<TPackageCopyThread> FThread;
};

// A fresh loader on the file shows what the thread wrote to disk, not the in-memory settings; the
// result is "" when the key is absent.
std::string StoredDate(TCopySite& site) {
    TSettingsLoader store(site.Program("plq.ini"));
    return store.ReadString("PACKAGEUPDATE", "LastPackageDate", "");
}

// ---- The passes ----

struct TPass {
    // Runs before the pass's resume, for example to restart or to remove a copied file.
    std::function<void(TCopySite&)> Before;
    // The "zupdate" lines of the pass.
    Lines Logged;
};

struct TCopyCase {
    const char* Name;
    std::function<void(TCopySite&)> Arrange;
    std::vector<TPass> Passes;
    // LastPackageDate in plq.ini after the passes.
    std::string Stored;
    std::function<void(TCopySite&)> Check;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const TCopyCase& test, std::ostream* out) {
    *out << test.Name;
}

class PackageCopyTableTest : public TCopySite, public testing::TestWithParam<TCopyCase> {};

TEST_P(PackageCopyTableTest, CopiesWhenTheDescriptorTimeChanged) {
    GetParam().Arrange(*this);
    // For each pass: its own set-up, one resume, its new log lines, and a thread that suspended
    // again.
    for (std::size_t pass = 0; pass < GetParam().Passes.size(); ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        if (GetParam().Passes[pass].Before)
            GetParam().Passes[pass].Before(*this);
        RunPass();
        Lines expected = GetParam().Passes[pass].Logged;
        // "{share}" becomes the share's local path, which differs for each temp folder; only the
        // first occurrence in a line is replaced.
        for (std::string& line : expected) {
            if (const std::size_t at = line.find("{share}"); at != std::string::npos)
                line.replace(at, 7, Share(""));
        }
        EXPECT_EQ(NewLines("zupdate"), expected);
        EXPECT_TRUE(Thread().Suspended());
    }
    EXPECT_EQ(StoredDate(*this), GetParam().Stored);
    GetParam().Check(*this);
}

void ExpectShareCopied(TCopySite& site) {
    EXPECT_EQ(ReadFile(site.Program("Data/a.txt")), "a");
    EXPECT_EQ(ReadFile(site.Program("pkg.zip")), "zip");
    EXPECT_EQ(ReadFile(site.Program("ZUPDATE.XML")), "<zupdate/>");
    // The share's log folder comes along, with this display's lines of the pass.
    EXPECT_EQ(ReadFile(site.Program("Debug/pelk240505.log")), "other display\r\n");
    // The share's Debug folder is copied together with today's log; Moment is 6 May, hence 240506.
    EXPECT_TRUE(fs::exists(site.Program("Debug/pelk240506.log")));
}

void ExpectNothingCopied(TCopySite& site) {
    // Only pkg.zip is checked: it is the file whose presence shows that a copy happened.
    EXPECT_FALSE(fs::exists(site.Program("pkg.zip")));
}

// A second pass that expects no lines shows that an unchanged descriptor time copies nothing and
// logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageCopyTableTest,
    testing::Values(
        TCopyCase{"NoDateYetCopiesEverythingOnce",
                  [](TCopySite& site) { site.FillShare(); },
                  {{{}, Copied}, {{}, {}}},
                  WrittenText,
                  [](TCopySite& site) {
                      ExpectShareCopied(site);
                      // The in-memory date follows the stored text.
                      EXPECT_EQ(PackageUpdateSettings().LastPackageDate, Written);
                  }},
        TCopyCase{"AnOlderDescriptorIsCopiedToo",
                  [](TCopySite& site) {
                      // The stored 12:00:00 is later than the descriptor's 09:15:42, and the share
                      // is still copied, since only a different time matters.
                      site.WriteIni("[PACKAGEUPDATE]\r\nPackagePath=" + std::string(SharePath) +
                                    "\r\nLastPackageDate=2024-05-06 12:00:00\r\n");
                      site.FillShare();
                  },
                  {{{}, Copied}},
                  WrittenText,
                  ExpectShareCopied},
        TCopyCase{"TheSameTimeIsNotCopiedAgainAfterARestart",
                  [](TCopySite& site) { site.FillShare(); },
                  {{{}, Copied},
                   {[](TCopySite& site) {
                        site.Restart();
                        // The restart rereads the date from disk, and removing pkg.zip would show
                        // any second copy.
                        fs::remove(site.Program("pkg.zip"));
                    },
                    {}}},
                  WrittenText,
                  ExpectNothingCopied},
        TCopyCase{
            "AnOddSecondWithMillisecondsIsRoundedDown",
            [](TCopySite& site) { site.FillShare(Written + 1s + 567ms); },
            {{{}, Copied}, {[](TCopySite& site) { fs::remove(site.Program("pkg.zip")); }, {}}},
            WrittenText,
            ExpectNothingCopied},
        TCopyCase{"AFailedCopyKeepsTheDateAndTheNextResumeCopies",
                  [](TCopySite& site) {
                      site.FillShare();
                      // A plain file named "data" in the program folder makes creating the share's
                      // Data folder fail.
                      site.FRoot.WriteFile("pelk/data", "a file where the share has a folder");
                  },
                  {{{},
                    {"Start QKT package copy", "404 QKT Error in ForceDirectories",
                     "End QKT package copy"}},
                   {[](TCopySite& site) {
                        // The failed pass left the date at zero, so the next resume tries again.
                        EXPECT_EQ(PackageUpdateSettings().LastPackageDate, PackageDateZero);
                        fs::remove(site.Program("data"));
                    },
                    Copied}},
                  WrittenText,
                  ExpectShareCopied},
        TCopyCase{"AnEntryAfterTheDescriptorThatFailsLeavesNoDescriptorAndTheDate",
                  [](TCopySite& site) {
                      site.FillShare();
                      // Entries named to come after the descriptor; the one under zv_block fails
                      // because a file of that name sits in the program folder.
                      site.FRoot.WriteFile("shares/127.0.0.1/pkg/zv_block/b.txt", "b");
                      site.FRoot.WriteFile("shares/127.0.0.1/pkg/zz_pkg.zip", "zz");
                      site.FRoot.WriteFile("pelk/zv_block", "a file where the share has a folder");
                  },
                  {{{},
                    {"Start QKT package copy", "404 QKT Error in ForceDirectories",
                     "End QKT package copy"}},
                   {[](TCopySite& site) {
                        // The failed pass removed or never kept the descriptor, so nothing
                        // suggests the package is complete.
                        EXPECT_FALSE(fs::exists(site.Program("ZUPDATE.XML")));
                        EXPECT_EQ(PackageUpdateSettings().LastPackageDate, PackageDateZero);
                        fs::remove(site.Program("zv_block"));
                    },
                    Copied}},
                  WrittenText,
                  [](TCopySite& site) {
                      ExpectShareCopied(site);
                      EXPECT_EQ(ReadFile(site.Program("zv_block/b.txt")), "b");
                      EXPECT_EQ(ReadFile(site.Program("zz_pkg.zip")), "zz");
                  }},
        TCopyCase{
            "ADescriptorThatCannotBeCopiedLeavesTheDate",
            [](TCopySite& site) {
                site.FillShare();
                // A folder named zupdate.xml blocks the descriptor, while the other files are
                // still copied; the date stays unset.
                site.FRoot.MakeFolder("pelk/zupdate.xml");
            },
            {{{},
              {"Start QKT package copy", "402 QKT No file was copied", "End QKT package copy"}}},
            "",
            [](TCopySite& site) {
                EXPECT_EQ(ReadFile(site.Program("pkg.zip")), "zip");
                EXPECT_TRUE(fs::is_directory(site.Program("zupdate.xml")));
                EXPECT_EQ(PackageUpdateSettings().LastPackageDate, PackageDateZero);
            }},
        TCopyCase{"AnEmptyPathIsNoShare",
                  [](TCopySite& site) {
                      // An empty path is logged as "\", since a backslash is appended. Both passes
                      // log it, so the thread keeps retrying.
                      site.WriteIni("[PACKAGEUPDATE]\r\nPackagePath=\r\n");
                      site.FillShare();
                  },
                  {{{}, {"QKT package copy ERROR - no access to folder \\"}},
                   {{}, {"QKT package copy ERROR - no access to folder \\"}}},
                  "",
                  ExpectNothingCopied},
        TCopyCase{"ADrivePathIsNoShare",
                  [](TCopySite& site) {
                      // A drive path is not taken as a share, and nothing is read from it.
                      site.WriteIni("[PACKAGEUPDATE]\r\nPackagePath=D:\\updates\r\n");
                  },
                  {{{}, {"QKT package copy ERROR - no access to folder D:\\updates\\"}}},
                  "",
                  ExpectNothingCopied},
        TCopyCase{"APosixPathIsNoShare",
                  [](TCopySite& site) {
                      site.FillShare();
                      // The share's local folder exists, yet a POSIX path is refused like any path
                      // that is not a share.
                      site.WriteIni("[PACKAGEUPDATE]\r\nPackagePath=" + site.Share("") + "\r\n");
                  },
                  {{{}, {"QKT package copy ERROR - no access to folder {share}\\"}}},
                  "",
                  ExpectNothingCopied},
        TCopyCase{"AShareThatIsNotThere",
                  [](TCopySite& site) {
                      // A share name with no folder below the share root.
                      site.WriteIni("[PACKAGEUPDATE]\r\nPackagePath=\\\\127.0.0.1\\other\r\n");
                  },
                  {{{}, {"QKT package copy ERROR - no access to folder \\\\127.0.0.1\\other\\"}}},
                  "",
                  ExpectNothingCopied}),
    [](const testing::TestParamInfo<TCopyCase>& info) { return info.param.Name; });

class PackageCopyTest : public TCopySite, public testing::Test {
  protected:
    // Rewrites plq.ini with the share path and both credentials; the caller restarts for the
    // thread to read them.
    void WriteCredentials(const std::string& user, const std::string& password) {
        WriteIni("[PACKAGEUPDATE]\r\nPackagePath=" + std::string(SharePath) +
                 "\r\nPackagePath_UserName=" + user + "\r\nPackagePath_Password=" + password +
                 "\r\n");
    }
};

TEST_F(PackageCopyTest, TheShareIsConnectedAtEveryPassOnlyWithUserAndPassword) {
    const struct {
        const char* user;
        const char* password;
        bool connected;
    } cases[] = {
        {"alice", "s3cret!", true},
        {"alice", "", false},
        {"", "s3cret!", false},
        {"alice", "   ", false},
    };
    FillShare();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        WriteCredentials(c.user, c.password);
        // A new thread on the rewritten store; earlier connects are counted first and then cut
        // from the record.
        Restart();
        const std::size_t before = Connects().size();
        RunPass();
        RunPass();
        std::vector<TConnectCall> calls = Connects();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        const TConnectCall call{SharePath, c.user, c.password};
        const std::vector<TConnectCall> expected =
            c.connected ? std::vector<TConnectCall>{call, call} : std::vector<TConnectCall>{};
        EXPECT_EQ(calls, expected);
    }
    // No disconnect in any pass: the connection is left open between passes.
    EXPECT_TRUE(Disconnects().empty()) << "the thread keeps the connection";
    FLog.reset();
    for (const std::string& log :
         {Program("Debug/zupdate240506.log"), Program("Debug/Errors_240506.log"),
          Share("Debug/pelk240506.log")}) {
        // The password must not appear in the program's logs or in the share's log.
        EXPECT_EQ(ReadFile(log).find("s3cret"), std::string::npos) << log;
    }
    // The share's log of the day was still written.
    EXPECT_NE(ReadFile(Share("Debug/pelk240506.log")), "");
}

TEST_F(PackageCopyTest, EachPassAppendsItsLinesToTheSharesLogOfTheDay) {
    FillShare();
    fs::remove_all(Share("Debug"));
    RunPass();
    RunPass();
    // The shared middle of each share log line, after the six-digit time of day.
    const std::string middle =
        " ZUV VER=" + GetAppVersion(4) + ";  IP=" + GetHostIPAddress() + " -> ";
    // "102030" is Moment's time of day; the first pass logs the check and the copy.
    const std::string first = "102030" + middle + "Check update folder availability: OK\r\n" +
                              "102030" + middle + "Update package copy: OK\r\n";
    const std::string log = ReadFile(Share("Debug/pelk240506.log"));
    ASSERT_TRUE(log.starts_with(first)) << log;
    const std::string second = log.substr(first.size());
    // 38 is the length of "Check update folder availability: OK\r\n". The second pass logs only
    // the check, and its time is not fixed because the clock moved.
    EXPECT_EQ(second.size(), 6 + middle.size() + 38);
    EXPECT_TRUE(std::all_of(second.begin(), second.begin() + 6, ::isdigit)) << second;
    EXPECT_EQ(second.substr(6), middle + "Check update folder availability: OK\r\n");
}

// Without a PACKAGEUPDATE section the thread waits on the clock, logs nothing, copies nothing and
// never suspends.
TEST_F(PackageCopyTest, WithoutTheSectionTheThreadWaitsAndNeverSuspends) {
    SetPackageUpdateSettings({});
    WriteIni("[GENERAL]\r\n");
    FillShare();
    Thread().Resume();
    for (int second = 0; second < 5; ++second) {
        std::this_thread::sleep_for(150ms);
        FClock.Advance(1s);
        EXPECT_FALSE(Thread().Suspended());
    }
    EXPECT_EQ(NewLines("zupdate"), Lines{});
    EXPECT_FALSE(fs::exists(Program("pkg.zip")));
}

// Changes the current folder for the life of this object.
class TScopedCurrentFolder {
  public:
    // The previous folder is kept so the destructor can restore it even if the test fails.
    explicit TScopedCurrentFolder(const fs::path& folder) : FPrevious(fs::current_path()) {
        fs::current_path(folder);
    }
    ~TScopedCurrentFolder() { fs::current_path(FPrevious); }

  private:
    fs::path FPrevious;
};

TEST_F(PackageCopyTest, CheckUpdateFolderFlags) {
    FRoot.MakeFolder("shares/127.0.0.1/pkg/drop");
    FRoot.WriteFile("shares/127.0.0.1/pkg/file.txt", "x");
    // A drive path is a relative path here: "D:" is a folder of the current folder.
    FRoot.MakeFolder("D:/updates");
    const TScopedCurrentFolder current(FRoot.Path());
    constexpr int Checked = TPackageCopyThread::FlagChecked;
    constexpr int Share = TPackageCopyThread::FlagShareFolder;
    constexpr int Local = TPackageCopyThread::FlagLocalFolder;
    constexpr int Writable = TPackageCopyThread::FlagWritable;
    // Connects happen only for share paths with a user, disconnects for share paths whose
    // connection is not kept. The flags add Share for an existing path on a share, file or folder,
    // Local for an existing drive path, and Writable only for folders.
    const struct {
        std::string path;
        const char* user;
        bool keepConnection;
        int flags;
        std::size_t connects;
        std::size_t disconnects;
    } cases[] = {
        {SharePath, "", true, Checked | Share | Writable, 0, 0},
        {"\\\\127.0.0.1\\pkg\\drop\\", "alice", true, Checked | Share | Writable, 1, 0},
        {"\\\\127.0.0.1\\pkg\\file.txt", "", true, Checked | Share, 0, 0},
        {"\\\\127.0.0.1\\pkg\\missing\\", "alice", true, Checked, 1, 0},
        {"\\\\127.0.0.1\\other\\", "", true, Checked, 0, 0},
        {SharePath, "alice", false, Checked | Share | Writable, 1, 1},
        {"\\\\127.0.0.1\\other\\", "", false, Checked, 0, 1},
        {"D:\\updates\\", "alice", true, Checked | Local | Writable, 0, 0},
        {"D:\\missing\\", "", true, Checked, 0, 0},
        {FRoot / "shares/127.0.0.1/pkg/", "alice", true, Checked, 0, 0},
        {"\\", "", true, Checked, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.user);
        const std::size_t connects = Connects().size();
        const std::size_t disconnects = Disconnects().size();
        int flags = 0;
        // A password is passed only together with a user.
        Thread().CheckUpdateFolder(c.path, flags, c.keepConnection, c.user,
                                   *c.user != 0 ? "pw" : "");
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(Connects().size() - connects, c.connects);
        EXPECT_EQ(Disconnects().size() - disconnects, c.disconnects);
    }
    // The first disconnect comes from the share case that does not keep its connection, and
    // carries the path as given.
    ASSERT_FALSE(Disconnects().empty());
    EXPECT_EQ(Disconnects().front(), SharePath);
}

// Runs in a child process with private mounts: plq.ini read-only, where even root cannot
// replace it. The exit code tells whether every expectation held.
int CopyWithAnUnwritableStore() {
    // Set inside the block, so the site and its thread are destroyed before the exit code is
    // returned.
    bool held = false;
    {
        TCopySite site;
        site.FillShare();
        // Without private mounts the child reports this so the parent skips the test instead of
        // failing it.
        if (!pelk_test::MountReadOnly(site.Program("plq.ini")))
            return pelk_test::NoPrivateMounts;
        for (int pass = 0; pass < 2; ++pass) {
            site.RunPass();
            const Lines lines = site.NewLines("zupdate");
            // The copy succeeds, then saving the date throws, and the exception is logged as a
            // third line.
            EXPECT_EQ(lines.size(), 4u);
            if (lines.size() == 4) {
                EXPECT_EQ(lines[0], "Start QKT package copy");
                EXPECT_EQ(lines[1], "400 QKT All files copied successfully");
                EXPECT_TRUE(lines[2].starts_with("Exception om Get LastPackage Update: "))
                    << lines[2];
                EXPECT_EQ(lines[3], "End QKT package copy");
            }
            // Since the date was never saved, it stays zero and the next pass copies again.
            EXPECT_EQ(PackageUpdateSettings().LastPackageDate, PackageDateZero);
        }
        EXPECT_EQ(StoredDate(site), "");
        // The failure flag is read in the child, where the expectations ran; only the exit code
        // reaches the parent.
        held = !testing::Test::HasFailure();
    }
    return held ? 0 : 1;
}

TEST(PackageCopyStoreTest, AnUnwritableStoreIsLoggedAndTheNextPassCopiesAgain) {
    const int exitCode = pelk_test::RunInPrivateMounts(CopyWithAnUnwritableStore);
    // A skip rather than a failure, since the platform offers no private mount namespace.
    if (exitCode == pelk_test::NoPrivateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(exitCode, 0);
}

// ---- Suspension and shutdown ----

TEST_F(PackageCopyTest, TheFirstResumeRunsAPassAtOnceALaterOneAfterASecondOnTheClock) {
    WriteCredentials("alice", "pw");
    Thread().Resume();
    // The first resume needs no clock move.
    ASSERT_TRUE(WaitUntil([&] { return Thread().Suspended(); }));
    EXPECT_EQ(Connects().size(), 1u);

    Thread().Resume();
    EXPECT_FALSE(Thread().Suspended());
    std::this_thread::sleep_for(200ms);
    // One millisecond short of RestartDelay: the 300 ms of real time show that no pass started.
    FClock.Advance(TPackageCopyThread::RestartDelay - 1ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Connects().size(), 1u);
    EXPECT_FALSE(Thread().Suspended());
    FClock.Advance(1ms);
    ASSERT_TRUE(WaitUntil([&] { return Thread().Suspended(); }));
    // The last millisecond starts the second pass and its connect.
    EXPECT_EQ(Connects().size(), 2u);
}

TEST_F(PackageCopyTest, DestructionReturnsAtOnceWhileSuspendedOrWaiting) {
    const struct {
        const char* name;
        std::function<void(TCopySite&)> arrange;
    } cases[] = {
        {"never resumed", [](TCopySite&) {}},
        {"suspended after a pass", [](TCopySite& site) { site.RunPass(); }},
        {"waiting after a resume",
         [](TCopySite& site) {
             site.RunPass();
             site.Thread().Resume();
         }},
        {"waiting without a package path",
         [](TCopySite& site) {
             SetPackageUpdateSettings({});
             site.Thread().Resume();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        // Gives the thread time to reach its wait before the destruction is timed.
        std::this_thread::sleep_for(50ms);
        const auto start = std::chrono::steady_clock::now();
        FThread.reset();
        // The next case's first RunPass counts as a first resume again.
        FResumed = false;
        // A destructor that waited for a pass or for the clock would take far longer than this
        // second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

TEST_F(PackageCopyTest, DestructionInMidPassReturnsAfterTheCopy) {
    WriteCredentials("alice", "pw");
    FillShare();
    const auto gate = std::make_shared<TGate>();
    FThread = MakeThread(TPackageCopyThread::DefaultShutdownLimit, gate);
    FThread->Resume();
    ASSERT_TRUE(gate->WaitForEntry());
    // Destroyed on another thread, since the destructor blocks while the gate holds the connect.
    auto destroyed = std::async(std::launch::async, [this] { FThread.reset(); });
    // Still blocked after 300 ms: destruction waits for the running pass.
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
    gate->Release();
    // Once opened, the pass finishes its copy and stores the date before destruction returns.
    ASSERT_EQ(destroyed.wait_for(Limit), std::future_status::ready);
    EXPECT_EQ(NewLines("zupdate"), Copied);
    EXPECT_EQ(StoredDate(*this), WrittenText);
}

TEST_F(PackageCopyTest, AShareThatStopsAnsweringIsLeftBehindAtShutdown) {
    WriteCredentials("alice", "pw");
    FillShare();
    auto gate = std::make_shared<TGate>();
    const std::weak_ptr<TGate> watched = gate;
    // A 200 ms shutdown limit; the gate is moved, so only the thread's connect function keeps it
    // alive.
    FThread = MakeThread(200ms, std::move(gate));
    FThread->Resume();
    ASSERT_TRUE(watched.lock()->WaitForEntry());

    const auto start = std::chrono::steady_clock::now();
    FThread.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // The destructor waited the shutdown limit and no more, leaving the held pass behind.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(NewLines("zupdate"), Lines{"Package copy still running at shutdown"});

    // Once the share answers, the pass ends without touching the store, and the thread with it.
    watched.lock()->Release();
    // The gate expires only when the pass has ended and its connect function has been destroyed
    // with the thread.
    ASSERT_TRUE(WaitUntil([&] { return watched.expired(); }));
    EXPECT_EQ(NewLines("zupdate"), Copied);
    // The copy completed, but the date was not stored.
    EXPECT_EQ(StoredDate(*this), "");
}

}  // namespace
