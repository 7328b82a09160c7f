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

}  // namespace

std::string DebugCopyPath(std::string_view fileName) {
    return ResolvePath(LogPath(), fileName);
}

void WriteDebugCopy(std::string_view fileName, std::string_view content) {
    const std::string path = DebugCopyPath(fileName);
    ForceLogFolder(path);
    const TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        ThrowLastError(path);
    off_t offset = 0;
    while (offset < static_cast<off_t>(content.size())) {
        const ssize_t written = ::pwrite(file.Get(), content.data() + offset,
                                         content.size() - static_cast<std::size_t>(offset), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowLastError(path);
        offset += written;
    }
    if (::ftruncate(file.Get(), offset) != 0)
        ThrowLastError(path);
}

void WriteXmlDebugCopy(std::string_view fileName, const TXmlDocument& document) {
    WriteDebugCopy(fileName, std::string(Utf8Declaration) + document.Xml());
}

void WriteXmlRootDebugCopy(std::string_view fileName, const TXmlNode& root) {
    WriteDebugCopy(fileName, std::string(Utf8Declaration) + root.Xml() + "\n");
}
