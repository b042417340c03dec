// The file comparison dialog.
#include "viewer/header/MCDlgCompareFiles.h"

#include "viewer/header/MCDlgCompareValues.h"
#include "viewer/header/HeaderRead.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/header/OpenFileChooser.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"

#include "platform/dicomcore/DicomDictionary.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace tavren::header {

namespace {

// Builds the dialog that reads two DICOM files and lists their merged top-level elements, coloured
// by difference. A path picked in either box, or through ChooseFile, leads to Compare, which
// rereads both sides through LoadSide, rebuilds the list in FillList and enables the export when
// both files are loaded. The two file pointers are the shared state: a null one means that side is
// empty, and the list, the double-click views and the report test for it. A click stores the row
// number that the following double-click uses, because the selection is cleared at once.
QPushButton* Button(const QString& text, const char* id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoDefault(false);
    return b;
}

// Qt keeps override cursors on a stack, so each set needs one matching restore. Doing the restore
// in the destructor keeps the pair balanced when reading a file throws.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

MCDlgCompareFiles::MCDlgCompareFiles(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MCDlgCompareFiles"));
    setWindowTitle(QStringLiteral("Compare Files"));
    m_cbLeft = new ui::MCDropFilesCombo(this);
    m_cbLeft->setObjectName(QStringLiteral("1368"));
    m_cbRight = new ui::MCDropFilesCombo(this);
    m_cbRight->setObjectName(QStringLiteral("1369"));
    auto* browseLeft = Button(QStringLiteral("..."), "1370", this);
    auto* browseRight = Button(QStringLiteral("..."), "1371", this);
    m_list = new MCTagList(this);
    m_list->setObjectName(QStringLiteral("1010"));
    ui::ShowGridLines(m_list);
    close_ = Button(QStringLiteral("Close"), "1", this);
    close_->setDefault(true);
    auto* helpButton = Button(QStringLiteral("Help..."), "1367", this);
    export_ = Button(QStringLiteral("Export to HTML file..."), "1165", this);

    auto* files = new QGridLayout;
    files->addWidget(m_cbLeft, 0, 0);
    files->addWidget(browseLeft, 0, 1);
    files->addWidget(m_cbRight, 0, 2);
    files->addWidget(browseRight, 0, 3);
    files->setColumnStretch(0, 1);
    files->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(export_);
    buttons->addStretch();
    buttons->addWidget(close_);
    buttons->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(780, 520);

    // Initialisation: export waits for two files; the boxes list the recent paths.
    export_->setEnabled(false);
    m_recentLeft.Load();
    m_recentRight.Load();
    FillCombo(m_cbLeft, m_recentLeft);
    FillCombo(m_cbRight, m_recentRight);
    m_list->setColumnCount(5);
    m_list->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Length"), QStringLiteral("Value"),
                             QStringLiteral("Length"), QStringLiteral("Value")});
    const int widths[] = {95, 70, 240, 70, 240};
    for (int c = 0; c < 5; ++c) m_list->setColumnWidth(c, widths[c]);

    connect(m_cbLeft, &ui::MCDropFilesCombo::FileChosen, this, &MCDlgCompareFiles::Compare);
    connect(m_cbRight, &ui::MCDropFilesCombo::FileChosen, this, &MCDlgCompareFiles::Compare);
    connect(browseLeft, &QPushButton::clicked, this, &MCDlgCompareFiles::BrowseLeft);
    connect(browseRight, &QPushButton::clicked, this, &MCDlgCompareFiles::BrowseRight);
    connect(m_list, &QTreeWidget::itemClicked, this, &MCDlgCompareFiles::OnListClick);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &MCDlgCompareFiles::OnListDoubleClick);
    // Only with this policy does the list emit customContextMenuRequested, which the next
    // connection needs.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &MCDlgCompareFiles::OnListRightClick);
    connect(export_, &QPushButton::clicked, this, &MCDlgCompareFiles::SaveReport);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(helpButton, &QPushButton::clicked, this, &MCDlgCompareFiles::OnHelp);
}

MCDlgCompareFiles::~MCDlgCompareFiles() = default;

// Rebuilds a box from its recent list and leaves it blank. The box's signals are blocked
// meanwhile, so a refill made from within LoadSide cannot start another comparison. The left box
// keeps the newest path on top, while the right one is sorted by text.
void MCDlgCompareFiles::FillCombo(ui::MCDropFilesCombo* combo, const RecentFileList& recent) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& path : recent.NewestFirst()) combo->addItem(QString::fromStdString(path));
    if (combo == m_cbRight) combo->model()->sort(0);
    // Adding the first item to an empty combo box makes it current, so the index and the edit text
    // are reset to show no path.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

