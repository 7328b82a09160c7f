#include "sample_site.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "loopback_port.h"

namespace pelk_test {

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadFile(path);
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from + " in " + path);
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::uint16_t CopySampleSite(const TTempFolder& folder, int verbose) {
    std::filesystem::copy(PELK_SAMPLES_DIR, folder.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ReplaceInFile(folder / "skins/skin_100/config.xml", "Stop=\"0400\"", "Stop=\"0000\"");
    ReplaceInFile(folder / "plq.ini", "Verbose=3", "Verbose=" + std::to_string(verbose));
    const auto port = static_cast<std::uint16_t>(UnusedPort());
    ReplaceInFile(folder / "data/posadaptors.xml", "Port=\"2200\"",
                  "Port=\"" + std::to_string(port) + "\"");
    return port;
}

}  // namespace pelk_test
