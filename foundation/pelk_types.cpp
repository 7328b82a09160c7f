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

namespace {

// Where the password of the address lies: from the first ":" after the scheme, when that comes
// before the first "/", "?" or "#", up to the last "@" after it. An empty span when there is none.
struct TPasswordSpan {
    // Where the user information begins: after "://", or at 0.
    std::size_t UserStart = 0;
    std::size_t Start = 0;
    std::size_t Length = 0;
};

TPasswordSpan FindPassword(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t colon = url.find(':', start);
    if (colon == std::string_view::npos || colon > url.find_first_of("/?#", start))
        return {};
    // A password may hold "/", "?", "#" or "@" of its own: it runs to the last "@". An address
    // that is ambiguous so loses more than its password, never less.
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < colon)
        return {};
    return {start, colon + 1, at - colon - 1};
}

}  // namespace

std::string MaskUrlCredentials(std::string_view url) {
    const TPasswordSpan password = FindPassword(url);
    std::string masked(url);
    if (password.Length > 0)
        masked.replace(password.Start, password.Length, "***");
    return masked;
}

std::string UrlPassword(std::string_view url) {
    const TPasswordSpan password = FindPassword(url);
    return std::string(url.substr(password.Start, password.Length));
}

std::string UrlUserInfo(std::string_view url) {
    const TPasswordSpan password = FindPassword(url);
    if (password.Length == 0)
        return {};
    const std::size_t end = password.Start + password.Length + 1;
    return std::string(url.substr(password.UserStart, end - password.UserStart));
}

bool RunAsAdminAndWait(std::string_view /*fileName*/, std::string_view /*parameters*/) {
    return false;
}
