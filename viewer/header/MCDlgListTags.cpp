// The header tag list.
#include "viewer/header/MCDlgListTags.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/header/HeaderExport.h"
#include "viewer/header/HeaderListRows.h"
#include "viewer/header/OpenFileChooser.h"
#include "viewer/header/TagViews.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavren::header {

// In document mode copy_ owns the file that m_pDicomFile points to. In file mode the pointer stays
// null here, and the opener must set it before exec() and keep the object alive while the dialog
// is in use. The tab bar stays empty until OnInitDialog fills it.
MCDlgListTags::MCDlgListTags(QWidget* parent, const imaging::MCDicomFile* documentFile, std::string documentPath)
    : QDialog(parent), documentPath_(std::move(documentPath)), documentMode_(documentFile != nullptr) {
    setObjectName(QStringLiteral("MCDlgListTags"));
    setWindowTitle(QStringLiteral("DICOM Tags"));
    if (documentFile) {
        try {
            copy_ = std::make_unique<imaging::MCDicomFile>();
            copy_->CopyConstruct(documentFile);
            // Assigned only once the copy has succeeded. If copying throws, the pointer stays null
            // and the dialog opens with an empty list and no export button.
            m_pDicomFile = copy_.get();
        } catch (const std::exception&) {
            copy_.reset();
        }
    }
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("1011"));
    tabs_->setExpanding(false);
    static const int widths[6] = {60, 60, 230, 40, 80, 250};
    list_ = MakeTagListControl(this, widths);
    hideZero_ = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    hideZero_->setObjectName(QStringLiteral("1058"));
    hidePrivate_ = new QCheckBox(QStringLiteral("Hide private fields"), this);
    hidePrivate_->setObjectName(QStringLiteral("1087"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    export_ = new QPushButton(QStringLiteral("Export to text file..."), this);
    export_->setObjectName(QStringLiteral("1165"));
    help_ = new QPushButton(QStringLiteral("Help..."), this);
    help_->setObjectName(QStringLiteral("1367"));
    // Qt makes a focused auto-default button the default one, so without this Enter could press
    // one of these three instead of OK.
    for (QPushButton* b : {cancel, export_, help_}) b->setAutoDefault(false);

    auto* filters = new QHBoxLayout;
    filters->addWidget(hideZero_);
    filters->addWidget(hidePrivate_);
    filters->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(export_);
    bottom->addWidget(help_);
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(list_, 1);
    layout->addLayout(filters);
    layout->addLayout(bottom);
    resize(800, 560);

    connect(tabs_, &QTabBar::currentChanged, this, &MCDlgListTags::OnTabChanged);
    connect(hideZero_, &QCheckBox::toggled, this, &MCDlgListTags::OnFilterChanged);
    connect(hidePrivate_, &QCheckBox::toggled, this, &MCDlgListTags::OnFilterChanged);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &MCDlgListTags::OnDoubleClick);
    // OK goes to the override, which records the current row. Cancel goes straight to
    // QDialog::reject and leaves m_strValue, m_nGroup and m_nElement untouched.
    connect(ok, &QPushButton::clicked, this, &MCDlgListTags::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, &MCDlgListTags::ExportText);
    connect(help_, &QPushButton::clicked, this, &MCDlgListTags::OnHelp);
}

MCDlgListTags::~MCDlgListTags() = default;

bool MCDlgListTags::IsStudyTag(std::uint16_t group, std::uint16_t element) { return header::IsStudyTag(group, element); }

bool MCDlgListTags::IsPhysicianTag(std::uint16_t group, std::uint16_t element) {
    return header::IsPhysicianTag(group, element);
}

// Reads m_nTab, m_strTitle, m_nGroup and m_nElement, so the opener sets them first. It may be
// called ahead of exec(), which then does not run it again.
bool MCDlgListTags::OnInitDialog() {
    initialised_ = true;
    {
        // Adding the first tab to an empty bar makes it current and emits currentChanged(0).
        // Unblocked, OnTabChanged would set m_nTab to 0 and a preset tab such as 2 (Study) would
        // be lost.
        const QSignalBlocker block(tabs_);
        while (tabs_->count() > 0) tabs_->removeTab(0);
        for (const char* text : {"All", "Patient", "Study", "Physician", "Image"}) tabs_->addTab(QString::fromLatin1(text));
        tabs_->setCurrentIndex(m_nTab);
    }
    if (m_pDicomFile) FillList();
    list_->setFocus();
    if (!m_strTitle.empty()) setWindowTitle(QString::fromStdString(m_strTitle));
    // With nothing to export, Help takes the export button's place.
    export_->setVisible(m_pDicomFile != nullptr);
    return true;
}

int MCDlgListTags::exec() {
    if (!initialised_) OnInitDialog();
    return QDialog::exec();
}

