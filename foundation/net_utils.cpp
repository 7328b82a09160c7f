/*
 * Finds this machine's IPv4 address, probes hosts with ICMP echo, maps UNC paths
 * "\\host\share\rest" to folders under a share root, checks whether such paths exist and take new
 * files, and mounts and unmounts CIFS shares. UNC paths pass through ParseUNC and then LocalPath,
 * which joins ShareRoot, host, share and the rest. NetUseConnect writes the credentials to a
 * temporary file, builds the mount.cifs command around it and runs it; the mount point is recorded
 * in OurMounts only when a file system then sits there, and NetUseDisconnect unmounts only
 * recorded points. The share root and the set of mounts are shared state, each behind its own
 * mutex.
 */
#include "net_utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "file_descriptor.h"
#include "paths.h"
#include "process_utils.h"
#include "text_utils.h"

namespace {

constexpr std::string_view UNCPrefix = "\\\\";
// How long one ping waits for its reply, in total.
constexpr std::chrono::milliseconds EchoTimeout{100};
constexpr std::size_t EchoDataSize = 32;
// How many probe names CanCreateFileIn tries when each one it picks already exists.
constexpr int ProbeAttempts = 8;
constexpr const char* MountProgram = "/sbin/mount.cifs";
constexpr const char* UnmountProgram = "/bin/umount";

// The backslash-separated parts after the leading "\\"; none for a path that is not UNC.
std::vector<std::string> SplitUNC(std::string_view path) {
    // "\\srv\data\x" gives {"srv", "data", "x"}; a path without the prefix gives no parts.
    if (!path.starts_with(UNCPrefix))
        return {};
    return SplitString(path.substr(UNCPrefix.size()), '\\');
}

// ---- Addresses

bool ParseIPv4(std::string_view text, in_addr& address) {
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool IsLoopback(const std::string& address) {
    in_addr parsed;
    return ParseIPv4(address, parsed) && (ntohl(parsed.s_addr) >> 24) == 127;
}

std::string DottedText(const in_addr& address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &address, text.data(), text.size());
    return text.data();
}

std::vector<std::string> HostNameAddresses() {
    std::array<char, 256> name{};
    // One byte less than the buffer, so the zeroed last byte still ends the name if gethostname
    // truncates it.
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        addresses.push_back(
            DottedText(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr));
    }
    freeaddrinfo(found);
    return addresses;
}

std::vector<std::string> InterfaceAddresses() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // Interfaces without an address and non-IPv4 families are skipped.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            addresses.push_back(
                DottedText(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
        }
    }
    freeifaddrs(interfaces);
    return addresses;
}

// ---- Echo

bool EchoSocketsRefused(int error) {
    // With these errors the system refuses unprivileged echo sockets; PingHost then returns true,
    // so the host counts as reachable.
    return error == EACCES || error == EPERM || error == EPROTONOSUPPORT ||
           error == ESOCKTNOSUPPORT || error == EAFNOSUPPORT;
}

bool SendEcho(int fd, const in_addr& address, std::uint16_t sequence) {
    // The packet is the header plus 32 zero bytes of data; identifier and checksum stay zero for
    // the kernel to fill in.
    std::array<unsigned char, sizeof(icmphdr) + EchoDataSize> packet{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(sequence);
    std::copy_n(reinterpret_cast<const unsigned char*>(&header), sizeof header, packet.begin());
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    return sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(packet.size());
}

// The kernel hands an echo socket only the replies to its own identifier and fills in the
// identifier and checksum itself.
bool ReplyArrives(int fd, std::uint16_t sequence) {
    // One deadline for the whole wait, so replies with another sequence number do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + EchoTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Replies shorter than an ICMP header are read and ignored.
        std::array<unsigned char, 60> reply{};
        const ssize_t size = recv(fd, reply.data(), reply.size(), 0);
        if (size < static_cast<ssize_t>(sizeof(icmphdr)))
            continue;
        icmphdr header;
        std::copy_n(reply.begin(), sizeof header, reinterpret_cast<unsigned char*>(&header));
        if (header.type == ICMP_ECHOREPLY && ntohs(header.un.echo.sequence) == sequence) {
            return true;
        }
    }
}

