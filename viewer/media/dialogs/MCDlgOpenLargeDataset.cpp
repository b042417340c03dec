/*
 * Turns the item selected in a DICOMDIR tree and one of four opening methods into a cut-down study
 * list for the document opener. A selection change finds the series, gets its figures from
 * FiguresOf, fills the number edits and then estimates the memory from those same edits. Typing in
 * a range or sub-series edit corrects it and, while the memory box is ticked, recalculates its
 * partner. The edits and radio buttons themselves hold the choice, and OnOpen reads them afresh.
 * Standard exceptions end inside the slots, since none may pass through Qt's signal delivery.
 */
#include "viewer/media/dialogs/MCDlgOpenLargeDataset.h"

#include "viewer/app/BackgroundRead.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/media/dialogs/MCPreviewButton.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"
#include "viewer/ui/controls/MCSliderButton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace tavren::media {

namespace {

constexpr int kLargeDatasetHelp = 0x202BB;

// Shows the wait cursor for as long as the object lives. The destructor also runs when an
// exception leaves the scope, so each push onto Qt's cursor stack is matched by one pop.
struct LargeWaitCursor {
    LargeWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~LargeWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The id becomes the object name as decimal text, so the edit for 1679 can be found with findChild
// under "1679". The parent owns the widget.
QLineEdit* NumberEdit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setMaximumWidth(60);
    return edit;
}

QLabel* LargeLabel(QWidget* parent, int id, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::number(id));
    return label;
}

QRadioButton* MethodRadio(QWidget* parent, int id, const char* text)
{
    auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
    radio->setObjectName(QString::number(id));
    return radio;
}

void SayError(QWidget* owner, const char* text) { ui::prompts().message(text, {}, ui::MsgIcon::Critical, owner); }

}  // namespace