// Loads one side into file and records the path as recent only after a successful read. An empty
// path is simply a side not chosen yet. Compare has already reset file, so each early return
// leaves that side empty while the other can still be listed.
void MCDlgCompareFiles::LoadSide(const std::string& path, std::unique_ptr<MCDicomFile>& file,
                                 RecentFileList& recent, ui::MCDropFilesCombo* combo) {
    if (path.empty()) return;
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be queried counts as not
    // found, is dropped from the recent list and disappears from the box.
    if (!std::filesystem::exists(path, ec)) {
        ui::prompts().message("File could not be found    ", windowTitle().toStdString(), ui::MsgIcon::Critical, this);
        recent.Remove(path);
        FillCombo(combo, recent);
        return;
    }
    // The file is read into a separate object and handed over only when ReadElements succeeds, so
    // a half-read file never reaches FillList.
    auto loaded = std::make_unique<MCDicomFile>();
    if (!ReadElements(*loaded, path)) return;
    file = std::move(loaded);
    recent.Add(path);
}

void MCDlgCompareFiles::Compare() {
    try {
        // Declared inside the try block, so unwinding restores the normal cursor before the
        // handler shows its message.
        WaitCursor wait;
        m_strLeftPath.clear();
        m_strRightPath.clear();
        m_pLeftFile.reset();
        m_pRightFile.reset();
        // The paths are copied out of the boxes before LoadSide runs, because LoadSide may refill
        // a box and blank its text.
        m_strLeftPath = m_cbLeft->currentText().toStdString();
        m_strRightPath = m_cbRight->currentText().toStdString();
        LoadSide(m_strLeftPath, m_pLeftFile, m_recentLeft, m_cbLeft);
        LoadSide(m_strRightPath, m_pRightFile, m_recentRight, m_cbRight);
        FillList();
        export_->setEnabled(m_pLeftFile && m_pRightFile);
    } catch (const std::exception& e) {
        ui::prompts().message(e.what(), windowTitle().toStdString(), ui::MsgIcon::Critical, this);
    }
}

// Rebuilds all rows from the files now loaded. The items hold only text and colours, no pointers
// to tags, which is why OnListDoubleClick has to find the tags again from the text in column 0.
void MCDlgCompareFiles::FillList() {
    m_list->clear();
    if (!m_pLeftFile && !m_pRightFile) return;
    const bool both = m_pLeftFile && m_pRightFile;
    // Each side's values are decoded with that file's own character set, since the two files may
    // differ in it.
    const std::string leftCharset = m_pLeftFile ? m_pLeftFile->dicom.GetSpecificCharacterSet() : std::string();
    const std::string rightCharset = m_pRightFile ? m_pRightFile->dicom.GetSpecificCharacterSet() : std::string();
    const auto rows = MergeTags(m_pLeftFile ? &m_pLeftFile->dicom.Tags() : nullptr,
                                m_pRightFile ? &m_pRightFile->dicom.Tags() : nullptr);
    for (const ComparisonRow& row : rows) {
        QStringList cells{QString::fromStdString(TagText(row.group, row.element)), {}, {}, {}, {}};
        if (row.left) {
            cells[1] = QString::fromStdString(LengthText(row.left));
            cells[2] = QString::fromStdString(row.left->GetValueText(leftCharset));
        }
        if (row.right) {
            cells[3] = QString::fromStdString(LengthText(row.right));
            cells[4] = QString::fromStdString(row.right->GetValueText(rightCharset));
        }
        auto* item = new QTreeWidgetItem(cells);
        QColor left = Qt::white, right = Qt::white;
        // Differences are coloured only when both files are present. With a single file each row
        // would otherwise count as one-sided, so its cells stay white.
        if (both) {
            switch (ClassifyRow(row, m_pLeftFile.get(), m_pRightFile.get())) {
                // A changed element colours the length and value cells of both sides. An element
                // found on the left only colours columns 1 and 2 and leaves 3 and 4 white, and the
                // reverse holds for the right.
                case RowDifference::Different: left = right = kDifferentColour; break;
                case RowDifference::LeftOnly: left = kLeftOnlyColour; break;
                case RowDifference::RightOnly: right = kRightOnlyColour; break;
                case RowDifference::Equal: break;
            }
        }
        item->setBackground(0, kTagColumnColour);
        item->setBackground(1, left);
        item->setBackground(2, left);
        item->setBackground(3, right);
        item->setBackground(4, right);
        // The backgrounds are fixed colours, so the text is fixed too instead of following the
        // palette, which might be light on dark.
        for (int c = 0; c < 5; ++c) item->setForeground(c, Qt::black);
        m_list->addTopLevelItem(item);
    }
}

