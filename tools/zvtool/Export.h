#pragma once

namespace tavren::zvtool {

// zvtool html FILE OUTDIR [--quality Q]: the HTML report of FILE with its rendered frames.
int Html(int argc, char** argv);
// zvtool picture IN OUT [--quality Q]: a .tif/.tiff (16-bit grey reader), .jp2/.j2k or .png picture
// written as .jp2/.j2k or .png; 1 and "refused" when the reader refuses.
int Picture(int argc, char** argv);
// zvtool sysinfo: the system snapshot, one name=value line each.
int SysInfo();
// zvtool sysinfo --page: the System Info page's text as the viewer shows it.
int SysInfoPage();

}  // namespace tavren::zvtool
