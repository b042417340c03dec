/*
 * Adds a preview panel to a file dialog: picture, patient and study texts, file size and the
 * memory the chosen files would take. A change of the file name box runs OnFileNameChange, which
 * clears the panel, splits the text into names, reads the files in the background and then fills
 * the panel for the first name. DICOM content is tried first, then common picture formats, then
 * JPEG 2000. The header read for the preview is kept so that the header button can list its tags
 * without reading the file again. The last two functions offer the dialog to the header tools as
 * their file chooser.
 */
#include "viewer/media/dialogs/MCFileDialog.h"

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/header/MCDlgListTags.h"
#include "viewer/header/OpenFileChooser.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/imaging/MCFileDate.h"
#include "viewer/imaging/qt/MCBitmapExchange.h"
#include "platform/files/RegularFile.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <tuple>

namespace tavren::media {

namespace {

// The labels of the panel's texts.
constexpr const char* kPatientNameLabel = "Patient Name";
constexpr const char* kStudyIdLabel = "Study ID :";
constexpr const char* kDateLabel = "Date :";
constexpr const char* kModalityLabel = "Modality :";
constexpr const char* kFramesLabel = "Frames :";
constexpr const char* kSizeLabel = "Size :";

constexpr int kPreviewSize = 128;
constexpr int kBlinkMs = 330;

// The format must take exactly one double. The result is cut to the 64-byte buffer; "%.2fMB" with
// 150 gives "150.00MB".
QString Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

QString LabelAndValue(const char* label, const std::string& value) {
    return QString::fromLatin1(label) + QLatin1Char(' ') + QString::fromStdString(value);
}

// Whole kilobytes, rounded down: 2047 bytes give "Size : 1KB" and 1023 give "Size : 0KB". A size
// that cannot be read also shows as 0KB, as the error code overload does not throw.
QString SizeText(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    return LabelAndValue(kSizeLabel, std::to_string(ec ? 0 : bytes / 1024) + "KB");
}

// The waiting cursor for the time of one preview.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CMyCheckButton::CMyCheckButton(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

// The setting is written when the box is destroyed, not at each click; MCFileDialog::OnInitDialog
// reads it for the next dialog. Exceptions stop here because one that leaves a destructor ends the
// program.
CMyCheckButton::~CMyCheckButton() {
    try {
        viewer::WriteProfileInt("Settings", "ShowPreview", isChecked() ? 1 : 0);
    } catch (const std::exception&) {
    }
}

CHeaderButton::CHeaderButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    connect(this, &QPushButton::clicked, this, &CHeaderButton::OnLButtonUp);
}

// Does nothing until a file has been kept: OnInitDialog supplies m_pDialog and PreviewDicom the
// kept file. The tag list then works on that already read header, under the path it came from.
void CHeaderButton::OnLButtonUp() {
    if (!m_pDialog || !m_pDialog->KeptFile()) return;
    try {
        header::MCDlgListTags list(m_pDialog);
        list.m_pDicomFile = m_pDialog->KeptFile();
        list.m_strTitle = m_pDialog->KeptPath();
        list.exec();
    } catch (const std::exception&) {
    }
}

QImage MCFileDialog::PlaceholderPicture() {
    // A grey film frame: nothing is previewed.
    QImage image(kPreviewSize, kPreviewSize, QImage::Format_RGB32);
    image.fill(QColor(212, 208, 200));
    QPainter p(&image);
    p.setPen(QColor(128, 128, 128));
    // drawRect paints one pixel beyond the given width and height, so the size less 1 puts the
    // border on the last row and column.
    p.drawRect(0, 0, kPreviewSize - 1, kPreviewSize - 1);
    p.fillRect(24, 36, 80, 56, QColor(96, 96, 96));
    p.setPen(QColor(200, 200, 200));
    // x takes 28, 40, 52, 64, 76 and 88, which makes six holes along each edge of the strip.
    for (int x = 28; x < 100; x += 12) {
        p.drawRect(x, 39, 6, 5);
        p.drawRect(x, 83, 6, 5);
    }
    p.fillRect(34, 50, 60, 28, QColor(160, 160, 160));
    return image;
}

// Multiple selection is forced on whatever flags the caller gives. The whole panel and its
// connections are made before OnInitDialog runs, since that call can already start a preview.
MCFileDialog::MCFileDialog(const std::string& fileName, unsigned flags, const std::string& filter, QWidget* parent)
    : MCFileDialogBase(true, {}, fileName, flags | kOfnAllowMultiSelect, filter, parent) {
    setObjectName(QStringLiteral("MCFileDialog"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("1119"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 0, 0, 0);
    m_chkEnableIcons = new CMyCheckButton(QStringLiteral("Enable Icons"), panel);
    m_chkEnableIcons->setObjectName(QStringLiteral("1753"));
    m_btnPicture = new QPushButton(panel);
    m_btnPicture->setObjectName(QStringLiteral("1228"));
    m_btnPicture->setFlat(true);
    m_btnPicture->setIconSize(QSize(kPreviewSize, kPreviewSize));
    m_btnPicture->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
    m_btnHeader = new CHeaderButton(QStringLiteral("View Header..."), panel);
    m_btnHeader->setObjectName(QStringLiteral("1748"));
    column->addWidget(m_chkEnableIcons);
    column->addWidget(m_btnPicture);
    column->addWidget(m_btnHeader);

    // A positive id becomes the object name under which Text finds the label later; -1 marks a
    // fixed caption that is never looked up.
    auto addFrame = [&](std::initializer_list<std::pair<int, const char*>> texts) {
        auto* frame = new QFrame(panel);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        auto* lines = new QVBoxLayout(frame);
        lines->setContentsMargins(5, 4, 5, 4);
        lines->setSpacing(3);
        for (const auto& [id, text] : texts) {
            auto* label = new QLabel(QString::fromLatin1(text), frame);
            if (id > 0) label->setObjectName(QString::number(id));
            lines->addWidget(label);
        }
        column->addWidget(frame);
    };
    addFrame({{-1, "Memory required:"}, {1635, ""}, {-1, "Memory available:"}, {1634, ""}});
    addFrame({{1750, "Patient Name : "}, {1751, "Study ID : "}, {1752, "Study Date : "}, {1022, "Modality : "},
              {1030, "Frames : "}, {1433, "Size : "}});
    column->addStretch(1);
    panel->setFixedWidth(kPreviewSize + 60);
    // The current column count is the index of the first free column, so the panel lands to the
    // right of everything and spans all rows.
    if (QGridLayout* grid = Grid()) grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
    // The preview panel takes its room from the file list: the detail view keeps room for every
    // column (Name, Size, Type, Date Modified), so the dialog opens wide enough to show a file's
    // size and date whole.
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        // Room for the focus margin on both sides of a cell plus 8 pixels: a margin of 3 gives 14.
        const int padding = 2 * details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 8;
        const QFontMetrics metrics = details->fontMetrics();
        // The column is made for "128.88 GB"; the sizes are written with the wider binary units.
        const int sizeText = metrics.horizontalAdvance(QStringLiteral("1023.99 MiB")) + padding;
        // max only ever widens a section, so a width that is already larger stays.
        header->resizeSection(1, std::max(header->sectionSize(1), sizeText));
        // The widest date and time of the locale's short form the list writes.
        const QString date = locale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
        // The column has to hold its own heading as well as the date, so the wider of the two
        // counts.
        const int dateText = std::max(metrics.horizontalAdvance(date), metrics.horizontalAdvance(header->model()
                                                                              ? header->model()->headerData(3, Qt::Horizontal).toString()
                                                                              : QString())) +
                             padding;
        if (header->count() > 3)
            header->resizeSection(3, std::max(header->sectionSize(3), dateText));
        // The name and type take what a usual image file's need, so that the four fit beside the
        // preview on a 1024-pixel screen; a longer name is elided.
        const int iconRoom = details->iconSize().width() > 0 ? details->iconSize().width() : 16;
        const int nameText = metrics.horizontalAdvance(QStringLiteral("IM_000000000.dcm")) + iconRoom + padding;
        // The name is the one column that is narrowed, with min, to make room for the others.
        header->resizeSection(0, std::min(header->sectionSize(0), nameText));
        if (header->count() > 2)
            header->resizeSection(2, std::max(header->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("DICOM image")) + padding));
        int columns = 0;
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c))
                columns += header->sectionSize(c);
        // The visible columns alone do not fit if the vertical scroll bar and the frame on both
        // sides are left out.
        details->setMinimumWidth(columns + details->verticalScrollBar()->sizeHint().width() + 2 * details->frameWidth());
    }

    m_Blink.setInterval(kBlinkMs);
    connect(&m_Blink, &QTimer::timeout, this, &MCFileDialog::OnTimer);
    connect(m_chkEnableIcons, &QCheckBox::toggled, this, &MCFileDialog::OnEnableIcons);
    // Typing and choosing in the list both end up in the name box, so this single connection
    // serves both.
    if (QLineEdit* edit = FileNameBox()) connect(edit, &QLineEdit::textChanged, this, &MCFileDialog::OnFileNameChange);
    connect(this, &QFileDialog::directoryEntered, this, &MCFileDialog::OnFolderChange);
    OnInitDialog();
}

