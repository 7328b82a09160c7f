/*
 * Writes a file so that its name only ever shows complete, flushed content. The content goes to a
 * staging file created beside the target, which is flushed, closed and then renamed or hard-linked
 * onto the final name, after which the folder itself is flushed. TTemporaryFile owns the staging
 * file's descriptor and name, and it removes that name when destroyed unless a rename consumed it.
 * WriteFileAtomically, WriteNewFileAtomically and TStagedFile drive it in the order create, write,
 * flush and close, then rename or link. Staging names carry the process id and a process-wide
 * counter, and StagingFileProcess reads the id back from such a name.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

// Throws the error of the failed call just made; errno is read before anything else runs.
[[noreturn]] void ThrowLastError(std::string_view what, const std::string& name) {
    const int error = errno;
    throw std::system_error(error, std::generic_category(), std::string(what) + name);
}

// The file whose content is replaced: the target of a symbolic link, else the name itself.
std::string ReplacedFile(const std::string& fileName) {
    struct stat info;
    // lstat looks at the name itself, not at what it points to, and canonical then resolves the
    // whole chain of links. A link whose target cannot be resolved, such as a dangling one, falls
    // through to the name itself, so the later rename replaces the link.
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(fileName, error);
        if (!error)
            return target.string();
    }
    return fileName;
}

constexpr std::string_view StagingMark = ".tmp-";

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

// With fileName "data.ini", process 42 and counter 7 the result is ".data.ini.tmp-42-7".
std::string StagingFileName(std::string_view fileName, std::uint64_t process,
                            std::uint64_t counter) {
    return "." + std::string(fileName) + std::string(StagingMark) + std::to_string(process) + "-" +
           std::to_string(counter);
}

std::optional<std::uint64_t> StagingFileProcess(std::string_view name) {
    // rfind takes the last mark, so a file name that itself holds ".tmp-" still parses. mark < 2
    // needs a leading dot and at least one character before the mark, so ".tmp-1-2" alone is
    // refused.
    const std::size_t mark = name.rfind(StagingMark);
    if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2)
        return std::nullopt;
    const std::string_view numbers = name.substr(mark + StagingMark.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || !AllDigits(numbers.substr(0, dash)) ||
        !AllDigits(numbers.substr(dash + 1))) {
        return std::nullopt;
    }
    std::uint64_t process = 0;
    // Both parts are checked as digits above, but only the process part is parsed. A run of digits
    // too large for 64 bits gives the largest uint64 rather than none, so the name still counts as
    // a staging name.
    const auto [end, error] = std::from_chars(numbers.data(), numbers.data() + dash, process);
    if (error != std::errc())
        return std::numeric_limits<std::uint64_t>::max();
    return process;
}

// A new file beside the replaced one, removed again unless it was renamed into place.
class TTemporaryFile {
  public:
    TTemporaryFile(const std::string& replacedFile, mode_t createMode) {
        // Shared by every instance in the process, so threads staging the same file at once get
        // different names.
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path replaced(replacedFile);
        for (int attempt = 0; attempt < 100; ++attempt) {
            FName = (replaced.parent_path() /
                     StagingFileName(replaced.filename().string(),
                                     static_cast<std::uint64_t>(::getpid()), counter++))
                        .string();
            // O_EXCL never opens an existing file. A name left over, for example by an earlier
            // process with the same id, costs one attempt with the next counter value, up to 100
            // attempts; any other error stops at once with that error in errno.
            FHandle = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
            if (FHandle >= 0)
                return;
            if (errno != EEXIST)
                break;
        }
        ThrowLastError("cannot create a temporary file for ", replacedFile);
    }

    ~TTemporaryFile() {
        if (FHandle >= 0)
            ::close(FHandle);
        // After LinkTo succeeds FRenamed stays false, so the staging name is unlinked here and
        // only the linked name remains.
        if (!FRenamed)
            ::unlink(FName.c_str());
    }

    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Handle() const { return FHandle; }
    const std::string& Name() const { return FName; }

    void Write(std::string_view content) {
        while (!content.empty()) {
            const ssize_t written = ::write(FHandle, content.data(), content.size());
            // write may store only part of the buffer or be interrupted, so the loop resumes after
            // the stored bytes. A zero-byte write is given EIO so that the thrown error does not
            // carry an unrelated errno.
            if (written < 0 && errno == EINTR)
                continue;
            if (written == 0)
                errno = EIO;
            if (written <= 0)
                ThrowLastError("cannot write ", FName);
            content.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void FlushAndClose() {
        if (::fsync(FHandle) != 0)
            ThrowLastError("cannot flush ", FName);
        // The handle is marked closed before close runs, so the destructor never closes it a
        // second time, even when close fails.
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0)
            ThrowLastError("cannot close ", FName);
    }

    void RenameTo(const std::string& target) {
        if (::rename(FName.c_str(), target.c_str()) != 0)
            ThrowLastError("cannot replace ", target);
        // Set only after a successful rename, so a failed rename still leaves the staging file for
        // the destructor to remove.
        FRenamed = true;
    }

    // A second name for the file, which must be new; the temporary name goes with the object.
    // False when the name is taken.
    bool LinkTo(const std::string& target) {
        if (::link(FName.c_str(), target.c_str()) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        ThrowLastError("cannot create ", target);
    }

  private:
    std::string FName;
    int FHandle = -1;
    bool FRenamed = false;
};

namespace {

// Gives the new file the old one's mode and, where the writer may, its owner.
void TakeOverModeAndOwner(const TTemporaryFile& file, const struct stat& old) {
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits of st_mode.
    if (::fchmod(file.Handle(), old.st_mode & 07777) != 0)
        ThrowLastError("cannot set the mode of ", file.Name());
    // fchown is tried only when the owner or group differs from the writer's. EPERM, as for a
    // writer that may not give the file away, is ignored, and the writer keeps the file.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(file.Handle(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
        ThrowLastError("cannot set the owner of ", file.Name());
    }
}

// Makes the rename itself durable; the content is in place whether or not this succeeds.
void FlushFolder(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    // A bare file name has an empty parent, hence "."; every failure here is ignored.
    const int handle = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

}  // namespace

void WriteFileAtomically(const std::string& fileName, std::string_view content,
                         std::optional<mode_t> mode) {
    const std::string target = ReplacedFile(fileName);
    struct stat old;
    // stat follows links, but target is already resolved. A missing file just means there is no
    // old mode or owner to take over.
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        // The check comes before any staging file exists, so nothing is created for a folder.
        errno = EISDIR;
        ThrowLastError("cannot replace ", target);
    }

    // open applies the umask to this mode, so an explicit mode is set again with fchmod to make it
    // exact.
    TTemporaryFile file(target, mode.value_or(0666));
    if (mode) {
        if (::fchmod(file.Handle(), *mode) != 0)
            ThrowLastError("cannot set the mode of ", file.Name());
    } else if (exists) {
        TakeOverModeAndOwner(file, old);
    }
    file.Write(content);
    // The content reaches disk before the rename, so the name never points at a file whose data is
    // still only in memory. A failure up to here leaves the old file untouched and the staging
    // file removed.
    file.FlushAndClose();
    file.RenameTo(target);
    FlushFolder(target);
}

void WriteNewFileAtomically(const std::string& fileName, std::string_view content) {
    TStagedFile file(fileName);
    file.Write(content);
    file.Finish();
    // link refuses any existing name, a symbolic link included, so nothing is replaced. LinkTo
    // reports that case as false without a fresh errno, hence EEXIST is set by hand; the
    // destructor removes the staging file either way.
    if (!file.LinkAsNew(fileName)) {
        errno = EEXIST;
        ThrowLastError("cannot create ", fileName);
    }
}

// The name is not resolved through symbolic links here, unlike in WriteFileAtomically, so the
// staging file lies beside the given name.
TStagedFile::TStagedFile(const std::string& fileName)
    : FFile(std::make_unique<TTemporaryFile>(fileName, 0666)) {}

// Defined here, where TTemporaryFile is complete, because unique_ptr needs the full type to delete
// it.
TStagedFile::~TStagedFile() = default;

void TStagedFile::Write(std::string_view content) {
    FFile->Write(content);
}

void TStagedFile::Finish() {
    FFile->FlushAndClose();
}

bool TStagedFile::LinkAsNew(const std::string& fileName) {
    if (!FFile->LinkTo(fileName))
        return false;
    FlushFolder(fileName);
    return true;
}

// rename replaces a symbolic link named fileName itself, not its target.
void TStagedFile::RenameOver(const std::string& fileName) {
    FFile->RenameTo(fileName);
    FlushFolder(fileName);
}
