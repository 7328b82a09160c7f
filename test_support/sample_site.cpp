#include "sample_site.h"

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
    std::ofstream out(skinFile, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + skinFile.string());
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

}  // namespace pelk_test
