/*
 * Builds a private copy of the sample site for a test and edits its settings as text: free ports
 * for the web control server and the register, a verbosity, blackout stop times and the loyalty
 * module's host and port. Each edit reads a whole file, changes it in memory and writes it back,
 * throwing std::runtime_error when the file or the text to change is missing.
 */
#include "sample_site.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "loopback_port.h"

namespace pelk_test {

namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // A file that could not be opened leaves in failed, so the error names it rather than
    // returning empty text.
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
    // Only the first BlackOut element with a Stop attribute is changed, matched without regard to
    // case; group 1 is the quoted value, so Stop="2230" becomes Stop="0000" with quotes and
    // spacing kept.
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

}  // namespace

fs::path SampleSiteFolder() {
    // The path comes from the PELK_SAMPLES_DIR macro, fixed at compile time.
    return PELK_SAMPLES_DIR;
}

std::string CopySampleSite(const TTempFolder& temp, bool disableBlackout) {
    std::error_code error;
    fs::copy(SampleSiteFolder(), temp.Path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("cannot copy the sample site: " + error.message());
    SetIniValue(temp / "plq.ini", "HTTP", "Port", std::to_string(UnusedPort()));
    if (disableBlackout) {
        // Only entries holding a regular config.xml are changed; other entries of skins/ are
        // passed over.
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
    // Only the first "Verbose=3" and the first Port="2200" are replaced, so each must appear in
    // the sample exactly as written.
    ReplaceInFile(folder / "plq.ini", "Verbose=3", "Verbose=" + std::to_string(verbose));
    const auto port = static_cast<std::uint16_t>(UnusedPort());
    ReplaceInFile(folder / "data/posadaptors.xml", "Port=\"2200\"",
                  "Port=\"" + std::to_string(port) + "\"");
    return port;
}

void InstallLoyaltyModule(const TTempFolder& site, const std::string& program, int port) {
    const fs::path target = site / "rwd_module/rwd_module";
    std::error_code error;
    fs::copy_file(program, target, fs::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("cannot copy " + program + ": " + error.message());
    SetIniValue(site / "rwd_module/rwd_module.ini", "GENERAL", "Host", "127.0.0.1");
    SetIniValue(site / "rwd_module/rwd_module.ini", "GENERAL", "Port", std::to_string(port));
}

void SetIniValue(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
    std::istringstream lines(ReadWholeFile(path));
    std::string content;
    bool inSection = false;
    bool found = false;
    // Any line starting with '[' is a section header; a later header of the same name turns
    // inSection on again, but found keeps the change to one line. Every line is written back with
    // '\n', so a file without a final newline gains one.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('['))
            inSection = line.starts_with("[" + section + "]");
        else if (inSection && !found && line.starts_with(key + "=")) {
            line = key + "=" + value;
            found = true;
        }
        content += line + "\n";
    }
    if (!found)
        throw std::runtime_error("no " + key + " in [" + section + "] of " + path);
    WriteWholeFile(path, content);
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
