/*
 * Checks how the network adapters are read from an agent's tables and how the system information
 * text is put together. The first tests fill an agent in memory, let a reader count the interfaces
 * and then collect the adapters, and compare one line per adapter. The later ones write small
 * proc, sys and etc trees, point CSysInfo at them, and compare the text built after Collect. The
 * roots and the address source are static settings of CSysInfo, so they must be set before Collect
 * and reset after each test.
 */
#include "viewer/app/CSysInfo.h"
#include "viewer/app/MCMibAdapters.h"
#include "viewer/app/SystemInfoText.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavren::viewer {
namespace {

// One interface as the agent reports it. Address rows refer to it by `index`, not by position.
// `physical` holds raw bytes that may be zero, and `speed` has only 32 bits, so it ends at
// 4294967295.
struct MibInterfaceRow {
  std::int32_t index;
  std::int32_t type;
  std::string physical;
  const char* name;
  std::uint32_t speed;
};

// Address and mask have their first octet in the highest byte: 0x0A000005 is 10.0.0.5.
struct MibAddressRow {
  std::uint32_t address;
  std::int32_t index;
  std::uint32_t mask;
};

// The brace list keeps the leading zero byte, where a string literal turned into a std::string
// would end at it.
const std::string kMac1 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// 0xAC does not fit a signed char, and a brace list refuses the narrowing without the cast.
const std::string kMac2 = {0x02, 0x42, static_cast<char>(0xAC), 0x11, 0x00, 0x02};

std::unique_ptr<MCMibAgent> TableAgent(const std::vector<MibInterfaceRow>& interfaces,
                                       const std::vector<MibAddressRow>& addresses) {
  auto agent = std::make_unique<MCMibTableAgent>();
  for (const auto& i : interfaces) agent->AddInterface(i.index, i.type, i.physical, i.name, i.speed, 1);
  for (const auto& a : addresses) agent->AddAddress(a.address, a.index, a.mask);
  return agent;
}

// "name address/mask speed" of each collected adapter.
std::vector<std::string> Walk(std::unique_ptr<MCMibAgent> agent, std::int32_t* counted = nullptr) {
  // The reader takes the agent over, so each Walk needs a new one.
  MCMibAdapterReader reader(std::move(agent));
  const std::int32_t n = reader.ReadInterfaces(false);
  if (counted) *counted = n;
  // The count from ReadInterfaces sizes the array and is also passed as its capacity; the second
  // resize then cuts it to the number really filled.
  std::vector<MCMibAdapter> adapters(static_cast<std::size_t>(n));
  adapters.resize(static_cast<std::size_t>(reader.CollectAdapters(adapters.data(), n)));
  std::vector<std::string> out;
  for (const MCMibAdapter& a : adapters) {
    const auto quad = [](const std::uint8_t* b) {
      // Each byte is widened before its shift: as a plain int, a first octet of 192 would be
      // shifted into the sign bit.
      return DottedQuad(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]);
    };
    out.push_back(a.description + " " + quad(a.ip) + "/" + quad(a.mask) + " " + std::to_string(a.speed));
  }
  return out;
}

