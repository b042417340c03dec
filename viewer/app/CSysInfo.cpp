/*
 * Fills a CSysInfo snapshot from text files under the proc, sys and etc roots and from system
 * calls such as uname, getpwuid and getifaddrs. Collect runs five steps in turn, and none of them
 * reads what another one wrote. The roots and the address source are shared by all instances, so a
 * replacement must be set before Collect. The adapter getters index m_adapters while the interface
 * getters index m_Snmp, so the same n need not mean the same interface in both. Addresses stay in
 * host order until DottedQuad turns them into text.
 */
#include "viewer/app/CSysInfo.h"

#include "viewer/app/AvailableMemory.h"

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace tavren::viewer {

namespace {

struct Roots {
  std::string proc = "/proc", sys = "/sys", etc = "/etc";
  std::function<std::vector<MCInterfaceAddress>()> addresses;
};

// A function-local static, built on first use and shared by the static setters and every instance.
Roots& Sources() {
  static Roots roots;
  return roots;
}

// A file that cannot be opened gives the same empty text as an empty file, and the collecting
// steps take that as nothing to read.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

std::string Trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // Blank text returns here because substr would throw on a start position of npos.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// "key : value" lines of /proc/cpuinfo and /proc/meminfo (the first of each key).
std::map<std::string, std::string> Fields(const std::string& text, char separator) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first separator splits the line, so a value may contain the separator itself.
    const auto at = line.find(separator);
    if (at == std::string::npos) continue;
    // emplace does not overwrite, so in cpuinfo, where keys repeat per processor, the values of
    // the first processor win.
    out.emplace(Trim(line.substr(0, at)), Trim(line.substr(at + 1)));
  }
  return out;
}

std::uint64_t KiloBytes(const std::map<std::string, std::string>& fields, const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return 0;
  // strtoull stops at the unit, so "16384 kB" gives 16384 * 1024 = 16777216 bytes. A missing key
  // counts as 0.
  return std::strtoull(it->second.c_str(), nullptr, 10) * 1024;
}

// Gives one entry per IPv4 address, so an interface with two addresses appears twice under one
// name; CollectNetwork groups them again.
std::vector<MCInterfaceAddress> SystemAddresses() {
  std::vector<MCInterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs may list an interface with a null address, so that is tested before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    MCInterfaceAddress entry;
    entry.name = a->ifa_name;
    entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (a->ifa_netmask) entry.mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    entry.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(entry));
  }
  ::freeifaddrs(list);
  return out;
}

std::string NetFile(const std::string& name, const char* file) {
  return Trim(ReadText(Sources().sys + "/class/net/" + name + "/" + file));
}

std::int32_t InterfaceIndex(const std::string& name) {
  MCNetInterface entry;
  ReadNetInterface(Sources().sys, name, entry);
  return entry.index;
}

}  // namespace

std::string DottedQuad(std::uint32_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  return text;
}

void CSysInfo::SetRoots(const std::string& procRoot, const std::string& sysRoot, const std::string& etcRoot) {
  Sources().proc = procRoot.empty() ? "/proc" : procRoot;
  Sources().sys = sysRoot.empty() ? "/sys" : sysRoot;
  Sources().etc = etcRoot.empty() ? "/etc" : etcRoot;
}

void CSysInfo::SetAddressSource(std::function<std::vector<MCInterfaceAddress>()> source) {
  Sources().addresses = std::move(source);
}

// The time is that of construction; Collect does not change it.
CSysInfo::CSysInfo() : m_tCreated(static_cast<std::int64_t>(std::time(nullptr))) {}

CSysInfo::~CSysInfo() = default;

void CSysInfo::Collect() {
  // Every step that cannot read its source leaves its members as they were.
  m_bSnmpReady = true;
  CollectVersion();
  CollectProcessor();
  CollectMemory();
  CollectNetwork();
  CollectUser();
}

void CSysInfo::CollectVersion() {
  const auto release = Fields(ReadText(Sources().etc + "/os-release"), '=');
  // PRETTY_NAME is preferred; NAME is used only when the first is missing or empty.
  for (const char* key : {"PRETTY_NAME", "NAME"}) {
    const auto it = release.find(key);
    if (it == release.end() || it->second.empty()) continue;
    std::string name = it->second;
    // Quotes are stripped only as a matching pair; the size test keeps a lone quote character from
    // counting as both ends.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    m_strOSName = name;
    break;
  }
  utsname u{};
  if (::uname(&u) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // A release of "6.8.0-45-generic" gives 6, 8 and 0. One number is enough, and the parts not
    // found stay 0.
    if (std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build) >= 1) {
      m_nMajor = major;
      m_nMinor = minor;
      m_nBuild = build;
    }
  }
}