// Rebuilds the list from nothing for the current tab and filters. An exception ends the fill
// quietly and leaves the rows added so far.
void MCDlgListTags::FillList() {
    try {
        list_->clear();
        if (!m_pDicomFile) return;
        dicom::MCDicom& ds = m_pDicomFile->dicom;
        const std::string charset = ds.GetSpecificCharacterSet();
        const bool hideZero = hideZero_->isChecked(), hidePrivate = hidePrivate_->isChecked();
        QTreeWidgetItem* chosen = nullptr;
        for (const auto& tag : ds.Tags()) {
            if (!tag || !TabAdmits(m_nTab, tag->group, tag->element) || !FiltersAdmit(*tag, hideZero, hidePrivate))
                continue;
            QTreeWidgetItem* row = AddTagRow(list_, *tag, tag->GetDisplayVR(), tag->GetValueText(charset));
            // An element without a VR stands out by colour: white behind all six columns, and the
            // unknown-VR text colour in column 3 alone.
            if (tag->GetVR().empty())
                for (int c = 0; c < 6; ++c) {
                    row->setBackground(c, Qt::white);
                    row->setForeground(c, c == 3 ? kUnknownVRText : QColor(Qt::black));
                }
            // A negative number means that no element is asked for. Otherwise its row is selected
            // again after a refill, provided the tab and filters let it through; if the number
            // occurs twice, the last row wins.
            if (m_nGroup >= 0 && m_nElement >= 0 && tag->group == m_nGroup && tag->element == m_nElement) chosen = row;
        }
        if (chosen) {
            list_->setCurrentItem(chosen);
            list_->scrollToItem(chosen);
        }
    } catch (const std::exception&) {
    }
}

// Before OnInitDialog there are no tabs to switch, but m_nTab is kept and applied there. The
// signal is blocked so that the list is filled once, here, and the focus stays where it was.
void MCDlgListTags::SelectTab(int tab) {
    if (tab < 0 || tab > 4) return;
    m_nTab = tab;
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(tab);
    FillList();
}

void MCDlgListTags::OnTabChanged(int tab) {
    // Qt reports -1 when no tab is current, which counts as All.
    m_nTab = tab < 0 ? 0 : tab;
    FillList();
    list_->setFocus();
}

void MCDlgListTags::OnFilterChanged() {
    FillList();
    list_->setFocus();
}

void MCDlgListTags::OnDoubleClick() {
    std::uint16_t group = 0, element = 0;
    if (!m_pDicomFile || !RowTag(list_->currentItem(), group, element)) return;
    dicom::MCDicom& ds = m_pDicomFile->dicom;
    dicom::MCDicomTag* tag = ds.FindTag(group, element);
    if (tag) OpenTagView(this, &ds, ds.GetSpecificCharacterSet(), tag, true);
}

// Without a selected row the members keep their earlier values, so an accepted dialog does not by
// itself mean that an element was chosen.
void MCDlgListTags::accept() {
    std::uint16_t group = 0, element = 0;
    if (QTreeWidgetItem* row = list_->currentItem(); row && row->isSelected() && RowTag(row, group, element)) {
        m_strValue = ChosenValue(row->text(5).toStdString());
        m_nGroup = group;
        m_nElement = element;
    }
    QDialog::accept();
}

void MCDlgListTags::OnHelp() {
    ui::help().show(std::to_string(98344), this);
    list_->setFocus();
}

std::string MCDlgListTags::ProposedExportPath() const {
    if (!m_pDicomFile) return {};
    std::string base, folder;
    if (documentMode_) {
        base = HeaderExportBase(dicom::GetFileNameOfPath(documentPath_));
        if (base.empty()) base = documentPath_;
        folder = dicom::GetFolderOfPath(documentPath_);
    } else {
        base = HeaderExportBase(m_pDicomFile->fileName);
        folder = m_pDicomFile->folder;
    }
    // Folder "/data" and base "scan" give "/data/scan-Header.txt". An empty folder gets no slash,
    // so the result stays "scan-Header.txt" instead of a path at the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + base + "-Header.txt";
}

void MCDlgListTags::ExportText() {
    if (!m_pDicomFile) return;
    try {
        SimpleFileRequest request;
        request.title = "Export to text file";
        request.fileName = ProposedExportPath();
        request.filter = "Text Files (*.txt)|*.txt||";
        const auto chosen = ChooseFileSimple(request, this);
        if (!chosen || chosen->empty()) return;
        // The whole data set is handed over, without the tab or the filters. A false result and an
        // exception end in the same message, while a cancelled chooser ends silently.
        if (!WriteHeaderText(*chosen, m_pDicomFile->dicom))
            ui::prompts().message("I cannot create file!    ", windowTitle().toStdString(), ui::MsgIcon::Critical, this);
    } catch (const std::exception&) {
        ui::prompts().message("I cannot create file!    ", windowTitle().toStdString(), ui::MsgIcon::Critical, this);
    }
}

}  // namespace tavren::header
