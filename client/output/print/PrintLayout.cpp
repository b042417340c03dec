/*
 * Keeps the state of a print up to date as images, paper, grid and options change. Load takes the
 * stored settings first, images are then added, and DoneInitialAdd picks the grid and orientation
 * from them. Changes run down a chain: resolution and paper give a standard size, orientation
 * turns it, and paper, grid and header together give the cell size, while grid and image count
 * give the pages. Two flags guard the chain: loading_ keeps most setters from writing back what is
 * being read, and paperUpdate_ holds off the cell size while a pair of boxes is half changed.
 */
#include "client/output/print/PrintLayout.h"

#include "client/core/ClientState.h"
#include "client/core/IniStore.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "client/core/TextRoutines.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavren::client {

namespace {

// The name most settings are stored under; the three film keys in FillFilmBoxes are read under a
// different one.
constexpr const char* kApp = "PACS";

// Sizes are upright, with the width first; ApplyPaperOrientation swaps them for landscape.
struct PaperInches {
    double width, height;
};
// Letter, A3, 12 x 18; Custom keeps what the boxes hold.
constexpr PaperInches kPapers[] = {{8.5, 11}, {11.693, 16.535}, {12, 18}};

struct GridPreset {
    int columns, rows;
};
// The position in this table is the index that ClickGridPreset receives, so reordering it changes
// what each preset selects.
constexpr GridPreset kGridPresets[] = {{1, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 4}, {4, 5}, {4, 6},
                                       {5, 5}, {5, 6}, {3, 3}, {3, 4}, {2, 3}, {2, 2}, {2, 1}};

QString stored(const char* section, const char* key, const char* def)
{
    return QString::fromStdString(GetSetting(kApp, section, key, def));
}

// A flag is on for any whole number but 0; text that is not a whole number, such as "True", counts
// as off.
bool storedFlag(const char* key, const char* def) { return stored("Viewer", key, def).toInt() != 0; }

// Reads with the fixed C locale, as NumberText writes, so the box texts do not depend on the
// user's regional settings. Text that is no number gives 0.
double number(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : 0;
}

}  // namespace

// Makes one entry more than there are images, so that image numbers from 1 index the lists
// directly: 3 images give 4 entries, and entry 0 stays unused.
void PrintAdjustments::Reset(int count)
{
    for (auto* a : {&zoom, &cropTopBottom, &cropSides, &left, &top})
        a->assign(static_cast<std::size_t>(std::max(0, count) + 1), 0);
}

// Erasing the entry moves the later ones down by one, just as the images after a removed one are
// renumbered.
void PrintAdjustments::Remove(int index)
{
    for (auto* a : {&zoom, &cropTopBottom, &cropSides, &left, &top})
        if (index >= 0 && index < static_cast<int>(a->size()))
            a->erase(a->begin() + index);
}

PrintLayout::PrintLayout(PrintCaller* caller) : caller_(caller) { Adjustments.Reset(0); }

const clsExam& PrintLayout::Exam() const
{
    // Static because a reference to it is returned and must outlive the call.
    static const clsExam empty;
    const clsExam* exam = caller_ ? caller_->Exam() : nullptr;
    return exam ? *exam : empty;
}

QString PrintLayout::NumberText(double value) { return QLocale::c().toString(value, 'g', 15); }

// A failed write is only logged; the value stays in effect for this layout.
void PrintLayout::Store(const char* section, const char* key, const QString& value)
{
    std::string error;
    if (!SaveSetting(kApp, section, key, value.toStdString(), &error))
        LogMessage(QStringLiteral("Print setting %1 not stored: %2").arg(key, QString::fromStdString(error)));
}

// Empty or non-numeric text gives 0, so callers must check the result before dividing by it.
int PrintLayout::Columns() const { return txtImgCol.trimmed().toInt(); }
int PrintLayout::Rows() const { return txtImgRow.trimmed().toInt(); }

int PrintLayout::MaxPages() const { return std::max(0, txtMaxPages.trimmed().toInt()); }

