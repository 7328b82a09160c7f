// Web modules run as real child processes (shell scripts the tests write): their arguments,
// their pages and error pages, the time limit, the blocking form from another thread, the
// runner freed mid-run, the module route's request options and the order-event gate.

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_newpos6.h"
#include "file_utils.h"
#include "process_state.h"
#include "web_module_fixture.h"

namespace {

using controller_test::ProcessEventsUntil;
using controller_test::WebModuleTest;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Two panes in this order, so Browser(0) is "fid" and Browser(1) is "pred". In the tests below,
// wp_fid pages go to pane 0, wp_external and wp_predictive pages go to pane 1, and wp_grills has
// no pane.
constexpr std::string_view PanesSkin = R"(<Skin><Display><Objects>
  <WebBrowser ID="fid"><Contents><Content value="Fidelity" HideOnOrder="true"/></Contents></WebBrowser>
  <WebBrowser ID="pred"><Contents><Content value="PredictiveSales"/><Content value="WebPage"/></Contents></WebBrowser>
</Objects></Display></Skin>)";

// An empty subclass, so these tests get their own suite name.
class WebModuleRunnerTest : public WebModuleTest {};

// Each settings line after module and name becomes two arguments, -key then value. Each stays one
// argument even with quotes, spaces, a semicolon or a leading dash. htmlPage's value is made
// absolute, every errorTemplate gets the first errorTemplate value, and -InfoText with the
// container's info tag comes last.
TEST_F(WebModuleRunnerTest, EachOptionIsOneArgumentInTheSectionsOrderWithTheInfoTagLast) {
    CreateAndLoad(PanesSkin);
    Container().FInfoTagZUV = "42";
    WriteModule("dump.sh", R"(pwd > args.txt; for a in "$@"; do echo "$a" >> args.txt; done
echo page > "$(dirname "$0")/../fidOut.html")");
    const Lines settings{"module=mods\\dump.sh", "name=FIDELITY",
                         "htmlPage=fidOut.html", "errorTemplate=fidError.html",
                         "uid=a\" -x \"b; c",    "errorTemplate=other.html",
                         "note=-leading dash"};
    // A checked run succeeds because the page exists; the state becomes order and pane 0 gets the
    // absolute page with wp_fid.
    ASSERT_TRUE(RunBlocking(settings, wp_fid, true));
    const std::string folder = FRoot / "mods";
    const Lines expected{std::filesystem::canonical(folder).string(),
                         "-htmlPage",
                         FRoot / "fidOut.html",
                         "-errorTemplate",
                         "fidError.html",
                         "-uid",
                         "a\" -x \"b; c",
                         "-errorTemplate",
                         "fidError.html",
                         "-note",
                         "-leading dash",
                         "-InfoText",
                         "42"};
    // One line per argument, in the order the module received them.
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "mods/args.txt"), [&] {
        std::string text;
        for (const std::string& line : expected)
            text += line + "\n";
        return text;
    }());
    EXPECT_EQ(Container().GetState(), plq_Order);
    EXPECT_EQ(Browser(0).PageType, wp_fid);
    EXPECT_EQ(Browser(0).ExternalUrlReceived(), FRoot / "fidOut.html");
}

