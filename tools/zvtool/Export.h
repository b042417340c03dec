#pragma once

namespace tavren::zvtool {

// zvtool html FILE OUTDIR [--quality Q]: the HTML report of FILE with its rendered frames.
int Html(int argc, char** argv);
// zvtool picture IN OUT [--quality Q]: a .tif/.tiff, .jp2/.j2k or .png picture, read as the viewer
// opens it, or the first frame of a DICOM file, written as .jp2/.j2k or .png; 1 and the reason when
// it cannot be read or written.
int Picture(int argc, char** argv);
// zvtool sysinfo: the system snapshot, one name=value line each.
int SysInfo();
// zvtool sysinfo --page: the System Info page's text as the viewer shows it.
int SysInfoPage();

}  // namespace tavren::zvtool