void PrintLayout::Load()
{
    // Held until the end of the load, so that ChoosePaper below does not store the value it was
    // just given.
    loading_ = true;
    const QString modality = Exam().Modality;
    SliceInletEnabled = CTHintShown = false;
    chkChangeAll = true;
    // An exam without a modality is treated as CR. In this group the adjust steps start on the
    // current image only, in the others on all images.
    if (modality.isEmpty() || modality == "CR" || modality == "DR" || modality == "DX") {
        ModalityOption = QStringLiteral("CR");
        chkChangeAll = false;
    } else if (modality == "US") {
        ModalityOption = QStringLiteral("US");
    } else if (modality == "CT") {
        ModalityOption = QStringLiteral("CT");
        SliceInletEnabled = CTHintShown = true;
    } else if (modality == "MR") {
        ModalityOption = QStringLiteral("MR");
        SliceInletEnabled = true;
    } else {
        ModalityOption = QStringLiteral("Other");
    }
    FillFilmBoxes();
    chkPrintWSlice = storedFlag("chkPrintWSlice", "0");
    chkAutoOrient = storedFlag("chkAutoOrient", "0");
    chkShowHeader = storedFlag("chkShowHeader", "0");
    chkPrintShowLabels = storedFlag("chkPrintShowLabels", "1");
    chkwPhoto = storedFlag("chkwPhoto", "0");
    for (int i = 0; i < 4; ++i)
        SetAddElement(i, stored("Viewer", QStringLiteral("AddElement%1").arg(i).toUtf8().constData(), ""));
    txtDPI = stored("Main", "txtDPI", "1350");
    // Also catches a stored text that is empty or not a number, which would otherwise give a paper
    // size of 0.
    if (number(txtDPI) == 0)
        txtDPI = QStringLiteral("1350");
    PaperSize = std::clamp(stored("Viewer", "PaperSize", "0").toInt(), 0, 3);
    ChoosePaper(PaperSize);
    // Custom has no table size, so the boxes are filled here, after ChoosePaper, from the stored
    // texts.
    if (PaperSize == 3) {
        txtPaperW = stored("Viewer", "PaperW", "12750");
        txtPaperH = stored("Viewer", "PaperH", "16500");
        customWidthAtLoad_ = number(txtPaperW);
    }
    Film.Magnification = QStringLiteral("CUBIC");
    loading_ = false;
}

void PrintLayout::FillFilmBoxes()
{
    const ClientSettings& s = Client().Settings;
    Film.txtPrintNode = s.PrintNode;
    Film.txtPrintPort = s.PrintPort;
    Film.txtPrintAE = s.PrintAE;
    Film.txtPrintCallingAE = s.PrintCallingAE;
    // The film keys live in the settings store, else in the institution's tavrenpacs.ini of the
    // program folder: that file is read, whichever INI file the client last worked on (none, in a
    // tool). Only a key the store lacks needs the file.
    const QString ini = QDir(ProgramFolder()).filePath(QStringLiteral("tavrenpacs.ini"));
    const QString current = CurrentINIFile();
    CurrentINIFile() = ini;
    // The destructor puts the previous INI file back on every way out, including the early return
    // after a read error.
    struct Restore {
        QString file;
        ~Restore() { CurrentINIFile() = file; }
    } restore{current};
    // Cleared first, so that an error from an earlier load does not go on blocking prints.
    FilmSettingsError.clear();
    for (auto [key, box] :
         {std::pair{"FilmSize", &Film.FilmSize}, std::pair{"PrintOrientation", &Film.PrintOrientation},
          std::pair{"PrintFormat", &Film.PrintFormat}}) {
        *box = QString::fromStdString(GetSetting("TAVRENPACS", "MAIN", key, ""));
        if (!box->isEmpty())
            continue;
        // A configuration without the file has not set these keys: their defaults hold.
        if (!INIFileThere(ini))
            continue;
        try {
            *box = ReadINILine(QLatin1String(key));
        } catch (const std::exception& e) {
            // The remaining film boxes are left as they were; the message is what tells a later
            // run to refuse.
            FilmSettingsError = QStringLiteral("Print: the film settings cannot be read: %1").arg(e.what());
            return;
        }
    }
}

void PrintLayout::Unload()
{
    if (PaperSize == 3 && number(txtPaperW) != customWidthAtLoad_) {
        Store("Viewer", "PaperW", txtPaperW);
        Store("Viewer", "PaperH", txtPaperH);
    }
    if (caller_)
        caller_->PrintingUnloaded();
}

// The stretch flag is set on the object passed in, so whoever else holds that image sees it too.
void PrintLayout::AddImage(const std::shared_ptr<DicomImage>& image)
{
    if (!image)
        return;
    image->StretchToFit = true;
    images_.Add(image);
}

void PrintLayout::AddCurrImage()
{
    if (caller_)
        AddImage(caller_->CurrentImage());
    RefreshDisp();
}

void PrintLayout::AddAllImages()
{
    if (const DicomImages* source = caller_ ? caller_->CurrentViewerImages() : nullptr)
        for (int i = 1; i <= source->Count(); ++i)
            AddImage(source->Item(i));
    RefreshDisp();
}

// Runs after images were added. All adjustment lists start again from zero, so steps not yet
// applied are lost, and the adjust view keeps its old images until RebuildAdjustView is called.
void PrintLayout::RefreshDisp()
{
    ApplyImageLabels();
    if (images_.Count() > 0)
        firstShown_ = 1;
    // For CT the second image becomes the reference as soon as there is one, and its shape decides
    // the orientation.
    if (Exam().Modality == "CT" && images_.Count() > 1)
        SetRefImg(QStringLiteral("2"));
    UpdatePageCount();
    Adjustments.Reset(images_.Count());
}

