#pragma once
// "Study Preview": the images of a series, of one file or of an open document, one at a time
// with the image information overlay, stepped through from a small tool bar, and the header of
// the file shown on a second tab. Nothing is loaded into a document window and nothing written.

#include "viewer/imaging/MCDicomFile.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QComboBox;
class QTabBar;
class QToolButton;
class QTreeWidget;

namespace tavren::media {
class MCSeriesEntry;
}
namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::header {

class MCDlgStudyPreview : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgStudyPreview(media::MCSeriesEntry* series, QWidget* parent = nullptr);
    MCDlgStudyPreview(imaging::MCDicomFile* file, QWidget* parent);
    MCDlgStudyPreview(viewer::CZeltoDICOMDoc* document, QWidget* parent);
    ~MCDlgStudyPreview() override;

    // False when there is nothing to show (exec then gives -1 at once).
    bool OnInitDialog();
    int exec() override;

    int Index() const { return index_; }
    int Count() const { return count_; }
    QTreeWidget* HeaderList() const { return list_; }
    QTabBar* Tabs() const { return tabs_; }
    QComboBox* FrameCombo() const { return combo_; }
    // Buttons by their command: 33021 first, 33020 previous, 33019 next, 33022 last.
    QToolButton* Tool(int command) const;
    const QImage& Display() const { return display_; }
    // Where the image goes in an area of the given size (a free pixel kept on each side).
    static QRect ImageRect(const QSize& area, const QSize& image);

public slots:
    void OnFirst();
    void OnPrevious();
    void OnNext();
    void OnLast();
    void OnFrameChosen(int index);
    void OnTabChanged(int tab);
    void OnDoubleClick();

private:
    class ImageArea;
    void Build();
    void GoTo(int index);
    void LoadCurrentImage();
    void FillHeader(imaging::MCDicomFile* file);
    void UpdateTools();
    void PaintImage(QPainter& painter, const QRect& area);

    int index_ = 0;
    int count_ = 0;
    media::MCSeriesEntry* series_ = nullptr;
    std::unique_ptr<imaging::MCDicomFile> owned_;
    imaging::MCDicomFile* file_ = nullptr;  // the data set loaded or handed over
    viewer::CZeltoDICOMDoc* document_ = nullptr;
    QImage display_;
    bool initialised_ = false;
    bool valid_ = false;
    QTabBar* tabs_ = nullptr;
    QWidget* image_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QComboBox* combo_ = nullptr;
};

}  // namespace tavren::header
