#pragma once

namespace tavren::zvtool {

// zvtool print FILE OUT.pdf [--per-page 1|2|6] [--no-header-table] [--no-images] [--header TEXT]
//               [--footer TEXT] [--date] [--page-number]
// Opens the file as a document without a window and prints every frame through the viewer's page
// painter into a PDF file on A4. 2 for bad arguments.
int PrintFile(int argc, char** argv);

}  // namespace tavren::zvtool
