#pragma once
// The network adapters as the interface and address tables of MIB-II describe them (RFC 1213),
// read by walking the tables with GETNEXT requests. An agent answers the requests; the one used on
// this system serves the two tables from /sys/class/net and the interfaces' IPv4 addresses, and a
// test can hand the reader an agent of its own.
//
// The reader walks the nine columns together, so the interface table's rows and the address
// table's rows are read side by side and paired up afterwards by interface index.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavren::viewer {

// One adapter of the interface table, as the system-information page lists it.
struct MCMibAdapter {
  std::int32_t type = 0;             // MIB-II ifType: 6 Ethernet, 24 loopback, 71 wireless, 1 other
  std::uint8_t physicalLength = 0;
  std::uint8_t physical[14] = {};
  std::uint8_t ip[4] = {};
  std::uint32_t speed = 0;           // bits per second
  std::uint32_t operStatus = 0;      // 1 up, 2 down, 5 dormant, 7 lower layer down, 4 unknown
  std::uint8_t mask[4] = {};
  std::string description;
};

using MibOid = std::vector<std::uint32_t>;

struct MibValue {
  // EndOfMib: a GETNEXT past the last object the agent holds; its identifier is empty.
  enum Kind { Null, Integer, Octets, IpAddress, Gauge, EndOfMib };
  Kind kind = Null;
  std::int64_t number = 0;
  std::string octets;  // octet strings, and the four bytes of an IpAddress
};

struct MibVarBind {
  MibOid oid;
  MibValue value;
};

// What the reader asks: one request for all its variables at once.
class MCMibAgent {
 public:
  static constexpr std::uint8_t kGetNext = 0xA1;
  virtual ~MCMibAgent() = default;
  // Replaces each binding by the answer; false when the request as a whole fails.
  virtual bool Query(std::uint8_t requestType, std::vector<MibVarBind>& bindings) = 0;
};

// An agent over the two tables held in memory, answering GET and GETNEXT.
class MCMibTableAgent : public MCMibAgent {
 public:
  MCMibTableAgent();
  void AddInterface(std::int32_t ifIndex, std::int32_t ifType, const std::string& physical,
                    const std::string& description, std::uint32_t speed, std::uint32_t operStatus);
  // Address and mask in host order (first dotted part in the top byte).
  void AddAddress(std::uint32_t address, std::int32_t ifIndex, std::uint32_t mask);
  bool Query(std::uint8_t requestType, std::vector<MibVarBind>& bindings) override;

 private:
  std::map<MibOid, MibValue> m_objects;
  std::int64_t m_nInterfaces = 0;
};

struct MCInterfaceAddress;

// One interface as SYSROOT/class/net/NAME describes it, in MIB-II terms.
struct MCNetInterface {
  std::int32_t index = -1;        // ifIndex; -1 when the system does not know the name
  std::int32_t type = 1;          // ifType
  std::string physical;           // hardware address bytes
  std::uint32_t speed = 0;        // bits per second, 4294967295 for links faster than that
  std::uint32_t operStatus = 4;   // ifOperStatus
};
// False when the interface has no state to read (no such folder); the fields are filled anyway.
bool ReadNetInterface(const std::string& sysRoot, const std::string& name, MCNetInterface& out);

// The tables of this machine: every interface under SYSROOT/class/net with its index, link type,
// hardware address, name, speed and state, and the given IPv4 addresses.
std::unique_ptr<MCMibAgent> MakeSystemMibAgent(const std::string& sysRoot,
                                               const std::vector<MCInterfaceAddress>& addresses);

class MCMibAdapterReader {
 public:
  // Without an agent every walk finds no adapters.
  explicit MCMibAdapterReader(std::unique_ptr<MCMibAgent> agent = nullptr);

  // Walks the tables; the number of adapters counted (0 without an agent or when the first
  // request fails). Interfaces without a hardware address count only with keepEmptyAddress.
  std::int32_t ReadInterfaces(bool keepEmptyAddress);
  // Pairs the walked addresses with their interfaces and writes at most `capacity` adapters (the
  // count ReadInterfaces gave) to `destination`; the number written. The walked rows are dropped.
  std::int32_t CollectAdapters(MCMibAdapter* destination, std::int32_t capacity);

 private:
  struct Row {
    MCMibAdapter adapter;
    std::int64_t addressIfIndex = 0;  // ipAdEntIfIndex
    std::int64_t ifIndex = 0;         // ifIndex
    bool used = false;
  };

  std::unique_ptr<MCMibAgent> m_agent;
  std::int32_t m_nInterfaces = 0;
  std::vector<Row> m_rows;
  std::size_t m_nRowLimit = 0;
  bool m_bCountDest = true;
  bool m_bKeepEmptyAddress = false;
};

}  // namespace tavren::viewer