// With checking, the result is true only when the page appears. The error page, or nothing at all,
// gives false, no order state and nothing shown. Without checking, every run gives true, the order
// state and the page address, whether or not the file exists.
TEST_F(WebModuleRunnerTest, PageErrorPageOrNeitherWithAndWithoutChecking) {
    struct Case {
        const char* Name;
        const char* Writes;
        bool Check;
        bool Result;
        bool OrderState;
        std::string Shown;
    };
    const std::vector<Case> cases{
        {"page, checked", "echo p > ../out.html", true, true, true, "out.html"},
        {"error page, checked", "echo e > ../outError.html", true, false, false, "outError.html"},
        {"neither, checked", "true", true, false, false, ""},
        {"neither, unchecked", "true", false, true, true, "out.html"},
        {"error page, unchecked", "echo e > ../outError.html", false, true, true, "out.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case reloads the skin and starts from SSV with both output files deleted, so no
        // earlier case leaves a page behind.
        CreateAndLoad(PanesSkin);
        Container().setState(plq_SSV);
        DeleteFileIfExists(FRoot / "out.html");
        DeleteFileIfExists(FRoot / "outError.html");
        WriteModule("page.sh", c.Writes);
        const Lines settings{"module=mods/page.sh", "htmlPage=out.html"};
        // Checking waits the full page wait when nothing comes; the clock is manual.
        std::thread advance([&] {
            // 80 steps of 100 ms give 8 s of manual time in about 1.6 s of real time, enough for a
            // checked run that finds nothing to finish its page wait.
            for (int step = 0; step < 80; ++step) {
                std::this_thread::sleep_for(20ms);
                FClock.Advance(100ms);
            }
        });
        EXPECT_EQ(RunBlocking(settings, wp_fid, c.Check), c.Result);
        advance.join();
        EXPECT_EQ(Container().GetState() == plq_Order, c.OrderState);
        // An empty address means the pane was not navigated.
        EXPECT_EQ(Browser(0).ExternalUrlReceived(), c.Shown.empty() ? "" : FRoot / c.Shown);
    }
}

// A module file that does not exist, or a page type with no pane in this skin, each count as
// success, leave the state at SSV and are logged.
TEST_F(WebModuleRunnerTest, AMissingModuleOrAMissingPaneIsSuccessWithoutAStateChange) {
    CreateAndLoad(PanesSkin);
    Container().setState(plq_SSV);
    EXPECT_TRUE(RunBlocking({"module=mods/none.sh", "htmlPage=out.html"}, wp_fid, true));
    WriteModule("page.sh", "echo p > ../out.html");
    EXPECT_TRUE(RunBlocking({"module=mods/page.sh", "htmlPage=out.html"}, wp_grills, true));
    EXPECT_EQ(Container().GetState(), plq_SSV);
    const Lines debug = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(debug, "-- WebModule does not exists " + FRoot / "mods/none.sh"));
    EXPECT_TRUE(Contains(debug, "Webbrowser is not befined for content PageType wp_grills"));
}

// A 1 s limit ends a 30 s sleeper well within 5 s, and the unchecked run still reports true. Then,
// with a 30 s limit, freeing the container while another thread blocks in RunAndWait returns false
// to that thread within 5 s.
TEST_F(WebModuleRunnerTest, TheTimeLimitEndsASleeperAndFreeingTheRunnerReleasesItsCaller) {
    CreateAndLoad(PanesSkin);
    Container().WebModuleRunner().SetTimeLimit(1s);
    WriteModule("sleep.sh", "exec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunBlocking({"module=mods/sleep.sh"}, wp_fid, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    Container().WebModuleRunner().SetTimeLimit(30s);
    std::atomic<bool> done{false};
    bool result = true;
    std::thread caller([&] {
        result = Container().WebModuleRunner().RunAndWait({"module=mods/sleep.sh"}, wp_fid, false);
        done = true;
    });
    // Waits until the run is counted in progress, so the container is freed mid-run and not
    // before.
    ProcessEventsUntil([&] { return Container().WebModuleRunner().RunsInProgress() == 1; }, 5s);
    ASSERT_EQ(Container().WebModuleRunner().RunsInProgress(), 1u);
    const auto freed = std::chrono::steady_clock::now();
    FContainer.reset();
    caller.join();
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - freed, 5s);
    EXPECT_TRUE(Contains(LogLines("Errors_"),
                         "-- WebModule time limit reached " + FRoot / "mods/sleep.sh"));
}

