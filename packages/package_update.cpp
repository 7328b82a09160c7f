#include "package_update.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "clock.h"
#include "copy_result_text.h"
#include "date_utils.h"
#include "file_attributes.h"
#include "file_crc32.h"
#include "file_search.h"
#include "file_utils.h"
#include "log_file.h"
#include "paths.h"
#include "settings_loader.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"
#include "zip_extractor.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* DescriptorFile = "zupdate.xml";
// A folder of the update's own: "temp" belongs to the zip-package connector and the file
// receiver, whose files must not be deleted or copied over the program folder.
constexpr const char* UpdateFolder = "temp_update/";
constexpr const char* HeldSuffix = ".held";
// A package whose copy failed this often in a row stays held aside, so that a display does not
// extract a large package every minute for ever.
constexpr int MaxFailedCopies = 5;
constexpr const char* SettingsSection = "QUARN";

void LogUpdate(const std::string& text) {
    V_LogFile("zupdate", text);
}

// Copies the folder's content over the program folder, replacing what is there; logs the
// result and gives whether everything was copied.
bool CopyOverProgramFolder(const std::string& folder) {
    int mode = CopyModeYesToAll;
    const int result = CopyDirectory(folder + "*.*", ProgramFolder(), mode);
    LogUpdate(CopyResultText(result));
    return result == 0;
}

void LogCleanUp() {
    LogUpdate("500 Deleting temporary folder and files after the copy operation");
}

// Deletes the folder's content and the folder; the failure to remove the folder, if any.
std::error_code DeleteFolder(const std::string& folder) {
    DeleteTree(folder + "*.*");
    std::error_code error;
    fs::remove(folder, error);
    return error;
}