// ---- Shares

std::mutex ShareRootLock;
// Default root; SetShareRoot replaces it, and LocalPath reads it on every call.
std::string ShareRootValue = "/mnt";

struct TUNCPath {
    std::string Host;
    std::string Share;
    std::vector<std::string> Rest;
};

bool IsPlainName(std::string_view name) {
    // The two-byte view holds the NUL explicitly; a plain literal would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Splits "\\host\share\rest"; inside rest both slashes separate. Refuses what could leave the
// share's folder or name another one.
std::optional<TUNCPath> ParseUNC(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::vector<std::string> parts = SplitUNC(path);
    if (parts.size() < 2 || !IsPlainName(parts[0]) || !IsPlainName(parts[1]))
        return std::nullopt;
    TUNCPath unc{parts[0], parts[1], {}};
    // Inside the rest both slashes split: "\\srv\data\a/b\c" gives Host srv, Share data, Rest {a,
    // b, c}.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        for (std::string& component : SplitString(parts[i], '/'))
            unc.Rest.push_back(std::move(component));
    }
    for (std::size_t i = 0; i < unc.Rest.size(); ++i) {
        const bool last = i + 1 == unc.Rest.size();
        // An empty part is allowed only last, as a trailing "\" leaves it: "\\srv\data\a\" passes,
        // while "\\srv\data\\x" is refused.
        if (unc.Rest[i] == ".." || (unc.Rest[i].empty() && !last))
            return std::nullopt;
    }
    return unc;
}

std::string LocalPath(std::string_view host, std::string_view share,
                      const std::vector<std::string>& rest = {}) {
    std::string path = ShareRoot();
    // Trailing slashes go, so a root "/mnt/" still gives "/mnt/srv/data".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path.append("/").append(host).append("/").append(share);
    for (const std::string& component : rest)
        path.append("/").append(component);
    return ResolvePath(path);
}

