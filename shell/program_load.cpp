// The screen controller's program loads: at start-up, at a day change and after a package
// update the program file is read again, the skin it chooses is loaded and the template and
// daypart are chosen anew, and the order screen is prepared for its first render.

#include <string>

#include "clock.h"
#include "conversion_table.h"
#include "display_engine.h"
#include "item_catalogue.h"
#include "log_file.h"
#include "paths.h"
#include "program_file.h"
#include "program_templates.h"
#include "screen_controller.h"
#include "template_file_purge.h"

namespace {

constexpr int UnreadableProgramFileExitCode = 2;

std::string ProgramFile() {
    return ProgramFolder() + "data/program.xml";
}

}  // namespace

void TZQ_Container::LoadProgram(std::string_view AXMLFile) {
    FTemplates->FXMLTemplates = {};
    FXMLSkin = {};
    TProgramLoad load = ReadProgramFile(AXMLFile, ControllerLog());
    if (!load.ProgramFileRead && FParent.RequestExit)
        FParent.RequestExit(UnreadableProgramFileExitCode, load.ReadFailure);
    FTemplates->FXMLTemplates = std::move(load.FXMLTemplates);
    FTemplates->FProgramFile = ResolvePath(AXMLFile);
    FXMLSkin = std::move(load.Skin.FXMLSkin);
    FDisplayEngine->SkinGraphDir = std::move(load.Skin.SkinGraphDir);
    LoadSkin();
    FTemplates->ReloadTemplateAndDaypart();
    PrepareOrderScreen();
}

void TZQ_Container::LoadGlobalPLQItems() {
    LoadItemCatalogue(MyDebug);
}

void TZQ_Container::LogItemCatalogueReload(std::string_view prefix) const {
    V_LogFile("ZuvDebug_", std::string(prefix) + "file is present[" +
                               (HasBItems ? "True" : "False") + "] items count [" +
                               std::to_string(ConversionTable.size()) + "]");
}

void TZQ_Container::ReloadOnDayChange() {
    LastDateSkinChanged = Clock().Now();
    LoadProgram(ProgramFile());
    LoadGlobalPLQItems();
    LogItemCatalogueReload("PLQItems.xml file reloaded on day changed: ");
    FTemplates->ReloadTemplateAndDaypart();
    V_LogFile("ZuvDebug_", "Day changed applied.");
}

void TZQ_Container::AfterUpdatePackage() {
    // The package may have replaced pictures, also of a skin that is loaded again.
    ForgetPictures();
    LoadProgram(ProgramFile());
    LoadGlobalPLQItems();
    LogItemCatalogueReload("PLQItems.xml file reloaded: ");
    DeleteOverrideTemplateFiles(ControllerLog());
    PurgeOldImageFiles();
    FTemplates->ReloadTemplateAndDaypart();
    V_LogFile("ZuvDebug_", "Package Update applied");
}
