#pragma once
// "Print Image": the print layout window. A calling window hands it images; it lays them out by
// paper, grid and header options and prints them on paper or shows them page by page in the
// preview. The window is thin: its state and rules live in PrintLayout, the pages in PageJob.
// The adjust panel and the film printing frame come with their own work; the tabs are here.

#include "client/output/print/PageJob.h"
#include "client/output/print/PrintLayout.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tavren::client {

class DicomViewer;
class frmDicomViewerPrintingPreview;

class frmDicomViewerPrinting : public QWidget {
    Q_OBJECT
public:
    // The caller must outlive the window (the exam viewer unloads it when it clears its exam).
    explicit frmDicomViewerPrinting(PrintCaller* prtViewerfrm, QWidget* parent = nullptr);
    ~frmDicomViewerPrinting() override;

    PrintLayout& Layout() { return layout_; }
    frmDicomViewerPrintingPreview* Preview() const { return preview_; }

    // ---- Public members ----
    void AddAllImages();
    void AddImage(const std::shared_ptr<DicomImage>& DImage);
    void AddCurrImage();
    void RefreshDisp();
    void DoneInitialAdd();
    void SETRotation(int RotateVal);
    // The adjust panel's current image: NewImg, or the current one moved by Direction when that
    // is not 0.
    void ChangeImage(int NewImg, int Direction, bool NoEvent = false);
    void PreviousImage() { ChangeImage(0, -1); }
    void NextImage() { ChangeImage(0, 1); }
    // The header data the jobs use (company, logo, photo); tests and tools may replace it.
    PageHeaderData Header;

    QTabWidget* SSTab1 = nullptr;
    DicomViewer* PrintViewer = nullptr;
    QLabel* lblImageCount = nullptr;
    QLabel* lblPages = nullptr;
    QLabel* lblOrientation = nullptr;
    QLabel* lblCTInst = nullptr;
    std::array<QRadioButton*, 4> optPaperSize{};
    QRadioButton* optPortrait = nullptr;
    QRadioButton* optLandscape = nullptr;
    QLineEdit *txtDPI = nullptr, *txtPaperW = nullptr, *txtPaperH = nullptr, *txtRefImg = nullptr, *txtImgCol = nullptr,
              *txtImgRow = nullptr, *txtPage = nullptr, *txtIMGW = nullptr, *txtIMGH = nullptr, *txtPrintQuality = nullptr,
              *txtMaxPages = nullptr;
    std::array<QLineEdit*, 4> txtAddElement{};
    std::array<QPushButton*, 14> lblSize{};
    QPushButton *cmdPrevPage = nullptr, *cmdNextPage = nullptr, *cmdPreview = nullptr, *cmdPrint = nullptr,
                *cmdClose = nullptr;
    QCheckBox *chkAutoOrient = nullptr, *chkAdjust = nullptr, *chkShowHeader = nullptr, *chkPrintWSlice = nullptr,
              *chkwPhoto = nullptr, *chkPrintShowLabels = nullptr, *chkChangeAll = nullptr;
    QLabel *picLogo = nullptr, *picPhoto = nullptr;
    // The film printer's frame.
    QComboBox *PrintFormat = nullptr, *FilmSize = nullptr, *Magnification = nullptr, *PrintOrientation = nullptr;
    QCheckBox *chkRealSize = nullptr, *chkRawPrint = nullptr, *chkPrintLabels = nullptr;
    QPushButton *chkFilmPrinterSettings = nullptr, *cmdPrintDICOM = nullptr, *cmdPrintDICOMFilmBox = nullptr;
    QGroupBox* fraSettings = nullptr;
    // The adjust panel over the grid viewer.
    QGroupBox* fraAdjust = nullptr;
    DicomViewer* PrintViewerA = nullptr;
    QLabel* lblcurrImg = nullptr;
    QPushButton *cmdPrev = nullptr, *cmdNext = nullptr, *cmdDone = nullptr, *cmdReset = nullptr, *cmdRefresh = nullptr;
    std::array<QPushButton*, 2> cmdZoomAdd{}, cmdCropTopPlus{}, cmdCropSidesPlus{}, txtPlusLeft{}, txtPlusTop{};
    QLineEdit* txtImgIndex = nullptr;  // "Select Image:" on the Options tab
    QLineEdit *txtZoomPlus = nullptr, *txtCropTop = nullptr, *txtCropSides = nullptr, *txtLeft = nullptr, *txtTop = nullptr;
    QLineEdit *txtPrintNode = nullptr, *txtPrintPort = nullptr, *txtPrintAE = nullptr, *txtPrintCallingAE = nullptr;

public slots:
    void cmdPrint_Click();
    void cmdPreview_Click();
    void optPaperSize_Click(int Index);
    void optOrientation_Click();
    void txtDPI_Change();
    void txtDPI_LostFocus();
    void lblSize_Click(int Index);
    void txtImgCol_Change();
    void txtImgRow_Change();
    void txtRefImg_Change();
    void txtPaper_Change();
    void txtIMG_Change();
    void txtMaxPages_Change();
    void txtPrintQuality_LostFocus();
    void txtPage_Change();
    void cmdPrevPage_Click();
    void cmdNextPage_Click();
    void PrintViewer_DblClick();
    void chkShowHeader_Click();
    void chkPrintWSlice_Click();
    void chkAutoOrient_Click();
    void chkPrintShowLabels_Click();
    void chkwPhoto_Click();
    void txtAddElement_Change(int Index);
    void cmdCancel_Click();
    void cmdPrintDICOM_Click();
    void cmdPrintDICOMFilmBox_Click();
    void chkFilmPrinterSettings_Click();
    void chkAdjust_Click();
    void chkChangeAll_Click();
    void cmdZoomAdd_Click(int Index);
    void cmdCropTopPlus_Click(int Index);
    void cmdCropSidesPlus_Click(int Index);
    void txtPlusLeft_Click(int Index);
    void txtPlusTop_Click(int Index);
    void cmdDone_Click();
    void cmdReset_Click();
    void cmdRefresh_Click();
    void cmdPrev_Click();
    void cmdNext_Click();
    void txtImgIndex_Change();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    // Puts the model's values into the controls without running their handlers.
    void ShowLayout();
    void ShowPhoto();
    QWidget* BuildFilmTab();
    QWidget* BuildAdjustPanel();
    // The adjust viewer refilled from the layout, its current image and the five values shown.
    void RebuildAdjustView();
    void ShowImageAdjustments(int index);
    void ShowAdjustView();
    void ShowFilm();
    // The frame's boxes into the layout's film state (held for the open window only).
    void ReadFilm();
    void Message(const QString& text);

    PrintLayout layout_;
    QPointer<frmDicomViewerPrintingPreview> preview_;
    bool unloaded_ = false;
    int lastX_ = 0, lastY_ = 0;
};

}  // namespace tavren::client
