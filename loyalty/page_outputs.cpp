/*
 * Holds the names of a run's output files and writes them. WritePage creates or replaces the page.
 * SetErrorOutput and ExceptionRaised fill the error page, or the page's place, with copies that
 * must not overwrite an existing file. RefuseUnsafeErrorTemplate has to run before SetErrorOutput,
 * which only reads the errorTemplateRefused flag that it sets.
 */
#include "page_outputs.h"

#include <filesystem>
#include <system_error>

#include "atomic_file.h"
#include "file_utils.h"
#include "log_file.h"
#include "page_files.h"
#include "paths.h"
#include "text_utils.h"

namespace {

// The name is relative to the current folder, not to localPath.
constexpr std::string_view ExceptionPage = "fidException.html";

}  // namespace

TPageOutputs::TPageOutputs(std::string localPath, std::string outPage,
                           std::string errorTemplatePage, std::string debugFile)
    : localPath(std::move(localPath)),
      outPage(std::move(outPage)),
      errorTemplatePage(std::move(errorTemplatePage)),
      DebugFile(std::move(debugFile)) {}

std::string TPageOutputs::ErrorPage() const {
    return ErrorPageName(outPage);
}

bool TPageOutputs::InsideSite() const {
    const std::string siteFolder = localPath + "../";
    // The page is resolved from the current folder, then compared with the parent of the program's
    // folder.
    if (IsInsideFolder(ResolvePath(outPage), siteFolder))
        return true;
    sync_log::V_LogFile(DebugFile, "Refused " + PrintableName(outPage) +
                                       ": outside the site folder " + PrintableName(siteFolder));
    return false;
}

std::string TPageOutputs::ErrorTemplateRefusal() const {
    const std::string templateFile = ResolvePath(localPath + errorTemplatePage);
    std::error_code error;
    // weakly_canonical follows links in the part of the path that exists; when it fails, only the
    // name check below applies.
    const std::filesystem::path target = std::filesystem::weakly_canonical(templateFile, error);
    // Checking both the name as given and the resolved target catches a link that points at a
    // settings file.
    if (IsSettingsFile(errorTemplatePage) || (!error && IsSettingsFile(target.string())))
        return "a settings file";
    if (!IsInsideFolder(templateFile, localPath))
        return "outside the folder " + localPath;
    return {};
}

void TPageOutputs::RefuseUnsafeErrorTemplate() {
    const std::string reason = ErrorTemplateRefusal();
    if (reason.empty())
        return;
    // Once set, the flag stays set for the object's lifetime.
    errorTemplateRefused = true;
    sync_log::V_LogFile(DebugFile, "Refused error template " +
                                       PrintableName(localPath + errorTemplatePage) + ": " +
                                       PrintableName(reason));
}

void TPageOutputs::WritePage(std::string_view content) const {
    WriteFileAtomically(ResolvePath(outPage), content);
}

void TPageOutputs::SetErrorOutput() const {
    const std::string templateFile = localPath + errorTemplatePage;
    const std::string errorPage = ErrorPage();
    if (errorTemplateRefused) {
        // A refused template still yields an error page, written empty under a name that must be
        // free.
        WriteNewFileAtomically(ResolvePath(errorPage), "");
        return;
    }
    sync_log::V_LogFile(DebugFile, "Copy error template form " + PrintableName(templateFile) +
                                       " to " + PrintableName(errorPage) + " ");
    // Failures here are not caught, so they reach the caller.
    CopyFileNoReplace(ResolvePath(templateFile), ResolvePath(errorPage));
}

void TPageOutputs::ExceptionRaised(std::string_view message) const {
    sync_log::V_LogFile(DebugFile, message);
    // Without an exception page in the current folder, the message is only logged.
    if (!FileExists(ExceptionPage))
        return;
    try {
        CopyFileNoReplace(ResolvePath(ExceptionPage), ResolvePath(outPage));
    } catch (const std::system_error& error) {
        // A page that already exists makes the copy fail; that is logged, not thrown.
        sync_log::V_LogFile(DebugFile, "Cannot copy " + std::string(ExceptionPage) + " to " +
                                           outPage + ": " + error.what());
    }
}
