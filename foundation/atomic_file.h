#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Replaces a file's content in one step, so that a reader sees either the old file or the new
// one, never a part. The content goes to a fresh file in the same folder, flushed to disk, that
// is then renamed over the file. The new file takes the old one's mode and owner (where the
// writer may not give it the old owner, it keeps the mode and the writer owns it); a file that
// did not exist gets the usual mode of a new file. With `mode` given the file gets exactly that
// mode and the writer as its owner. A symbolic link keeps pointing at its target, whose content
// is replaced. Throws std::system_error; the old file is then untouched.
void WriteFileAtomically(const std::string& fileName, std::string_view content,
                         std::optional<mode_t> mode = std::nullopt);

// Writes a file that must not exist yet, in one step: the content goes to a fresh file in the
// same folder, flushed to disk, that is then linked to the name, so a reader sees the whole
// file or none, and a file that appeared meanwhile is never replaced. The file gets the usual
// mode of a new file. Throws std::system_error (EEXIST when the name is taken); nothing is left
// behind.
void WriteNewFileAtomically(const std::string& fileName, std::string_view content);

// The name under which a file is written before it takes fileName's place: "." + fileName +
// ".tmp-" + process id + "-" + counter, in the same folder (fileName without its folder).
std::string StagingFileName(std::string_view fileName, std::uint64_t process,
                            std::uint64_t counter);

// The process id in a name that StagingFileName makes; none for any other name. A sweep after
// an abnormal end removes the staging files of processes that no longer run.
std::optional<std::uint64_t> StagingFileProcess(std::string_view name);

class TTemporaryFile;

// A file written piece by piece under a fresh temporary name in the folder of a given name, so
// that nobody reads it half written; it is given its real name only once it is complete and on
// disk. The temporary name goes with the object unless the file was renamed into place.
// Every call throws std::system_error; the temporary file is still removed.
class TStagedFile {
  public:
    // The temporary name lies beside fileName and is made from it.
    explicit TStagedFile(const std::string& fileName);
    ~TStagedFile();
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    void Write(std::string_view content);
    // Flushes the content to disk and closes the file; only a finished file gets a name.
    void Finish();
    // Gives the finished file a name that must be new; false when the name is taken.
    bool LinkAsNew(const std::string& fileName);
    // Renames the finished file over fileName, replacing a file of that name.
    void RenameOver(const std::string& fileName);

  private:
    std::unique_ptr<TTemporaryFile> FFile;
};
