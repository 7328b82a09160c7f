#include "sample_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace pelk_test {

namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return content.str();
}

void WriteWholeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Changes the Stop attribute of the skin's BlackOut element in place, leaving the rest of the
// file as it is.
void StopBlackOutAtMidnight(const fs::path& skinFile) {
    static const std::regex stop(R"re(<BlackOut\b[^>]*?\bStop\s*=\s*"([^"]*)")re",
                                 std::regex::icase);
    std::string content = ReadWholeFile(skinFile);
    std::smatch match;
    if (!std::regex_search(content, match, stop))
        throw std::runtime_error("no BlackOut Stop in " + skinFile.string());
    content.replace(static_cast<std::size_t>(match.position(1)),
                    static_cast<std::size_t>(match.length(1)), "0000");
    WriteWholeFile(skinFile, content);
}

// A port of the loopback address that the system hands out as free.
std::uint16_t FreeTcpPort() {
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    if (socketFd < 0)
        throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool found =
        bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(socketFd);
    if (!found)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

}  // namespace

fs::path SampleSiteFolder() {
    return PELK_SAMPLES_DIR;
}

std::string CopySampleSite(const TTempFolder& temp, bool disableBlackout) {
    std::error_code error;
    fs::copy(SampleSiteFolder(), temp.Path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("cannot copy the sample site: " + error.message());
    if (disableBlackout) {
        for (const fs::directory_entry& skin : fs::directory_iterator(temp.Path() / "skins")) {
            const fs::path config = skin.path() / "config.xml";
            if (fs::is_regular_file(config))
                StopBlackOutAtMidnight(config);
        }
    }
    return temp.Folder();
}

std::uint16_t CopySampleSiteForLane(const TTempFolder& folder, int verbose) {
    CopySampleSite(folder, true);
    ReplaceInFile(folder / "plq.ini", "Verbose=3", "Verbose=" + std::to_string(verbose));
    const std::uint16_t port = FreeTcpPort();
    ReplaceInFile(folder / "data/posadaptors.xml", "Port=\"2200\"",
                  "Port=\"" + std::to_string(port) + "\"");
    return port;
}

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadWholeFile(path);
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from + " in " + path);
    text.replace(at, from.size(), to);
    WriteWholeFile(path, text);
}

}  // namespace pelk_test