MCFileDialog::~MCFileDialog() { m_Blink.stop(); }

// Finds a label by the decimal id given as its object name in the constructor; null when there is
// none.
QLabel* MCFileDialog::Text(int id) const { return findChild<QLabel*>(QString::number(id)); }

// Brings the panel to its empty state and loads the stored preview setting. The available memory
// is read for its label here only, so that text stays the same while the dialog is open.
void MCFileDialog::OnInitDialog() {
    ResetPreviewInfo();
    // When this changes the box it emits toggled, which runs OnEnableIcons and so OnFileNameChange
    // at once.
    m_chkEnableIcons->setChecked(viewer::GetProfileInt("Settings", "ShowPreview", 1) != 0);
    m_btnHeader->setEnabled(false);
    m_btnHeader->m_pDialog = this;
    if (QLabel* available = Text(1634)) available->setText(Printf("%.2fMB", viewer::GetAvailableMemoryMB()));
}

// Puts the bare labels and the placeholder back, so that nothing of the previous file remains
// beside a new name. The available memory (1634) does not depend on the file and is left alone.
void MCFileDialog::ResetPreviewInfo() {
    const std::pair<int, QString> texts[] = {
        {1750, QString::fromLatin1(kPatientNameLabel)}, {1433, QString::fromLatin1(kSizeLabel)},
        {1752, QString::fromLatin1(kDateLabel)},        {1022, QString::fromLatin1(kModalityLabel)},
        {1751, QString::fromLatin1(kStudyIdLabel)},     {1030, QString::fromLatin1(kFramesLabel) + QLatin1Char(' ')},
        {1635, QString()}};
    for (const auto& [id, text] : texts)
        if (QLabel* label = Text(id)) label->setText(text);
    SetPicture(PlaceholderPicture());
}

