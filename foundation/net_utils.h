#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Addresses, reachability of hosts and network shares. Nothing here logs; results go to the
// caller.

// The IPv4 addresses of this machine as dotted texts, in the system's order.
struct TLocalAddresses {
    std::vector<std::string> HostName;    // what the host name resolves to
    std::vector<std::string> Interfaces;  // the addresses of the network interfaces
};
TLocalAddresses ReadLocalAddresses();

// The host name's first address that is not loopback (Debian maps the host name to
// 127.0.1.1), else the first interface address that is not loopback, else the first loopback
// address; empty when there is none.
std::string ChooseLocalIPv4(const TLocalAddresses& addresses);

// This machine's IPv4 address; "N/A" when it has none.
std::string GetLocalIP();
// This machine's IPv4 address; empty when it has none.
std::string GetHostIPAddress();

// One ICMP echo to a dotted IPv4 address, answered within 100 ms. A host name gives false.
// Where the system refuses unprivileged echo sockets a dotted address gives true, and the
// share check that follows decides.
bool PingHost(std::string_view host);

// Parts of "\\host\share\rest": the text up to the next backslash, empty when none follows.
std::string ExtractUNCHost(std::string_view path);
std::string ExtractUNCShare(std::string_view path);

// Network shares are mounted by the system at <share root>/host/share; "/mnt" until
// start-up sets the root from the settings.
std::string ShareRoot();
void SetShareRoot(std::string root);

// The local path of "\\host\share\rest" under the share root: "<root>/host/share/rest", each
// existing component matched without regard to case. Empty for a path that is not UNC, that
// has an empty host, share or inner part, a ".." part, or a "/" inside host or share.
std::string UNCToLocalPath(std::string_view uncPath);

// Whether the share's folder exists under the share root.
bool ShareExists(std::string_view host, std::string_view share);

// A local path: whether it names an existing folder. A UNC path: the host answers an echo,
// its share exists and the folder that holds the path's last part exists.
bool IsPathAvailable(std::string_view path);

// Whether the path is available and a new file can be created in it. The probe's name is a
// number from 0 to 65535 drawn from probeNumber (random by default); a name that is taken is
// left alone and another is drawn. The probe is removed again.
bool IsPathWritable(std::string_view path);
bool IsPathWritable(std::string_view path, const std::function<std::uint16_t()>& probeNumber);

// Mounts the share at the head of a UNC path at its folder under the share root with the
// system's mount.cifs, unless a file system is mounted there already (then 0). The user name
// may be given as "DOMAIN\user"; a blank one is left out. Returns what RunAndWait returns for
// mount.cifs, the error number when the mount cannot be tried (EINVAL for a refused path or a
// user name or password with a line break).
int NetUseConnect(std::string_view path, std::string_view user, std::string_view password);
// Unmounts the share at the head of a UNC path when NetUseConnect mounted it; else 0.
int NetUseDisconnect(std::string_view path);

// The lines of a mount.cifs credentials file; none when the user name or password holds a
// line break, which would let it add lines of its own.
std::optional<std::string> CifsCredentials(std::string_view user, std::string_view password);
// The mount.cifs command for //host/share at mountPoint, the secrets read from
// credentialsFile; none when the file's name would break the option list.
std::optional<std::vector<std::string>> CifsMountCommand(std::string_view host,
                                                         std::string_view share,
                                                         std::string_view mountPoint,
                                                         std::string_view credentialsFile);

// A file readable by its owner only, in the system's temporary folder, removed with this
// object. Throws std::system_error when it cannot be written.
class TCredentialsFile {
  public:
    explicit TCredentialsFile(std::string_view content);
    ~TCredentialsFile();
    TCredentialsFile(const TCredentialsFile&) = delete;
    TCredentialsFile& operator=(const TCredentialsFile&) = delete;
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};