TEST(MibAdapterReader, PairsAddressesWithTheirInterfacesAndLeavesOutLoopbackAndLinksWithoutHardware) {
  struct Case {
    const char* what;
    std::vector<MibInterfaceRow> interfaces;
    std::vector<MibAddressRow> addresses;
    std::int32_t counted;
    std::vector<std::string> adapters;
  };
  // The rows test the pairing by index. In the first case the addresses come in the order 2, 1, 3,
  // 4 and each still finds its interface. In the second, eth1 owns the only address and comes
  // first, while eth0 follows with zeros. In the third only eth0 is counted, so there is room for
  // one record and its second address is dropped.
  const std::vector<Case> cases = {
      {"loopback (zero address) and a tunnel (no address) are left out; speeds pass as they are",
       {{1, 24, std::string(6, '\0'), "lo", 10000000},
        {2, 6, kMac1, "eth0", 4294967295u},
        {3, 71, kMac2, "wlan0", 999999},
        {4, 1, "", "tun0", 0}},
       {{0x0A000005, 2, 0xFF000000}, {0x7F000001, 1, 0xFF000000}, {0xC0A80107, 3, 0xFFFFFF00}, {0x0A080001, 4, 0xFFFFFFFF}},
       2,
       {"eth0 10.0.0.5/255.0.0.0 4294967295", "wlan0 192.168.1.7/255.255.255.0 999999"}},
      {"an interface without an address takes the first row nobody claimed",
       {{2, 6, kMac1, "eth0", 100000000}, {3, 6, kMac2, "eth1", 1000000000}},
       {{0x0A000001, 3, 0xFFFFFF00}},
       2,
       {"eth1 10.0.0.1/255.255.255.0 1000000000", "eth0 0.0.0.0/0.0.0.0 100000000"}},
      {"a second address of one interface does not go beyond the counted adapters",
       {{1, 24, std::string(6, '\0'), "lo", 0}, {2, 6, kMac1, "eth0", 100000000}},
       {{0x0A000001, 2, 0xFFFFFF00}, {0x0A000002, 2, 0xFFFFFF00}},
       1,
       {"eth0 10.0.0.1/255.255.255.0 100000000"}},
      {"a hardware address longer than the record keeps its first fourteen bytes",
       {{5, 6, std::string(20, '\x01'), "ib0", 0}},
       {{0x0A000001, 5, 0xFFFF0000}},
       1,
       {"ib0 10.0.0.1/255.255.0.0 0"}},
      {"no interfaces", {}, {{0x0A000001, 5, 0xFFFF0000}}, 0, {}},
  };
  for (const Case& c : cases) {
    // Starting at -1 tells a count that was never written from the real 0 of the last case.
    std::int32_t counted = -1;
    EXPECT_EQ(Walk(TableAgent(c.interfaces, c.addresses), &counted), c.adapters) << c.what;
    EXPECT_EQ(counted, c.counted) << c.what;
  }

  // A reader without an agent reports no interfaces, and collecting into a null array is allowed
  // when its capacity is 0.
  MCMibAdapterReader none;
  EXPECT_EQ(none.ReadInterfaces(false), 0);
  EXPECT_EQ(none.CollectAdapters(nullptr, 0), 0);

  auto longName = std::make_unique<MCMibTableAgent>();
  longName->AddInterface(2, 6, kMac1, std::string(300, 'n'), 0, 1);
  MCMibAdapterReader reader(std::move(longName));
  ASSERT_EQ(reader.ReadInterfaces(false), 1);
  MCMibAdapter one;
  ASSERT_EQ(reader.CollectAdapters(&one, 1), 1);
  // The description is cut to 127 characters rather than the interface being refused.
  EXPECT_EQ(one.description, std::string(127, 'n'));
  EXPECT_EQ(one.physicalLength, 6);
}

// An agent whose interface count is smaller than its table: the rows past it are not kept.
class ShortCountAgent : public MCMibTableAgent {
 public:
  bool Query(std::uint8_t type, std::vector<MibVarBind>& bindings) override {
    // The table agent answers first, since the count can only be replaced once the bindings are
    // filled.
    const bool ok = MCMibTableAgent::Query(type, bindings);
    // A reply with a single binding is taken for the interface count; those with more bindings
    // pass unchanged.
    if (ok && bindings.size() == 1) bindings[0].value.number = 1;
    return ok;
  }
};

// Every query fails, so the reader cannot even learn the count.
class FailingAgent : public MCMibAgent {
 public:
  bool Query(std::uint8_t, std::vector<MibVarBind>&) override { return false; }
};