void MCFileDialog::SetPicture(const QImage& picture) {
    m_Preview = picture;
    if (m_btnPicture) m_btnPicture->setIcon(QIcon(QPixmap::fromImage(picture)));
}

// Fills m_Names from the name box. Text that does not begin with a quote is one name, blanks
// included; otherwise it is a row of quoted names. An empty box leaves the list empty.
void MCFileDialog::ParseFileNames() {
    m_Names.clear();
    const QLineEdit* edit = FileNameBox();
    const std::string text = edit ? edit->text().toStdString() : std::string();
    if (text.empty()) return;
    if (text.front() != '"') {
        m_Names.push_back(text);
        return;
    }
    // "a" "b" "c": a name ends at a quote followed by a blank or by the end of the text.
    std::size_t start = 1;
    while (start < text.size()) {
        std::size_t close = start;
        // A quote inside a name is kept unless a blank or the end follows it. If no closing quote
        // is found, the name takes the rest of the text.
        while (close < text.size() && !(text[close] == '"' && (close + 1 == text.size() || text[close + 1] == ' ')))
            ++close;
        m_Names.push_back(text.substr(start, close - start));
        // Steps over the closing quote, the blank and the next opening quote. In "a.dcm" "b.dcm"
        // the first name starts at 1 and closes at 6, so the next starts at 9.
        start = close + 3;
    }
}

