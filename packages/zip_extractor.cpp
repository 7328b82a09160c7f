/*
 * Extracts a zip archive into a folder all or nothing. ExtractZipArchive opens the archive,
 * PlanEntries checks every entry's name, kind, method and sizes, and CheckDeclaredSize compares
 * the declared total with the limits and the free space, all before anything is written.
 * TExtraction then decodes each file into a staged temporary file through a TCheckedWriter, which
 * counts the bytes and their CRC, and renames all staged files into place only after every entry
 * has succeeded. WavPack entries (method 97) are read raw and decoded by DecodeWavPackStream;
 * libzip decodes the rest. Any failure is an EExtractFailure caught at the top, after
 * TExtraction's destructor has removed the folders it made.
 */
#include "zip_extractor.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "paths.h"
#include "text_case.h"
#include "wavpack_stream.h"

namespace fs = std::filesystem;

namespace {

// Entries with this method number are read raw and decoded here rather than by libzip.
constexpr zip_int32_t MethodWavPack = 97;
// Read buffer size; a stop request is checked before each chunk.
constexpr std::size_t ReadChunk = 64 * 1024;

// Why an entry (or the archive) cannot be extracted; caught once, at the top.
class EExtractFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// entry: empty for the target folder itself.
[[noreturn]] void Fail(const std::string& entry, const std::string& why) {
    // For example, Fail("a.txt", "CRC error") throws the text entry "a.txt": CRC error, while an
    // empty entry leaves why as it is.
    throw EExtractFailure(entry.empty() ? why : "entry \"" + entry + "\": " + why);
}

void CheckStop(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw EExtractFailure("extraction stopped");
}

// What the first pass learned of an entry.
struct TEntryPlan {
    zip_uint64_t Index = 0;
    std::string Name;
    // The name's components below the target, without empty and "." ones.
    std::string RelativePath;
    bool Folder = false;
    zip_uint16_t Method = 0;
    zip_uint64_t Size = 0;
    zip_uint64_t CompressedSize = 0;
    zip_uint32_t Crc = 0;
};

// A file of the second pass, waiting under its temporary name.
struct TStagedEntry {
    std::string Target;
    std::unique_ptr<TStagedFile> File;
};

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

class TZipArchive {
  public:
    explicit TZipArchive(const std::string& fileName) {
        int error = 0;
        // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a cut or foreign
        // file fails here.
        FArchive = zip_open(fileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (FArchive == nullptr)
            throw EExtractFailure("cannot open the archive: " + ZipErrorText(error));
    }
    ~TZipArchive() { zip_discard(FArchive); }
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    zip_t* Get() const { return FArchive; }

  private:
    zip_t* FArchive = nullptr;
};

class TZipEntryFile {
  public:
    TZipEntryFile(zip_t* archive, const TEntryPlan& entry, zip_flags_t flags)
        : FFile(zip_fopen_index(archive, entry.Index, flags)) {
        if (FFile == nullptr)
            Fail(entry.Name, std::string("cannot open: ") + zip_strerror(archive));
    }
    ~TZipEntryFile() { zip_fclose(FFile); }
    TZipEntryFile(const TZipEntryFile&) = delete;
    TZipEntryFile& operator=(const TZipEntryFile&) = delete;

    // The next bytes; empty at the end.
    std::string_view Read(const TEntryPlan& entry, std::vector<char>& buffer) {
        // Returns 0 at the end. libzip reports a CRC mismatch it finds at the end as a failed
        // read, which is how "cannot read: CRC error" arises.
        const zip_int64_t count = zip_fread(FFile, buffer.data(), buffer.size());
        if (count < 0)
            Fail(entry.Name, std::string("cannot read: ") + zip_file_strerror(FFile));
        return {buffer.data(), static_cast<std::size_t>(count)};
    }

