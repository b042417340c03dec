/*
 * Checks CSysInfo against a made-up machine: small proc, sys and etc trees in a temporary folder,
 * and a list of network addresses supplied by each test. A test sets the address source, creates a
 * CSysInfo and calls Collect before it reads the results. The roots and the address source are
 * shared by the whole class and not held by one object, so the fixture clears both after each
 * test.
 */
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CSysInfo.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavren::viewer {
namespace {

// Makes the folders first, since ofstream does not create them. The stream is a temporary, so the
// file is closed and complete when the call returns.
void Put(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class SysInfoSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& r = dir_.path();
    Put(r / "proc/meminfo", "MemTotal:        6291456 kB\nMemFree:  100 kB\nMemAvailable:    2621440 kB\n"
                            "SwapTotal:       1048576 kB\nSwapFree:        1048576 kB\n");
    Put(r / "proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
                            "model name\t: Test CPU @ 2.00GHz\nstepping\t: 7\ncpu MHz\t\t: 1999.998\n\n"
                            "processor\t: 1\nvendor_id\t: GenuineIntel\n");
    Put(r / "etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    for (const auto& [name, values] :
         std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>{
             {"eth0", {{"speed", "100"}, {"operstate", "up"}, {"type", "1"}, {"address", "00:11:22:33:44:55"}, {"ifindex", "2"}}},
             {"lo", {{"speed", ""}, {"operstate", "unknown"}, {"type", "772"}, {"address", "00:00:00:00:00:00"}, {"ifindex", "1"}}}})
      for (const auto& [file, value] : values) Put(r / "sys/class/net" / name / file, value + "\n");
    CSysInfo::SetRoots((r / "proc").string(), (r / "sys").string(), (r / "etc").string());
  }
  void TearDown() override {
    CSysInfo::SetRoots("", "", "");
    CSysInfo::SetAddressSource(nullptr);
  }
  test::TempDir dir_;
};

TEST_F(SysInfoSnapshot, MemoryProcessorAndSystem) {
  CSysInfo::SetAddressSource([] { return std::vector<MCInterfaceAddress>{}; });
  CSysInfo info;
  EXPECT_GT(info.m_tCreated, 0);
  info.Collect();
  EXPECT_EQ(info.m_nTotalPhys, 6ull << 30);  // above 4 GB, whole
  EXPECT_EQ(info.m_nAvailPhys, 2621440ull * 1024);
  // (6291456 - 2621440) / 6291456 is 58.3 percent, cut to 58. Counting from MemFree would give 98.
  EXPECT_EQ(info.m_nMemoryLoad, 58u);
  EXPECT_EQ(info.m_nCpus, 2u);
  // The clock of 1999.998 MHz is cut and not rounded, which would give 2000.
  EXPECT_EQ(info.m_nCpuMHz, 1999u);
  EXPECT_EQ(info.m_strCpuName, "Test CPU @ 2.00GHz");
  EXPECT_EQ(info.m_strCpuVendor, "GenuineIntel");
  EXPECT_NE(info.m_strCpuIdentifier.find("Family 6 Model 85 Stepping 7"), std::string::npos);
  EXPECT_EQ(info.m_strOSName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.m_anMdacVersion[0], 0u);
  EXPECT_FALSE(info.m_strUser.empty());
  EXPECT_EQ(info.m_strProgramFolder, "");  // the fixture has no /proc/self/exe
  // MemAvailable / 2^20 / 1.25
  EXPECT_DOUBLE_EQ(GetAvailableMemoryMB(), 2560 / 1.25);
}

TEST_F(SysInfoSnapshot, AdaptersAndAddresses) {
  const MCInterfaceAddress lo{"lo", 0x7F000001, 0xFF000000, true};
  const MCInterfaceAddress eth{"eth0", 0x0A010203, 0xFFFFFF00, false};
  CSysInfo::SetAddressSource([&] { return std::vector<MCInterfaceAddress>{lo}; });
  {
    CSysInfo info;
    info.Collect();
    // The loopback address is left out of both the address list and the adapters.
    EXPECT_EQ(info.m_nIpCount, 0);
    EXPECT_EQ(info.GetAdapterCount(), 0);
    // The interface table still holds eth0, which has a hardware address but no IPv4 address.
    ASSERT_EQ(info.GetInterfaceCount(), 1);
    std::string address;
    EXPECT_TRUE(info.GetInterfaceAddress(0, address));
    EXPECT_EQ(info.GetInterfaceDescription(0) + " " + address, "eth0 0.0.0.0");
  }
  CSysInfo::SetAddressSource([&] { return std::vector<MCInterfaceAddress>{lo, eth}; });
  CSysInfo info;
  info.Collect();
  ASSERT_EQ(info.m_nIpCount, 1);
  // The highest byte comes first: 0x0A010203 reads as 10, 1, 2, 3.
  EXPECT_EQ(DottedQuad(info.m_anIp[0]), "10.1.2.3");
  ASSERT_EQ(info.GetAdapterCount(), 1);
  EXPECT_EQ(info.GetAdapterDescription(0), "eth0");
  EXPECT_EQ(info.GetAdapterIpCount(0), 1);
  EXPECT_EQ(info.GetAdapterIp(0, 0), "10.1.2.3");
  EXPECT_EQ(info.GetAdapterMask(0, 0), "255.255.255.0");
  EXPECT_EQ(info.GetAdapterIndex(0), 2);
  std::uint32_t speed = 0, status = 0;
  ASSERT_TRUE(info.GetAdapterSpeed(0, speed, status));
  // The speed file holds 100, in megabits per second, and the result is in bits per second.
  EXPECT_EQ(speed, 100000000u);
  EXPECT_EQ(status, 1u);
  // There is one adapter with one address, so index 1 is past the end in both calls: the first
  // returns false, the second an empty string.
  EXPECT_FALSE(info.GetAdapterSpeed(1, speed, status));
  EXPECT_EQ(info.GetAdapterIp(0, 1), "");
  ASSERT_EQ(info.GetInterfaceCount(), 1);  // loopback has no hardware address
  const MCMibAdapter* mib = info.GetInterface(0);
  // The type file says 1, the Linux number for Ethernet; the table gives 6, the number for
  // Ethernet in the standard interface types.
  EXPECT_EQ(mib->type, 6);
  EXPECT_EQ(mib->speed, 100000000u);
  std::string address, mask;
  EXPECT_TRUE(info.GetInterfaceAddress(0, address));
  EXPECT_TRUE(info.GetInterfaceAddress2(0, mask));
  EXPECT_EQ(address + " " + mask, "10.1.2.3 255.255.255.0");
}

}  // namespace
}  // namespace tavren::viewer