void MCDlgCompareFiles::OnListClick(QTreeWidgetItem* item) {
    // The row must be stored before the selection is cleared, as nothing else tells the
    // double-click handler which row was meant.
    m_nClickedRow = item ? m_list->indexOfTopLevelItem(item) : -1;
    // The selection would hide the colours.
    m_list->clearSelection();
    close_->setFocus();
}

void MCDlgCompareFiles::OnListRightClick() {
    m_list->clearSelection();
    close_->setFocus();
}

void MCDlgCompareFiles::OnListDoubleClick() {
    try {
        // Checks the stored row against the current row count, since the list may have been
        // refilled since the click. Both files are required, so a list showing one file opens no
        // view.
        if (m_pLeftFile && m_pRightFile && m_nClickedRow >= 0 && m_nClickedRow < m_list->topLevelItemCount()) {
            std::uint16_t group = 0, element = 0;
            if (ParseTagText(m_list->topLevelItem(m_nClickedRow)->text(0).toStdString(), group, element)) {
                // For a row present on one side only, one of these is null; both dialogs accept
                // that. The tags stay owned by the loaded files, and the modal exec() ends before
                // anything here lets go of them.
                MCDicomTag* left = m_pLeftFile->dicom.FindTag(group, element);
                MCDicomTag* right = m_pRightFile->dicom.FindTag(group, element);
                const bool sequence = (left && dicom::VREquals(left->GetVR(), "SQ")) ||
                                      (right && dicom::VREquals(right->GetVR(), "SQ"));
                if (sequence) {
                    MCDlgCompareSQ dlg(left, right, this);
                    dlg.exec();
                } else {
                    // An element whose values are not binary numbers is turned away by exec() with
                    // -1, so double-clicking a text element opens nothing.
                    MCDlgCompareNumbers dlg(left, right, this);
                    dlg.exec();
                }
            }
        }
    } catch (const std::exception&) {
        // A view that cannot be shown leaves the comparison as it is.
    }
    m_list->clearSelection();
    close_->setFocus();
    // Forgetting the row makes a later double-click depend on a new click.
    m_nClickedRow = -1;
}

void MCDlgCompareFiles::ChooseFile(bool left, const std::string& path) {
    ui::MCDropFilesCombo* combo = left ? m_cbLeft : m_cbRight;
    (left ? m_strLeftPath : m_strRightPath) = path;
    const QString text = QString::fromStdString(path);
    int found = combo->findText(text, Qt::MatchStartsWith);
    {
        // Blocked so that adding and selecting the entry cannot trigger a comparison of its own;
        // the Compare() call below is then the only one.
        const QSignalBlocker block(combo);
        if (found < 0) {
            combo->addItem(text);
            // The right box keeps its entries sorted, also those chosen with "...".
            if (combo == m_cbRight) combo->model()->sort(0);
            // Sorting may have moved the new entry away from the end, so its index is looked up
            // again.
            found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        }
        combo->setCurrentIndex(found);
    }
    Compare();
}

void MCDlgCompareFiles::BrowseLeft() {
    // The chooser starts from the path this side last used. An empty result leaves the boxes and
    // the comparison untouched.
    if (auto path = ChooseFileToOpen(m_strLeftPath, kChooseHideReadOnly, this)) ChooseFile(true, *path);
}

void MCDlgCompareFiles::BrowseRight() {
    if (auto path = ChooseFileToOpen(m_strRightPath, kChooseHideReadOnly, this)) ChooseFile(false, *path);
}

void MCDlgCompareFiles::SaveReport() {
    if (!m_pLeftFile || !m_pRightFile) return;
    SimpleFileRequest request;
    request.defaultExtension = "html";
    request.fileName = "comparison.html";
    request.filter = "HTML File (*.html)|*.html||";
    auto path = ChooseFileSimple(request, this);
    if (!path) return;
    // A typed name without an extension gets one: "result" becomes "result.html", while
    // "result.txt" and "result.1" are kept as they are.
    if (std::filesystem::path(*path).extension().empty()) *path += ".html";
    if (!WriteComparisonReport(*path, m_pLeftFile.get(), m_strLeftPath, m_pRightFile.get(), m_strRightPath))
        ui::prompts().message("File creation error", windowTitle().toStdString(), ui::MsgIcon::Critical, this);
}

void MCDlgCompareFiles::OnHelp() { ui::help().show(std::to_string(0x20183), this); }

}  // namespace tavren::header