// The script leaves a background sleeper and writes its pid. Both the time limit and Stop must end
// that sleeper too, not only the shell.
TEST_F(WebModuleRunnerTest, TheTimeLimitAndAStopEndWhatTheModuleStarted) {
    CreateAndLoad(PanesSkin);
    WriteModule("parent.sh", "sleep 60 & echo $! > pid; wait");
    const std::string pidFile = FRoot / "mods/pid";
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop" : "time limit");
        DeleteFileIfExists(pidFile);
        TWebModuleRunner& runner = Container().WebModuleRunner();
        if (byStop) {
            runner.SetTimeLimit(30s);
            std::optional<bool> result;
            ASSERT_TRUE(runner.Run({"module=mods/parent.sh"}, wp_fid, false,
                                   [&](bool done) { result = done; }));
            // Waits for the pid file so Stop comes after the sleeper exists.
            ASSERT_TRUE(pelk_test::WaitForPidFile(pidFile, 10s).has_value());
            runner.Stop();
            // A stopped run does not call its callback.
            EXPECT_FALSE(result.has_value());
        } else {
            runner.SetTimeLimit(3s);
            EXPECT_TRUE(RunBlocking({"module=mods/parent.sh"}, wp_fid, false));
        }
        // In both branches the pid file already exists by now, so a short wait suffices.
        const std::optional<pid_t> sleeper = pelk_test::WaitForPidFile(pidFile, 1s);
        ASSERT_TRUE(sleeper.has_value());
        EXPECT_TRUE(pelk_test::ProcessEndsWithin(*sleeper, 10s));
        // Ends the sleeper if it outlived the check, so it does not outlast the test.
        pelk_test::EndProcess(*sleeper);
    }
}

// The module route runs the section chosen by name=, ECHO_MODULE here, and passes that section's
// options. A plain request option is inserted before -InfoText. Refused lines are logged and
// dropped: keys that begin with a section key in any letter case, keys with a dash, space or line
// break, an empty key, and values that begin with a dash or slash.
TEST_F(WebModuleRunnerTest, TheModuleRoutePassesOnlyPlainOptionsAndNeedsAName) {
    WriteSettings("[ECHO_MODULE]\nmodule=mods/echo.sh\nhtmlPage=out.html\n");
    CreateAndLoad(PanesSkin);
    Container().FInfoTagZUV = "42";
    WriteModule("echo.sh",
                R"(for a in "$@"; do echo "$a" >> args.txt; done; echo p > ../out.html)");
    WriteModule("evil.sh", "touch evil.txt");
    // The arguments that the module got for one request.
    const auto argumentsFor = [&](const std::string& line) {
        DeleteFileIfExists(FRoot / "mods/args.txt");
        std::string answer;
        std::thread caller([&] { answer = Container().WS_LoadWebModule({"name=ECHO", line}); });
        ProcessEventsUntil([&] { return !answer.empty(); }, 10s);
        caller.join();
        EXPECT_EQ(answer, "/index.html");
        return pelk_test::ReadFile(FRoot / "mods/args.txt");
    };
    // The section's htmlPage, made absolute under the program folder.
    const std::string page = "-htmlPage\n" + FRoot / "out.html" + "\n";
    const std::string sectionOnly = page + "-InfoText\n42\n";
    // The name line passes nothing, even when given twice.
    EXPECT_EQ(argumentsFor("name=ECHO"), sectionOnly);
    EXPECT_EQ(argumentsFor("k=v"), page + "-k\nv\n-InfoText\n42\n");
    struct Case {
        const char* Line;
        const char* Logged;
    };
    const Case refused[] = {
        {"Module=mods/evil.sh", "Module"},
        {"HTMLPAGE=plq.ini", "HTMLPAGE"},
        {"errorTemplate:../plq.ini=1", "errorTemplate:../plq.ini"},
        {"errorTemplateX=1", "errorTemplateX"},
        {"HTMLPAGE2=1", "HTMLPAGE2"},
        {"-x=1", "-x"},
        {"a b=1", "a b"},
        {"a\nb=1", "a?b"},
        {"=1", ""},
        {"k=-errorTemplate:../plq.ini", "k"},
        {"k=/etc/passwd", "k"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(argumentsFor(c.Line), sectionOnly);
    }
    // evil.sh never ran, so no refused line replaced the section's module.
    EXPECT_FALSE(FileExists(FRoot / "mods/evil.txt"));
    const Lines errors = LogLines("Errors_");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Line);
        EXPECT_TRUE(
            Contains(errors, std::string("-- WebModule option from request ignored: ") + c.Logged));
    }
}

