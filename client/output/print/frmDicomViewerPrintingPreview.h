#pragma once
// "Preview": the pages of a paper job, one shown at a time, paged with "<" and ">"; dragging
// with the left button held in the area to the right of the page moves the page up and down.

#include <QPicture>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tavren::client {

class PreviewPage;

class frmDicomViewerPrintingPreview : public QWidget {
    Q_OBJECT
public:
    explicit frmDicomViewerPrintingPreview(QWidget* parent = nullptr);

    // Prepares that many pages, empty; page 1 is shown when there is one.
    void SetPages(int PageCount);
    // The drawn pages (twips, one unit a twip) and the paper they were drawn on.
    void SetPictures(std::vector<QPicture> pages, double paperW, double paperH);
    void SetPage(int) {}
    int PageCount() const { return pageCount_; }
    int PageShown() const;
    // The left button held over the drag area at height Y (twips from the window's top): the shown
    // page's top goes to 500 - Y twips, as far as the page reaches.
    void DragPage(double Y);
    // The shown page's top, twips from the window's top.
    double PageTop() const;

    QLabel* lblPageCount = nullptr;
    QLineEdit* txtPage = nullptr;
    QPushButton* cmdPrev = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdClose = nullptr;
    QWidget* fraDrag = nullptr;
    QLabel* lblDrag = nullptr;

public slots:
    void cmdPrev_Click();
    void cmdNext_Click();
    void txtPage_Change();
    void cmdClose_Click();

private:
    PreviewPage* page_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<QPicture> pictures_;
    int pageCount_ = 0;
};

}  // namespace tavren::client
