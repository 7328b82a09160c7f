#include "template_file_purge.h"

#include <set>
#include <string>

#include "file_utils.h"
#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// The file names an image list keeps, upper-cased.
std::set<std::string> ListedFileNames(const TXmlNode& root) {
    std::set<std::string> names;
    for (const TXmlNode image : GetElementChildNodes(root)) {
        if (image.NodeType() == TXmlNodeType::Element && SameText(image.NodeName(), "Image"))
            names.insert(
                AsciiUpperCase(GetAttributeValueFromNodeCaseUnsensitive(image, "filename", "")));
    }
    return names;
}

}  // namespace

void DeleteOverrideTemplateFiles(const TControllerLog& log) {
    log("Deleting all templates override files", 1);
    DeleteFilesByMask(ProgramFolder() + "data/template_*.xml");
}

void PurgeOldImageFiles() {
    V_LogFile("ZuvDebug_", "Purging all unneeded files:");
    PurgeUnlistedImages(ProgramFolder() + "data/distinct_library.xml",
                        ProgramFolder() + "graphics/");
    PurgeUnlistedImages(ProgramFolder() + "data/distinct_itemsgraphics.xml",
                        ProgramFolder() + "graphics/items/");
}

void PurgeUnlistedImages(std::string_view listFile, std::string_view folder) {
    TXmlDocument list = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(listFile, list, error) != 0)
        return;
    const std::set<std::string> kept = ListedFileNames(list.DocumentElement());
    for (const std::string& file : ListFiles(folder, "*.jpg")) {
        if (kept.contains(AsciiUpperCase(ExtractFileName(file))))
            continue;
        V_LogFile("ZuvDebug_", "  Deleting [" + file + "]");
        CorrectAllAtributes(file);
        DeleteFileIfExists(file);
    }
}
