// The study preview.
#include "viewer/header/MCDlgStudyPreview.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/header/HeaderListRows.h"
#include "viewer/header/TagViews.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace tavren::header {

namespace {

// A listed file goes through the list's name lookup, as every reader of a folder or DICOMDIR list
// does (names with backslashes, a disc mounted in lower case); a series outside a list holds paths.
std::string PreviewFilePath(const media::MCSeriesEntry& series, std::size_t index) {
    // Without a root folder the stored name is already the whole path, so it is used unchanged.
    if (series.GetRootFolder().empty()) return series.GetFileName(index);
    const media::MCFileEntry* file = series.GetFile(index);
    // An index with no list entry yields an empty path here instead of a dereferenced null.
    return file ? file->GetFullPath() : std::string();
}

}  // namespace

// Drawing surface of the "Image" tab. It keeps no picture of its own: each paint event calls back
// into the dialog's PaintImage, so a change of display_ shows up only after an update() of this
// widget. The owner is also the Qt parent, so the area does not outlive the dialog it points to.
class MCDlgStudyPreview::ImageArea : public QWidget {
public:
    explicit ImageArea(MCDlgStudyPreview* owner) : QWidget(owner), owner_(owner) {
        setObjectName(QStringLiteral("1228"));
        setMinimumSize(320, 320);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        owner_->PaintImage(p, rect());
    }

private:
    MCDlgStudyPreview* owner_;
};

// Each constructor sets one of the three source pointers, and which one is non-null selects the
// mode in OnInitDialog and LoadCurrentImage. The pointer is borrowed, not owned, so the caller
// keeps the source alive as long as the dialog is in use. No image data is read until OnInitDialog
// runs.
MCDlgStudyPreview::MCDlgStudyPreview(media::MCSeriesEntry* series, QWidget* parent) : QDialog(parent), series_(series) {
    Build();
}

MCDlgStudyPreview::MCDlgStudyPreview(imaging::MCDicomFile* file, QWidget* parent) : QDialog(parent), file_(file) {
    Build();
}

MCDlgStudyPreview::MCDlgStudyPreview(viewer::CZeltoDICOMDoc* document, QWidget* parent)
    : QDialog(parent), document_(document) {
    Build();
}

MCDlgStudyPreview::~MCDlgStudyPreview() = default;

// Creates and wires the widgets only. Tabs, combo entries and images come later from OnInitDialog,
// because they depend on the source.
void MCDlgStudyPreview::Build() {
    setObjectName(QStringLiteral("MCDlgStudyPreview"));
    setWindowTitle(QStringLiteral("Study Preview"));
    // A command's string holds the status-line prompt, then after the newline its tooltip.
    auto describe = [](QWidget* w, const char* prompt) {
        // "View the first frame\nView First" gives the status tip "View the first frame" and the
        // tooltip "View First".
        const QString both = QString::fromLatin1(prompt);
        w->setStatusTip(both.section(QLatin1Char('\n'), 0, 0));
        w->setToolTip(both.section(QLatin1Char('\n'), 1));
    };
    auto tool = [this, describe](const char* text, const char* prompt, int command) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromLatin1(text));
        describe(b, prompt);
        // Tool() finds the button again by this name. UpdateTools dereferences the result
        // unchecked, so the numbers here and there must stay the same.
        b->setObjectName(QString::number(command));
        return b;
    };
    auto* first = tool("|<", "View the first frame\nView First", 33021);
    auto* previous = tool("<", "View the previous frame\nView Previous", 33020);
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("33567"));
    describe(combo_, "Selects and displays the active frame\nFrame Combo Box");
    combo_->setFixedWidth(60);
    auto* next = tool(">", "View the next frame\nView Next", 33019);
    auto* last = tool(">|", "View the last frame\nView Last frame", 33022);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("1011"));
    tabs_->setExpanding(false);
    image_ = new ImageArea(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("1010"));
    ui::ShowGridLines(list_);
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setColumnCount(5);
    // The column order is the one FillHeader writes; OnDoubleClick reads the tag number back from
    // column 0.
    list_->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Tag Description"), QStringLiteral("VR"),
                            QStringLiteral("Length"), QStringLiteral("Value")});
    const int widths[5] = {85, 185, 30, 55, 200};
    for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, widths[c]);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("1"));
    done->setDefault(true);
    auto* open = new QPushButton(QStringLiteral("Open"), this);
    open->setObjectName(QStringLiteral("1506"));
    open->hide();

    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{first, previous, combo_, next, last}) bar->addWidget(w);
    bar->addStretch();
    auto* pages = new QStackedLayout;
    pages->addWidget(image_);
    pages->addWidget(list_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(open);
    bottom->addWidget(done);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(tabs_);
    layout->addLayout(pages, 1);
    layout->addLayout(bottom);
    resize(700, 620);

    connect(first, &QToolButton::clicked, this, &MCDlgStudyPreview::OnFirst);
    connect(previous, &QToolButton::clicked, this, &MCDlgStudyPreview::OnPrevious);
    connect(next, &QToolButton::clicked, this, &MCDlgStudyPreview::OnNext);
    connect(last, &QToolButton::clicked, this, &MCDlgStudyPreview::OnLast);
    // activated is emitted for a user's choice only, so filling the combo or setting its index
    // from code does not come back through OnFrameChosen.
    connect(combo_, &QComboBox::activated, this, &MCDlgStudyPreview::OnFrameChosen);
    connect(tabs_, &QTabBar::currentChanged, this, &MCDlgStudyPreview::OnTabChanged);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &MCDlgStudyPreview::OnDoubleClick);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