// An order change with choices to show starts the PREDICTIVE_EXT_MODULE and holds the events that
// follow. Once the module ends, the held change and total start replay in order: the order state,
// total_doshow, and pane 1 showing the page with the choices file as param.
TEST_F(WebModuleRunnerTest, OrderEventsWaitForTheChangesModuleAndKeepTheirOrder) {
    WriteSettings("[PREDICTIVE_EXT_MODULE]\nmodule=mods/wait.sh\nhtmlPage=pred.html\n");
    CreateAndLoad(PanesSkin);
    FRoot.WriteFile("allchoices.json", "{\"a\":\"é\"}");
    WriteModule("wait.sh", "while [ ! -e release ]; do sleep 0.05; done; echo p > ../pred.html");
    Container().setState(plq_SSV);
    TAdapterNewpos6& adapter = Container().Newpos6Adapter(0);
    adapter.hasChoicesToShow = true;
    Container().DoOnOrderChange(&adapter, {}, "1", "1", "1", "0", "0", "1", dtNewpos6);
    // The order change consumes the flag.
    EXPECT_FALSE(adapter.hasChoicesToShow);
    EXPECT_TRUE(Container().OrderChangeWaiting());
    Container().DoOnTotalStart(&adapter);
    // Three timer ticks during the wait leave the order timeout at 0.
    for (int tick = 0; tick < 3; ++tick)
        Container().t_ordertimeoutTimer();
    EXPECT_EQ(Container().OrderTimeoutSeconds(), 0);
    EXPECT_FALSE(Engine().total_doshow);
    EXPECT_EQ(Container().GetState(), plq_SSV) << "the change waits for its module";

    // The script polls for this file every 50 ms, so writing it lets the module finish.
    FRoot.WriteFile("mods/release", "");
    ProcessEventsUntil([&] { return !Container().OrderChangeWaiting(); }, 10s);
    ASSERT_FALSE(Container().OrderChangeWaiting());
    EXPECT_TRUE(Engine().total_doshow);
    EXPECT_EQ(Container().GetState(), plq_Order);
    EXPECT_EQ(Browser(1).PageType, wp_external);
    EXPECT_EQ(Browser(1).ExternalUrlReceived(),
              FRoot / "pred.html" + "?param=%7B%22a%22%3A%22%C3%A9%22%7D");
    const Lines debug = LogLines("ZuvDebug_");
    EXPECT_TRUE(Contains(debug, "Predictive: set true"));
    EXPECT_TRUE(Contains(debug, "On orderchange: Choicescreated and showed"));
}

// One more total stop than MaxHeldOrderEvents is sent while the change waits, so exactly one is
// dropped, and logged once.
TEST_F(WebModuleRunnerTest, TheGateHoldsAtMostItsLimitAndDropsTheRest) {
    WriteSettings("[PREDICTIVE_EXT_MODULE]\nmodule=mods/wait.sh\n");
    CreateAndLoad(PanesSkin);
    WriteModule("wait.sh", "while [ ! -e release ]; do sleep 0.05; done");
    TAdapterNewpos6& adapter = Container().Newpos6Adapter(0);
    adapter.hasChoicesToShow = true;
    Container().DoOnOrderChange(&adapter, {}, "1", "1", "1", "0", "0", "1", dtNewpos6);
    for (std::size_t event = 0; event <= TZQ_Container::MaxHeldOrderEvents; ++event)
        Container().DoOnTotalStop(&adapter);
    FRoot.WriteFile("mods/release", "");
    ProcessEventsUntil([&] { return !Container().OrderChangeWaiting(); }, 10s);
    EXPECT_EQ(CountOf(LogLines("Errors_"), "Order event dropped: queue full"), 1u);
}