// With two interfaces in the table but one announced, eth1 and its address must both stay out.
TEST(MibAdapterReader, StopsAtTheAnnouncedCountAndWhenTheAgentFails) {
  auto agent = std::make_unique<ShortCountAgent>();
  agent->AddInterface(2, 6, kMac1, "eth0", 0, 1);
  agent->AddInterface(3, 6, kMac2, "eth1", 0, 1);
  agent->AddAddress(0x0A000001, 2, 0xFF000000);
  agent->AddAddress(0x0A000002, 3, 0xFF000000);
  std::int32_t counted = 0;
  EXPECT_EQ(Walk(std::move(agent), &counted), std::vector<std::string>{"eth0 10.0.0.1/255.0.0.0 0"});
  EXPECT_EQ(counted, 1);
  // `counted` still holds 1 from the walk before, so the 0 below shows that the failed walk
  // reported its own count.
  EXPECT_EQ(Walk(std::make_unique<FailingAgent>(), &counted), std::vector<std::string>{});
  EXPECT_EQ(counted, 0);
}

void WriteFixtureFile(const std::filesystem::path& p, const std::string& text) {
  // An ofstream does not create folders, so the parents have to exist first.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A made-up machine with four processors and four interfaces. Without the reset in TearDown, later
// tests in the same process would go on reading this test's folder and addresses.
class SystemInfoPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& r = dir_.path();
    // The page shows these divided by 1024: 8388608 kB is 8192M and 3145728 kB is 3072M.
    WriteFixtureFile(r / "proc/meminfo", "MemTotal:        8388608 kB\nMemAvailable:    3145728 kB\n");
    // Only the first processor has details; the other three entries are there to be counted.
    WriteFixtureFile(r / "proc/cpuinfo",
                     "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 33\n"
                     "model name\t: Fixture CPU 8-Core\nstepping\t: 0\ncpu MHz\t\t: 3400.000\n\n"
                     "processor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n");
    WriteFixtureFile(r / "etc/os-release", "PRETTY_NAME=\"Fixture Linux 1.0\"\n");
    // The types and states are the kernel's and come out as MIB numbers: type 1 becomes 6 and 801
    // becomes 71; up becomes 1, dormant 5 and unknown 4. Speeds are in megabits, so wlan0's 20000
    // is more than 32 bits of bits per second can hold and shows as 4294M. tun0 has no address
    // file, which keeps it out of the MIB adapter list but not out of the first list.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> net = {
        {"lo", {{"ifindex", "1"}, {"type", "772"}, {"address", "00:00:00:00:00:00"}, {"operstate", "unknown"}}},
        {"eth0",
         {{"ifindex", "2"}, {"type", "1"}, {"address", "00:11:22:33:44:55"}, {"operstate", "up"}, {"speed", "100"}}},
        {"wlan0",
         {{"ifindex", "3"}, {"type", "801"}, {"address", "02:42:ac:11:00:02"}, {"operstate", "dormant"}, {"speed", "20000"}}},
        {"tun0", {{"ifindex", "4"}, {"type", "65534"}, {"operstate", "unknown"}}},
    };
    // Each value ends in a newline, as in the kernel's own files, so the newline must not reach
    // the text.
    for (const auto& [name, files] : net)
      for (const auto& [file, value] : files) WriteFixtureFile(r / "sys/class/net" / name / file, value + "\n");
    CSysInfo::SetRoots((r / "proc").string(), (r / "sys").string(), (r / "etc").string());
    CSysInfo::SetAddressSource([] {
      return std::vector<MCInterfaceAddress>{{"lo", 0x7F000001, 0xFF000000, true},
                                             {"eth0", 0x0A010203, 0xFFFFFF00, false},
                                             {"wlan0", 0xC0A80709, 0xFFFF0000, false},
                                             {"tun0", 0x0A080001, 0xFFFFFFFF, false}};
    });
  }
  void TearDown() override {
    CSysInfo::SetRoots("", "", "");
    CSysInfo::SetAddressSource(nullptr);
  }
  test::TempDir dir_;
};