QToolButton* MCDlgStudyPreview::Tool(int command) const { return findChild<QToolButton*>(QString::number(command)); }

// Prepares the source and loads the first image. It returns false when there is no source, when
// the file of a one-file series does not open, or when a std::exception is thrown; valid_ turns
// true only at the very end. initialised_ is set first, so exec does not repeat an attempt that
// has already failed.
bool MCDlgStudyPreview::OnInitDialog() {
    initialised_ = true;
    valid_ = false;
    try {
        if (!series_ && !file_ && !document_) return false;
        {
            // Adding the first tab to an empty bar makes it current and emits currentChanged. The
            // signal is held back while the tabs are rebuilt, and OnTabChanged(0) is then called
            // once by hand.
            const QSignalBlocker block(tabs_);
            while (tabs_->count() > 0) tabs_->removeTab(0);
            tabs_->addTab(QStringLiteral("Image"));
            tabs_->addTab(QStringLiteral("Header"));
            tabs_->setCurrentIndex(0);
        }
        OnTabChanged(0);
        // A series of one file is turned into file mode, so the buttons step through the frames of
        // that file. One file with 30 frames gives a count of 30, whereas a series of 3 files
        // gives 3 and shows the first frame of each.
        if (series_ && series_->GetFileCount() == 1) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            owned_ = std::make_unique<imaging::MCDicomFile>();
            const bool opened = owned_->OpenDirect(PreviewFilePath(*series_, 0), true);
            QApplication::restoreOverrideCursor();
            if (!opened) {
                owned_.reset();
                return false;
            }
            // owned_ keeps the data set alive and file_ only points into it. Clearing series_
            // matters because both the title code below and LoadCurrentImage test series_ before
            // file_.
            file_ = owned_.get();
            series_ = nullptr;
        }
        std::string title;
        if (series_) {
            const std::string patient = series_->GetPatientName();
            std::string description = series_->GetSeriesDescription();
            // The study description stands in for a missing series description. With patient "A"
            // and only the study text "Chest" the title is "A - Chest"; with neither text it is
            // just "A".
            if (description.empty()) description = series_->GetStudyDescription();
            title = description.empty() ? patient : patient + " - " + description;
            count_ = int(series_->GetFileCount());
        } else if (file_) {
            title = file_->fileName;
            count_ = file_->GetFrameCount();
        } else {
            title = document_->GetTitle();
            count_ = document_->GetFrameCount();
        }
        // A source that reports no frames still counts as one, so index 0 stays in range and the
        // combo has an entry.
        if (count_ < 1) count_ = 1;
        setWindowTitle(QString::fromStdString(title));
        {
            const QSignalBlocker block(combo_);
            combo_->clear();
            for (int i = 1; i <= count_; ++i) combo_->addItem(QString::number(i));
            combo_->setCurrentIndex(0);
        }
        index_ = 0;
        // A first image that cannot be loaded does not fail the dialog: LoadCurrentImage handles
        // its own errors and leaves the area black. UpdateTools needs index_ and count_ to be
        // final by now.
        LoadCurrentImage();
        UpdateTools();
        valid_ = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Uses the result of an earlier OnInitDialog call if the caller made one, otherwise runs it now.
// The -1 cannot be confused with QDialog's Rejected (0) or Accepted (1).
int MCDlgStudyPreview::exec() {
    if (!(initialised_ ? valid_ : OnInitDialog())) return -1;
    return QDialog::exec();
}

// With 5 images, index 0 disables first and previous and index 4 disables next and last. With a
// single image all four are disabled.
void MCDlgStudyPreview::UpdateTools() {
    Tool(33021)->setEnabled(index_ != 0);
    Tool(33020)->setEnabled(index_ != 0);
    Tool(33019)->setEnabled(index_ < count_ - 1);
    Tool(33022)->setEnabled(count_ != index_ + 1);
}

// All stepping ends here, so the handlers need no range checks: previous at index 0 asks for -1
// and is ignored. Asking for the image already shown also returns early, which spares opening its
// file again.
void MCDlgStudyPreview::GoTo(int index) {
    if (index < 0 || index >= count_ || index == index_) return;
    index_ = index;
    const QSignalBlocker block(combo_);
    combo_->setCurrentIndex(index_);
    LoadCurrentImage();
    UpdateTools();
    // LoadCurrentImage only replaces display_, so the repaint has to be requested here.
    image_->update();
}

void MCDlgStudyPreview::OnFirst() { GoTo(0); }
void MCDlgStudyPreview::OnPrevious() { GoTo(index_ - 1); }
void MCDlgStudyPreview::OnNext() { GoTo(index_ + 1); }
void MCDlgStudyPreview::OnLast() { GoTo(count_ - 1); }
void MCDlgStudyPreview::OnFrameChosen(int index) { GoTo(index); }

void MCDlgStudyPreview::OnTabChanged(int tab) {
    image_->setVisible(tab == 0);
    list_->setVisible(tab == 1);
}

// Fills display_ and the header list for index_. In series mode index_ picks a file, whose frame 0
// is shown; in file and document mode it picks a frame. display_ is emptied first, so every path
// that ends early paints black and not the previous image.
void MCDlgStudyPreview::LoadCurrentImage() {
    display_ = QImage();
    try {
        if (series_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The file is opened in a local object, so the one that file_ points to is not
            // destroyed before the new one has opened.
            auto next = std::make_unique<imaging::MCDicomFile>();
            const bool opened = next->OpenAndDecode(PreviewFilePath(*series_, std::size_t(index_)));
            QApplication::restoreOverrideCursor();
            if (!opened) return;  // a file that does not open leaves the area black
            owned_ = std::move(next);
            // The move above destroyed the previously owned file, so file_ must be redirected
            // before anything uses it.
            file_ = owned_.get();
            FillHeader(file_);
            if (const imaging::MCBitmap* b = file_->GetFrame(0))
                display_ = imaging::MCBitmapToGdiplusBitmap(*b, file_, file_->dicom.IsMonochrome1(), false);
        } else if (file_) {
            FillHeader(file_);
            if (const imaging::MCBitmap* b = file_->GetFrame(std::uint32_t(index_)))
                display_ = imaging::MCBitmapToGdiplusBitmap(*b, file_, file_->dicom.IsMonochrome1(), false);
        } else if (document_) {
            // The file is kept local and file_ stays null in document mode, which keeps the
            // overlay and the tag view off. A null file is allowed for: FillHeader just empties
            // the list, and the monochrome test below checks the pointer first.
            imaging::MCDicomFile* file = document_->m_ImageList.FileOfFrame(std::uint32_t(index_));
            FillHeader(file);
            if (const imaging::MCBitmap* b = document_->GetFrameBitmap(index_))
                display_ = imaging::MCBitmapToGdiplusBitmap(*b, file, file && file->dicom.IsMonochrome1(), false);
        }
    } catch (const std::exception&) {
        display_ = QImage();
    }
}

// Rebuilds the header tab from the top-level tags of the data set; without a file the list is left
// empty.
void MCDlgStudyPreview::FillHeader(imaging::MCDicomFile* file) {
    list_->clear();
    if (!file) return;
    const std::string charset = file->dicom.GetSpecificCharacterSet();
    for (const auto& tag : file->dicom.Tags()) {
        if (!tag) continue;
        char number[16];
        // Group 8 and element 96 give "0008, 0060". OnDoubleClick splits this text at ", " and
        // reads both halves as hexadecimal, so the two must change together.
        std::snprintf(number, sizeof number, "%04X, %04X", tag->group, tag->element);
        list_->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::fromLatin1(number), QString::fromStdString(tag->GetDescriptionText()),
                        QString::fromStdString(tag->GetVRText()), QString::fromStdString(LengthText(*tag)),
                        QString::fromStdString(tag->GetValueText(charset))}));
    }
}