  private:
    zip_file_t* FFile;
};

// The entry's name below the target, or the failure that refuses the whole archive.
std::string RelativePathOf(const std::string& name, bool& folder) {
    // Example: "./a\\b//c.txt" becomes "a/b/c.txt", and "skins/" sets folder and gives "skins".
    // Backslashes are turned into slashes before any check, so "..\\x" and "C:\\x" are caught like
    // their slash forms.
    std::string path = name;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.starts_with('/'))
        Fail(name, "absolute path");
    // A letter followed by a colon is refused, with or without a separator after it, e.g. "C:x".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        Fail(name, "path with a drive");
    }
    folder = path.ends_with('/');
    std::string relative;
    std::size_t start = 0;
    // Using <= also visits the piece after the last slash, which is empty for a folder name. Any
    // ".." fails the whole name, even "a/../b", which would stay inside.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component(path.data() + start, end - start);
        if (component == "..")
            Fail(name, "path leads out of the target folder");
        if (!component.empty() && component != ".")
            relative += (relative.empty() ? "" : "/") + std::string(component);
        start = end + 1;
    }
    return relative;
}

bool IsLinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // For unix-made entries the upper 16 bits hold the file mode, whose type bits mark a link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool KnownMethod(zip_uint16_t method) {
    return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE || method == ZIP_CM_BZIP2 ||
           method == MethodWavPack;
}

// True when path lies inside root once both are resolved with their symbolic links.
bool LiesInside(const fs::path& root, const fs::path& path) {
    // weakly_canonical resolves the links along the existing part of each path, so a name under
    // target/linked becomes one under the folder the link points to.
    const fs::path canonicalRoot = fs::weakly_canonical(root);
    const fs::path canonicalPath = fs::weakly_canonical(path);
    auto rootPart = canonicalRoot.begin();
    auto pathPart = canonicalPath.begin();
    for (; rootPart != canonicalRoot.end(); ++rootPart, ++pathPart) {
        // An empty element of the root, such as the one a trailing separator gives, is not
        // compared.
        if (rootPart->empty())
            continue;
        if (pathPart == canonicalPath.end() || *rootPart != *pathPart)
            return false;
    }
    // A path equal to the root counts as inside.
    return true;
}

std::string ResolveInside(const std::string& target, const TEntryPlan& entry) {
    const std::string resolved = ResolvePath(target, entry.RelativePath);
    if (!LiesInside(target, resolved))
        Fail(entry.Name, "path leads out of the target folder");
    return resolved;
}

// The first pass: every entry is checked before anything is written.
std::vector<TEntryPlan> PlanEntries(zip_t* archive, const std::string& target,
                                    std::uint64_t archiveSize) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<TEntryPlan> plans;
    for (zip_int64_t i = 0; i < count; ++i) {
        TEntryPlan plan;
        plan.Index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive, plan.Index, 0);
        // Without a name the entry is reported by its index, e.g. "#3".
        if (name == nullptr)
            Fail("#" + std::to_string(i), zip_strerror(archive));
        plan.Name = name;
        plan.RelativePath = RelativePathOf(plan.Name, plan.Folder);
        if (IsLinkEntry(archive, plan.Index))
            Fail(plan.Name, "symbolic link");
        zip_stat_t stat;
        if (zip_stat_index(archive, plan.Index, 0, &stat) != 0)
            Fail(plan.Name, zip_strerror(archive));
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
            stat.encryption_method != ZIP_EM_NONE) {
            Fail(plan.Name, "encrypted");
        }
        plan.Method = stat.comp_method;
        plan.Size = stat.size;
        plan.CompressedSize = stat.comp_size;
        plan.Crc = stat.crc;
        if (!plan.Folder && !KnownMethod(plan.Method))
            Fail(plan.Name, "compression method " + std::to_string(plan.Method) + " not supported");
        // A compressed size larger than the whole file cannot be genuine; this also caps the
        // memory a WavPack entry may collect.
        if (plan.CompressedSize > archiveSize)
            Fail(plan.Name, "compressed size beyond the archive");
        // A name such as "./" or "/" after reduction means the target itself: as a folder it is
        // skipped, as a file it has nothing to be written to.
        if (plan.RelativePath.empty()) {
            if (!plan.Folder)
                Fail(plan.Name, "no file name");
            continue;
        }
        // Only the check matters here; the second pass resolves the name again when it writes.
        ResolveInside(target, plan);
        plans.push_back(std::move(plan));
    }
    return plans;
}

