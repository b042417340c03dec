/*
 * Serves the MIB-II interface and address tables from memory and reads them back as a list of
 * network adapters. MakeSystemMibAgent fills the agent from the files under a sysfs root and from
 * a list of IPv4 addresses. ReadInterfaces then walks nine columns side by side into m_rows, and
 * CollectAdapters joins each row's address to the interface with the matching index, writes the
 * adapters and clears the rows. Until that join, the interface half and the address half of a row
 * are unrelated. A collect without a fresh read before it finds nothing.
 */
#include "viewer/app/MCMibAdapters.h"

#include "viewer/app/CSysInfo.h"

#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavren::viewer {

namespace {

// The columns in the order of the walk's request.
const MibOid kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1};
// WalkVariable indexes this table and the request built from it, so both must keep the same order.
// The identifiers carry no row index, which makes the first GETNEXT land on each column's first
// row.
const MibOid kWalkColumns[9] = {
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 3},   // ifType
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 6},   // ifPhysAddress
    {1, 3, 6, 1, 2, 1, 4, 20, 1, 1},  // ipAdEntAddr
    {1, 3, 6, 1, 2, 1, 4, 20, 1, 3},  // ipAdEntNetMask
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 2},   // ifDescr
    {1, 3, 6, 1, 2, 1, 4, 20, 1, 2},  // ipAdEntIfIndex
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 1},   // ifIndex
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 5},   // ifSpeed
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 8},   // ifOperStatus
};
enum WalkVariable { kType, kPhysical, kAddress, kMask, kDescription, kAddressIfIndex, kIfIndex, kSpeed, kStatus };

const MibOid kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const MibOid kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};

// A walk's answer belongs to the column while its identifier starts with the column's ten parts.
bool InsideColumn(const MibOid& oid, const MibOid& column) {
  // An answer past the last object has an empty identifier; the size test turns it away before any
  // parts are compared.
  return oid.size() >= 10 && column.size() >= 10 && std::equal(column.begin(), column.begin() + 10, oid.begin());
}

// Appends the column and the row index to a table's entry identifier: kIfEntry with column 2 and
// index {3} gives 1.3.6.1.2.1.2.2.1.2.3, the ifDescr of interface 3.
MibOid ColumnEntry(const MibOid& entry, std::uint32_t column, std::initializer_list<std::uint32_t> index) {
  MibOid oid = entry;
  oid.push_back(column);
  oid.insert(oid.end(), index);
  return oid;
}

MibValue NumberValue(MibValue::Kind kind, std::int64_t number) {
  MibValue v;
  v.kind = kind;
  v.number = number;
  return v;
}

MibValue OctetsValue(MibValue::Kind kind, std::string octets) {
  MibValue v;
  v.kind = kind;
  v.octets = std::move(octets);
  return v;
}

