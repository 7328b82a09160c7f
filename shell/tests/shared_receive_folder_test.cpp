// The program folder's "Temp" is both the zip-package connector's receive folder and the folder
// where the NewPOS 6 file receiver stores what registers push: a pushed file must never take
// the name of one of the connector's own files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "dax2_client.h"
#include "dax2_server.h"
#include "event_pump.h"
#include "file_transfer.h"
#include "log_file.h"
#include "paths.h"
#include "storable_name.h"
#include "temp_folder.h"
#include "test_zip.h"
#include "text_utils.h"
#include "zip_listener_np6.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelk_test::PumpPatience;
using pelk_test::ReadFile;

template <typename Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + PumpPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return done();
}

TEST(SharedReceiveFolderTest, AnAcknowledgedArchiveOutlivesAPushedFileNamedLikeTheConnectorsFiles) {
    pelk_test::TTempFolder site;
    SetProgramFolder(site.Folder());
    TLogWriter log;
    TManualClock clock(Clock().Now());
    const TScopedClock useClock(clock);
    site.MakeFolder("Temp");
    const std::string pendingList = site / ("Temp/" + std::string(PendingArchivesFile));

    auto connector = std::make_unique<TDax2Server>(0, site / "Data", site / "Temp");
    const pelk_test::TTempFolder outgoing;
    pelk_test::WriteTestZip(outgoing / "pages.zip", {{.Name = "page.txt", .Data = "extracted"}});
    TDax2SendPlan plan;
    plan.ReplyWait = 3s;
    EXPECT_EQ(SendDax2Frame("127.0.0.1", static_cast<std::uint16_t>(connector->Port()),
                            ReadFile(outgoing / "pages.zip"), plan)
                  .Reply,
              "\x4F\x03");
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(pendingList).empty(); }));
    const std::string listed = ReadFile(pendingList);
    const std::string archive = SplitString(listed, '\n').front();
    // The names the connector really made are refused.
    EXPECT_FALSE(IsStorableName(archive)) << archive;
    EXPECT_FALSE(IsStorableName(PendingArchivesFile));

    TZipListenerNP6 receiver;
    ASSERT_TRUE(receiver.OpenZipChannel(0));
    for (const std::string& name : {std::string(PendingArchivesFile), archive}) {
        SCOPED_TRACE(name);
        TFileTransferPlan push;
        push.Header = BuildFileHeader("lane1", name, "5");
        push.Content = "wrong";
        push.HeaderWait = PumpPatience;
        EXPECT_TRUE(pelk_test::WhilePumping([&] {
                        return SendFileTransfer("127.0.0.1", receiver.ListeningPort(), push);
                    }).ClosedEarly);
    }
    EXPECT_TRUE(receiver.WaitForWorker(PumpPatience));
    EXPECT_EQ(ReadFile(pendingList), listed);

    // A connector of the next start finds the list and extracts the archive.
    connector.reset();
    connector = std::make_unique<TDax2Server>(0, site / "Data", site / "Temp");
    clock.Advance(std::chrono::seconds(TProcessZipThread::DefaultInterval) + 1ms);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(site / "Data/page.txt") == "extracted"; }));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(pendingList).empty(); }));
}

}  // namespace
