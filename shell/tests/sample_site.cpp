/*
 * Prepares a throwaway copy of the sample site for a test. The sample folder is copied over the
 * temporary folder, overwriting what is already there. Three exact texts are then replaced: the
 * blackout's Stop in the skin config, the Verbose level in plq.ini and the POS adaptor port. The
 * port is a loopback port the system reported as free, and it is returned so the test can connect
 * to it.
 */
#include "sample_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pelk_test {

namespace {

// A port of the loopback address that the system hands out as free.
std::uint16_t FreeTcpPort() {
    // sin_port stays 0 from the value-initialised address, so bind lets the system choose the
    // port, and getsockname reads it back. The socket is closed before returning, so the port is
    // only known to be free at the moment of asking.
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

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadFile(path);
    // Only the first occurrence is replaced. Missing text throws, so a changed sample file stops
    // the test instead of leaving the setting as it was.
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from + " in " + path);
    text.replace(at, from.size(), to);
    // Binary and truncating, so the rest of the file's bytes, line endings included, are written
    // back unchanged.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::uint16_t CopySampleSite(const TTempFolder& folder, int verbose) {
    std::filesystem::copy(PELK_SAMPLES_DIR, folder.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ReplaceInFile(folder / "skins/skin_100/config.xml", "Stop=\"0400\"", "Stop=\"0000\"");
    ReplaceInFile(folder / "plq.ini", "Verbose=3", "Verbose=" + std::to_string(verbose));
    const std::uint16_t port = FreeTcpPort();
    ReplaceInFile(folder / "data/posadaptors.xml", "Port=\"2200\"",
                  "Port=\"" + std::to_string(port) + "\"");
    return port;
}

}  // namespace pelk_test
