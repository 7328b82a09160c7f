// The web control server's part of a request once Beast has parsed it: the target's path and
// query, a posted form body, the route dispatch and the static file search in the sample
// site. The bytes are "<method> <target>\n<content type>\n<body>". A file answer from outside
// the site, or the settings file, is reported as a finding.
//
// Besides the server's own "/loadAllPages", two routes stand for the display's: one answers
// "Processed", the other answers the value of its first parameter, as routes that name a page
// to show do, so that the fuzzer's names reach the redirect's file search.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_site.h"
#include "request_params.h"
#include "web_server.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

namespace {

struct TRawRequest {
    bool IsPost = false;
    std::string_view Target;
    std::string_view ContentType;
    std::string_view Body;
};

std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

TRawRequest SplitRequest(std::string_view bytes) {
    TRawRequest request;
    const std::string_view requestLine = NextLine(bytes);
    const std::size_t blank = requestLine.find(' ');
    request.IsPost = requestLine.substr(0, blank) == "POST";
    request.Target =
        blank == std::string_view::npos ? std::string_view() : requestLine.substr(blank + 1);
    request.ContentType = NextLine(bytes);
    request.Body = bytes;
    return request;
}

std::string FirstValue(const std::vector<std::string>& params) {
    if (params.empty())
        return "";
    const std::size_t equals = params.front().find('=');
    return equals == std::string::npos ? "" : params.front().substr(equals + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzSite& site = TFuzzSite::Instance();
    static const std::filesystem::path siteFolder = std::filesystem::canonical(site.Folder());
    static TWebUiHttpServer server(0);
    static const bool routed = [] {
        server.SetVerbose(0);
        server.RegisterRoute("/processed", [](void*, const auto&) { return "Processed"; }, false);
        server.RegisterRoute("/show", [](void*, const auto& params) { return FirstValue(params); },
                             false);
        return true;
    }();
    (void)routed;

    const TRawRequest raw = SplitRequest(AsText(data, size));
    std::string refusal;
    const std::optional<TRequestTarget> target =
        ReadRequestTarget(raw.Target, raw.IsPost, raw.ContentType, raw.Body, refusal);
    if (!target)
        return 0;
    TWebAnswer answer;
    try {
        answer = server.DoCommandGet(target->Path, target->Params);
    } catch (const std::exception&) {
        // The connection answers 500.
        return 0;
    }
    if (answer.Kind == TWebAnswer::TKind::File) {
        const std::filesystem::path file(answer.FilePath);
        const auto [siteEnd, fileEnd] =
            std::mismatch(siteFolder.begin(), siteFolder.end(), file.begin(), file.end());
        if (siteEnd != siteFolder.end() || file.filename() == "plq.ini") {
            std::cerr << "A request was answered with the file " << answer.FilePath << "\n";
            std::abort();
        }
    }
    return 0;
}
