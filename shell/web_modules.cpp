// The screen controller's web modules: the module runs by name, the loyalty code run, the
// host scan for a loyalty code and the two routes that start them.

#include <algorithm>
#include <iterator>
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

// Options that name the files the module writes or copies. The loyalty program takes any
// option that begins with such a name as that option ("-errorTemplateX" gives "X"), so a
// request's option that merely begins with one is refused too.
constexpr std::string_view RequestForbiddenOptionPrefixes[] = {"htmlPage", "errorTemplate"};

std::vector<std::string> ModuleSection(std::string_view aModule) {
    const TSettingsLoader* settings = SettingsLoader();
    return settings == nullptr ? std::vector<std::string>()
                               : settings->ReadSectionValues(std::string(aModule) + "_MODULE");
}

bool IsPlainOptionName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Whether a text given as a module argument would be read as an option of its own.
bool ReadsAsOption(std::string_view text) {
    return text.starts_with('-') || text.starts_with('/');
}

// Whether a request's "name=value" line may not reach the module: the program itself, a name
// that is no plain option name, a file option, or a value that the module would take for an
// option.
bool IsForbiddenRequestOption(std::string_view line) {
    const std::size_t equals = line.find('=');
    const std::string_view name = line.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    if (SameText(name, "module") || !IsPlainOptionName(name) || ReadsAsOption(value))
        return true;
    return std::any_of(std::begin(RequestForbiddenOptionPrefixes),
                       std::end(RequestForbiddenOptionPrefixes),
                       [name](std::string_view prefix) { return StartsText(prefix, name); });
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
    return ExecWebModule(aModule, std::vector<std::string>{anExtraParam}, aPageType, aCheckResult);
}

bool TZQ_Container::RunLoyaltyCode(const std::string& code) {
    // The code becomes an argument of its own: one that the loyalty program reads as an
    // option would choose its files, or leave the code empty.
    if (ReadsAsOption(code)) {
        V_LogFile("Errors_", "Loyalty code refused: " + PrintableName(code));
        return false;
    }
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
                                     PrintableName(line.substr(0, line.find('='))));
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