// The bytes the file entries declare in all, or the failure that refuses the archive at the
// first entry that carries the sum above the limit: zip64 sizes go up to 2^64 - 1, so each size
// is compared with what is left below the limit before it is added (and the sum named in the
// failure stops at the largest number).
std::uint64_t DeclaredSize(const std::vector<TEntryPlan>& plans, std::uint64_t limit) {
    constexpr std::uint64_t Largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t sum = 0;
    for (const TEntryPlan& entry : plans) {
        if (entry.Folder)
            continue;
        // Comparing with what is left keeps the sum from wrapping. For example, with limit 9 and
        // sizes 4 then 6: 4 ≤ 9 makes the sum 4, then 6 > 5 fails and names 10.
        if (entry.Size > limit - sum) {
            const std::uint64_t declared = entry.Size > Largest - sum ? Largest : sum + entry.Size;
            Fail("", "Archive refused: " + std::to_string(declared) +
                         " bytes declared, above the limit of " + std::to_string(limit) + " bytes");
        }
        sum += entry.Size;
    }
    return sum;
}

// Refuses an archive that declares more than the limits allow before anything is written.
void CheckDeclaredSize(const std::vector<TEntryPlan>& plans, const std::string& target,
                       const TExtractionLimits& limits) {
    const std::uint64_t declared = DeclaredSize(plans, limits.MaxSize);
    std::uint64_t free = 0;
    try {
        // Queried once, for the target folder, and only after the limit check has passed.
        free = limits.FreeSpace(target);
    } catch (const std::exception& e) {
        Fail("", std::string("Archive refused: free space unknown: ") + e.what());
    }
    // A folders-only archive declares 0, which is never above what is left, however little space
    // there is.
    if (declared > SpaceAboveReserve(free, limits.Reserve)) {
        Fail("", "Archive refused: " + std::to_string(declared) + " bytes declared, above the " +
                     std::to_string(free) + " bytes free less the reserve of " +
                     std::to_string(limits.Reserve) + " bytes");
    }
}

// Creates the folder and its missing parents, noting each one made, outermost first.
void MakeFolders(const fs::path& folder, const std::string& entry, std::vector<fs::path>& created) {
    fs::path path;
    // Walks the path from its root, one component at a time; existing folders, including links to
    // folders, are passed over.
    for (const fs::path& part : folder) {
        path /= part;
        std::error_code error;
        if (fs::is_directory(path, error))
            continue;
        // A file or a dangling link at that name cannot become a folder.
        if (fs::exists(fs::symlink_status(path, error)))
            Fail(entry, path.string() + " exists and is not a folder");
        if (!fs::create_directory(path, error) && error)
            Fail(entry, "cannot create the folder " + path.string() + ": " + error.message());
        created.push_back(path);
    }
}

// Counts and checks the decoded bytes as they go to the staged file.
class TCheckedWriter {
  public:
    TCheckedWriter(const TEntryPlan& entry, TStagedFile& file) : FEntry(entry), FFile(file) {}

    void Write(std::string_view bytes) {
        // FLength never exceeds Size, so the subtraction cannot wrap. For example, with Size 4999
        // and a first chunk of 5000 bytes, the check fails before anything is written.
        if (bytes.size() > FEntry.Size - FLength)
            Fail(FEntry.Name, "longer than its size " + std::to_string(FEntry.Size));
        FLength += bytes.size();
        FCrc = crc32(FCrc, reinterpret_cast<const Bytef*>(bytes.data()),
                     static_cast<uInt>(bytes.size()));
        try {
            FFile.Write(bytes);
        } catch (const std::system_error& e) {
            Fail(FEntry.Name, e.what());
        }
    }

