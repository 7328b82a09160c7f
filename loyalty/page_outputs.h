#pragma once

#include <string>
#include <string_view>

// The files a run leaves for the display: the page, or its error page, or the exception page
// in the page's place.
class TPageOutputs {
  public:
    // localPath: the program's folder with a trailing "/"; outPage relative to the current
    // folder; errorTemplatePage relative to localPath; debugFile the log category.
    TPageOutputs(std::string localPath, std::string outPage, std::string errorTemplatePage,
                 std::string debugFile);

    const std::string& OutPage() const { return outPage; }
    std::string ErrorPage() const;

    // Whether the page lies inside the site folder, the parent of the program's folder, where
    // the display keeps its pages; logs a refusal.
    bool InsideSite() const;

    // Refuses an error template that names a settings file, by its name or through links, or
    // that lies outside the program's own folder tree, and logs why: a template chosen from
    // outside must never publish settings or other files. A refused template leaves every
    // error page empty.
    void RefuseUnsafeErrorTemplate();

    // Writes the page, created or replaced in one step. Throws std::system_error.
    void WritePage(std::string_view content) const;

    // Copies the error template, or nothing when it was refused, to the error page, which must
    // not exist yet. Throws std::system_error when the template is missing or the error page
    // exists.
    void SetErrorOutput() const;

    // Logs the message and puts "fidException.html" of the current folder in the page's place
    // when there is one and no page exists yet.
    void ExceptionRaised(std::string_view message) const;

  private:
    // Why the error template may not be used; empty when it may.
    std::string ErrorTemplateRefusal() const;

    const std::string localPath;
    const std::string outPage;
    const std::string errorTemplatePage;
    const std::string DebugFile;
    bool errorTemplateRefused = false;
};