void CSysInfo::CollectProcessor() {
  const std::string text = ReadText(Sources().proc + "/cpuinfo");
  if (text.empty()) return;
  std::istringstream in(text);
  std::string line;
  std::uint32_t processors = 0;
  // Processors are counted on the raw lines because Fields keeps just one entry per key. The colon
  // test leaves out lines that merely begin with the word.
  while (std::getline(in, line))
    if (line.rfind("processor", 0) == 0 && line.find(':') != std::string::npos) ++processors;
  if (processors) m_nCpus = processors;
  const auto f = Fields(text, ':');
  auto value = [&](const char* key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
  };
  if (!value("model name").empty()) m_strCpuName = value("model name");
  if (!value("vendor_id").empty()) m_strCpuVendor = value("vendor_id");
  if (!value("cpu family").empty()) {
    utsname u{};
    const std::string machine = ::uname(&u) == 0 ? u.machine : "";
    // Gives, for example, "x86_64 Family 6 Model 158 Stepping 10".
    m_strCpuIdentifier = Trim(machine + " Family " + value("cpu family") + " Model " + value("model") + " Stepping " +
                              value("stepping"));
  }
  if (!value("cpu MHz").empty()) m_nCpuMHz = static_cast<std::uint32_t>(std::strtod(value("cpu MHz").c_str(), nullptr));
}

void CSysInfo::CollectMemory() {
  const std::string text = ReadText(Sources().proc + "/meminfo");
  const auto f = Fields(text, ':');
  const std::uint64_t total = KiloBytes(f, "MemTotal");
  // A missing or unreadable meminfo also ends here, before any memory member is changed.
  if (total == 0) return;
  const auto available = static_cast<std::uint64_t>(ParseMemAvailableBytes(text));
  m_nTotalPhys = total;
  m_nAvailPhys = available;
  // With 16 GiB in total and 4 GiB available the load is 75. The comparison comes first because
  // the unsigned subtraction would wrap if available exceeded total.
  m_nMemoryLoad = static_cast<std::uint32_t>(available >= total ? 0 : (total - available) * 100 / total);
  // The page file's place is taken by swap together with memory, as the commit limit counts them.
  m_nTotalPageFile = total + KiloBytes(f, "SwapTotal");
  m_nAvailPageFile = available + KiloBytes(f, "SwapFree");
  m_nTotalVirtual = KiloBytes(f, "VmallocTotal");
  m_nAvailVirtual = m_nTotalVirtual;
}

// The address source is asked once, and that one answer feeds the adapters, the plain address list
// and the MIB agent, so the three agree. m_bIncludeLoopback affects only the plain list and must
// be set before Collect.
void CSysInfo::CollectNetwork() {
  const std::vector<MCInterfaceAddress> addresses =
      Sources().addresses ? Sources().addresses() : SystemAddresses();

  m_adapters.clear();
  for (const MCInterfaceAddress& a : addresses) {
    if (a.loopback || NetFile(a.name, "type") == "772") continue;
    Adapter* adapter = nullptr;
    for (Adapter& known : m_adapters)
      if (known.name == a.name) adapter = &known;
    if (!adapter) {
      m_adapters.push_back({a.name, a.name, {}, InterfaceIndex(a.name)});
      // This pointer is used only within the current pass, since a later push_back may move the
      // adapters.
      adapter = &m_adapters.back();
    }
    adapter->addresses.emplace_back(a.address, a.mask);
  }

  std::uint32_t list[100] = {};
  std::int32_t count = 0;
  for (const MCInterfaceAddress& a : addresses) {
    // The list holds as many entries as m_anIp; further addresses are dropped.
    if (count == 100) break;
    if (a.address == 0 || ((a.address >> 24) == 127 && !m_bIncludeLoopback)) continue;
    list[count++] = a.address;
  }
  // The comparison depends on order, so the same addresses listed differently count as a change.
  const bool same = count == m_nIpCount && std::equal(list, list + count, m_anIp);
  if (!same) {
    // The current list is saved before it is overwritten. An unchanged Collect skips this, so
    // m_anIpPrevious keeps the last list that differed, not merely that of the previous call.
    std::copy(m_anIp, m_anIp + 100, m_anIpPrevious);
    std::copy(list, list + 100, m_anIp);
    m_nIpCount = count;
  }

  // Loopback and interfaces without a hardware address are not adapters.
  MCMibAdapterReader reader(MakeSystemMibAgent(Sources().sys, addresses));
  // The count sizes the buffer that CollectAdapters fills, and its result then trims the vector to
  // the entries delivered.
  const std::int32_t counted = reader.ReadInterfaces(false);
  m_Snmp.assign(static_cast<std::size_t>(counted), MCMibAdapter());
  m_Snmp.resize(static_cast<std::size_t>(reader.CollectAdapters(m_Snmp.data(), counted)));
}