// Scales the image to fit the area with its proportions kept, enlarging small images too, and
// centres it. A 640x320 image in a 322x322 area gets s = min(320/640, 320/320) = 0.5, so it is
// 320x160 at left 1, top 81. An image without width or height gives a null rectangle.
QRect MCDlgStudyPreview::ImageRect(const QSize& area, const QSize& image) {
    if (image.width() <= 0 || image.height() <= 0) return {};
    const double s = std::min(double(area.width() - 2) / image.width(), double(area.height() - 2) / image.height());
    const int w = int(image.width() * s), h = int(image.height() * s);
    const int left = w < area.width() ? (area.width() - w) / 2 : 0;
    const int top = h < area.height() ? (area.height() - h) / 2 : 0;
    return {left, top, w, h};
}

void MCDlgStudyPreview::PaintImage(QPainter& painter, const QRect& area) {
    painter.fillRect(area, Qt::black);
    if (display_.isNull()) return;
    const QRect dest = ImageRect(area.size(), display_.size());
    // A tiny area, or a very long and thin image whose short side truncates to 0, leaves nothing
    // to draw.
    if (dest.isEmpty()) return;
    painter.drawImage(dest, display_);
    // The overlay goes over a loaded data set (series and file modes).
    if (file_ && !document_)
        viewer::DrawImageInfoOverlay(&painter, index_, file_, file_->defaultWindowCentre, file_->defaultWindowWidth,
                                     dest, 1);
}

// Opens the view of the tag in the current row. The row holds text only, so group and element are
// parsed back from column 0 and the tag is looked up in the data set again; a row that does not
// parse, or a tag not found, is ignored.
void MCDlgStudyPreview::OnDoubleClick() {
    if (!file_ || document_) return;
    const QTreeWidgetItem* row = list_->currentItem();
    if (!row) return;
    const QStringList parts = row->text(0).split(QStringLiteral(", "));
    if (parts.size() != 2) return;
    bool okGroup = false, okElement = false;
    const auto group = std::uint16_t(parts[0].toUInt(&okGroup, 16));
    const auto element = std::uint16_t(parts[1].toUInt(&okElement, 16));
    if (!okGroup || !okElement) return;
    dicom::MCDicomTag* tag = file_->dicom.FindTag(group, element);
    if (tag) OpenTagView(this, &file_->dicom, file_->dicom.GetSpecificCharacterSet(), tag, false);
}

}  // namespace tavren::header