MCDlgOpenLargeDataset::MCDlgOpenLargeDataset(const std::string& folder, imaging::MCDicomFile* dicomdir,
                                             MCDocumentOpener opener, QWidget* parent)
    : MCDicomdirDialog(folder, dicomdir, std::move(opener), parent, kLargeDatasetHelp)
{
    setObjectName(QStringLiteral("MCDlgOpenLargeDataset"));
    setWindowTitle(QStringLiteral("Open Large Dataset"));
    // Called before the layouts are built, since they take in base class controls such as m_Tree,
    // m_btnPreview and the two memory texts.
    CreateCommonControls();
    m_radRange = MethodRadio(this, 1676, "Open range");
    m_radSubseries = MethodRadio(this, 1677, "Create and open sub-series");
    m_radSubset = MethodRadio(this, 1678, "Open subset");
    m_radComplete = MethodRadio(this, 1675, "Open complete series");
    // The ids run from 0 in the order of the Method enum. OnMethodChanged takes no id, though;
    // OpenMethod looks at the radio buttons themselves.
    auto* methods = new QButtonGroup(this);
    int id = 0;
    for (QRadioButton* r : {m_radRange, m_radSubseries, m_radSubset, m_radComplete})
        methods->addButton(r, id++);
    m_radRange->setChecked(true);
    m_editFrom = NumberEdit(this, 1679);
    m_editTo = NumberEdit(this, 1168);
    m_editRangeStep = NumberEdit(this, 1688);
    m_editSubseriesSize = NumberEdit(this, 1682);
    m_editSubseriesStep = NumberEdit(this, 1692);
    m_editSubsetStep = NumberEdit(this, 1685);
    m_btnOpen = AddButton(1506, "Open");
    m_btnOpen->setDefault(true);
    m_btnClose = AddButton(2, "Close");
    m_btnHelp = AddButton(1367, "Help");
    m_lblImageNumber = LargeLabel(this, 1442, "Image Number:");

    auto* choice = new QGridLayout;
    choice->addWidget(m_radRange, 0, 0, 1, 6);
    QLabel* fromLabel = LargeLabel(this, 1680, "From file:");
    QLabel* toLabel = LargeLabel(this, 1681, "To file:");
    QLabel* rangeEvery = LargeLabel(this, 1689, "open 1 every");
    QLabel* rangeFiles = LargeLabel(this, 1690, "files");
    choice->addWidget(fromLabel, 1, 1);
    choice->addWidget(m_editFrom, 1, 2);
    choice->addWidget(toLabel, 1, 3);
    choice->addWidget(m_editTo, 1, 4);
    choice->addWidget(rangeEvery, 2, 1);
    choice->addWidget(m_editRangeStep, 2, 2);
    choice->addWidget(rangeFiles, 2, 3);
    choice->addWidget(m_radSubseries, 3, 0, 1, 6);
    QLabel* subEvery = LargeLabel(this, 1683, "create a new sub-series every");
    QLabel* subFiles = LargeLabel(this, 1684, "files");
    QLabel* subStepEvery = LargeLabel(this, 1693, "open 1 every");
    QLabel* subStepFiles = LargeLabel(this, 1694, "files");
    choice->addWidget(subEvery, 4, 1, 1, 3);
    choice->addWidget(m_editSubseriesSize, 4, 4);
    choice->addWidget(subFiles, 4, 5);
    choice->addWidget(subStepEvery, 5, 1);
    choice->addWidget(m_editSubseriesStep, 5, 2);
    choice->addWidget(subStepFiles, 5, 3);
    choice->addWidget(m_radSubset, 6, 0, 1, 6);
    QLabel* subsetEvery = LargeLabel(this, 1686, "open 1 every");
    QLabel* subsetFiles = LargeLabel(this, 1687, "files");
    choice->addWidget(subsetEvery, 7, 1);
    choice->addWidget(m_editSubsetStep, 7, 2);
    choice->addWidget(subsetFiles, 7, 3);
    choice->addWidget(m_radComplete, 8, 0, 1, 6);
    // One list for each method that has numbers, captions included. SetEnableStates greys whole
    // lists, so a control added to a method's rows has to go into its list too. The radio buttons
    // stay out, which keeps them available whatever is selected.
    m_RangeGroup = {m_editFrom, m_editTo, fromLabel, toLabel, rangeEvery, rangeFiles, m_editRangeStep};
    m_SubseriesGroup = {m_editSubseriesSize, subEvery, subFiles, subStepEvery, subStepFiles, m_editSubseriesStep};
    m_SubsetGroup = {m_editSubsetStep, subsetEvery, subsetFiles};

    auto* preview = new QVBoxLayout;
    preview->addWidget(m_btnPreview, 0, Qt::AlignHCenter);
    preview->addWidget(m_chkShowPreview);
    auto* number = new QHBoxLayout;
    number->addWidget(m_lblImageNumber);
    number->addWidget(m_editImageNumber);
    preview->addLayout(number);
    preview->addWidget(m_chkCalculateMemory);
    auto* memory = new QGridLayout;
    memory->addWidget(new QLabel(QStringLiteral("Memory required:"), this), 0, 0);
    memory->addWidget(m_txtRequired, 1, 0);
    memory->addWidget(new QLabel(QStringLiteral("Memory available:"), this), 0, 1);
    memory->addWidget(m_txtAvailable, 1, 1);
    preview->addLayout(memory);
    preview->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_btnOpen);
    buttons->addWidget(m_btnClose);
    buttons->addWidget(m_btnHelp);
    buttons->addStretch(1);
    auto* right = new QHBoxLayout;
    right->addLayout(choice);
    right->addLayout(preview);
    right->addLayout(buttons);
    auto* all = new QHBoxLayout(this);
    all->addWidget(m_Tree, 1);
    all->addLayout(right);
    resize(940, 460);

    // Qt delivers mouse presses in an item view to its viewport, not to the tree widget. The
    // filter sees the press before the view handles it, so the modifiers are stored by the time
    // the selection signal arrives.
    m_Tree->viewport()->installEventFilter(this);
    connect(m_Tree, &QTreeWidget::itemSelectionChanged, this, &MCDlgOpenLargeDataset::OnSelChanged);
    connect(m_chkShowPreview, &QCheckBox::clicked, this, &MCDlgOpenLargeDataset::OnShowPreview);
    connect(m_chkCalculateMemory, &QCheckBox::clicked, this, &MCDlgOpenLargeDataset::OnCalculateMemoryChanged);
    connect(methods, &QButtonGroup::idClicked, this, &MCDlgOpenLargeDataset::OnMethodChanged);
    // textEdited is emitted for the user's typing, not for setText. The handlers write into each
    // other's edits, and with textChanged they would set each other off.
    connect(m_editFrom, &QLineEdit::textEdited, this, &MCDlgOpenLargeDataset::OnFromChanged);
    connect(m_editTo, &QLineEdit::textEdited, this, &MCDlgOpenLargeDataset::OnToChanged);
    connect(m_editRangeStep, &QLineEdit::textEdited, this, &MCDlgOpenLargeDataset::OnRangeStepChanged);
    connect(m_editSubseriesSize, &QLineEdit::textEdited, this, &MCDlgOpenLargeDataset::OnSubseriesSizeChanged);
    connect(m_editSubsetStep, &QLineEdit::textEdited, this, &MCDlgOpenLargeDataset::OnSubsetStepChanged);
    connect(m_editSubseriesStep, &QLineEdit::textEdited, this, &MCDlgOpenLargeDataset::OnSubseriesStepChanged);
    connect(m_btnOpen, &QPushButton::clicked, this, &MCDlgOpenLargeDataset::OnOpen);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDicomdirDialog::OnHelp);
}

