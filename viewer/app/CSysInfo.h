#pragma once
// A snapshot of the workstation: operating system and version, processor, memory, user and
// administrator rights, program folder, and the network adapters with their addresses. Built on
// the stack, filled by one Collect, read and dropped. On Linux the figures come from
// /etc/os-release, uname, /proc and /sys, getpwuid and getifaddrs; the /proc, /sys and /etc roots
// and the address list can be replaced for tests.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "viewer/app/MCMibAdapters.h"

namespace tavren::viewer {

// One IPv4 address of a network interface, values in host order (first part in the top byte).
struct MCInterfaceAddress {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  bool loopback = false;
};

class CSysInfo {
 public:
  CSysInfo();
  virtual ~CSysInfo();
  CSysInfo(const CSysInfo&) = delete;
  CSysInfo& operator=(const CSysInfo&) = delete;

  // Where the snapshot reads from; empty roots and source restore the system's own.
  static void SetRoots(const std::string& procRoot, const std::string& sysRoot, const std::string& etcRoot);
  static void SetAddressSource(std::function<std::vector<MCInterfaceAddress>()> source);

  void Collect();

  std::int32_t GetAdapterCount() const { return static_cast<std::int32_t>(m_adapters.size()); }
  std::string GetAdapterDescription(std::int32_t n) const;
  std::int32_t GetAdapterIpCount(std::int32_t n) const;
  std::string GetAdapterIp(std::int32_t n, std::int32_t m) const;
  std::string GetAdapterMask(std::int32_t n, std::int32_t m) const;
  std::int32_t GetAdapterIndex(std::int32_t n) const;
  bool GetAdapterSpeed(std::int32_t n, std::uint32_t& speed, std::uint32_t& operStatus) const;

  std::int32_t GetInterfaceCount() const { return static_cast<std::int32_t>(m_Snmp.size()); }
  const MCMibAdapter* GetInterface(std::int32_t n) const;
  std::string GetInterfaceDescription(std::int32_t n) const;
  bool GetInterfaceAddress(std::int32_t n, std::string& address) const;
  bool GetInterfaceAddress2(std::int32_t n, std::string& address) const;

  std::int64_t m_tCreated = 0;
  std::int32_t m_nIpCount = 0;
  std::uint32_t m_anIp[100] = {};
  std::uint32_t m_anIpPrevious[100] = {};
  std::string m_strProgramFolder;
  std::string m_strUser;
  bool m_bAdmin = false;
  std::vector<MCMibAdapter> m_Snmp;
  bool m_bIncludeLoopback = false;
  bool m_bSnmpReady = false;
  std::string m_strCpuName, m_strCpuIdentifier, m_strCpuVendor;
  std::string m_strOSName;
  bool m_bNT = true;
  std::uint32_t m_nCpuMHz = 0;
  std::uint32_t m_nCpus = 0;
  std::int32_t m_nServicePack = 0;
  std::uint32_t m_nBuild = 0, m_nMinor = 0, m_nMajor = 0;
  std::uint32_t m_nMemoryLoad = 0;
  std::uint64_t m_nTotalPhys = 0, m_nAvailPhys = 0, m_nTotalPageFile = 0, m_nAvailPageFile = 0,
                m_nTotalVirtual = 0, m_nAvailVirtual = 0;
  std::uint32_t m_anIEVersion[4] = {};
  std::uint32_t m_anMdacVersion[4] = {};

 private:
  struct Adapter {
    std::string name;
    std::string description;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> addresses;  // address, mask
    std::int32_t index = -1;
  };
  void CollectVersion();
  void CollectProcessor();
  void CollectMemory();
  void CollectNetwork();
  void CollectUser();

  std::vector<Adapter> m_adapters;
};

// Dotted text of a host-order IPv4 value.
std::string DottedQuad(std::uint32_t value);

}  // namespace tavren::viewer
