// The zip extraction as the package update and the zip-package connector run it: the bytes are
// an archive, extracted into a folder of its own that is removed afterwards. Whatever the
// archive holds, nothing may appear beside that folder: an entry written outside it is reported
// as a finding.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "fuzz_site.h"
#include "zip_extractor.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

namespace fs = std::filesystem;

namespace {

std::set<fs::path> Listing(const fs::path& folder) {
    std::set<fs::path> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzSite& site = TFuzzSite::Instance();
    // The target lies two levels down, so that a name climbing out of it lands in a folder
    // that is watched.
    static const fs::path sandbox = fs::path(site.Folder()) / "zip_sandbox";
    static const fs::path watched = sandbox / "watched";
    static const fs::path target = watched / "target";
    static const std::set<fs::path> siteListing = [&site] {
        fs::create_directories(target);
        return Listing(site.Folder());
    }();

    const std::string archive = site.Write("zip_sandbox/archive.zip", AsText(data, size));
    fs::create_directories(target);
    std::string failure;
    ExtractZipArchive(archive, target.string() + "/", failure);

    const bool contained = Listing(watched) == std::set<fs::path>{"target"} &&
                           Listing(sandbox) == std::set<fs::path>{"archive.zip", "watched"} &&
                           Listing(site.Folder()) == siteListing;
    if (!contained) {
        std::cerr << "The extraction wrote outside its target folder\n";
        std::abort();
    }
    std::error_code ignored;
    fs::remove_all(target, ignored);
    return 0;
}
