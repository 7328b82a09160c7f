#include "pelk_types.h"

#include <algorithm>
#include <mutex>

#include "paths.h"
#include "str_to_int.h"

namespace {

std::mutex BannersFolderLock;
std::string BannersFolderValue = "graphics\\banners\\";

}  // namespace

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

std::string MaskUrlCredentials(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at)
        return std::string(url);
    const std::size_t passwordStart = authorityStart + colon + 1;
    return std::string(url.substr(0, passwordStart)) + "***" +
           std::string(url.substr(authorityStart + at));
}

bool RunAsAdminAndWait(std::string_view /*fileName*/, std::string_view /*parameters*/) {
    return false;
}
