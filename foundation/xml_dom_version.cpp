/*
 * Keeps the DOM version from the command line in one atomic, written by SelectMSXMLVersion and
 * read by MSXMLVersion. Every document, whatever that version, is made by the same empty-document
 * factory.
 */
#include "xml_dom_version.h"

#include <atomic>
#include <string_view>

#include "str_to_int.h"
#include "text_case.h"

namespace {

constexpr int DefaultVersion = 6;
constexpr std::string_view VersionOption = "-xml";

std::atomic<int> SelectedVersion{DefaultVersion};

}  // namespace

TXmlDocument MyCoDOMDocument::Create() {
    return TXmlDocument::CreateEmpty();
}

int SelectMSXMLVersion(const std::vector<std::string>& parameters) {
    int version = DefaultVersion;
    for (const std::string& parameter : parameters) {
        std::string option = AsciiLowerCase(parameter);
        std::erase(option, ' ');
        if (option.starts_with(VersionOption)) {
            // Runs on the lower-cased, blank-free text, so "-XML 4" gives 4 and "-xmlx" gives 0; a
            // later match overwrites an earlier one.
            version = StrToIntDef(std::string_view(option).substr(VersionOption.size()), 0);
        }
    }
    SelectedVersion = version;
    // The first document initialises the XML library, here on the main thread.
    MyCoDOMDocument::Create();
    return version;
}

int MSXMLVersion() {
    return SelectedVersion;
}