// Whether another file system is mounted at the folder: it lies on another device than its
// parent, or it is the root itself.
bool IsMountPoint(const std::string& folder) {
    struct stat self;
    struct stat parent;
    if (stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    if (stat((folder + "/..").c_str(), &parent) != 0)
        return false;
    // For the root, ".." is the folder itself, so the inode numbers match.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::mutex MountsLock;
// Mount points that NetUseConnect mounted; NetUseDisconnect leaves every other mount alone.
std::set<std::string> OurMounts;

void RememberMount(const std::string& folder) {
    std::lock_guard lock(MountsLock);
    OurMounts.insert(folder);
}

bool IsOurMount(const std::string& folder) {
    std::lock_guard lock(MountsLock);
    return OurMounts.contains(folder);
}

void ForgetMount(const std::string& folder) {
    std::lock_guard lock(MountsLock);
    OurMounts.erase(folder);
}

std::uint16_t RandomProbeNumber() {
    // Seeded once per thread, so threads never share generator state.
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(generator));
}

// Creates a new, empty file in folder and removes it again; an existing file is never opened.
bool CanCreateFileIn(const std::string& folder, const std::function<std::uint16_t()>& probeNumber) {
    for (int attempt = 0; attempt < ProbeAttempts; ++attempt) {
        const std::string probe = folder + "/" + std::to_string(probeNumber());
        // O_EXCL makes an existing file with the probe name fail with EEXIST instead of being
        // opened or unlinked.
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return true;
        }
        // Any other error, such as a missing folder or no permission, means the folder does not
        // take new files.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

TLocalAddresses ReadLocalAddresses() {
    return {HostNameAddresses(), InterfaceAddresses()};
}

std::string ChooseLocalIPv4(const TLocalAddresses& addresses) {
    for (const auto* list : {&addresses.HostName, &addresses.Interfaces}) {
        for (const std::string& address : *list) {
            if (!IsLoopback(address))
                return address;
        }
    }
    // Only loopback addresses: the first one, again host-name list first; empty when both lists
    // are empty.
    for (const auto* list : {&addresses.HostName, &addresses.Interfaces}) {
        if (!list->empty())
            return list->front();
    }
    return {};
}

std::string GetLocalIP() {
    const std::string address = ChooseLocalIPv4(ReadLocalAddresses());
    // Unlike GetHostIPAddress, which returns the empty string when nothing is found.
    return address.empty() ? "N/A" : address;
}

std::string GetHostIPAddress() {
    return ChooseLocalIPv4(ReadLocalAddresses());
}

bool PingHost(std::string_view host) {
    in_addr address;
    if (!ParseIPv4(host, address))
        return false;
    // A datagram ICMP socket, which needs no raw-socket privilege.
    const TFileDescriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.Get() < 0)
        return EchoSocketsRefused(errno);
    // Per-thread counter, wrapping from 65535 to 0.
    thread_local std::uint16_t sequence = 0;
    ++sequence;
    return SendEcho(fd.Get(), address, sequence) && ReplyArrives(fd.Get(), sequence);
}

std::string ExtractUNCHost(std::string_view path) {
    const std::vector<std::string> parts = SplitUNC(path);
    // The host needs two parts, the share three: "\\srv\data\x" gives share data, "\\srv\data" an
    // empty share.
    return parts.size() >= 2 ? parts[0] : std::string();
}

std::string ExtractUNCShare(std::string_view path) {
    const std::vector<std::string> parts = SplitUNC(path);
    return parts.size() >= 3 ? parts[1] : std::string();
}

std::string ShareRoot() {
    std::lock_guard lock(ShareRootLock);
    return ShareRootValue;
}

void SetShareRoot(std::string root) {
    std::lock_guard lock(ShareRootLock);
    ShareRootValue = std::move(root);
}

std::string UNCToLocalPath(std::string_view uncPath) {
    const std::optional<TUNCPath> unc = ParseUNC(uncPath);
    return unc ? LocalPath(unc->Host, unc->Share, unc->Rest) : std::string();
}

bool ShareExists(std::string_view host, std::string_view share) {
    if (!IsPlainName(host) || !IsPlainName(share))
        return false;
    return DirectoryExists(LocalPath(host, share));
}

bool IsPathAvailable(std::string_view path) {
    path = Trim(path);
    // A path without the UNC prefix is only checked as a local folder.
    if (!path.starts_with(UNCPrefix))
        return DirectoryExists(std::string(path));
    if (!PingHost(ExtractUNCHost(path)))
        return false;
    if (!ShareExists(ExtractUNCHost(path), ExtractUNCShare(path)))
        return false;
    // The UNC path's parent must exist: "\\srv\data\logs\today" checks the folder of
    // "\\srv\data\logs", not of today.
    const std::string parent = UNCToLocalPath(path.substr(0, path.find_last_of("\\/")));
    return !parent.empty() && DirectoryExists(parent);
}

bool IsPathWritable(std::string_view path) {
    return IsPathWritable(path, RandomProbeNumber);
}

bool IsPathWritable(std::string_view path, const std::function<std::uint16_t()>& probeNumber) {
    if (!IsPathAvailable(path))
        return false;
    path = Trim(path);
    // Here the path's own folder is probed, so it must exist as well as its parent.
    const std::string folder =
        path.starts_with(UNCPrefix) ? UNCToLocalPath(path) : ResolvePath(path);
    return !folder.empty() && CanCreateFileIn(folder, probeNumber);
}

int NetUseConnect(std::string_view path, std::string_view user, std::string_view password) {
    const std::optional<TUNCPath> unc = ParseUNC(path);
    if (!unc)
        return EINVAL;
    const std::string mountPoint = LocalPath(unc->Host, unc->Share);
    // A share already mounted is success but is not recorded, so NetUseDisconnect will not unmount
    // it.
    if (IsMountPoint(mountPoint))
        return 0;
    const std::optional<std::string> credentials = CifsCredentials(user, password);
    // A line break in user or password would add lines to the credentials file, so it is refused.
    if (!credentials)
        return EINVAL;
    try {
        std::filesystem::create_directories(mountPoint);
        // The credentials file is removed when this object goes out of scope, after the mount
        // command has run.
        const TCredentialsFile file(*credentials);
        const auto command = CifsMountCommand(unc->Host, unc->Share, mountPoint, file.Path());
        if (!command)
            return EINVAL;
        const int result = RunAndWait(*command);
        // Recorded by what is mounted afterwards, whatever the program's exit code.
        if (IsMountPoint(mountPoint))
            RememberMount(mountPoint);
        return result;
    } catch (const std::system_error& e) {
        // Folder creation and credentials-file errors return their errno value.
        return e.code().value();
    }
}

int NetUseDisconnect(std::string_view path) {
    const std::optional<TUNCPath> unc = ParseUNC(path);
    if (!unc)
        return EINVAL;
    const std::string mountPoint = LocalPath(unc->Host, unc->Share);
    if (!IsOurMount(mountPoint))
        return 0;
    const int result = RunAndWait({UnmountProgram, mountPoint});
    // A failed unmount keeps the record, so a later call tries again.
    if (!IsMountPoint(mountPoint))
        ForgetMount(mountPoint);
    return result;
}

std::optional<std::string> CifsCredentials(std::string_view user, std::string_view password) {
    if (HasLineBreak(user) || HasLineBreak(password))
        return std::nullopt;
    std::string lines;
    user = Trim(user);
    if (!user.empty()) {
        const std::size_t slash = user.find('\\');
        if (slash != std::string_view::npos) {
            lines.append("domain=").append(user.substr(0, slash)).append("\n");
            user.remove_prefix(slash + 1);
        }
        lines.append("username=").append(user).append("\n");
    }
    lines.append("password=").append(password).append("\n");
    return lines;
}

std::optional<std::vector<std::string>> CifsMountCommand(std::string_view host,
                                                         std::string_view share,
                                                         std::string_view mountPoint,
                                                         std::string_view credentialsFile) {
    // A comma would end the credentials option and start another in the -o list.
    if (credentialsFile.find(',') != std::string_view::npos)
        return std::nullopt;
    std::string options = "credentials=";
    options.append(credentialsFile);
    // Files on the share then belong to the calling process's user and group.
    options.append(",uid=").append(std::to_string(getuid()));
    options.append(",gid=").append(std::to_string(getgid()));
    options.append(",iocharset=utf8");
    std::string source = "//";
    source.append(host).append("/").append(share);
    return std::vector<std::string>{MountProgram, source, std::string(mountPoint), "-o", options};
}

TCredentialsFile::TCredentialsFile(std::string_view content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelk-cifs-XXXXXX").string();
    // mkostemp swaps the XXXXXX for a unique suffix and creates the file, readable and writable by
    // its owner alone.
    const TFileDescriptor fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        throw std::system_error(errno, std::generic_category(), "credentials file");
    // Set right after creation, so a failed write and the destructor both remove this file.
    FPath = pattern;
    while (!content.empty()) {
        const ssize_t written = write(fd.Get(), content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes has no errno of its own, so EIO is reported.
            const int error = written < 0 ? errno : EIO;
            unlink(FPath.c_str());
            throw std::system_error(error, std::generic_category(), "credentials file");
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

TCredentialsFile::~TCredentialsFile() {
    unlink(FPath.c_str());
}
