// The screen controller's web modules: the module runs by name, the loyalty code run, the
// host scan for a loyalty code and the two routes that start them.

#include <thread>

#include "clock.h"
#include "log_file.h"
#include "quarn_sdk_binding.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "text_case.h"
#include "text_utils.h"
#include "web_module_runner.h"

namespace {

// How long the loyalty scan pauses between two attempts of the host's scanner.
constexpr std::chrono::milliseconds LoyaltyScanPause{100};
// How long "/scanFID" lets the host's scanner look for a code.
constexpr std::int32_t RouteScanSeconds = 10;
// The scanner the loyalty scan asks the host for.
constexpr std::int32_t LoyaltyScanSource = 2;

// Options that name the program or the files it writes: a request must not choose them.
constexpr std::string_view RequestForbiddenOptions[] = {"module", "htmlPage", "errorTemplate"};

std::vector<std::string> ModuleSection(std::string_view aModule) {
    const TSettingsLoader* settings = SettingsLoader();
    return settings == nullptr ? std::vector<std::string>()
                               : settings->ReadSectionValues(std::string(aModule) + "_MODULE");
}

bool IsForbiddenRequestOption(std::string_view line) {
    const std::string_view name = line.substr(0, line.find('='));
    for (std::string_view forbidden : RequestForbiddenOptions) {
        if (SameText(name, forbidden))
            return true;
    }
    return false;
}

}  // namespace

bool TZQ_Container::ExecWebModule(const std::vector<std::string>& aParamList, TPageType aPageType,
                                  bool aCheckResult, std::function<void(bool)> completion) {
    return FWebModuleRunner->Run(aParamList, aPageType, aCheckResult, std::move(completion));
}

bool TZQ_Container::ExecWebModule(std::string_view aModule,
                                  const std::vector<std::string>& anExtraParams,
                                  TPageType aPageType, bool aCheckResult) {
    std::vector<std::string> lines = ModuleSection(aModule);
    lines.insert(lines.end(), anExtraParams.begin(), anExtraParams.end());
    return FWebModuleRunner->RunAndWait(lines, aPageType, aCheckResult);
}

bool TZQ_Container::ExecWebModule(std::string_view aModule, const std::string& anExtraParam,
                                  TPageType aPageType, bool aCheckResult) {
    return ExecWebModule(aModule, std::vector<std::string>{anExtraParam}, aPageType,
                         aCheckResult);
}

bool TZQ_Container::RunLoyaltyCode(const std::string& code) {
    std::vector<std::string> lines = ModuleSection("FIDELITY");
    lines.push_back("uid=" + code);
    return FWebModuleRunner->RunAndWait(lines, wp_fid, true, [this, code](bool result) {
        LastFIDScanOk = result;
        LastFIDScan = code;
        BroadcastFidState(true, code, !result);
    });
}

void TZQ_Container::WaitForLoyaltyScan(std::int32_t seconds) {
    struct TScanFlag {
        std::atomic<bool>& Flag;
        ~TScanFlag() { Flag = false; }
    } const scanning{FOnScan};
    FOnScan = true;
    const std::stop_token stop = FScanStop.get_token();
    const auto first = Clock().Monotonic();
    const auto limit = std::chrono::milliseconds(std::int64_t{seconds} * 1000);
    TQuarnScanResult scan;
    for (;;) {
        if (FParent.Host == nullptr)
            return;
        scan = FParent.Host->RequestScan(LoyaltyScanSource);
        if (scan.ScanSuccedeed && !scan.ScanedContent.empty())
            break;
        if (stop.stop_requested() || Clock().Monotonic() - first > limit)
            return;
        std::this_thread::sleep_for(LoyaltyScanPause);
    }
    RunLoyaltyCode(scan.ScanedContent);
}

std::string TZQ_Container::WS_LoadWebModule(const std::vector<std::string>& aParams) {
    const std::string name = ValueOfLines(aParams, "name");
    if (name.empty())
        return "/index.html";
    std::vector<std::string> extra;
    for (const std::string& line : aParams) {
        if (IsForbiddenRequestOption(line)) {
            V_LogFile("Errors_", "-- WebModule option from request ignored: " +
                                     line.substr(0, line.find('=')));
            continue;
        }
        extra.push_back(line);
    }
    ExecWebModule(name, extra, wp_unknown, true);
    return "/index.html";
}

std::string TZQ_Container::WS_ScanLoyaltyCode(const std::vector<std::string>& aParams) {
    const std::string code = ValueOfLines(aParams, "code");
    if (!code.empty())
        RunLoyaltyCode(code);
    if (FParent.Host != nullptr && FQuarnVisible) {
        bool expected = false;
        // Taken by exchange: two requests at once never run two scans.
        if (FOnScan.compare_exchange_strong(expected, true))
            WaitForLoyaltyScan(RouteScanSeconds);
    }
    return "Processed";
}
