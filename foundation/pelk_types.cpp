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

namespace {

// Where the password of the address's authority lies: after the first ":" of the user
// information, up to its "@". An empty span when there is none.
struct TPasswordSpan {
    std::size_t Start = 0;
    std::size_t Length = 0;
};

TPasswordSpan FindPassword(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = url.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return {};
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return {};
    return {start + colon + 1, at - colon - 1};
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

bool RunAsAdminAndWait(std::string_view /*fileName*/, std::string_view /*parameters*/) {
    return false;
}