// A second call after success returns true at once. m_bInitialised is set last, so a call that
// failed or was cancelled can be made again.
bool MCDlgOpenLargeDataset::OnInitDialog()
{
    if (m_bInitialised)
        return true;
    if (!m_pDicomdir || m_strFolder.empty())
        return false;
    try {
        // A read the user cancelled opens no dialog.
        if (!BuildStudyList())
            return false;
        {
            LargeWaitCursor wait;
            // The tree is given the address of m_StudyList, and its records are later resolved by
            // index against that same list, so the two must stay in step.
            m_Tree->SetStudyList(&m_StudyList, true, true);
        }
        ReadCalculateMemory();
        SetEnableStates();
        m_bInitialised = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Notes the modifiers of a press and passes the event on, so the tree still selects as usual.
bool MCDlgOpenLargeDataset::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        m_ClickModifiers = static_cast<QMouseEvent*>(event)->modifiers();
        m_bClicked = true;
    }
    return MCDicomdirDialog::eventFilter(watched, event);
}

// Range is the answer when none of the other three buttons is checked.
int MCDlgOpenLargeDataset::OpenMethod() const
{
    if (m_radSubseries->isChecked())
        return kOpenSubseries;
    if (m_radSubset->isChecked())
        return kOpenSubset;
    if (m_radComplete->isChecked())
        return kOpenComplete;
    return kOpenRange;
}

// Text that does not begin with a number, an empty edit included, reads as 0. Callers that must
// tell an empty edit from a typed 0 test the text itself.
std::int32_t MCDlgOpenLargeDataset::Number(const QLineEdit* edit)
{
    return static_cast<std::int32_t>(std::atoi(edit->text().toLatin1().constData()));
}

// Selecting the text lets the next key replace the corrected value. Callers often assign their
// local variable inside the argument, as in from = 0, so that later sums use the corrected number
// as well.
void MCDlgOpenLargeDataset::Correct(QLineEdit* edit, std::int32_t value)
{
    edit->setText(QString::number(value));
    edit->selectAll();
}

// Patient and study rows count as no selection, as does a record without a node, so callers have
// only series and image items to deal with.
const MCTreeItemRecord* MCDlgOpenLargeDataset::SelectedItem() const
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (!r || !r->node || (r->level != MCTreeItemRecord::kSeries && r->level != MCTreeItemRecord::kFile))
        return nullptr;
    return r;
}

