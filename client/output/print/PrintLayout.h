#pragma once
// The print layout window's state without widgets: the images to print (the one list every print
// route reads), paper, grid, cell size, pages, page options and the per-image adjustments, with
// the stored settings they start from. The window and the page job read and change it here, so a
// test or a tool can drive a print without a screen.
//
// Box values are kept as the texts the boxes show; sizes are layout units (twips times DPI/1440).

#include "client/core/Exam.h"
#include "client/imaging/DicomImage.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace tavren::client {

// What the print layout window needs of the window that feeds it. The key-image window offers no
// exam (null) and keeps no "printing loaded" flag.
class PrintCaller {
public:
    virtual ~PrintCaller() = default;
    virtual const DicomImages* CurrentViewerImages() const = 0;
    virtual std::shared_ptr<DicomImage> CurrentImage() const { return nullptr; }
    virtual const clsExam* Exam() const { return nullptr; }
    virtual bool Visible() const = 0;
    // Clears the caller's "printing loaded" flag when the window unloads.
    virtual void PrintingUnloaded() {}
};

// The five per-image adjustments of the adjust panel, index 0 to the image count.
struct PrintAdjustments {
    std::vector<int> zoom, cropTopBottom, cropSides, left, top;
    void Reset(int count);
    void Remove(int index);
};

class PrintLayout {
public:
    explicit PrintLayout(PrintCaller* caller);

    // ---- Box texts, as the window shows them ----
    QString txtDPI = QStringLiteral("1440");
    QString txtPaperW, txtPaperH;
    QString txtImgCol = QStringLiteral("4"), txtImgRow = QStringLiteral("6");
    QString txtRefImg = QStringLiteral("1");
    QString txtIMGW = QStringLiteral("4000"), txtIMGH = QStringLiteral("4000");
    QString txtPage = QStringLiteral("1");
    QString lblPages, lblImageCount, lblOrientation;
    QString txtMaxPages, txtPrintQuality;
    std::array<QString, 4> txtAddElement;
    int PaperSize = 0;  // 0 Letter, 1 A3, 2 12 x 18, 3 Custom
    bool Landscape = false;
    bool chkAutoOrient = false, chkShowHeader = false, chkPrintWSlice = false, chkwPhoto = false,
         chkPrintShowLabels = true, chkChangeAll = false;
    // The modality group chosen at load: "CR", "US", "CT", "MR" or "Other".
    QString ModalityOption;
    bool SliceInletEnabled = false, CTHintShown = false;

    // The film printer's frame as the load fills it (printed from by the film route).
    struct FilmBoxes {
        QString txtPrintNode, txtPrintPort, txtPrintAE, txtPrintCallingAE;
        QString FilmSize, PrintOrientation, PrintFormat;
        QString Magnification = QStringLiteral("NONE");
        bool chkRealSize = false, chkRawPrint = false, chkPrintLabels = true;
    } Film;
    // Why the film settings file could not be read at load; a print or film run refuses then.
    // Empty when it was read or is missing (its keys then keep their defaults).
    QString FilmSettingsError;

    // The list of images to print, from 1, and the adjustments kept beside them.
    DicomImages& Images() { return images_; }
    const DicomImages& Images() const { return images_; }
    PrintAdjustments Adjustments;

    PrintCaller* Caller() const { return caller_; }
    // The caller's exam, or an empty one for a caller without exam.
    const clsExam& Exam() const;

    // ---- The window's routines ----
    void Load();
    void Unload();
    void AddImage(const std::shared_ptr<DicomImage>& image);
    void AddCurrImage();
    void AddAllImages();
    void RefreshDisp();
    void DoneInitialAdd();
    void ChoosePaper(int index);
    void ChooseOrientation(bool landscape);
    void SetDPI(const QString& text);  // a change of the box: recomputes the paper outside the load
    void StoreDPI();                   // the box losing focus
    void SetGrid(int columns, int rows);
    void ClickGridPreset(int index);
    void SetRefImg(const QString& text);
    void SetPaperBox(const QString& width, const QString& height);
    void SetShowHeader(bool on);
    void SetPrintWSlice(bool on);
    void SetAutoOrient(bool on);
    void SetPrintShowLabels(bool on);
    void SetwPhoto(bool on);
    void SetAddElement(int index, const QString& text);
    void SetPage(int page);
    void PrevPage();
    void NextPage();
    // The image the grid starts from on the page shown, from 1.
    int FirstImageShown() const { return firstShown_; }
    // Removes image `index` (the double-click on the grid) with its adjustments.
    bool RemoveImage(int index);
    void SETRotation(int rotateVal);

    int Columns() const;
    int Rows() const;
    int PageCount() const { return lblPages.toInt(); }
    // "Max Pages" as a number; 0 for empty or not a number.
    int MaxPages() const;

    // ---- The window's operations ----
    void SetGridByModality();
    void ReadReferenceOrientation();
    void ApplyAutoOrientation();
    void ComputePaperSize();
    void ApplyPaperOrientation();
    void ComputeCellSize();
    void UpdatePageCount();
    void ApplyImageLabels();

    bool Loading() const { return loading_; }

    // ---- The adjust panel: the images as they would print after the adjustments ----
    DicomImages& AdjustImages() { return adjusted_; }
    const DicomImages& AdjustImages() const { return adjusted_; }
    int CurrentAdjustImage() const { return currImg_; }  // 0 before the first change
    QString lblcurrImg = QStringLiteral("1");
    // The image to show and print for number `index`: the layout's own when nothing is adjusted,
    // else the cut and zoomed copy; null when the cut leaves the image.
    std::shared_ptr<DicomImage> MakeAdjustedImage(int index) const;
    void RebuildAdjustView();
    // One press of a "+" (+1) or "-" (-1) button on the current image, or on every image with
    // "Change All". A step that would leave no area to cut is not applied.
    void StepZoom(std::vector<int>& values, int sign);
    void StepByHeight(std::vector<int>& values, int sign);
    void StepByWidth(std::vector<int>& values, int sign);
    // "Apply": false when the adjust viewer held no image (the layout is left cleared then).
    bool ApplyAdjustments();
    void ResetAdjustments();  // "Reset"
    void ChangeImage(int NewImg, int Direction);
    void PreviousImage() { ChangeImage(0, -1); }
    void NextImage() { ChangeImage(0, 1); }

    // Numbers in the one fixed form the boxes use.
    static QString NumberText(double value);

private:
    void FillFilmBoxes();
    void Store(const char* section, const char* key, const QString& value);

    PrintCaller* caller_;
    DicomImages images_;
    bool loading_ = false;
    bool paperUpdate_ = false;
    QString standardW_, standardH_;
    double customWidthAtLoad_ = 0;
    int refWidth_ = 0, refHeight_ = 0;
    int firstShown_ = 1;
    DicomImages adjusted_;
    int currImg_ = 0;

    void Step(std::vector<int>& values, int sign, int kind);
    bool CutFits(int index) const;
};

}  // namespace tavren::client
