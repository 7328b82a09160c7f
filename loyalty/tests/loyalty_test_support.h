#pragma once

#include <string>
#include <string_view>

#include "temp_folder.h"

namespace pelk_test {

// All lines logged under a category in the "Debug" folder of a program folder, every day's
// file in name order.
std::string ReadLog(const std::string& programFolder, std::string_view category);

// How often text occurs in a text.
int CountOf(std::string_view text, std::string_view part);

// Makes a folder the current one for the life of this object.
class TScopedCurrentFolder {
  public:
    explicit TScopedCurrentFolder(const std::string& folder);
    ~TScopedCurrentFolder();
    TScopedCurrentFolder(const TScopedCurrentFolder&) = delete;
    TScopedCurrentFolder& operator=(const TScopedCurrentFolder&) = delete;

  private:
    std::string FPrevious;
};

// A display's site in a temporary folder: site/ holds the display's pages, site/data/ its
// data files, site/graphics/items/ its pictures and site/rwd_module/ the loyalty program with
// its settings and templates. The program's log goes to site/rwd_module/Debug/.
class TLoyaltySite {
  public:
    TLoyaltySite();

    std::string SiteFolder() const { return FRoot / "site/"; }
    std::string ModuleFolder() const { return FRoot / "site/rwd_module/"; }
    std::string ItemsFolder() const { return FRoot / "site/graphics/items/"; }
    std::string Page() const { return FRoot / "site/fidOut.html"; }
    std::string ErrorPage() const { return FRoot / "site/fidOutError.html"; }
    const TTempFolder& Root() const { return FRoot; }

    std::string WriteModuleFile(std::string_view name, std::string_view content) const;
    std::string WriteDataFile(std::string_view name, std::string_view content) const;
    std::string WriteImage(std::string_view name) const;
    std::string Log(std::string_view category = "rwd_module_") const;

  private:
    TTempFolder FRoot;
};

}  // namespace pelk_test
