#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::zvtool {

struct DialogOptions;

// The DICOMDIR dialogs for `zvtool run --dialog NAME --path PATH`: "dicomdir" (MCDlgOpenDicomdir)
// and "newdicomdir" (MCDlgOpenDicomdirNew) on the DICOMDIR at PATH (or in the folder PATH), and
// "contents" (MCDlgViewDicomDir) on the active document, else on the folder or DICOMDIR at PATH
// opened first. --level LEVEL:N (also --select LEVEL:N) selects the N-th item (from 1) of a tree
// level (root, patient, study, series, image; "series" picks a row of newdicomdir's list), and
// --copy-to DIR runs "Copy to folder..." into DIR as the button does. "openbyheader"
// (MCDlgOpenByHeader) opens its tree at --path or --dir FOLDER (else the last folder) and selects
// the --select FILE of that folder; "internet" (MCDlgOpenFromInternet) shows the download dialog.
// "search" (MCDlgSearch) and "searchtag" (MCDlgSearchForTag) open on --dir FOLDER (else --path,
// else the last folder), take each --select NAME=VALUE into their controls (the criteria, or the
// group 1405 and element 1406) and then, with --path FOLDER, search it. A value-entry dialog by its
// class name ("MCDlgTagUS"...) shows element --select GGGG,EEEE of the active document, or a fresh
// one of that number. None for another name; none
// with the reason in `error` when an option cannot be followed.
std::unique_ptr<QDialog> MakeMediaDialog(const std::string& name, const DialogOptions& options,
                                         viewer::CZeltoDICOMDoc* doc, std::string* shot, std::string* error);
// Whether the dialog is one of these (its grab is kept under its class name too).
bool IsMediaDialog(const QDialog& dialog);

}  // namespace tavren::zvtool