// An absolute name is used as it is. Otherwise the two parts are joined with nothing between them,
// so CurrentFolder has to end in a separator.
std::string MCFileDialog::FullPath(const std::string& name) const {
    const QFileInfo info(QString::fromStdString(name));
    if (info.isAbsolute()) return name;
    return CurrentFolder() + name;
}

// Carries the results of the background read back to the windows' side. The header has its own
// file object because PreviewDicom moves it into the dialog, while the pixels go away when the
// preview is done.
struct MCFileDialog::DicomPreviewRead {
    // The header as read (`read`; `dicom` when it holds a DICOM content), frame 0 decoded from
    // `pixels`.
    std::unique_ptr<imaging::MCDicomFile> header = std::make_unique<imaging::MCDicomFile>();
    bool read = false, dicom = false;
    imaging::MCDicomFile pixels;
    // Points into what `pixels` holds, so it is valid only as long as this struct; null when no
    // frame was decoded.
    const imaging::MCBitmap* frame = nullptr;
};

// Rebuilds the preview from the current text. Everything is cleared before the first return, so an
// empty box, or a read that was not completed, leaves the empty panel and no blinking.
void MCFileDialog::OnFileNameChange() {
    try {
        ResetPreviewInfo();
        m_Names.clear();
        m_Blink.stop();
        m_dMemoryRequired = 0;
        const QLineEdit* edit = FileNameBox();
        if (!edit || edit->text().isEmpty()) return;
        ParseFileNames();
        if (m_Names.empty()) return;
        WaitCursor wait;
        std::vector<std::string> all;
        // Only several names need a sum. For a single one PreviewDicom takes the estimate from the
        // header that is read anyway, so the file is not read twice.
        if (m_Names.size() >= 2)
            for (const auto& name : m_Names) all.push_back(FullPath(name));
        const std::string path = FullPath(m_Names.front());
        // The check box and the available memory are read before the background work starts,
        // because widgets may be used only in the GUI thread.
        const bool icons = m_chkEnableIcons->isChecked();
        const double availableMB = viewer::GetAvailableMemoryMB();
        // The headers, and frame 0 of a DICOM file, are read away from the windows: a large or
        // hostile file takes long. DICOM first: a DICOM preamble may also read as a TIFF header
        // (dual-format files), and the picture readers would then print their complaints about its
        // "directory" on the terminal.
        double sum = 0;
        DicomPreviewRead read;
        if (!viewer::ReadInBackground("Reading " + path + "...", [&] {
                // Exceptions are caught inside the job itself. After one, both flags are false and
                // the file is treated below as not being DICOM.
                try {
                    for (const std::string& each : all) {
                        imaging::MCDicomFile header;
                        // A file that cannot be read, or has no DICOM content, adds nothing to the
                        // sum.
                        if (header.OpenHeaderLeavingLargeValues(each) &&
                            header.contentKind != imaging::MCDicomFile::kContentNone)
                            sum += double(header.dicom.memoryEstimate);
                    }
                    ReadDicomFrame(path, icons, availableMB, read);
                } catch (const std::exception&) {
                    read.read = read.dicom = false;
                }
            }))
            return;
        // Estimates of 104857600 and 52428800 bytes add up to 150 MB.
        if (m_Names.size() >= 2) m_dMemoryRequired = sum / 1048576.0;
        if (read.dicom) {
            PreviewDicom(path, read);
            return;
        }
        if (PreviewImageFile(path)) return;
        const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
        // JPEG 2000 is told by the suffix, lower-cased above so that "JP2" matches too. Any other
        // file goes to PreviewDicom, which shows what could be read or else disables the header
        // button.
        if (suffix == QLatin1String("jp2") || suffix == QLatin1String("j2k"))
            PreviewJpeg2000(path);
        else
            PreviewDicom(path, read);
    } catch (const std::exception&) {
        ResetPreviewInfo();
    }
}