TEST_F(SystemInfoPage, ListsTheMachineMemoryUserAndAdaptersInTheGivenLines) {
  CSysInfo info;
  info.Collect();
  const std::string text = BuildSystemInfoText(info);
  // The kernel's version and the user are the machine's own; the rest comes from the fixture.
  const std::string expected =
      "Fixture Linux 1.0 build=" + std::to_string(info.m_nBuild) + "\r\n" +
      "WinMajor=" + std::to_string(info.m_nMajor) + " WinMinor=" + std::to_string(info.m_nMinor) + "\r\n\r\n" +
      "CPUs: 4 Speed=3400\r\n" + info.m_strCpuIdentifier + " AuthenticAMD Fixture CPU 8-Core\r\n\r\n" +
      "Total size of physical memory=8192M\r\n"
      "Size of physical memory available=3072M\r\n\r\n"
      "IE version: 0.0.0.0\r\n\r\n"
      "User=" + info.m_strUser + " (Admin rights=" + (info.m_bAdmin ? "1" : "0") + ")\r\n\r\n" +
      "NIC list of this computer obtained with Iphlpapi:\r\n"
      "0 eth0 Speed=100M Status=1 10.1.2.3/255.255.255.0 \r\n"
      "1 wlan0 Speed=4294M Status=5 192.168.7.9/255.255.0.0 \r\n"
      "2 tun0 Speed=0 Status=4 10.8.0.1/255.255.255.255 \r\n"
      "\r\n"
      "IP addresses of this computer obtained with MIB:\r\n"
      "10.1.2.3 192.168.7.9 10.8.0.1 \r\n\r\n"
      "NIC list of this computer obtained with MIB:\r\n"
      "0 eth0 Speed=100M Status=1 Type=6 10.1.2.3 255.255.255.0\r\n"
      "1 wlan0 Speed=4294M Status=5 Type=71 192.168.7.9 255.255.0.0\r\n";
  // The whole text is compared, so line ends, trailing spaces and the order of the sections count
  // too.
  EXPECT_EQ(text, expected);
  // The expected text took the identifier from `info` itself, so its content is checked against
  // the fixture here.
  EXPECT_NE(info.m_strCpuIdentifier.find("Family 25 Model 33 Stepping 0"), std::string::npos);

  // Below one megabit a speed is shown as it is.
  ASSERT_EQ(info.GetInterfaceCount(), 2);
  // Entry 1 is wlan0. The text is built anew from the fields, so a changed speed shows without
  // another Collect.
  info.m_Snmp[1].speed = 999999;
  EXPECT_NE(BuildSystemInfoText(info).find("\r\n1 wlan0 Speed=999999 Status=5 Type=71 192.168.7.9 255.255.0.0\r\n"),
            std::string::npos);
  // One million is the first speed shown in megabits.
  info.m_Snmp[1].speed = 1000000;
  EXPECT_NE(BuildSystemInfoText(info).find("\r\n1 wlan0 Speed=1M Status=5"), std::string::npos);
}

TEST_F(SystemInfoPage, AnAdapterWithoutAnInterfaceEntryShowsSpeedAndStatusZero) {
  // Replaces the source set in SetUp. eth0 still has its folder under sys, while ppp9-gone has an
  // address only.
  CSysInfo::SetAddressSource([] {
    return std::vector<MCInterfaceAddress>{{"eth0", 0x0A010203, 0xFFFFFF00, false},
                                           {"ppp9-gone", 0x0A090909, 0xFFFFFFFF, false}};
  });
  CSysInfo info;
  info.Collect();
  const std::string text = BuildSystemInfoText(info);
  EXPECT_NE(text.find("\r\n1 ppp9-gone Speed=0 Status=0 10.9.9.9/255.255.255.255 \r\n"), std::string::npos) << text;

  // Without any interface the two MIB sections keep their headings alone.
  std::filesystem::remove_all(dir_.path() / "sys");
  // The addresses have to go as well: as shown above, an address alone is enough for a line in the
  // first list.
  CSysInfo::SetAddressSource([] { return std::vector<MCInterfaceAddress>{}; });
  CSysInfo empty;
  empty.Collect();
  const std::string bare = BuildSystemInfoText(empty);
  const std::string tail =
      "NIC list of this computer obtained with Iphlpapi:\r\n\r\n"
      "IP addresses of this computer obtained with MIB:\r\n\r\n\r\n"
      "NIC list of this computer obtained with MIB:\r\n";
  // If the text were shorter than the tail, the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(bare.size(), tail.size());
  EXPECT_EQ(bare.substr(bare.size() - tail.size()), tail);
}

}  // namespace
}  // namespace tavren::viewer