    // Run after the last chunk. checkCrc is false where libzip has already checked the CRC itself.
    void CheckComplete(bool checkCrc) const {
        if (FLength < FEntry.Size) {
            Fail(FEntry.Name, "shorter (" + std::to_string(FLength) + " bytes) than its size " +
                                  std::to_string(FEntry.Size));
        }
        if (checkCrc && FCrc != FEntry.Crc)
            Fail(FEntry.Name, "CRC error");
    }

  private:
    // A reference, so the writer must not outlive the plan it checks against.
    const TEntryPlan& FEntry;
    TStagedFile& FFile;
    std::uint64_t FLength = 0;
    // zlib's starting CRC value, which each Write extends.
    uLong FCrc = crc32(0, nullptr, 0);
};

// Hands the entry's bytes (as libzip's flags open it) to take(bytes) chunk by chunk, looking for
// a stop before each chunk.
template <typename Take>
void ReadEntryChunks(zip_t* archive, const TEntryPlan& entry, zip_flags_t flags,
                     const std::stop_token& stop, Take take) {
    TZipEntryFile file(archive, entry, flags);
    std::vector<char> buffer(ReadChunk);
    for (;;) {
        CheckStop(stop);
        const std::string_view bytes = file.Read(entry, buffer);
        if (bytes.empty())
            break;
        take(bytes);
    }
}

// libzip decodes the entry and checks its CRC at the end; the length is ours to check.
void CopyDecodedEntry(zip_t* archive, const TEntryPlan& entry, TCheckedWriter& writer,
                      const std::stop_token& stop) {
    // An empty read ends the loop only after libzip has decoded and checked the whole entry.
    ReadEntryChunks(archive, entry, 0, stop, [&](std::string_view bytes) { writer.Write(bytes); });
    writer.CheckComplete(false);
}

void CopyWavPackEntry(zip_t* archive, const TEntryPlan& entry, TCheckedWriter& writer,
                      const std::stop_token& stop) {
    std::string stream;
    ReadEntryChunks(archive, entry, ZIP_FL_COMPRESSED, stop, [&](std::string_view bytes) {
        // Refuses more raw bytes than the entry declares, which PlanEntries has bounded by the
        // archive's size.
        if (bytes.size() > entry.CompressedSize - stream.size())
            Fail(entry.Name, "longer than its compressed size");
        stream += bytes;
    });
    // The whole stream is collected first, because the decoder reads it as one seekable block.
    const std::string failure =
        DecodeWavPackStream(stream, [&](std::string_view bytes) { writer.Write(bytes); });
    // A decoder failure is reported before the length check, so a cut stream says "WavPack stream
    // cut" rather than "shorter".
    if (!failure.empty())
        Fail(entry.Name, failure);
    // libzip did not decode this entry, so the CRC is checked here.
    writer.CheckComplete(true);
}

// The second pass and the renames; undoes what it made when anything fails.
class TExtraction {
  public:
    TExtraction(zip_t* archive, std::string target, std::stop_token stop)
        : FArchive(archive), FTarget(std::move(target)), FStop(std::move(stop)) {}

    ~TExtraction() {
        // Staged files are destroyed before the folders are removed, since fs::remove cannot
        // delete a folder that is not empty.
        FStaged.clear();
        if (!FCommitted) {
            // Innermost first, the reverse of creation order; errors are ignored, so a folder that
            // has gained other content stays.
            for (auto folder = FCreated.rbegin(); folder != FCreated.rend(); ++folder) {
                std::error_code ignored;
                fs::remove(*folder, ignored);
            }
        }
    }