// Needs the images in the list already. The reference must be read before the automatic
// orientation, which goes by the label that reading sets.
void PrintLayout::DoneInitialAdd()
{
    SetGridByModality();
    ReadReferenceOrientation();
    ApplyAutoOrientation();
}

void PrintLayout::SetGridByModality()
{
    if (ModalityOption == "CR")
        SetGrid(1, 1);
    else if (ModalityOption == "US")
        SetGrid(2, 3);
    else
        SetGrid(4, 5);
}

// Compares the sides of the reference image's picture. When there is no image or it cannot be
// drawn, the orientation label keeps its last value.
void PrintLayout::ReadReferenceOrientation()
{
    if (txtRefImg.trimmed().toInt() > images_.Count())
        txtRefImg = QStringLiteral("1");
    if (images_.Count() < 1)
        return;
    // Covers a box that is empty, negative or not a number, which the check above lets through.
    const auto image = images_.Item(std::max(1, txtRefImg.trimmed().toInt()));
    if (!image)
        return;
    try {
        const QImage picture = image->Picture();
        refWidth_ = picture.width();
        refHeight_ = picture.height();
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Print: the reference image cannot be drawn: %1").arg(e.what()));
        return;
    }
    // A square picture counts as portrait: 512 x 512 is portrait, 640 x 480 landscape.
    lblOrientation = refHeight_ < refWidth_ ? QStringLiteral("Landscape") : QStringLiteral("Portrait");
}

void PrintLayout::ApplyAutoOrientation()
{
    if (chkAutoOrient)
        ChooseOrientation(lblOrientation == "Landscape");
}

void PrintLayout::ChoosePaper(int index)
{
    PaperSize = std::clamp(index, 0, 3);
    if (!loading_)
        Store("Viewer", "PaperSize", QString::number(PaperSize));
    ComputePaperSize();
}

// Letter at 1350 DPI gives 11475 x 14850. Custom computes nothing, so the standard size of the
// last fixed paper, if there was one, goes into the boxes as its starting point.
void PrintLayout::ComputePaperSize()
{
    if (PaperSize < 3) {
        const double dpi = number(txtDPI);
        standardW_ = NumberText(dpi * kPapers[PaperSize].width);
        standardH_ = NumberText(dpi * kPapers[PaperSize].height);
    }
    ApplyPaperOrientation();
}

void PrintLayout::ChooseOrientation(bool landscape)
{
    Landscape = landscape;
    ApplyPaperOrientation();
}

void PrintLayout::ApplyPaperOrientation()
{
    // Custom with no standard size computed yet keeps what the boxes hold rather than emptying them.
    if (standardW_.isEmpty() || standardH_.isEmpty()) {
        ComputeCellSize();
        return;
    }
    // A cell size computed between the two assignments would mix the new width with the old
    // height. The flag must be off again before ComputeCellSize, which returns at once while it is
    // set.
    paperUpdate_ = true;
    txtPaperW = Landscape ? standardH_ : standardW_;
    txtPaperH = Landscape ? standardW_ : standardH_;
    paperUpdate_ = false;
    ComputeCellSize();
}

void PrintLayout::SetDPI(const QString& text)
{
    txtDPI = text;
    if (!loading_)
        ComputePaperSize();
}

void PrintLayout::StoreDPI() { Store("Main", "txtDPI", txtDPI); }

// Leaves the cell boxes untouched while there are no images, the caller's window is hidden or the
// grid is invalid. Example: paper of 11475 x 14850 with a header and a grid of 4 x 5 leaves 13650
// in height, so a cell is 2868.75 x 2730.
void PrintLayout::ComputeCellSize()
{
    if (images_.Count() == 0 || paperUpdate_ || !caller_ || !caller_->Visible())
        return;
    const int columns = Columns(), rows = Rows();
    if (columns <= 0 || rows <= 0)
        return;
    const double usable = std::round(number(txtPaperH) - (chkShowHeader ? 1200 : 0));
    txtIMGW = NumberText(number(txtPaperW) / columns);
    txtIMGH = NumberText(usable / rows);
}

// Both boxes change before anything is recomputed, so pages and cells never see a new column count
// with an old row count.
void PrintLayout::SetGrid(int columns, int rows)
{
    paperUpdate_ = true;
    txtImgCol = QString::number(columns);
    txtImgRow = QString::number(rows);
    paperUpdate_ = false;
    UpdatePageCount();
    ComputeCellSize();
}

void PrintLayout::ClickGridPreset(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kGridPresets)))
        return;
    SetGrid(kGridPresets[index].columns, kGridPresets[index].rows);
}