void CSysInfo::CollectUser() {
  const uid_t uid = ::geteuid();
  if (const passwd* pw = ::getpwuid(uid)) {
    m_strUser = std::string(pw->pw_name).substr(0, 100);
    bool admin = uid == 0;
    int groups = 64;
    std::vector<gid_t> ids(static_cast<std::size_t>(groups));
    // When 64 entries are too few, getgrouplist fails and stores the number needed in groups, so
    // the second call has room. If that fails too, no groups are examined.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, ids.data(), &groups) < 0) {
      ids.resize(static_cast<std::size_t>(groups));
      if (::getgrouplist(pw->pw_name, pw->pw_gid, ids.data(), &groups) < 0) groups = 0;
    }
    // The effective user 0 is an administrator without any group lookup; for others the search
    // stops at the first matching group name.
    for (int i = 0; i < groups && !admin; ++i) {
      if (const group* g = ::getgrgid(ids[static_cast<std::size_t>(i)])) {
        const std::string name = g->gr_name;
        admin = name == "sudo" || name == "wheel" || name == "admin";
      }
    }
    m_bAdmin = admin;
  } else {
    m_bAdmin = uid == 0;
  }
  char path[4096];
  // readlink does not terminate the text, so the string is built from the returned length.
  const ssize_t n = ::readlink((Sources().proc + "/self/exe").c_str(), path, sizeof path - 1);
  if (n > 0) {
    std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.find_last_of('/');
    // The trailing slash is kept: "/opt/viewer/app" gives "/opt/viewer/".
    if (slash != std::string::npos) m_strProgramFolder = exe.substr(0, slash + 1);
  }
}

std::string CSysInfo::GetAdapterDescription(std::int32_t n) const {
  return n >= 0 && n < GetAdapterCount() ? m_adapters[static_cast<std::size_t>(n)].description : std::string();
}

std::int32_t CSysInfo::GetAdapterIpCount(std::int32_t n) const {
  return n >= 0 && n < GetAdapterCount()
             ? static_cast<std::int32_t>(m_adapters[static_cast<std::size_t>(n)].addresses.size())
             : 0;
}

std::string CSysInfo::GetAdapterIp(std::int32_t n, std::int32_t m) const {
  // GetAdapterIpCount is 0 for an n out of range, so this one test covers both indexes.
  if (m < 0 || m >= GetAdapterIpCount(n)) return {};
  return DottedQuad(m_adapters[static_cast<std::size_t>(n)].addresses[static_cast<std::size_t>(m)].first);
}

std::string CSysInfo::GetAdapterMask(std::int32_t n, std::int32_t m) const {
  if (m < 0 || m >= GetAdapterIpCount(n)) return {};
  return DottedQuad(m_adapters[static_cast<std::size_t>(n)].addresses[static_cast<std::size_t>(m)].second);
}

std::int32_t CSysInfo::GetAdapterIndex(std::int32_t n) const {
  return n >= 0 && n < GetAdapterCount() ? m_adapters[static_cast<std::size_t>(n)].index : -1;
}

// Unlike the other adapter getters this reads the sys root again at each call, so the figures may
// be newer than the snapshot. On failure both outputs are left untouched.
bool CSysInfo::GetAdapterSpeed(std::int32_t n, std::uint32_t& speed, std::uint32_t& operStatus) const {
  if (n < 0 || n >= GetAdapterCount()) return false;
  MCNetInterface entry;
  if (!ReadNetInterface(Sources().sys, m_adapters[static_cast<std::size_t>(n)].name, entry)) return false;
  speed = entry.speed;
  operStatus = entry.operStatus;
  return true;
}

// The pointer refers into m_Snmp and must not be kept across another Collect.
const MCMibAdapter* CSysInfo::GetInterface(std::int32_t n) const {
  return n >= 0 && n < GetInterfaceCount() ? &m_Snmp[static_cast<std::size_t>(n)] : nullptr;
}

std::string CSysInfo::GetInterfaceDescription(std::int32_t n) const {
  const MCMibAdapter* a = GetInterface(n);
  return a ? a->description : std::string();
}

bool CSysInfo::GetInterfaceAddress(std::int32_t n, std::string& address) const {
  const MCMibAdapter* a = GetInterface(n);
  if (!a) return false;
  // Each part is widened before shifting, since a first part of 128 or more would not fit a signed
  // int when shifted by 24.
  address = DottedQuad(std::uint32_t(a->ip[0]) << 24 | std::uint32_t(a->ip[1]) << 16 | std::uint32_t(a->ip[2]) << 8 | a->ip[3]);
  return true;
}

// Gives the subnet mask of the interface, not a second address.
bool CSysInfo::GetInterfaceAddress2(std::int32_t n, std::string& address) const {
  const MCMibAdapter* a = GetInterface(n);
  if (!a) return false;
  address =
      DottedQuad(std::uint32_t(a->mask[0]) << 24 | std::uint32_t(a->mask[1]) << 16 | std::uint32_t(a->mask[2]) << 8 | a->mask[3]);
  return true;
}

}  // namespace tavren::viewer