// An image item gives the series that holds it. The result points into m_StudyList, so a size
// learned through it is kept for the next call. A missing patient, study or series gives null.
MCSeriesEntry* MCDlgOpenLargeDataset::SelectedSeries() const
{
    const MCTreeItemRecord* r = SelectedItem();
    if (!r)
        return nullptr;
    const MCPatientEntry* p = m_StudyList.GetPatient(r->patient);
    const MCStudyEntry* s = p ? p->GetStudy(r->study) : nullptr;
    return s ? s->GetSeries(r->series) : nullptr;
}

bool MCDlgOpenLargeDataset::IsSeriesItem() const
{
    const MCTreeItemRecord* r = SelectedItem();
    return r && r->level == MCTreeItemRecord::kSeries;
}

// A totalSize of 0 stands for not yet known. The background read is run for its effect on the
// entry: the value GetTotalSize returns is dropped and the field is read again below.
LargeDatasetFigures MCDlgOpenLargeDataset::FiguresOf(MCSeriesEntry& series) const
{
    // A size the list build did not learn is read away from the windows.
    if (series.totalSize == 0)
        viewer::ReadInBackground("Reading the series' files...", [&series] { series.GetTotalSize(); });
    // Bytes become megabytes, the unit of the available memory: 524288000 bytes give 500.
    const double total = double(series.totalSize) / 1048576.0;
    // The available memory is asked for on each call, so the figures follow what has been opened
    // in the meantime.
    return LargeDatasetFiguresOf(static_cast<std::int32_t>(series.GetFileCount()), total,
                                 viewer::GetAvailableMemoryMB());
}

void MCDlgOpenLargeDataset::SetEnableStates()
{
    const MCTreeItemRecord* r = SelectedItem();
    const MCSeriesEntry* series = SelectedSeries();
    // An image item is enough by itself, while a series must hold at least one file.
    const bool usable = r && (r->level == MCTreeItemRecord::kFile || (series && series->GetFileCount() > 0));
    m_btnOpen->setEnabled(usable);
    m_lblImageNumber->setEnabled(usable);
    // An image item already names its image, so the number can be edited for a series item only.
    m_editImageNumber->setEnabled(IsSeriesItem());
    const int method = OpenMethod();
    for (QWidget* w : m_RangeGroup)
        w->setEnabled(usable && method == kOpenRange);
    for (QWidget* w : m_SubseriesGroup)
        w->setEnabled(usable && method == kOpenSubseries);
    for (QWidget* w : m_SubsetGroup)
        w->setEnabled(usable && method == kOpenSubset);
    QLineEdit* first = !usable                          ? nullptr
                       : method == kOpenRange     ? m_editFrom
                       : method == kOpenSubseries ? m_editSubseriesSize
                       : method == kOpenSubset    ? m_editSubsetStep
                                                  : nullptr;
    // The groups are enabled before this because Qt gives no focus to a disabled widget. The
    // complete series has no numbers, so the focus stays where it is.
    if (first) {
        first->setFocus();
        first->selectAll();
    }
}