    void Run(const std::vector<TEntryPlan>& plans) {
        // The target folder itself may be missing; its creation is recorded, so a failure removes
        // it too.
        MakeFolders(FTarget, "", FCreated);
        for (const TEntryPlan& entry : plans) {
            CheckStop(FStop);
            // Resolved again here, now that earlier entries may have created folders on the way.
            const std::string resolved = ResolveInside(FTarget, entry);
            if (entry.Folder)
                MakeFolders(resolved, entry.Name, FCreated);
            else
                Stage(entry, resolved);
        }
        for (TStagedEntry& staged : FStaged) {
            // A null file was replaced by a later entry of the same name.
            if (!staged.File)
                continue;
            try {
                staged.File->RenameOver(staged.Target);
            } catch (const std::system_error& e) {
                throw EExtractFailure(e.what());
            }
        }
        // Only once every rename has succeeded does the destructor keep the created folders.
        FCommitted = true;
    }

  private:
    void Stage(const TEntryPlan& entry, const std::string& resolved) {
        MakeFolders(fs::path(resolved).parent_path(), entry.Name, FCreated);
        std::error_code error;
        // symlink_status makes only a real folder count here; a link named like the file is left
        // to the staged file's rename.
        if (fs::is_directory(fs::symlink_status(resolved, error)))
            Fail(entry.Name, "a folder of that name exists");
        // A later entry of the same name (in any case) replaces an earlier one.
        const std::string key = AsciiLowerCase(resolved);
        const auto earlier = FStagedByName.find(key);
        // The earlier entry's spelling is kept: "new/twice.txt" then "New/TWICE.txt" gives one
        // file under the first name, holding the second content.
        std::string target = resolved;
        if (earlier != FStagedByName.end()) {
            target = FStaged[earlier->second].Target;
            FStaged[earlier->second].File.reset();
        }
        auto file = std::make_unique<TStagedFile>(target);
        TCheckedWriter writer(entry, *file);
        if (entry.Method == MethodWavPack)
            CopyWavPackEntry(FArchive, entry, writer, FStop);
        else
            CopyDecodedEntry(FArchive, entry, writer, FStop);
        try {
            file->Finish();
        } catch (const std::system_error& e) {
            Fail(entry.Name, e.what());
        }
        // The index points into FStaged, so a third entry of the same name finds the second.
        FStagedByName[key] = FStaged.size();
        FStaged.push_back({target, std::move(file)});
    }

    zip_t* const FArchive;
    const std::string FTarget;
    const std::stop_token FStop;
    std::vector<fs::path> FCreated;
    std::vector<TStagedEntry> FStaged;
    std::map<std::string, std::size_t> FStagedByName;
    bool FCommitted = false;
};

}  // namespace

bool ExtractZipArchive(const std::string& zipFile, const std::string& targetFolder,
                       std::string& failure, std::stop_token stop,
                       const TExtractionLimits& limits) {
    failure.clear();
    try {
        std::error_code error;
        // Sized before libzip opens the file, so a missing file also fails with the "cannot open
        // the archive" prefix.
        const std::uint64_t archiveSize = fs::file_size(zipFile, error);
        if (error)
            throw EExtractFailure("cannot open the archive: " + error.message());
        const TZipArchive archive(zipFile);
        const std::string target = ResolvePath(targetFolder);
        const std::vector<TEntryPlan> plans = PlanEntries(archive.Get(), target, archiveSize);
        CheckDeclaredSize(plans, target, limits);
        // The temporary TExtraction is destroyed at the end of this statement, rolling back on
        // failure before the archive closes.
        TExtraction(archive.Get(), target, std::move(stop)).Run(plans);
        return true;
    } catch (const EExtractFailure& e) {
        failure = e.what();
    } catch (const std::exception& e) {
        // Exceptions not raised by Fail still end as a failure, with a prefix that sets them
        // apart.
        failure = std::string("extraction failed: ") + e.what();
    }
    return false;
}