// The order matters: reading the image may set the box back to 1 and updates the orientation
// label, which the automatic orientation then uses.
void PrintLayout::SetRefImg(const QString& text)
{
    txtRefImg = text;
    ReadReferenceOrientation();
    ComputeCellSize();
    ApplyAutoOrientation();
}

void PrintLayout::SetPaperBox(const QString& width, const QString& height)
{
    txtPaperW = width;
    txtPaperH = height;
    ComputeCellSize();
}

// The header takes its height from the cells, so switching it changes the cell size.
void PrintLayout::SetShowHeader(bool on)
{
    chkShowHeader = on;
    if (!loading_)
        Store("Viewer", "chkShowHeader", on ? "1" : "0");
    ComputeCellSize();
}

void PrintLayout::SetPrintWSlice(bool on)
{
    chkPrintWSlice = on;
    if (!loading_)
        Store("Viewer", "chkPrintWSlice", on ? "1" : "0");
}

// Switching it on turns the paper at once; switching it off leaves the orientation as it is.
void PrintLayout::SetAutoOrient(bool on)
{
    chkAutoOrient = on;
    if (!loading_) {
        Store("Viewer", "chkAutoOrient", on ? "1" : "0");
        ApplyAutoOrientation();
    }
}

void PrintLayout::SetPrintShowLabels(bool on)
{
    chkPrintShowLabels = on;
    ApplyImageLabels();
    if (!loading_)
        Store("Viewer", "chkPrintShowLabels", on ? "1" : "0");
}

void PrintLayout::SetwPhoto(bool on)
{
    chkwPhoto = on;
    if (!loading_)
        Store("Viewer", "chkwPhoto", on ? "1" : "0");
}

void PrintLayout::SetAddElement(int index, const QString& text)
{
    if (index < 0 || index > 3)
        return;
    // Only the first 16 characters are kept, and the shortened text is also what gets stored.
    txtAddElement[static_cast<std::size_t>(index)] = text.left(16);
    Store("Viewer", QStringLiteral("AddElement%1").arg(index).toUtf8().constData(), txtAddElement[static_cast<std::size_t>(index)]);
}

// Rounds up to whole pages: 21 images at 20 a page give (21 + 19) / 20 = 2, and 20 images give 1.
// An empty list or an invalid grid gives 0 pages. A page number that is now too high is moved back
// to the last page.
void PrintLayout::UpdatePageCount()
{
    const int n = images_.Count();
    lblImageCount = QString::number(n);
    const int perPage = Columns() * Rows();
    const int pages = n == 0 || perPage <= 0 ? 0 : (n + perPage - 1) / perPage;
    lblPages = QString::number(pages);
    if (txtPage.toInt() > pages)
        SetPage(pages);
}

// Page 3 at 20 images a page starts the grid at image 41. The page is not checked against the page
// count here; the callers keep it in range.
void PrintLayout::SetPage(int page)
{
    txtPage = QString::number(page);
    const int perPage = Columns() * Rows();
    // A page of 0 (an empty list) leaves the grid where it was.
    if (page >= 1 && perPage > 0)
        firstShown_ = perPage * (page - 1) + 1;
}

void PrintLayout::PrevPage()
{
    if (txtPage.toInt() > 1)
        SetPage(txtPage.toInt() - 1);
}

void PrintLayout::NextPage()
{
    if (txtPage.toInt() < lblPages.toInt())
        SetPage(txtPage.toInt() + 1);
}

bool PrintLayout::RemoveImage(int index)
{
    // The adjustments are touched only after a successful removal, otherwise the two lists would
    // no longer line up.
    if (!images_.Remove(index))
        return false;
    // Later images keep their own adjustments.
    Adjustments.Remove(index);
    UpdatePageCount();
    return true;
}

// Sets one rotation on all the layout's images. Cut copies in the adjust view are separate objects
// and take it over at the next rebuild.
void PrintLayout::SETRotation(int rotateVal)
{
    for (int i = 1; i <= images_.Count(); ++i)
        images_.Item(i)->SetRotation(rotateVal);
}

// Can be called repeatedly: the information labels of an earlier call are removed before new ones
// are added, so they do not pile up.
void PrintLayout::ApplyImageLabels()
{
    for (int i = 1; i <= images_.Count(); ++i) {
        const auto image = images_.Item(i);
        if (!chkPrintShowLabels) {
            // Switching labels off empties the whole list, including labels that were not made by
            // kInfoLabelMaker.
            image->Labels().Clear();
            continue;
        }
        // Caught for each image, so one that fails does not keep the rest from getting their
        // labels.
        try {
            RemoveLabelsMadeBy(*image, kInfoLabelMaker);
            modViewerFunctions::AddImageLabels(image, true);
        } catch (const std::exception& e) {
            LogMessage(QStringLiteral("Print: labels of image %1 not set: %2").arg(i).arg(e.what()));
        }
    }
}

}  // namespace tavren::client