// Whether a path written Windows-style climbs out of its folder.
bool HasParentComponent(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::vector<std::string> parts = SplitString(path, '/');
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

std::string PackagePath(const std::string& packageFilename) {
    return ResolvePath(ProgramFolder() + packageFilename);
}

// Step 3 of the update: a fresh, empty temporary folder. False when it cannot be made.
bool PrepareUpdateFolder(const std::string& folder) {
    if (DirectoryExists(folder)) {
        LogUpdate("200 Deleting temporary folder and files: " + folder);
        DeleteFolder(folder);
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (!DirectoryExists(folder)) {
        LogUpdate("202 Cannot create temporary folder.");
        return false;
    }
    LogUpdate("201 Temporary folder created");
    return true;
}

// Whether the run date has come; logs 102, 103 or 104. Throws std::invalid_argument for a run
// date that names no date.
bool RunDateHasCome(const std::string& runDate) {
    if (runDate.empty()) {
        LogUpdate("102 RUN_DATE missing => Process Package Now");
        return true;
    }
    if (Clock().Now() >= YYMMDDToDate(runDate)) {
        LogUpdate("104 RUN_DATE in the past or curretn day => Process Package Now");
        return true;
    }
    LogUpdate("103 RUN_DATE in future. Package will be processed later.");
    return false;
}

// Moves the file aside to "<name>.held"; false when it cannot be moved.
bool HoldAside(const std::string& path) {
    PrepareFile(path);
    std::error_code error;
    fs::rename(path, path + HeldSuffix, error);
    return !error;
}

// A file moved aside to "<name>.held" until the copy of its package has succeeded, so that a
// failed copy does not lose it.
class THeldFile {
  public:
    explicit THeldFile(std::string path) : FPath(std::move(path)), FHeld(HoldAside(FPath)) {}

    const std::string& Path() const { return FPath; }
    std::string HeldPath() const { return FPath + HeldSuffix; }
    // The file as it is now, held or not.
    std::string CurrentPath() const { return FHeld ? HeldPath() : FPath; }

    // A file that could not be held is left alone: whatever stands under its name may have
    // come with the package.
    void Discard() const {
        std::error_code error;
        if (FHeld)
            fs::remove(HeldPath(), error);
    }

    // Back under its own name, over whatever the copy left there.
    void PutBack() const {
        std::error_code error;
        if (FHeld)
            fs::rename(HeldPath(), FPath, error);
    }

  private:
    std::string FPath;
    bool FHeld = false;
};

// The file whose updates failed last (a package whose copy failed, or a descriptor that leads
// to no package), with how many failed in a row. The update runs on the GUI thread only.
struct TFailedUpdates {
    std::string File;
    std::uint32_t Crc = 0;
    int Count = 0;
};

TFailedUpdates& FailedUpdates() {
    static TFailedUpdates failed;
    return failed;
}

// Counts a failed update of the file as it is now; true when it is to be tried again.
bool CountFailedUpdate(const std::string& file, std::uint32_t crc) {
    TFailedUpdates& failed = FailedUpdates();
    if (failed.File != file || failed.Crc != crc)
        failed = {file, crc, 0};
    return ++failed.Count < MaxFailedCopies;
}

// Steps 5 and 6 of the update: the descriptor and the package held aside, the temporary
// folder's content copied over the program folder; after a failed copy both are put back.
bool HoldAndCopy(const std::string& updateFolder, const std::string& packagePath) {
    const THeldFile descriptor(ResolvePath(ProgramFolder() + DescriptorFile));
    const THeldFile package(packagePath);
    if (CopyOverProgramFolder(updateFolder)) {
        descriptor.Discard();
        package.Discard();
        FailedUpdates() = {};
        return true;
    }
    if (CountFailedUpdate(package.Path(), FileCRC32(package.CurrentPath()))) {
        descriptor.PutBack();
        package.PutBack();
    } else {
        LogUpdate("Package held after " + std::to_string(MaxFailedCopies) +
                  " failed copies: " + package.Path());
    }
    return false;
}

// The package that a descriptor names, "" when it names none or one outside the program folder.
std::string DescribedPackage(const std::string& descriptorPath) {
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string errorText;
    if (LoadXMLDocument(descriptorPath, document, errorText) != 0)
        return "";
    const TXmlNode package = FindChildNode(document.DocumentElement(), "Package");
    const std::string filename =
        package ? GetAttributeValueFromNodeCaseUnsensitive(package, "Filename", "") : "";
    return HasParentComponent(filename) ? "" : filename;
}

// A descriptor that cannot be read or names no package would be found every minute and stop
// the copy from the share for good: after as many failed updates in a row as a failing copy
// gets, it is held aside, so that the next minute resumes the copy.
void CountFailedDescriptor(int errorCode) {
    const std::string descriptor = ResolvePath(ProgramFolder() + DescriptorFile);
    if (CountFailedUpdate(descriptor, FileCRC32(descriptor)) || !HoldAside(descriptor))
        return;
    LogUpdate("Descriptor held after " + std::to_string(MaxFailedCopies) +
              " failed updates: " + std::to_string(errorCode) + " " + descriptor);
}

// Deletes a work folder that an abnormal end left behind, so that nothing of it is copied over
// the program folder with the next package.
void RemoveLeftoverFolder(const std::string& folder) {
    if (!DirectoryExists(folder))
        return;
    DeleteFolder(folder);
    LogUpdate("Leftover removed: " + folder);
}

bool ApplyDescriptor() {
    LogUpdate("100 Start Package Update");
    const RUpdateResult descriptor = ReadUpdateDescriptor(DescriptorFile);
    if (descriptor.ErrorCode != 0)
        CountFailedDescriptor(descriptor.ErrorCode);
    bool goOn = descriptor.ErrorCode == 0 && RunDateHasCome(descriptor.Run_date);

    const std::string updateFolder = ResolvePath(ProgramFolder(), UpdateFolder);
    goOn = PrepareUpdateFolder(updateFolder) && goOn;
    const std::string packagePath = PackagePath(descriptor.PackageFilename);
    if (goOn) {
        goOn = ExtractArchive(packagePath, updateFolder);
        LogUpdate(goOn ? "399 Extraction of folders and files successfully"
                       : "388 Extraction failed. Probably the file was not uploaded completly or "
                         "is corrupted.");
    }
    const bool copied = goOn && HoldAndCopy(updateFolder, packagePath);

    LogCleanUp();
    DeleteFolder(updateFolder);
    LogUpdate("199 Package Update End");
    return copied;
}

struct TChannelPass {
    std::string WorkFolder;
    bool CopyAllowed = true;
    bool Applied = false;
};

// Marks the archive as applied in the settings file. A failed write is logged and leaves the
// archive to be applied again after the next start.
void StoreAppliedArchive(TSettingsLoader& settings, const std::string& name, std::uint32_t crc) {
    try {
        settings.WriteDateTime(SettingsSection, name + ".Updated", Clock().Now());
        settings.WriteInteger(SettingsSection, name + ".CRC", static_cast<std::int32_t>(crc));
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception om Save Channel Package: ") + e.what());
    }
}

std::string_view Extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

void ApplyChannelArchive(TSettingsLoader& settings, const std::string& folder,
                         const std::string& name, TChannelPass& pass) {
    const std::string archive = folder + name;
    if (!SameText(Extension(name), ".zip")) {
        LogUpdate("502 File is not an archive! " + archive);
        return;
    }
    const std::uint32_t crc = FileCRC32(archive);
    const auto stored =
        static_cast<std::uint32_t>(settings.ReadInteger(SettingsSection, name + ".CRC", 0));
    if (crc == stored) {
        LogUpdate("SKIP. Archive already processed! " + archive);
        return;
    }

    std::error_code error;
    fs::create_directories(pass.WorkFolder, error);
    if (ExtractArchive(archive, pass.WorkFolder)) {
        LogUpdate("399 Extraction of folders and files successfully");
    } else {
        LogUpdate(
            "388 Extraction failed. Probably the file was not uploaded completly or is corrupted.");
        pass.CopyAllowed = false;
    }
    if (pass.CopyAllowed && CopyOverProgramFolder(pass.WorkFolder)) {
        pass.Applied = true;
        StoreAppliedArchive(settings, name, crc);
    }

    LogCleanUp();
    const std::error_code failure = DeleteFolder(pass.WorkFolder);
    if (DirectoryExists(pass.WorkFolder))
        V_LogFile("Errors_", "501 Deleting temporary folder exception: " + failure.message());
}

}  // namespace

bool ZupdateExists() {
    return FileExists(ProgramFolder() + DescriptorFile);
}

void ReleaseHeldPackage() {
    const std::string descriptor = ResolvePath(ProgramFolder() + DescriptorFile);
    const std::string heldDescriptor = descriptor + HeldSuffix;
    if (!FileExists(heldDescriptor) || FileExists(descriptor))
        return;
    std::error_code error;
    if (const std::string filename = DescribedPackage(heldDescriptor); !filename.empty()) {
        const std::string package = PackagePath(filename);
        if (!FileExists(package))
            fs::rename(package + HeldSuffix, package, error);
    }
    fs::rename(heldDescriptor, descriptor, error);
    FailedUpdates() = {};
    LogUpdate("Held package put back to be tried again: " + descriptor);
}

void RemoveUpdateLeftovers() {
    RemoveLeftoverFolder(ResolvePath(ProgramFolder(), UpdateFolder));
}

RUpdateResult ReadUpdateDescriptor(std::string_view fileName) {
    RUpdateResult result;
    const std::string name(fileName);
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string errorText;
    if (LoadXMLDocument(ProgramFolder() + name, document, errorText) != 0) {
        LogUpdate("801 Attempt to load " + name + " file failed: " + errorText);
        result.ErrorCode = 801;
        return result;
    }
    const TXmlNode root = document.DocumentElement();
    if (const TXmlNode date = FindChildNode(root, "Date")) {
        result.Entry_date = GetAttributeValueFromNodeCaseUnsensitive(date, "Entry_date", "");
        result.Run_date = GetAttributeValueFromNodeCaseUnsensitive(date, "Run_date", "");
    }
    const TXmlNode package = FindChildNode(root, "Package");
    if (!package) {
        LogUpdate("802 Package node not found in " + name);
        result.ErrorCode = 802;
        return result;
    }
    const std::string packageFilename =
        GetAttributeValueFromNodeCaseUnsensitive(package, "Filename", "");
    // The package is deleted once applied: it must lie inside the program folder.
    if (HasParentComponent(packageFilename) || !FileExists(PackagePath(packageFilename))) {
        LogUpdate("803 Referal package file does not exists: " + ProgramFolder() + packageFilename);
        result.ErrorCode = 803;
        return result;
    }
    result.PackageFilename = packageFilename;
    return result;
}

bool ExtractArchive(const std::string& zipFile, const std::string& targetFolder) {
    std::string failure;
    if (ExtractZipArchive(zipFile, targetFolder, failure))
        return true;
    V_LogFile("Errors_", "Error extracting archive " + zipFile + " Exception: " + failure);
    return false;
}

bool ProcessPackageUpdate() {
    try {
        return ApplyDescriptor();
    } catch (const std::exception& e) {
        // A run date that names no date: the descriptor waits, untouched, for the next call.
        V_LogFile("Errors_", std::string("Exception om Package Update: ") + e.what());
        return false;
    }
}

bool ApplyChannelPackages() {
    TSettingsLoader* settings = SettingsLoader();
    if (settings == nullptr)
        return false;
    const std::string folder = ResolvePath(
        ProgramFolder(),
        "Channels/" + settings->ReadString(SettingsSection, "ChannelPath", "temp") + "/");
    const std::string mask = settings->ReadString(SettingsSection, "UpdateFile", "*.zip");
    TChannelPass pass;
    pass.WorkFolder = ResolvePath(folder + "temp/");
    RemoveLeftoverFolder(pass.WorkFolder);
    for (const TSearchRec& entry : FindEntries(folder + mask)) {
        if (IsDotEntry(entry) || (entry.Attr & faDirectory) != 0)
            continue;
        ApplyChannelArchive(*settings, folder, entry.Name, pass);
    }
    return pass.Applied;
}
