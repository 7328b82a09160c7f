#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "debug_class.h"
#include "log_file.h"
#include "paths.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "temp_folder.h"

namespace pelk_bench {

// A display on a copy of the sample site, set up as the program sets itself up: the site as the
// program folder with its log writer, its plq.ini as the settings store, the debug logger at the
// site's verbosity, and a screen controller under the parent with the program and the global
// items loaded. created(controller) runs before the loads. The settings store is released when
// the display goes.
class TSampleSiteDisplay {
  public:
    TSampleSiteDisplay(const pelk_test::TTempFolder& site, TZQ_ContainerParent parent,
                       const std::function<void(TZQ_Container&)>& created = {}) {
        SetProgramFolder(site.Folder());
        FWriter.emplace();
        FSettings.emplace(site / "plq.ini");
        SetSettingsLoader(&*FSettings);
        FDebug.SetMode(FSettings->ReadInteger("Debug", "Verbose", 1));
        FContainer = TZQ_Container::CreateParented(std::move(parent));
        if (created)
            created(*FContainer);
        FContainer->SetMyDebugClass(&FDebug);
        FContainer->LoadProgram(ProgramFolder() + "data/program.xml");
        FContainer->LoadGlobalPLQItems();
    }
    ~TSampleSiteDisplay() {
        FContainer.reset();
        SetSettingsLoader(nullptr);
    }
    TSampleSiteDisplay(const TSampleSiteDisplay&) = delete;
    TSampleSiteDisplay& operator=(const TSampleSiteDisplay&) = delete;

    TZQ_Container& Container() { return *FContainer; }

  private:
    std::optional<TLogWriter> FWriter;
    std::optional<TSettingsLoader> FSettings;
    TDebugClass FDebug{1, "ZuvDebug_"};
    std::unique_ptr<TZQ_Container> FContainer;
};

}  // namespace pelk_bench