// A scanned code runs the FIDELITY_MODULE and always answers "Processed". LastFIDScan keeps the
// code, and LastFIDScanOk follows whether the page or the error page appeared. Going from the end
// screen to SSV resets them to "" and true.
TEST_F(WebModuleRunnerTest, AScannedCodeRunsTheLoyaltyModuleAndIsKeptUntilTheOrderIsCleared) {
    WriteSettings("[FIDELITY_MODULE]\nmodule=mods/fid.sh\nhtmlPage=fidOut.html\n");
    CreateAndLoad(PanesSkin);
    struct Case {
        const char* Code;
        const char* Writes;
        bool Ok;
    };
    for (const Case& c : {Case{"111", "echo p > ../fidOut.html", true},
                          Case{"222", "echo e > ../fidOutError.html", false}}) {
        SCOPED_TRACE(c.Code);
        WriteModule("fid.sh", c.Writes);
        std::string answer;
        std::atomic<bool> done{false};
        std::thread caller([&] {
            answer = Container().WS_ScanLoyaltyCode({std::string("code=") + c.Code});
            done = true;
        });
        ProcessEventsUntil([&] { return done.load(); }, 10s);
        caller.join();
        EXPECT_EQ(answer, "Processed");
        EXPECT_EQ(Container().LastFIDScan, c.Code);
        EXPECT_EQ(Container().LastFIDScanOk, c.Ok);
        EXPECT_FALSE(Container().FOnScan) << "no host: no scan";
    }
    // Leaving the end screen clears the order data.
    Container().setState(plq_EndScreen);
    Container().setState(plq_SSV);
    EXPECT_EQ(Container().LastFIDScan, "");
    EXPECT_TRUE(Container().LastFIDScanOk);
}

// Codes that begin with a dash or slash are refused and logged, and leave LastFIDScan and
// LastFIDScanOk as the accepted "0042" set them.
TEST_F(WebModuleRunnerTest, ALoyaltyCodeThatReadsAsAnOptionIsRefused) {
    WriteSettings("[FIDELITY_MODULE]\nmodule=mods/fid.sh\nhtmlPage=fidOut.html\n");
    CreateAndLoad(PanesSkin);
    // The script appends its fourth argument. The single line in codes.txt below shows the module
    // ran once, for the accepted code.
    WriteModule("fid.sh", "echo \"$4\" >> codes.txt; echo p > ../fidOut.html");
    for (const char* code : {"0042", "-errorTemplate:../plq.ini", "/x"}) {
        SCOPED_TRACE(code);
        std::string answer;
        std::thread caller(
            [&] { answer = Container().WS_ScanLoyaltyCode({std::string("code=") + code}); });
        ProcessEventsUntil([&] { return !answer.empty(); }, 10s);
        caller.join();
        EXPECT_EQ(answer, "Processed");
        EXPECT_EQ(Container().LastFIDScan, "0042");
        EXPECT_TRUE(Container().LastFIDScanOk);
    }
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "mods/codes.txt"), "0042\n");
    const Lines errors = LogLines("Errors_");
    EXPECT_TRUE(Contains(errors, "Loyalty code refused: -errorTemplate:../plq.ini"));
    EXPECT_TRUE(Contains(errors, "Loyalty code refused: /x"));
}