// Used for files without DICOM tags. The date is that of the file, put in the label that shows the
// study date for DICOM files; if it cannot be read the bare label stays.
void MCFileDialog::ShowFileSizeAndDate(const std::string& path) {
    if (QLabel* size = Text(1433)) size->setText(SizeText(path));
    imaging::MCFileDate date;
    if (date.FromFile(path))
        if (QLabel* label = Text(1752)) label->setText(LabelAndValue(kDateLabel, date.Format(4)));
}

// Returns false when the file is not a readable picture of the listed formats, having changed
// nothing in the panel, so that the caller can try another reader.
bool MCFileDialog::PreviewImageFile(const std::string& path) {
    // Only the picture formats the viewer opens count: another reader could take a DICOM file's
    // bytes for its own format. The reader would wait on a named pipe.
    if (!files::isRegularFile(path)) return false;
    QImageReader reader(QString::fromStdString(path));
    // The content decides, not the suffix: a PNG named "scan.dat" is still recognised. It has to
    // be set before format() is asked.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    static const QList<QByteArray> kFormats = {"bmp", "jpeg", "jpg", "png", "gif", "tif", "tiff"};
    if (!kFormats.contains(format)) return false;
    const QImage image = reader.read();
    if (image.isNull() || image.width() == 0 || image.height() == 0) return false;
    ShowFileSizeAndDate(path);
    // Size and date are shown in any case; the picture appears only with the box ticked. If
    // rendering fails the placeholder stays.
    if (m_chkEnableIcons->isChecked()) {
        const imaging::MCBitmap bitmap = imaging::CreateFromGdiplus(&image);
        QImage preview;
        if (viewer::RenderFramePreview(nullptr, &bitmap, preview, kPreviewSize)) SetPicture(preview);
    }
    return true;
}

void MCFileDialog::PreviewJpeg2000(const std::string& path) {
    // Comes before the decoding, so size and date appear even when the picture is switched off or
    // cannot be decoded.
    ShowFileSizeAndDate(path);
    if (!m_chkEnableIcons->isChecked()) return;
    const std::unique_ptr<imaging::MCBitmap> bitmap = viewer::LoadJpeg2000File(path);
    QImage preview;
    if (bitmap && viewer::RenderFramePreview(nullptr, bitmap.get(), preview, kPreviewSize)) SetPicture(preview);
}


// Runs in the background job, so it puts its results in `read` and touches no widget. The header
// is always read; frame 0 only when pictures are wanted, the content is an image and the memory
// suffices.
void MCFileDialog::ReadDicomFrame(const std::string& path, bool icons, double availableMB, DicomPreviewRead& read) {
    // Read as the header tools read: a private value of gigabytes stays in the file, and so do
    // the frames after the first.
    read.read = read.header->OpenHeaderLeavingLargeValues(path);
    read.dicom = read.read && read.header->contentKind != imaging::MCDicomFile::kContentNone;
    const imaging::MCDicomFile& file = *read.header;
    // Without rows, columns and at least one frame there is nothing to decode.
    const bool image = read.dicom && file.contentKind == imaging::MCDicomFile::kContentImage && file.dicom.rows > 0 &&
                       file.dicom.columns > 0 && file.dicom.GetFrameCount() > 0;
    // A file the memory cannot hold shows its header alone (its figure blinks): the preview
    // costs no more than the open it warns about. Memory that cannot be read limits nothing.
    const bool fits = availableMB <= 0 || double(file.dicom.memoryEstimate) / 1048576.0 < availableMB;
    // Frame 0 alone is read and decoded, from a file object of its own: a file whose pixels cannot
    // be read keeps the placeholder and leaves the kept header as it was read.
    if (icons && image && fits && read.pixels.OpenFirstFrame(path)) read.frame = read.pixels.GetFrame(0);
}