// The top byte comes first and zero bytes are kept, so the result has four characters for any
// value: 0xC0A80114 becomes the bytes 192, 168, 1, 20.
std::string AddressOctets(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// Gives one attribute file's text without surrounding white space. A file that cannot be opened or
// is blank gives an empty string, which ReadNetInterface treats as absent.
std::string NetInterfaceFile(const std::string& sysRoot, const std::string& name, const char* file) {
  std::ifstream in(sysRoot + "/class/net/" + name + "/" + file);
  std::stringstream text;
  if (in) text << in.rdbuf();
  std::string s = text.str();
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// ifOperStatus numbers of the kernel's operational states.
std::uint32_t MibOperStatus(const std::string& state) {
  // An empty or unlisted state matches none of these and ends at 4, unknown.
  if (state == "up") return 1;
  if (state == "down") return 2;
  if (state == "testing") return 3;
  if (state == "dormant") return 5;
  if (state == "notpresent") return 6;
  if (state == "lowerlayerdown") return 7;
  return 4;
}

// ifType numbers of the kernel's link types.
std::int32_t MibInterfaceType(const std::string& type) {
  // Empty text parses as 0, which matches no case below and so yields 1, other.
  const long t = std::strtol(type.c_str(), nullptr, 10);
  if (t == 1) return 6;
  if (t == 772) return 24;
  if (t == 801) return 71;
  if (t == 512) return 23;
  return 1;
}

}  // namespace

bool ReadNetInterface(const std::string& sysRoot, const std::string& name, MCNetInterface& out) {
  out = MCNetInterface();
  const std::string index = NetInterfaceFile(sysRoot, name, "ifindex");
  if (!index.empty()) {
    out.index = static_cast<std::int32_t>(std::strtol(index.c_str(), nullptr, 10));
  } else {
    // This asks the running system, whatever sysRoot is. It returns 0 for an unknown name, which
    // becomes the -1 that MakeSystemMibAgent skips.
    const unsigned system = ::if_nametoindex(name.c_str());
    out.index = system == 0 ? -1 : static_cast<std::int32_t>(system);
  }
  out.type = MibInterfaceType(NetInterfaceFile(sysRoot, name, "type"));
  const std::string mac = NetInterfaceFile(sysRoot, name, "address");
  std::istringstream parts(mac);
  std::string part;
  while (std::getline(parts, part, ':')) {
    char* end = nullptr;
    const unsigned long byte = std::strtoul(part.c_str(), &end, 16);
    // An empty part leaves nothing unparsed, so it needs its own test. Parsing stops at the first
    // bad part and keeps the bytes before it: 00:1a:zz gives two bytes.
    if (part.empty() || *end != '\0' || byte > 0xFF) break;
    out.physical.push_back(static_cast<char>(byte));
  }
  // Megabits per second; -1 and absent files (a link that is down, a virtual device) count as 0.
  const long long mbits = std::strtoll(NetInterfaceFile(sysRoot, name, "speed").c_str(), nullptr, 10);
  // 4294 is the largest megabit count whose product fits 32 bits (4294000000 against 4294967295).
  // A speed of 1000 gives 1000000000, while 10000 gives the ceiling.
  out.speed = mbits > 0 && mbits <= 4294 ? static_cast<std::uint32_t>(mbits * 1000000)
              : mbits > 4294             ? 0xFFFFFFFFu
                                         : 0;
  const std::string state = NetInterfaceFile(sysRoot, name, "operstate");
  out.operStatus = MibOperStatus(state);
  return !state.empty();
}

// The count object exists from the start, so an agent without interfaces answers the reader's
// first request with 0.
MCMibTableAgent::MCMibTableAgent() {
  MibOid count = kIfNumber;
  count.push_back(0);
  m_objects[count] = NumberValue(MibValue::Integer, 0);
}

void MCMibTableAgent::AddInterface(std::int32_t ifIndex, std::int32_t ifType, const std::string& physical,
                                   const std::string& description, std::uint32_t speed, std::uint32_t operStatus) {
  const auto index = static_cast<std::uint32_t>(ifIndex);
  // The ifIndex cell decides whether the interface is new. emplace inserts only an unknown index,
  // so adding the same index again overwrites the other columns without raising ifNumber.
  if (m_objects.emplace(ColumnEntry(kIfEntry, 1, {index}), NumberValue(MibValue::Integer, ifIndex)).second)
    ++m_nInterfaces;
  m_objects[ColumnEntry(kIfEntry, 2, {index})] = OctetsValue(MibValue::Octets, description);
  m_objects[ColumnEntry(kIfEntry, 3, {index})] = NumberValue(MibValue::Integer, ifType);
  m_objects[ColumnEntry(kIfEntry, 5, {index})] = NumberValue(MibValue::Gauge, speed);
  m_objects[ColumnEntry(kIfEntry, 6, {index})] = OctetsValue(MibValue::Octets, physical);
  m_objects[ColumnEntry(kIfEntry, 8, {index})] = NumberValue(MibValue::Integer, operStatus);
  MibOid count = kIfNumber;
  count.push_back(0);
  m_objects[count] = NumberValue(MibValue::Integer, m_nInterfaces);
}

// The row index is the address itself, one part per byte, so this table is ordered by address and
// not by interface. Adding an address again replaces its interface and mask.
void MCMibTableAgent::AddAddress(std::uint32_t address, std::int32_t ifIndex, std::uint32_t mask) {
  const std::initializer_list<std::uint32_t> index = {address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                                                      address & 0xFF};
  m_objects[ColumnEntry(kIpAddrEntry, 1, index)] = OctetsValue(MibValue::IpAddress, AddressOctets(address));
  m_objects[ColumnEntry(kIpAddrEntry, 2, index)] = NumberValue(MibValue::Integer, ifIndex);
  m_objects[ColumnEntry(kIpAddrEntry, 3, index)] = OctetsValue(MibValue::IpAddress, AddressOctets(mask));
}

bool MCMibTableAgent::Query(std::uint8_t requestType, std::vector<MibVarBind>& bindings) {
  // Past the last object a binding says so on its own (as version 2 agents do), so one table
  // running out does not end the walk of the other.
  if (requestType == kGetNext) {
    for (MibVarBind& b : bindings) {
      // Identifiers compare part by part and a prefix sorts before its extensions, which is the
      // order GETNEXT needs. Asking for the ifType column gives its first row; after its last row
      // comes the first ifSpeed cell, which the reader recognises as outside the column.
      const auto next = m_objects.upper_bound(b.oid);
      if (next == m_objects.end()) {
        b.oid.clear();
        b.value = NumberValue(MibValue::EndOfMib, 0);
      } else {
        b.oid = next->first;
        b.value = next->second;
      }
    }
    return true;
  }
  if (requestType == 0xA0) {
    for (MibVarBind& b : bindings) {
      const auto found = m_objects.find(b.oid);
      // One missing object fails the whole GET, though bindings before it already hold their
      // answers.
      if (found == m_objects.end()) return false;
      b.value = found->second;
    }
    return true;
  }
  return false;
}

std::unique_ptr<MCMibAgent> MakeSystemMibAgent(const std::string& sysRoot,
                                               const std::vector<MCInterfaceAddress>& addresses) {
  auto agent = std::make_unique<MCMibTableAgent>();
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends and
  // the agent keeps what it has.
  for (std::filesystem::directory_iterator it(sysRoot + "/class/net", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    MCNetInterface entry;
    ReadNetInterface(sysRoot, name, entry);
    // Cast to unsigned, a negative index would become a huge row index.
    if (entry.index < 0) continue;
    agent->AddInterface(entry.index, entry.type, entry.physical, name, entry.speed, entry.operStatus);
  }
  for (const MCInterfaceAddress& a : addresses) {
    MCNetInterface entry;
    ReadNetInterface(sysRoot, a.name, entry);
    // An address whose interface is unknown is filed under index 0 instead of -1.
    agent->AddAddress(a.address, std::max(entry.index, 0), a.mask);
  }
  return agent;
}

MCMibAdapterReader::MCMibAdapterReader(std::unique_ptr<MCMibAgent> agent) : m_agent(std::move(agent)) {}

std::int32_t MCMibAdapterReader::ReadInterfaces(bool keepEmptyAddress) {
  m_rows.clear();
  m_nInterfaces = 0;
  m_nRowLimit = 0;
  if (!m_agent) return 0;
  try {
    std::vector<MibVarBind> request(1);
    request[0].oid = kIfNumber;
    if (!m_agent->Query(MCMibAgent::kGetNext, request)) return 0;
    // An agent without ifNumber answers with the next object, which is no count.
    const MibOid& answered = request[0].oid;
    // GETNEXT on the bare ifNumber should land on its single instance, the same eight parts
    // followed by one more (0 in the table agent).
    const bool isCount = answered.size() == kIfNumber.size() + 1 &&
                         std::equal(kIfNumber.begin(), kIfNumber.end(), answered.begin());
    if (!isCount || request[0].value.number <= 0) return 0;
    m_nRowLimit = static_cast<std::size_t>(request[0].value.number);

    request.assign(9, MibVarBind());
    for (int v = 0; v < 9; ++v) request[static_cast<std::size_t>(v)].oid = kWalkColumns[v];
    m_bCountDest = true;
    m_bKeepEmptyAddress = keepEmptyAddress;

    std::int32_t count = 0;
    // Each answer overwrites the identifiers in the request, so sending it again moves the nine
    // columns on by one row. The type and hardware address columns decide when the walk ends; the
    // address columns may run out sooner.
    while (m_agent->Query(MCMibAgent::kGetNext, request)) {
      if (!InsideColumn(request[kType].oid, kWalkColumns[kType]) ||
          !InsideColumn(request[kPhysical].oid, kWalkColumns[kPhysical]))
        break;
      // More rows than ifNumber announced: the rest are not kept.
      if (m_rows.size() >= m_nRowLimit) break;
      Row row;
      MCMibAdapter& a = row.adapter;
      const std::string& physical = request[kPhysical].value.octets;
      // Hardware addresses longer than the record keep their first bytes.
      a.physicalLength = static_cast<std::uint8_t>(std::min<std::size_t>(physical.size(), sizeof a.physical));
      std::copy_n(physical.begin(), a.physicalLength, a.physical);
      const bool empty = a.physicalLength == 0;
      const bool zero = std::all_of(a.physical, a.physical + 6, [](std::uint8_t b) { return b == 0; });
      if (!((empty && !keepEmptyAddress) || zero)) ++count;

      // Past the last address this binding has moved into another column and its number means
      // something else, so 0 stands for "no address in this row".
      row.addressIfIndex =
          InsideColumn(request[kAddressIfIndex].oid, kWalkColumns[kAddressIfIndex]) ? request[kAddressIfIndex].value.number : 0;
      row.ifIndex = request[kIfIndex].value.number;
      a.type = static_cast<std::int32_t>(request[kType].value.number);
      // Copies at most four bytes; a shorter answer leaves the rest at 0.
      const auto four = [](const MibVarBind& b, std::uint8_t out[4]) {
        for (std::size_t i = 0; i < 4 && i < b.value.octets.size(); ++i) out[i] = static_cast<std::uint8_t>(b.value.octets[i]);
      };
      if (InsideColumn(request[kAddress].oid, kWalkColumns[kAddress])) four(request[kAddress], a.ip);
      if (InsideColumn(request[kMask].oid, kWalkColumns[kMask])) four(request[kMask], a.mask);
      a.description = request[kDescription].value.octets.substr(0, 127);
      a.speed = static_cast<std::uint32_t>(request[kSpeed].value.number);
      a.operStatus = static_cast<std::uint32_t>(request[kStatus].value.number);
      // Rows left out of the count are stored too, because their address half may belong to
      // another interface.
      m_rows.push_back(std::move(row));
    }
    m_nInterfaces = count;
    return count;
  } catch (const std::exception&) {
    // A failure midway drops the whole walk, so no partial table reaches CollectAdapters.
    m_rows.clear();
    return 0;
  }
}

std::int32_t MCMibAdapterReader::CollectAdapters(MCMibAdapter* destination, std::int32_t capacity) {
  std::int32_t written = 0;
  try {
    for (Row& r : m_rows) r.used = false;
    for (const Row& r : m_rows) {
      Row* interfaceRow = nullptr;
      for (Row& candidate : m_rows)
        if (candidate.ifIndex == r.addressIfIndex) {
          interfaceRow = &candidate;
          break;
        }
      if (!interfaceRow) {
        for (Row& candidate : m_rows)
          if (!candidate.used) {
            interfaceRow = &candidate;
            break;
          }
        if (!interfaceRow) interfaceRow = &m_rows.back();
      }
      interfaceRow->used = true;

      // Copied, not moved: another address of the same interface may need this row again.
      MCMibAdapter a = interfaceRow->adapter;
      std::copy_n(r.adapter.ip, 4, a.ip);
      std::copy_n(r.adapter.mask, 4, a.mask);
      const bool empty = a.physicalLength == 0;
      const bool zero = std::all_of(a.physical, a.physical + 6, [](std::uint8_t b) { return b == 0; });
      if ((empty && !m_bKeepEmptyAddress) || zero) continue;
      // Several addresses of one interface can make more adapters than were counted.
      if (!destination || written >= capacity) continue;
      destination[written++] = std::move(a);
    }
  } catch (const std::exception&) {
    // What was written stays; the rest of the walk is dropped with the rows.
  }
  m_rows.clear();
  return written;
}

}  // namespace tavren::viewer
