#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "temp_folder.h"

// A program folder of the test's own, whose "Debug" folder takes the player's log, and a
// writer for it.
class TMediaPlayerLog {
  public:
    TMediaPlayerLog() { SetProgramFolder(FFolder.Folder()); }

    // The content of the player's log files so far.
    std::string Text() {
        std::string text;
        ForEachLogFile([&](const std::filesystem::path& file) {
            if (file.filename().string().starts_with("MediaPlayer_Debug"))
                text += pelk_test::ReadFile(file);
        });
        return text;
    }
    // The texts of its lines, without time and thread.
    std::vector<std::string> Lines() {
        std::vector<std::string> texts;
        for (const std::string& line : pelk_test::SplitLogLines(Text()))
            texts.push_back(line.substr(line.find("] ") + 2));
        return texts;
    }
    // Whether any log file of the program folder holds the text.
    bool AnyLogHolds(const std::string& text) {
        bool found = false;
        ForEachLogFile([&](const std::filesystem::path& file) {
            found = found || pelk_test::ReadFile(file).find(text) != std::string::npos;
        });
        return found;
    }

  private:
    // Visits the log files with every line written so far.
    template <class TVisit>
    void ForEachLogFile(TVisit&& visit) {
        FWriter.reset();
        std::error_code noFolder;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(FFolder.Path(), noFolder)) {
            if (entry.is_regular_file())
                visit(entry.path());
        }
        FWriter = std::make_unique<TLogWriter>();
    }

    pelk_test::TTempFolder FFolder;
    std::unique_ptr<TLogWriter> FWriter = std::make_unique<TLogWriter>();
};
