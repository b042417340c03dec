// The DICOMDIR, file search and value-entry dialogs opened for scripts.
#include "tools/zvtool/MediaDialogs.h"

#include "platform/ui/PromptService.h"
#include "tools/zvtool/Dialogs.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/header/MCDlgSearchForTag.h"
#include "viewer/header/MCDlgTagValue.h"
#include "viewer/header/VRValueEntry.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/dialogs/MCDirTreeCtrl.h"
#include "viewer/media/dialogs/MCDlgOpenByHeader.h"
#include "viewer/media/dialogs/MCDlgOpenDicomdir.h"
#include "viewer/media/dialogs/MCDlgOpenFromInternet.h"
#include "viewer/media/dialogs/MCDlgOpenDicomdirNew.h"
#include "viewer/media/dialogs/MCDlgOpenLargeDataset.h"
#include "viewer/media/dialogs/MCDlgOpenSeries.h"
#include "viewer/media/dialogs/MCDlgOpenStudy.h"
#include "viewer/media/dialogs/MCDlgViewDicomDir.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/ui/dialogs/MCDlgSearch.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

namespace tavren::zvtool {

namespace {

// The DICOMDIR the browsers show lives as long as the tool.
std::unique_ptr<imaging::MCDicomFile> g_dicomdir;
// So does the element a value-entry dialog shows.
std::unique_ptr<dicom::MCDicomTag> g_valueTag;

// The value-entry dialog named by its class, on element GGGG,EEEE of the active document, or a
// fresh element of that number (of the dialog's VR) when the document lacks it.
std::unique_ptr<QDialog> MakeValueDialog(const header::VRValueEntry& entry, const DialogOptions& options,
                                         viewer::CZeltoDICOMDoc* doc, std::string* error) {
    unsigned group = 0, element = 0;
    char tail = 0;
    const std::string number = options.select.empty() ? std::string() : options.select.front();
    // The length test and the extra %c together accept exactly four digits, a comma and four
    // digits. "0028,1050" gives two conversions and passes; "28,1050" fails on its length, and
    // "0028,105g" fails because the g lands in tail and makes three.
    if (number.size() != 9 || std::sscanf(number.c_str(), "%4x,%4x%c", &group, &element, &tail) != 2) {
        *error = std::string(entry.className) + " needs --select GGGG,EEEE";
        return nullptr;
    }
    const auto g = static_cast<std::uint16_t>(group), e = static_cast<std::uint16_t>(element);
    // The dialog gets a bare pointer to this element, so it is held in the global. The next call
    // replaces it, and a dialog from an earlier call must not be used after that.
    g_valueTag = std::make_unique<dicom::MCDicomTag>(g, e);
    std::string charset;
    // The document's element is copied into the tool's own one rather than handed to the dialog.
    // Without a document or an open file the fresh element stays as it is and the character set
    // stays empty.
    if (imaging::MCDicomFile* file = doc ? doc->GetCurrentFile() : nullptr) {
        charset = file->dicom.GetSpecificCharacterSet();
        if (const dicom::MCDicomTag* held = file->dicom.FindTag(g, e)) g_valueTag->CopyConstruct(*held);
    }
    // The class name chooses the dialog, not the element, so an element of another VR is switched
    // to the dialog's VR before the dialog is built on it. Letter case alone does not count as a
    // difference.
    if (QString::fromStdString(g_valueTag->GetVR()).compare(QLatin1String(entry.vr), Qt::CaseInsensitive) != 0)
        g_valueTag->SetOwnVR(entry.vr);
    auto dialog = std::make_unique<header::MCDlgTagValue>(entry.vr, g_valueTag.get(),
                                                          entry.withCharset ? QString::fromStdString(charset) : QString());
    // A refusal becomes an error that names both the class and the element, and the dialog is
    // destroyed without having been shown.
    if (!dialog->OnInitDialog()) {
        *error = std::string(entry.className) + " cannot show " + number;
        return nullptr;
    }
    dialog->show();
    return dialog;
}

// Gives the dialogs their way to open a series or a file through the application. The callbacks
// capture the bare app pointer, so the application must outlive each dialog that holds the opener.
// Without an application the opener is returned with neither callback set.
media::MCDocumentOpener OpenerOf(viewer::CZeltoDICOMApp* app) {
    media::MCDocumentOpener opener;
    if (!app) return opener;
    opener.openSeries = [app](const media::MCStudyList& list, std::uint32_t p, std::uint32_t s, std::uint32_t r,
                              viewer::MCSeriesProgress* progress, bool whole) {
        return app->OpenSeriesDocument(list, p, s, r, progress, whole);
    };
    opener.openFile = [app](const std::string& path) { return app->OpenDocumentFile(path); };
    return opener;
}

// "series:2" -> level 3, item 1; false for a word that is no level.
bool ParseLevel(const std::string& text, std::int32_t& level, std::size_t& index) {
    // The position in this list is the level number passed to the tree and compared with the
    // constants of MCTreeItemRecord, so the order must match theirs.
    static const char* const kLevels[] = {"root", "patient", "study", "series", "image"};
    const auto colon = text.find(':');
    const std::string word = text.substr(0, colon);
    // A word without a colon means the first item, so "study" gives level 2, item 0. Text that is
    // no number becomes 0 through atoi and is refused by the n >= 1 test, as are "series:0" and
    // negative numbers.
    const int n = colon == std::string::npos ? 1 : std::atoi(text.c_str() + colon + 1);
    for (std::int32_t l = 0; l < 5; ++l)
        if (word == kLevels[l] && n >= 1) {
            level = l;
            index = static_cast<std::size_t>(n - 1);
            return true;
        }
    return false;
}

// Collects the tree selections in the order they will be made: the --level words first, then those
// --select words that hold a colon. With --level study:1 and --select series:2 the study is
// selected before the series. A --select word without a colon is left out.
std::vector<std::string> Levels(const DialogOptions& options) {
    std::vector<std::string> levels = options.levels;
    for (const std::string& s : options.select)
        if (s.find(':') != std::string::npos) levels.push_back(s);
    return levels;
}

// Opens the DICOMDIR into g_dicomdir and returns its folder, which the browsers are built with.
// For "/data/cd" being a folder, the file is "/data/cd/DICOMDIR" and the folder "/data/cd"; given
// the file itself, the folder is the same.
bool OpenDicomdir(const std::string& path, std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    fs::path file = path;
    std::error_code ec;
    if (fs::is_directory(file, ec)) file /= "DICOMDIR";
    // The file opened before is destroyed here, even if the new one then fails, so no dialog still
    // using the old pointer may be alive.
    g_dicomdir = std::make_unique<imaging::MCDicomFile>();
    // A file that opens but holds something other than a directory is refused with the same
    // message as one that cannot be opened.
    if (!g_dicomdir->Open(file.string()) || g_dicomdir->contentKind != imaging::MCDicomFile::kContentDirectory) {
        const std::string& refusal = g_dicomdir->dicom.memoryRefusal;
        *error = "Invalid DICOMDIR file.      " + file.string() + (refusal.empty() ? "" : ": " + refusal);
        return false;
    }
    folder = file.parent_path().string();
    return true;
}

}  // namespace

// A class listed here also covers the classes derived from it: the file search and the tag search
// dialogs both match as MCSearchDialog. A new kind of dialog made by MakeMediaDialog needs its
// class or a base of it in this list.
bool IsMediaDialog(const QDialog& dialog) {
    return qobject_cast<const media::MCDicomdirDialog*>(&dialog) ||
           qobject_cast<const media::MCDlgViewDicomDir*>(&dialog) ||
           qobject_cast<const media::MCSeriesListDialog*>(&dialog) ||
           qobject_cast<const media::MCDlgOpenByHeader*>(&dialog) ||
           qobject_cast<const media::MCDlgOpenFromInternet*>(&dialog) ||
           qobject_cast<const header::MCSearchDialog*>(&dialog) ||
           qobject_cast<const header::MCDlgTagValue*>(&dialog);
}

// Each branch builds its dialog, shows it, then applies the options to the live controls, and any
// option that fails destroys the dialog on return. A name that no branch knows returns null with
// `error` untouched, which is how the caller can tell it from a failure. `shot` gets the short
// name whichever of the two names was given, except for value-entry dialogs, which use the class
// name.
std::unique_ptr<QDialog> MakeMediaDialog(const std::string& name, const DialogOptions& options,
                                         viewer::CZeltoDICOMDoc* doc, std::string* shot, std::string* error) {
    const bool browser = name == "dicomdir" || name == "MCDlgOpenDicomdir";
    const bool many = name == "newdicomdir" || name == "MCDlgOpenDicomdirNew";
    const bool contents = name == "contents" || name == "MCDlgViewDicomDir";
    const bool series = name == "series" || name == "MCDlgOpenSeries";
    const bool study = name == "study" || name == "MCDlgOpenStudy";
    const bool large = name == "largeset" || name == "MCDlgOpenLargeDataset";
    if (series || study) {
        // On the folder given, else on the last used folder, as the commands open them.
        const std::string folder = options.path.empty() ? viewer::GetLastFolder() : options.path;
        std::unique_ptr<QDialog> dialog;
        if (series) {
            // The typed pointer serves the calls that QDialog lacks, while `dialog` takes
            // ownership at once so that an early return frees it. The branches below follow the
            // same pattern.
            auto* dlg = new media::MCDlgOpenSeries(folder, OpenerOf(options.app));
            dialog.reset(dlg);
            dlg->OnInitDialog();
            *shot = "series";
        } else {
            auto* dlg = new media::MCDlgOpenStudy(OpenerOf(options.app));
            dialog.reset(dlg);
            dlg->OnInitDialog();
            // An empty folder, when no last folder is known either, leaves the dialog without a
            // selection; only a folder that cannot be selected is an error.
            if (!folder.empty() && !dlg->SelectFolder(folder)) {
                *error = "no folder " + folder;
                return nullptr;
            }
            *shot = "study";
        }
        dialog->show();
        // No event loop runs here, so the events queued by showing the dialog are handled by hand
        // before it is returned.
        QApplication::processEvents();
        return dialog;
    }
    int entries = 0;
    const header::VRValueEntry* table = header::VRValueEntries(entries);
    // Value-entry dialogs come from the table and are known by their class name only, so a new
    // entry in the table is reachable without a change here.
    for (int i = 0; i < entries; ++i)
        if (name == table[i].className) {
            *shot = name;
            return MakeValueDialog(table[i], options, doc, error);
        }
    const bool fileSearch = name == "search" || name == "MCDlgSearch";
    if (fileSearch || name == "searchtag" || name == "MCDlgSearchForTag") {
        header::MCSearchServices services;
        // --path wins over --dir, and the last used folder serves when neither is given. Only
        // --path also starts the search further down; --dir just sets the folder.
        services.lastFolder = !options.path.empty() ? options.path : !options.dir.empty() ? options.dir
                                                                                         : viewer::GetLastFolder();
        services.setLastFolder = [](const std::string& folder) { viewer::SetLastFolder(folder); };
        // Without an application this callback stays unset.
        if (auto* app = options.app) services.openFile = [app](const std::string& path) { app->OpenDocumentFile(path); };
        std::unique_ptr<header::MCSearchDialog> dialog;
        if (fileSearch)
            dialog = std::make_unique<ui::MCDlgSearch>(services);
        else
            dialog = std::make_unique<header::MCDlgSearchForTag>(services);
        dialog->show();
        QApplication::processEvents();
        // The criteria first, then the search of the folder given.
        for (const std::string& assignment : options.select)
            if (!ui::SetControlValues(dialog.get(), assignment, error)) return nullptr;
        if (!options.path.empty()) {
            // Qt ignores click() on a disabled button, so without this test the dialog would come
            // back with an empty list and no reason given.
            if (!dialog->m_btnSearch->isEnabled()) {
                *error = "Search is disabled: no valid group and element";
                return nullptr;
            }
            dialog->m_btnSearch->click();
        }
        *shot = fileSearch ? "search" : "searchtag";
        return dialog;
    }
    if (name == "internet" || name == "MCDlgOpenFromInternet") {
        auto dialog = std::make_unique<media::MCDlgOpenFromInternet>();
        dialog->show();
        *shot = "internet";
        return dialog;
    }
    if (name == "openbyheader" || name == "MCDlgOpenByHeader") {
        const std::string folder = !options.path.empty() ? options.path : !options.dir.empty() ? options.dir
                                                                                               : viewer::GetLastFolder();
        auto dialog = std::make_unique<media::MCDlgOpenByHeader>(folder, OpenerOf(options.app));
        dialog->show();
        QApplication::processEvents();
        for (const std::string& file : options.select) {
            // The folder is selected again for each file because the previous round moved the
            // current item to a file. With several --select options the last file ends up current.
            // A folder that cannot be selected leaves item null and ends in the same error as an
            // absent file.
            QTreeWidgetItem* item = dialog->m_Tree->SelectPath(QString::fromStdString(folder)) ? dialog->m_Tree->currentItem() : nullptr;
            QTreeWidgetItem* found = nullptr;
            // Only the direct children of the folder are compared, by the exact text of their
            // first column, upper and lower case being distinct.
            for (int i = 0; item && i < item->childCount() && !found; ++i)
                if (item->child(i)->text(0) == QString::fromStdString(file)) found = item->child(i);
            if (!found) {
                *error = "no file " + file + " in " + folder;
                return nullptr;
            }
            dialog->m_Tree->setCurrentItem(found);
        }
        *shot = "openbyheader";
        return dialog;
    }
    if (!browser && !many && !contents && !large) return nullptr;
    std::unique_ptr<QDialog> dialog;
    // These stay null where the dialog has no such part: only newdicomdir has a separate series
    // list, and the large dataset dialog offers no copy button. The steps after show() test for
    // that.
    media::MCTreeDicomDir* tree = nullptr;
    QTreeWidget* seriesList = nullptr;
    QPushButton* copy = nullptr;
    if (browser || many || large) {
        std::string folder;
        if (options.path.empty()) {
            *error = name + " needs --path DICOMDIR";
            return nullptr;
        }
        if (!OpenDicomdir(options.path, folder, error)) return nullptr;
        if (large) {
            auto* dlg = new media::MCDlgOpenLargeDataset(folder, g_dicomdir.get(), OpenerOf(options.app));
            dialog.reset(dlg);
            dlg->OnInitDialog();
            tree = dlg->Tree();
        } else if (browser) {
            auto* dlg = new media::MCDlgOpenDicomdir(folder, g_dicomdir.get(), OpenerOf(options.app));
            dialog.reset(dlg);
            dlg->OnInitDialog();
            tree = dlg->Tree();
            copy = dlg->m_btnCopy;
        } else {
            auto* dlg = new media::MCDlgOpenDicomdirNew(folder, g_dicomdir.get(), OpenerOf(options.app));
            dialog.reset(dlg);
            dlg->OnInitDialog();
            tree = dlg->Tree();
            seriesList = dlg->SeriesList();
            copy = dlg->m_btnCopy;
        }
        *shot = large ? "largeset" : browser ? "dicomdir" : "newdicomdir";
    } else {
        // The active document takes precedence over --path. The path is opened only when there is
        // no document, and only if an application is there to open it.
        if (!doc && !options.path.empty() && options.app) doc = options.app->OpenDocumentFile(options.path);
        if (!doc) {
            *error = "contents needs an open document or --path FOLDER";
            return nullptr;
        }
        auto* dlg = new media::MCDlgViewDicomDir(doc, OpenerOf(options.app));
        dialog.reset(dlg);
        dlg->OnInitDialog();
        tree = dlg->Tree();
        copy = dlg->m_btnCopy;
        *shot = "contents";
    }
    dialog->show();
    QApplication::processEvents();
    for (const std::string& text : Levels(options)) {
        std::int32_t level = 0;
        std::size_t index = 0;
        if (!ParseLevel(text, level, index)) {
            *error = "no tree level " + text;
            return nullptr;
        }
        // In newdicomdir the series are rows of a list beside the tree, and the list is filled
        // from the selected study. If the tree stands on anything but a study, its first study is
        // selected first, so "series:2" alone picks row 1 of that study.
        if (seriesList && level == media::MCTreeItemRecord::kSeries) {
            if (!tree->SelectedRecord() || tree->SelectedRecord()->level != media::MCTreeItemRecord::kStudy)
                tree->SelectLevelItem(media::MCTreeItemRecord::kStudy, 0);
            QTreeWidgetItem* row = seriesList->topLevelItem(static_cast<int>(index));
            if (!row) {
                *error = "no series row " + text;
                return nullptr;
            }
            row->setSelected(true);
        } else if (!tree->SelectLevelItem(level, index)) {
            *error = "no tree item " + text;
            return nullptr;
        }
    }
    if (!options.copyTo.empty()) {
        if (!copy || !copy->isEnabled()) {
            *error = "Copy to folder... is disabled for the selection";
            return nullptr;
        }
        // The answer has to be queued before the click, because the click runs the copy at once
        // and asks for the folder while it does.
        ui::prompts().queueAnswer(options.copyTo);
        copy->click();
    }
    return dialog;
}

}  // namespace tavren::zvtool
