#include "debug_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "file_descriptor.h"
#include "log_file.h"
#include "paths.h"
#include "xml_document.h"

namespace {

constexpr std::string_view Utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

[[noreturn]] void ThrowLastError(const std::string& path) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + path);
}

// A debug copy being written over the previous one from its start; End cuts what is left of a
// longer previous copy.
class TDebugCopyFile {
  public:
    explicit TDebugCopyFile(std::string_view fileName)
        : FPath(DebugCopyPath(fileName)), FFile(OpenFile(FPath)) {}

    void Write(std::string_view bytes) {
        if (!TryWrite(bytes))
            ThrowLastError(FPath);
    }

    // False, errno telling why, when the bytes could not all be written.
    bool TryWrite(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::pwrite(FFile.Get(), bytes.data(), bytes.size(), FLength);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            FLength += written;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    void End() {
        if (::ftruncate(FFile.Get(), FLength) != 0)
            ThrowLastError(FPath);
    }

    const std::string& Path() const { return FPath; }

  private:
    static int OpenFile(const std::string& path) {
        ForceLogFolder(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            ThrowLastError(path);
        return fd;
    }

    const std::string FPath;
    const TFileDescriptor FFile;
    off_t FLength = 0;
};

}  // namespace

std::string DebugCopyPath(std::string_view fileName) {
    return ResolvePath(LogPath(), fileName);
}

void WriteDebugCopy(std::string_view fileName, std::string_view content) {
    TDebugCopyFile file(fileName);
    file.Write(content);
    file.End();
}

void WriteXmlDebugCopy(std::string_view fileName, const TXmlDocument& document) {
    WriteDebugCopy(fileName, std::string(Utf8Declaration) + document.Xml());
}

void WriteXmlRootDebugCopy(std::string_view fileName, const TXmlNode& root) {
    // Written as it is serialised: a large message never lies whole in memory a second time.
    TDebugCopyFile file(fileName);
    file.Write(Utf8Declaration);
    if (!root.WriteXml([&file](std::string_view piece) { return file.TryWrite(piece); }))
        ThrowLastError(file.Path());
    file.Write("\n");
    file.End();
}