// Fills the panel from what was read and takes over the header, so each DicomPreviewRead can be
// used once. Runs on the windows' side, after the background job has ended.
void MCFileDialog::PreviewDicom(const std::string& path, DicomPreviewRead& preview) {
    std::unique_ptr<imaging::MCDicomFile> file = std::move(preview.header);
    const bool read = preview.read;
    if (read) {
        m_strKeptPath = path;
        // With several names the sum set by OnFileNameChange stays; only a single file uses its
        // own estimate.
        if (m_Names.size() == 1) m_dMemoryRequired = double(file->dicom.memoryEstimate) / 1048576.0;
        if (QLabel* required = Text(1635)) required->setText(Printf("%.2fMB", m_dMemoryRequired));
        // The blinking starts when the need reaches the available amount, not only when it exceeds
        // it.
        if (viewer::GetAvailableMemoryMB() <= m_dMemoryRequired) m_Blink.start();
        if (QLabel* size = Text(1433)) size->setText(SizeText(path));
        const std::string charset = file->dicom.GetSpecificCharacterSet();
        // Values are decoded with the character set the file declares, so names outside ASCII come
        // out right. The name replaces its label instead of following it.
        if (dicom::MCDicomTag* name = file->dicom.FindTag(0x0010, 0x0010))
            Text(1750)->setText(QString::fromStdString(name->GetValueText(charset)));
        const std::tuple<int, std::uint16_t, std::uint16_t, const char*> texts[] = {
            {1752, 0x0008, 0x0020, kDateLabel},
            {1022, 0x0008, 0x0060, kModalityLabel},
            {1751, 0x0020, 0x0010, kStudyIdLabel}};
        // A tag that is absent leaves its bare label, as ResetPreviewInfo set it.
        for (const auto& [id, group, element, label] : texts)
            if (dicom::MCDicomTag* tag = file->dicom.FindTag(group, element))
                Text(id)->setText(LabelAndValue(label, tag->GetValueText(charset)));
        Text(1030)->setText(LabelAndValue(kFramesLabel, std::to_string(file->dicom.GetFrameCount())));
        QImage picture;
        // The frame is null when it was not wanted, did not fit or could not be decoded; the
        // placeholder then stays.
        if (preview.frame && viewer::RenderFramePreview(&preview.pixels, preview.frame, picture, kPreviewSize))
            SetPicture(picture);
    }
    // Kept last, since the texts above still read from `file`. The header kept for the previous
    // name is released here.
    m_pKeptFile = std::move(file);
    m_btnHeader->setEnabled(read);
}

// Entering a folder does not itself change the preview; only a change of the file name does.
void MCFileDialog::OnFolderChange() {}

// Runs the whole preview again, so that the picture appears or gives way to the placeholder for
// the same name.
void MCFileDialog::OnEnableIcons() { OnFileNameChange(); }

// Swaps the memory text between the figure and nothing at each tick. A need of 0 means there is no
// figure to blink.
void MCFileDialog::OnTimer() {
    QLabel* required = Text(1635);
    if (!required || m_dMemoryRequired <= 0) return;
    required->setText(required->text().isEmpty() ? Printf("%.2fMB", m_dMemoryRequired) : QString());
}

// Accepting and rejecting both pass through done, so the timer stops whichever way the dialog
// ends.
void MCFileDialog::done(int result) {
    m_Blink.stop();
    MCFileDialogBase::done(result);
}

// Runs the preview dialog for one existing file, starting from `current`. A standard exception
// gives no value, so the caller sees no file chosen.
std::optional<std::string> ChooseFileWithPreview(const std::string& current, unsigned flags, QWidget* parent) {
    try {
        MCFileDialog dialog({}, flags, "All Files (*.*)|*.*||", parent);
        // The dialog is made for several files; these openers take one.
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.RunFrom(current);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Registers the two choosers with the header tools; it has to run before those tools first ask for
// a file.
void InstallHeaderToolsFileChooser() {
    header::SetOpenFileChooser(&ChooseFileWithPreview);
    header::SetSimpleFileChooser(&RunSimpleFileDialog);
}

}  // namespace tavren::media