void MCDlgOpenLargeDataset::OnSelChanged()
{
    try {
        // A selection made with the mouse uses the modifiers held at the press, which may have
        // been released by now. One made from the keyboard has no press and takes the present
        // state. Clearing the flag makes a press count for one change only.
        const Qt::KeyboardModifiers modifiers = m_bClicked ? m_ClickModifiers : QApplication::keyboardModifiers();
        m_bClicked = false;
        m_txtRequired->clear();
        SetEnableStates();
        const MCTreeItemRecord* r = SelectedItem();
        MCSeriesEntry* series = SelectedSeries();
        if (r && r->level == MCTreeItemRecord::kSeries && series) {
            const auto n = static_cast<std::int32_t>(series->GetFileCount());
            // Image numbers count from 0, so 200 files give a range up to 199. An empty series
            // gives -1 here and skips the proposal.
            SetImageRange(n - 1);
            if (n >= 1) {
                // The proposal replaces all six numbers, whatever was typed before. EstimateMemory
                // has to follow the setText calls because it reads the numbers back from the
                // edits.
                const LargeDatasetProposal p = ProposeLargeDataset(FiguresOf(*series));
                m_editFrom->setText(QString::number(p.from));
                m_editTo->setText(QString::number(p.to));
                m_editRangeStep->setText(QString::number(p.rangeStep));
                m_editSubseriesSize->setText(QString::number(p.subseriesSize));
                m_editSubsetStep->setText(QString::number(p.subsetStep));
                m_editSubseriesStep->setText(QString::number(p.subseriesStep));
                SetImageNumber(0);
                EstimateMemory();
            }
        } else if (r && r->level == MCTreeItemRecord::kFile && series) {
            SetImageNumber(static_cast<std::int32_t>(r->file));
            const auto n = static_cast<std::int32_t>(series->GetFileCount());
            SetImageRange(n - 1);
            const LargeDatasetFigures f = FiguresOf(*series);
            // The series branch leaves m_pLastSeries alone, so going from an image to its series
            // row and back keeps the proposed range. A plain click on another image of the same
            // series likewise moves neither end.
            const bool sameSeries = series == m_pLastSeries;
            // Take a newly selected series of 200 files. CTRL on image 50 sets From to 50 and To
            // to 199. SHIFT on image 120 next keeps From and sets To to 120.
            if (modifiers & Qt::ControlModifier)
                m_editFrom->setText(QString::number(r->file));
            else if (!sameSeries)
                m_editFrom->setText(QStringLiteral("0"));
            if (modifiers & Qt::ShiftModifier)
                m_editTo->setText(QString::number(r->file));
            else if (!sameSeries)
                m_editTo->setText(QString::number(n - 1));
            // That range spans 120 - 50 + 1 = 71 files. If f.T is not below f.A and f.m is 30, the
            // step is 71 / 30 + 1 = 3. A To below From gives a span of 0 and a step of 1, and an
            // f.m of 0 is raised to 1 before the division.
            const std::int32_t span = std::max(0, Number(m_editTo) - Number(m_editFrom) + 1);
            m_editRangeStep->setText(QString::number(f.T < f.A ? 1 : span / std::max(1, f.m) + 1));
            EstimateMemory();
            m_pLastSeries = series;
        } else {
            // A patient, a study or an empty selection forgets the series, so the next plain click
            // on an image starts from the full range again.
            m_pLastSeries = nullptr;
            SetImageNumber(0);
        }
        RefreshPreview();
    } catch (const std::exception&) {
    }
}

// Runs the whole selection handler and not just RefreshPreview, so for a series item the proposed
// numbers are also put back into the edits.
void MCDlgOpenLargeDataset::OnShowPreview()
{
    m_bShowPreview = m_chkShowPreview->isChecked();
    OnSelChanged();
}

// A series item previews the image at m_nImageNumber, an image item its own index. Other
// selections pass a null series.
void MCDlgOpenLargeDataset::RefreshPreview()
{
    const MCTreeItemRecord* r = SelectedItem();
    if (r && r->level == MCTreeItemRecord::kSeries)
        ShowPreview(SelectedSeries(), m_nImageNumber);
    else if (r && r->level == MCTreeItemRecord::kFile)
        ShowPreview(SelectedSeries(), static_cast<std::int32_t>(r->file));
    else
        ShowPreview(nullptr, 0);
}

// Works from the text in the edits, so it must run after they have been filled or corrected. With
// the box unticked, or no files to count, the required text is left blank.
void MCDlgOpenLargeDataset::EstimateMemory()
{
    m_bCalculateMemory = m_chkCalculateMemory->isChecked();
    MCSeriesEntry* series = SelectedSeries();
    if (!m_bCalculateMemory || !series || series->GetFileCount() == 0) {
        m_txtRequired->clear();
        return;
    }
    const LargeDatasetFigures f = FiguresOf(*series);
    // The complete series has no case of its own and keeps this text.
    std::string text = MegabytesText(f.T);
    switch (OpenMethod()) {
    case kOpenRange:
        // Number would turn an empty edit into 0, a valid first file, hence the test on the text.
        // After the message the previous required text stays.
        if (m_editFrom->text().isEmpty() || m_editTo->text().isEmpty()) {
            SayError(this, kSelectFromTo);
            return;
        }
        text = RangeRequiredText(Number(m_editFrom), Number(m_editTo), Number(m_editRangeStep), f.P);
        break;
    case kOpenSubseries:
        if (m_editSubseriesSize->text().isEmpty()) {
            SayError(this, kSelectNumberOfFiles);
            return;
        }
        text = SubseriesRequiredText(Number(m_editSubseriesSize), Number(m_editSubseriesStep), f.P);
        break;
    case kOpenSubset:
        if (m_editSubsetStep->text().isEmpty()) {
            SayError(this, kSelectNumberOfFiles);
            return;
        }
        text = SubsetRequiredText(f.n, Number(m_editSubsetStep), f.T, f.P);
        break;
    default:
        break;
    }
    m_txtRequired->setText(QString::fromStdString(text));
}

