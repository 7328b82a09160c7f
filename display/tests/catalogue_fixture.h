#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "clock.h"
#include "date_time.h"
#include "debug_class.h"
#include "item_catalogue.h"
#include "log_file.h"
#include "paths.h"
#include "settings_loader.h"
#include "temp_folder.h"

// A program folder of its own, with a running log writer on a fixed day, into which a test
// writes a catalogue and loads it into the program-wide lists and table.
class CatalogueTest : public testing::Test {
  protected:
    CatalogueTest() : FClock(*TryEncodeDateTime({2026, 5, 4, 9, 0, 0, 0})), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }
    ~CatalogueTest() override { SetSettingsLoader(nullptr); }

    void WriteCatalogue(std::string_view items,
                        std::string_view fileName = "data/plqitems.xml") const {
        FRoot.WriteFile(fileName, "<ZUVItems>" + std::string(items) + "</ZUVItems>");
    }

    // Writes the items as a catalogue and loads it.
    bool LoadCatalogue(std::string_view items, const TDebugClass* debug = nullptr) const {
        WriteCatalogue(items);
        return LoadItemCatalogue(debug);
    }

    // Stops the log writer, so that everything logged is on disk.
    std::string LogOf(std::string_view category) {
        FWriter.reset();
        return pelk_test::ReadFile(FRoot.Path() / "Debug" / (std::string(category) + "260504.log"));
    }

    pelk_test::TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
};
