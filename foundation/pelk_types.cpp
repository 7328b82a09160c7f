#include "pelk_types.h"

#include <algorithm>
#include <mutex>

#include "paths.h"
#include "str_to_int.h"

namespace {

std::mutex BannersFolderLock;
std::string BannersFolderValue = "graphics\\banners\\";

}  // namespace

std::string PageTypeName(TPageType pageType) {
    static constexpr std::string_view Names[] = {
        "wp_unknown",    "wp_fid",    "wp_product",   "wp_external",
        "wp_predictive", "wp_grills", "wp_pushpages", "wp_pushbanner",
    };
    if (pageType < wp_unknown || pageType > wp_pushbanner)
        return std::to_string(static_cast<int>(pageType));
    return std::string(Names[pageType]);
}

std::string BannersFolder() {
    std::lock_guard lock(BannersFolderLock);
    return BannersFolderValue;
}

void SetBannersFolder(std::string folder) {
    std::lock_guard lock(BannersFolderLock);
    BannersFolderValue = std::move(folder);
}

std::string BannerFilePath(std::string_view fileName) {
    return NormalizePath(ProgramFolder() + BannersFolder() + std::string(fileName));
}

bool ParseURL(std::string_view url, std::string& host, std::int32_t& port, std::string& path) {
    std::string_view rest = url;
    const std::size_t schemeEnd = url.find("://");
    const bool hasScheme = schemeEnd != std::string_view::npos;
    if (hasScheme)
        rest = url.substr(schemeEnd + 3);

    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::size_t colon = rest.find(':');
    if (colon < slash) {
        host = rest.substr(0, colon);
        port = StrToIntDef(rest.substr(colon + 1, slash - colon - 1), 0);
    } else {
        host = rest.substr(0, slash);
        port = 0;
    }
    path = "/";
    if (slash < rest.size())
        path += rest.substr(slash + 1);
    if (port == 0 && hasScheme)
        port = 80;
    return true;
}

bool RunAsAdminAndWait(std::string_view /*fileName*/, std::string_view /*parameters*/) {
    return false;
}