// The numbers of the other methods are greyed but not changed, so going back to a method finds its
// earlier values.
void MCDlgOpenLargeDataset::OnMethodChanged()
{
    try {
        SetEnableStates();
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// Unticking blanks the text but leaves the edits as they are. While the box is off, they also stop
// adjusting one another.
void MCDlgOpenLargeDataset::OnCalculateMemoryChanged()
{
    try {
        // The box is written to the profile by the shared slot.
        if (m_chkCalculateMemory->isChecked())
            EstimateMemory();
        else
            m_txtRequired->clear();
    } catch (const std::exception&) {
    }
}

// From is raised to 0 or lowered to To. The step is then what gives way: From and To stay, and a
// new step is worked out for the files between them.
void MCDlgOpenLargeDataset::OnFromChanged()
{
    try {
        std::int32_t from = Number(m_editFrom);
        const std::int32_t to = Number(m_editTo);
        if (from < 0)
            Correct(m_editFrom, from = 0);
        else if (from > to)
            Correct(m_editFrom, from = to);
        MCSeriesEntry* series = SelectedSeries();
        if (m_chkCalculateMemory->isChecked() && IsSeriesItem() && series && series->GetFileCount() > 0) {
            // Both ends belong to the range, so 40 to 99 is 60 files.
            const std::int32_t count = to + 1 - from;
            m_editRangeStep->setText(QString::number(CeilDiv(count, FitOfCount(FiguresOf(*series), count))));
        }
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// To is lowered to the last file of a selected series, but a To below From is left standing. With
// From at 50, typing 120 passes through 1 and 12, and correcting those would spoil the entry.
void MCDlgOpenLargeDataset::OnToChanged()
{
    try {
        std::int32_t to = Number(m_editTo);
        const std::int32_t from = Number(m_editFrom);
        MCSeriesEntry* series = SelectedSeries();
        if (IsSeriesItem() && series && series->GetFileCount() > 0) {
            const auto last = static_cast<std::int32_t>(series->GetFileCount()) - 1;
            if (to >= last)
                Correct(m_editTo, to = last);
            if (m_chkCalculateMemory->isChecked()) {
                // A To still below From counts as one file, which keeps the count above zero. From
                // 50 to 120 gives 71.
                const std::int32_t count = to >= from ? to - from + 1 : 1;
                m_editRangeStep->setText(QString::number(CeilDiv(count, FitOfCount(FiguresOf(*series), count))));
            }
        }
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// The step is held between 1 and the number of files. Here To gives way, where editing From or To
// changes the step.
void MCDlgOpenLargeDataset::OnRangeStepChanged()
{
    try {
        std::int32_t step = Number(m_editRangeStep);
        if (step < 1)
            Correct(m_editRangeStep, step = 1);
        if (MCSeriesEntry* series = SelectedSeries(); series && series->GetFileCount() > 0) {
            const auto n = static_cast<std::int32_t>(series->GetFileCount());
            if (step > n)
                Correct(m_editRangeStep, step = n);
            if (m_chkCalculateMemory->isChecked()) {
                const LargeDatasetFigures f = FiguresOf(*series);
                // Each opened file accounts for step files of the range. With 200 files, From 10,
                // step 3 and a FilesInMemory result of 40, To becomes min(199, 10 + 3 * 40 - 1) =
                // 129. When f.P is 0, FilesInMemory is not called and the range runs to the last
                // file.
                const std::int32_t to =
                    f.P == 0 ? n - 1 : std::min(n - 1, Number(m_editFrom) + step * FilesInMemory(f, n - 1) - 1);
                m_editTo->setText(QString::number(to));
            }
        }
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// For a series item the size is held between 1 and the number of files, and the step within a
// sub-series is recalculated to suit it.
void MCDlgOpenLargeDataset::OnSubseriesSizeChanged()
{
    try {
        std::int32_t size = Number(m_editSubseriesSize);
        MCSeriesEntry* series = SelectedSeries();
        if (size <= 0) {
            Correct(m_editSubseriesSize, 1);
        } else if (IsSeriesItem() && series && series->GetFileCount() > 0) {
            const auto n = static_cast<std::int32_t>(series->GetFileCount());
            if (size > n)
                Correct(m_editSubseriesSize, size = n);
            if (m_chkCalculateMemory->isChecked())
                m_editSubseriesStep->setText(
                    QString::number(CeilDiv(size, FitOfCount(FiguresOf(*series), size))));
        }
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// No other edit depends on the subset step, so it is only corrected and estimated. The upper
// limit, the number of files, applies to a series item; for an image only the lower one does.
void MCDlgOpenLargeDataset::OnSubsetStepChanged()
{
    try {
        const std::int32_t step = Number(m_editSubsetStep);
        MCSeriesEntry* series = SelectedSeries();
        if (step <= 0)
            Correct(m_editSubsetStep, 1);
        else if (IsSeriesItem() && series && step > static_cast<std::int32_t>(series->GetFileCount()))
            Correct(m_editSubsetStep, static_cast<std::int32_t>(series->GetFileCount()));
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// The reverse of OnSubseriesSizeChanged: the step is limited by the present size first, and the
// size is then recalculated from the step.
void MCDlgOpenLargeDataset::OnSubseriesStepChanged()
{
    try {
        std::int32_t step = Number(m_editSubseriesStep);
        const std::int32_t size = Number(m_editSubseriesSize);
        if (step <= 0)
            Correct(m_editSubseriesStep, step = 1);
        else if (step > size)
            Correct(m_editSubseriesStep, step = size);
        MCSeriesEntry* series = SelectedSeries();
        if (IsSeriesItem() && series && series->GetFileCount() > 0 && m_chkCalculateMemory->isChecked()) {
            const auto n = static_cast<std::int32_t>(series->GetFileCount());
            const LargeDatasetFigures f = FiguresOf(*series);
            // With 200 files, step 2 and a FilesInMemory result of 50, the size becomes min(199, 2
            // * 50) = 100.
            m_editSubseriesSize->setText(
                QString::number(f.P == 0 ? n - 1 : std::min(n - 1, step * FilesInMemory(f, n - 1))));
        }
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

// Reduces the copy to the chosen series, then applies the method to it. On false the copy may
// already be partly cut, so the caller has to drop it. The three entries are looked up before
// anything is removed, because removals shift the indexes in item.
bool MCDlgOpenLargeDataset::OpenChoice(MCStudyList& copy, const MCTreeItemRecord& item)
{
    MCPatientEntry* patient = copy.GetPatient(item.patient);
    MCStudyEntry* study = patient ? patient->GetStudy(item.study) : nullptr;
    MCSeriesEntry* series = study ? study->GetSeries(item.series) : nullptr;
    if (!series || series->GetFileCount() == 0)
        return false;
    // The copy is cut down to the chosen series.
    std::vector<const MCPatientEntry*> patients;
    // The unwanted entries are gathered first, since removing them inside the loop would change
    // the container being walked. The lists hold their entries through pointers, so patient, study
    // and series stay usable while their neighbours go.
    for (const auto& p : copy.patients)
        if (p.get() != patient)
            patients.push_back(p.get());
    for (const MCPatientEntry* p : patients)
        copy.RemovePatient(p);
    std::vector<const MCStudyEntry*> studies;
    for (const auto& s : patient->studies)
        if (s.get() != study)
            studies.push_back(s.get());
    for (const MCStudyEntry* s : studies)
        copy.RemoveStudy(s);
    std::vector<const MCSeriesEntry*> others;
    for (const auto& r : study->series)
        if (r.get() != series)
            others.push_back(r.get());
    for (const MCSeriesEntry* r : others)
        copy.RemoveSeries(r);

    switch (OpenMethod()) {
    case kOpenRange: {
        const std::int32_t from = Number(m_editFrom);
        // From 10 to 50 gives 41 files. A To below From gives 0 or less and ends in the message.
        const std::int32_t count = Number(m_editTo) - from + 1;
        if (m_editFrom->text().isEmpty() || m_editTo->text().isEmpty() || from < 0 || count <= 0) {
            SayError(this, kSelectFromTo);
            return false;
        }
        const std::int32_t step = Number(m_editRangeStep);
        if (step <= 0) {
            SayError(this, kSelectNumberOfFiles);
            return false;
        }
        CutRange(*series, from, count, step);
        break;
    }
    case kOpenSubseries: {
        const std::int32_t size = Number(m_editSubseriesSize);
        if (m_editSubseriesSize->text().isEmpty() || size == 0) {
            SayError(this, kSelectNumberOfFiles);
            return false;
        }
        // This call takes the study, which by now holds the chosen series alone.
        CutSubseries(*study, size, Number(m_editSubseriesStep));
        break;
    }
    case kOpenSubset:
        if (m_editSubsetStep->text().isEmpty()) {
            SayError(this, kSelectNumberOfFiles);
            return false;
        }
        ThinSeries(*series, Number(m_editSubsetStep));
        break;
    // For the complete series the reduced copy is already what is to be opened.
    default:
        break;
    }
    return true;
}

// m_bBusy turns away a click that arrives while an earlier open is still running.
void MCDlgOpenLargeDataset::OnOpen()
{
    if (m_bBusy)
        return;
    try {
        const MCTreeItemRecord* r = SelectedItem();
        if (!r)
            return;
        // The record belongs to the tree, so its indexes are copied out before the work starts.
        const MCTreeItemRecord item = *r;
        Busy busy(m_bBusy);
        MCStudyList copy;
        copy.CopyFrom(m_StudyList);
        if (!OpenChoice(copy, item))
            return;
        // Made only once OpenChoice has accepted the numbers, so its error messages appear without
        // a progress window.
        ui::MCDlgWaitForDICOMDIR wait;
        wait.Create(this);
        wait.m_strUpper = QString::fromLatin1(ui::kOpenSeries);
        wait.m_strLower = QString::fromLatin1(ui::kOpenFiles);
        wait.UpdateData();
        wait.show();
        // Declared after wait, so it is destroyed before the window it points to, also when an
        // exception is thrown.
        WaitForDicomdirProgress progress(&wait);
        // The chosen series is now the only one in the copy, so its patient, study and series
        // indexes are 0 wherever it stood in the tree.
        if (m_Opener.openSeries)
            m_Opener.openSeries(copy, 0, 0, 0, &progress, true);
        wait.DestroyWindow();
        ShowMemoryAvailable();
    } catch (const std::exception&) {
    }
}

// The edits are reported as the text shown, which keeps an empty one apart from 0. The method is
// reported as its Method value.
QJsonObject MCDlgOpenLargeDataset::scriptState() const
{
    QJsonObject state;
    state["tree"] = m_Tree->scriptState();
    state["method"] = OpenMethod();
    state["from"] = m_editFrom->text();
    state["to"] = m_editTo->text();
    state["rangeStep"] = m_editRangeStep->text();
    state["subseriesSize"] = m_editSubseriesSize->text();
    state["subseriesStep"] = m_editSubseriesStep->text();
    state["subsetStep"] = m_editSubsetStep->text();
    state["required"] = m_txtRequired->text();
    state["available"] = m_txtAvailable->text();
    return state;
}

}  // namespace tavren::media