// A predictive page gets "?atick=" and a run of digits. An external page gets the choices file as
// param, with the same value whether the file is UTF-8 or UTF-16 in either byte order. A missing
// file makes the run false, leaves the address empty and is logged once.
TEST_F(WebModuleRunnerTest, ThePagesAddressCarriesATickOrTheWholeChoicesFile) {
    CreateAndLoad(PanesSkin);
    WriteModule("page.sh", "echo p > ../out.html");
    const std::string page = FRoot / "out.html";
    const std::string param = "?param=%7B%22a%22%3A%22%C3%A9%22%7D";
    // {"a":"é"} with a byte-order mark in each UTF-16 order.
    const std::string utf16le("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}\0", 20);
    const std::string utf16be("\xFE\xFF\0{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}", 20);
    struct Case {
        const char* Name;
        TPageType PageType;
        std::optional<std::string> Choices;
        bool Result;
        std::string Shown;
    };
    const std::vector<Case> cases{
        {"predictive", wp_predictive, std::nullopt, true, page + "?atick="},
        {"UTF-8 choices", wp_external, "{\"a\":\"\xC3\xA9\"}", true, page + param},
        {"UTF-16LE choices", wp_external, utf16le, true, page + param},
        {"UTF-16BE choices", wp_external, utf16be, true, page + param},
        // The state and the page type have changed when the file is found missing.
        {"no choices file", wp_external, std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Container().setState(plq_SSV);
        // Pane 1 is cleared each case, so the checks see only this run's address and page type.
        Browser(1).SetExternalUrlReceived("");
        Browser(1).PageType = wp_unknown;
        DeleteFileIfExists(FRoot / "allchoices.json");
        if (c.Choices)
            FRoot.WriteFile("allchoices.json", *c.Choices);
        EXPECT_EQ(RunBlocking({"module=mods/page.sh", "htmlPage=out.html"}, c.PageType, false),
                  c.Result);
        EXPECT_EQ(Container().GetState(), plq_Order);
        EXPECT_EQ(Browser(1).PageType, c.PageType);
        const std::string shown = Browser(1).ExternalUrlReceived();
        if (c.PageType == wp_predictive) {
            ASSERT_TRUE(shown.starts_with(c.Shown)) << shown;
            // The tick is not fixed, so only its being nonempty and all digits is checked.
            const std::string tick = shown.substr(c.Shown.size());
            EXPECT_FALSE(tick.empty());
            EXPECT_EQ(tick.find_first_not_of("0123456789"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, c.Shown);
        }
    }
    EXPECT_EQ(CountOf(LogLines("Errors_"), "-- WebModule exception cannot read allchoices.json"),
              1u);
}

// A timeout line in the module settings sets the engine's empty-order timeout. A non-numeric
// value, or no line at all, leaves the 7 set before each run.
TEST_F(WebModuleRunnerTest, TheModulesTimeoutBecomesTheEmptyOrderTimeout) {
    CreateAndLoad(PanesSkin);
    WriteModule("page.sh", "echo p > ../out.html");
    struct Case {
        std::optional<std::string> Line;
        std::int32_t Timeout;
    };
    for (const Case& c : {Case{"timeout=45", 45}, Case{"timeout=abc", 7}, Case{std::nullopt, 7}}) {
        SCOPED_TRACE(c.Line.value_or("no timeout"));
        Engine().SetEmptyOrderTimeout(7);
        Lines settings{"module=mods/page.sh", "htmlPage=out.html"};
        if (c.Line)
            settings.push_back(*c.Line);
        EXPECT_TRUE(RunBlocking(settings, wp_fid, true));
        EXPECT_EQ(Engine().EmptyOrderTimeout(), c.Timeout);
    }
}

// Run returns within 200 ms while a 0.5 s script runs, and the 10 ms timer still fires at least 10
// times. RunAndWait called on this GUI thread throws std::logic_error instead of blocking.
TEST_F(WebModuleRunnerTest, TheGuiThreadRunsOnDuringARunAndNeverWaitsForOne) {
    CreateAndLoad(PanesSkin);
    WriteModule("sleep.sh", "sleep 0.5");
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    std::optional<bool> result;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Container().WebModuleRunner().Run({"module=mods/sleep.sh"}, wp_fid, false,
                                                  [&](bool done) { result = done; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    ProcessEventsUntil([&] { return result.has_value(); }, 5s);
    EXPECT_EQ(result, std::optional<bool>(true));
    EXPECT_GE(ticks, 10) << "the timer fired while the module ran";
    EXPECT_THROW(Container().WebModuleRunner().RunAndWait({"module=mods/sleep.sh"}, wp_fid, false),
                 std::logic_error);
}

}  // namespace
