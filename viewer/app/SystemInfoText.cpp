/*
 * Turns one collected snapshot into plain text, section by section, appending to a single string.
 * Formatted lines go through AppendFormatted, which also copes with output too long for its stack
 * buffer; fixed headings are added directly. The adapter and interface loops read the snapshot by
 * index and print speeds in the same way: whole millions with an M, or the bare number when it is
 * below one million. Nothing is kept between calls.
 */
#include "viewer/app/SystemInfoText.h"

#include "viewer/app/CSysInfo.h"

#include <cstdarg>
#include <cstdio>

namespace tavren::viewer {

namespace {

// Formats into a stack buffer first and takes vsnprintf's result, the full length without the
// terminator, to see whether it fitted. With 1024 bytes, 1023 characters fit; 1024 do not and are
// formatted again into a string of the right size. A format error leaves text as it was. Arguments
// must match their conversions, hence the casts to unsigned long long for %llu.
void AppendFormatted(std::string& text, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof line) {
    text.append(line, static_cast<std::size_t>(n));
    return;
  }
  std::string wide(static_cast<std::size_t>(n) + 1, '\0');
  // The first pass used up args, so the list has to be started again before it can be read a
  // second time.
  va_start(args, format);
  std::vsnprintf(wide.data(), wide.size(), format, args);
  va_end(args);
  // Cuts off the extra byte that vsnprintf needed for its terminator.
  wide.resize(static_cast<std::size_t>(n));
  text += wide;
}

constexpr std::uint64_t kMegaByte = 1048576;
// A decimal million, unlike the power of two above. Both divisions truncate, so a speed of 1500000
// prints as 1M.
constexpr std::uint32_t kMegaBit = 1000000;

}  // namespace

std::string BuildSystemInfoText(const CSysInfo& info) {
  std::string text;
  AppendFormatted(text, "%s build=%u\r\n", info.m_strOSName.c_str(), info.m_nBuild);
  AppendFormatted(text, "WinMajor=%u WinMinor=%u\r\n\r\n", info.m_nMajor, info.m_nMinor);
  AppendFormatted(text, "CPUs: %u Speed=%u\r\n", info.m_nCpus, info.m_nCpuMHz);
  AppendFormatted(text, "%s %s %s\r\n\r\n", info.m_strCpuIdentifier.c_str(), info.m_strCpuVendor.c_str(),
                  info.m_strCpuName.c_str());
  AppendFormatted(text, "Total size of physical memory=%lluM\r\n",
                  static_cast<unsigned long long>(info.m_nTotalPhys / kMegaByte));
  AppendFormatted(text, "Size of physical memory available=%lluM\r\n\r\n",
                  static_cast<unsigned long long>(info.m_nAvailPhys / kMegaByte));
  AppendFormatted(text, "IE version: %u.%u.%u.%u\r\n\r\n", info.m_anIEVersion[0], info.m_anIEVersion[1],
                  info.m_anIEVersion[2], info.m_anIEVersion[3]);
  AppendFormatted(text, "User=%s (Admin rights=%d)\r\n\r\n", info.m_strUser.c_str(), info.m_bAdmin ? 1 : 0);

  text += "NIC list of this computer obtained with Iphlpapi:\r\n";
  for (std::int32_t n = 0; n < info.GetAdapterCount(); ++n) {
    std::string addresses;
    for (std::int32_t m = 0; m < info.GetAdapterIpCount(n); ++m)
      addresses += info.GetAdapterIp(n, m) + "/" + info.GetAdapterMask(n, m) + " ";
    // An adapter whose interface entry cannot be read shows speed and status 0.
    std::uint32_t speed = 0, status = 0;
    if (!info.GetAdapterSpeed(n, speed, status)) speed = status = 0;
    const std::string description = info.GetAdapterDescription(n);
    if (speed >= kMegaBit)
      AppendFormatted(text, "%d %s Speed=%uM Status=%u %s\r\n", n, description.c_str(), speed / kMegaBit, status,
                      addresses.c_str());
    else
      AppendFormatted(text, "%d %s Speed=%u Status=%u %s\r\n", n, description.c_str(), speed, status,
                      addresses.c_str());
  }
  text += "\r\n";

  text += "IP addresses of this computer obtained with MIB:\r\n";
  // Stops after 100 addresses even when m_nIpCount is larger.
  for (std::int32_t i = 0; i < info.m_nIpCount && i < 100; ++i) text += DottedQuad(info.m_anIp[i]) + " ";
  text += "\r\n\r\n";

  text += "NIC list of this computer obtained with MIB:\r\n";
  for (std::int32_t n = 0; n < info.GetInterfaceCount(); ++n) {
    const MCMibAdapter* a = info.GetInterface(n);
    // Declared inside the loop so that no address or mask carries over from the previous
    // interface.
    std::string address, mask;
    info.GetInterfaceAddress(n, address);
    info.GetInterfaceAddress2(n, mask);
    if (a->speed >= kMegaBit)
      AppendFormatted(text, "%d %s Speed=%uM Status=%u Type=%d %s %s\r\n", n, a->description.c_str(),
                      a->speed / kMegaBit, a->operStatus, a->type, address.c_str(), mask.c_str());
    else
      AppendFormatted(text, "%d %s Speed=%u Status=%u Type=%d %s %s\r\n", n, a->description.c_str(), a->speed,
                      a->operStatus, a->type, address.c_str(), mask.c_str());
  }
  return text;
}

}  // namespace tavren::viewer
