// The program file as every program load reads it: the bytes are the site's
// "data\program.xml". The group, its templates and the skin are chosen, then the template,
// its library and the daypart in force, whose slides and side-bar images go to the slide show
// and to the sample skin's side bar as they do on the display.

#include "blackout.h"
#include "fuzz_site.h"
#include "program_file.h"
#include "program_templates.h"
#include "sidebar_images.h"
#include "ssv_engine.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzSite& site = TFuzzSite::Instance();
    const TControllerLog log = [](std::string_view, int) {};
    const std::string file = site.Write("data/program.xml", AsText(data, size));

    const TProgramLoad load = ReadProgramFile(file, log);
    TSSVEngine slides;
    TSidebarList sidebars;
    sidebars.push_back(std::make_unique<TSlideImages>());
    sidebars.back()->Name = "promo";
    TBlackOut blackOut;
    TProgramTemplates templates(slides, sidebars, blackOut, log);
    templates.FXMLTemplates = load.FXMLTemplates;
    templates.FProgramFile = file;
    templates.ReloadTemplateAndDaypart();
    return 0;
}
