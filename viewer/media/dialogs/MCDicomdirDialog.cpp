/*
 * Gives the DICOMDIR browsers their common base: shared controls, the background build of the
 * study list, the preview of one file and the memory figures. A derived dialog sets itself up in
 * OnInitDialog, which exec runs before the window is shown; CreateCommonControls has to come
 * before the methods that touch the controls, since they use the pointers unchecked. Slider moves
 * and typed image numbers both end in RefreshPreview, which the derived dialog supplies. Long
 * reads go through ReadAway, and while it or a folder copy holds m_bBusy up, reject and done do
 * nothing.
 */
#include "viewer/media/dialogs/MCDicomdirDialog.h"

#include "platform/ui/HelpService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"
#include "viewer/media/dialogs/MCFileDialog.h"
#include "viewer/media/dialogs/MCPreviewButton.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/ui/controls/MCSliderButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace tavren::media {

namespace {

constexpr int kDicomdirPreviewSize = 128;

}  // namespace

QString MegabyteText(double megabytes)
{
    // A huge value is cut to fit the 64 bytes rather than written past them; 1.5 gives "1.50MB".
    char text[64];
    std::snprintf(text, sizeof text, "%.2fMB", megabytes);
    return QString::fromLatin1(text);
}

QGridLayout* MemoryGrid(QWidget* owner, QLabel* required, QLabel* available)
{
    // The grid has no parent yet, so the caller must add it to a layout, which then owns it. Only
    // the two captions are created here.
    auto* memory = new QGridLayout;
    memory->addWidget(new QLabel(QStringLiteral("Memory required:"), owner), 0, 0);
    memory->addWidget(required, 0, 1);
    memory->addWidget(new QLabel(QStringLiteral("Memory available:"), owner), 1, 0);
    memory->addWidget(available, 1, 1);
    return memory;
}

QJsonArray RowTexts(const QTreeWidget* list)
{
    QJsonArray rows;
    // Only top-level items are walked; children of a row are left out.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows.append(cells.join(QLatin1Char('\t')));
    }
    return rows;
}

double RecordMemoryMB(const MCTreeItemRecord& record)
{
    // Headers the list build did not read are read away from the windows.
    if (record.level == MCTreeItemRecord::kSeries) {
        auto* series = static_cast<MCSeriesEntry*>(record.node);
        // A total of 0 counts as not worked out yet. The size is read again after the call, so
        // 3145728 bytes found there give 3.0.
        if (series->totalSize == 0)
            viewer::ReadInBackground("Reading the series' files...", [series] { series->GetTotalSize(); });
        return double(series->totalSize) / 1048576.0;
    }
    if (record.level == MCTreeItemRecord::kFile) {
        auto* file = static_cast<MCFileEntry*>(record.node);
        // The estimate of a single file comes from sizing its whole series, so a file without a
        // series keeps its 0.
        if (file->memoryEstimate == 0 && file->series)
            viewer::ReadInBackground("Reading the series' files...", [file] { file->series->GetTotalSize(); });
        return double(file->memoryEstimate) / 1048576.0;
    }
    return 0;
}

MCDicomdirDialog::MCDicomdirDialog(std::string folder, imaging::MCDicomFile* dicomdir, MCDocumentOpener opener,
                                   QWidget* parent, int helpContext)
    : QDialog(parent),
      m_strFolder(folder.empty() ? folder : WithTrailingSeparator(folder)),
      m_pDicomdir(dicomdir),
      m_Opener(std::move(opener)),
      m_nHelpContext(helpContext)
{
    m_Blink.setInterval(330);
    connect(&m_Blink, &QTimer::timeout, this, &MCDicomdirDialog::OnTimer);
}

MCDicomdirDialog::~MCDicomdirDialog()
{
    // Members are destroyed before the base class deletes the child widgets, so the tree outlives
    // m_StudyList and has to let go of it here.
    m_Blink.stop();
    // The tree's records point into the list, which goes with this object.
    if (m_Tree) {
        // Signals stay blocked so that emptying the tree cannot call slots of a dialog already
        // half destroyed.
        const QSignalBlocker quiet(m_Tree);
        m_Tree->SetStudyList(nullptr, true, true);
    }
}

int MCDicomdirDialog::exec()
{
    // -1 differs from both QDialog results, 0 for rejected and 1 for accepted, so a caller can
    // tell a failed setup from a closed dialog.
    if (!m_bInitialised && !OnInitDialog())
        return -1;
    return QDialog::exec();
}

bool MCDicomdirDialog::ReadAway(const std::function<void()>& work)
{
    // Nested in a step that is busy already, the step stays busy afterwards.
    const bool wasBusy = m_bBusy;
    m_bBusy = true;
    const bool finished = viewer::ReadInBackground("Reading " + m_strFolder + "...", work);
    m_bBusy = wasBusy;
    return finished;
}

bool MCDicomdirDialog::BuildStudyList()
{
    if (ReadAway([this] { m_StudyList.BuildFromDicomdirFile(*m_pDicomdir, m_strFolder); }))
        return true;
    // A cancelled read may have filled part of the list; it is emptied so that nobody works with
    // half a study.
    m_StudyList.Clear();
    return false;
}

QPushButton* MCDicomdirDialog::AddButton(int id, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    button->setAutoDefault(false);
    return button;
}

void MCDicomdirDialog::CopyToChosenFolder(
    const char* title, const std::function<void(MCCopyToFolder& copy, const std::string& destination)>& copy)
{
    const auto destination = MCCopyToFolder::ChooseFolder(this, title, m_strFolder);
    if (!destination)
        return;
    // Raised only after the chooser has returned a folder. The guard drops the flag when the scope
    // ends, also when the copy throws.
    Busy busy(m_bBusy);
    MCCopyToFolder copier(this, m_StudyList, true);
    copier.afterFile = m_AfterCopyFile;
    if (copier.CheckDestination(*destination))
        copy(copier, *destination);
}

void MCDicomdirDialog::CreateCommonControls()
{
    m_Tree = new MCTreeDicomDir(this);
    m_Tree->setObjectName(QStringLiteral("1476"));
    m_btnPreview = new MCPreviewButton(this);
    m_btnPreview->setObjectName(QStringLiteral("1228"));
    // The 4 extra pixels leave a margin around the picture: 132 for a 128 pixel preview.
    m_btnPreview->setFixedSize(kDicomdirPreviewSize + 4, kDicomdirPreviewSize + 4);
    m_chkShowPreview = new QCheckBox(QStringLiteral("Show Image Preview"), this);
    m_chkShowPreview->setObjectName(QStringLiteral("1240"));
    m_chkShowPreview->setChecked(true);
    m_editImageNumber = new ui::MCSliderButton(this, 1691);
    m_editImageNumber->setObjectName(QStringLiteral("1691"));
    m_editImageNumber->m_nMin = 0;
    m_editImageNumber->m_nMax = 0;
    m_editImageNumber->setText(QStringLiteral("0"));
    m_chkCalculateMemory = new QCheckBox(QStringLiteral("Calculate memory required"), this);
    m_chkCalculateMemory->setObjectName(QStringLiteral("1604"));
    m_txtRequired = new QLabel(this);
    m_txtRequired->setObjectName(QStringLiteral("1635"));
    m_txtAvailable = new QLabel(this);
    m_txtAvailable->setObjectName(QStringLiteral("1634"));
    m_Preview = MCFileDialog::PlaceholderPicture();
    m_btnPreview->SetPicture(m_Preview);

    // clicked, unlike toggled, is not sent by setChecked, so loading the setting in
    // ReadCalculateMemory does not write it straight back.
    connect(m_chkCalculateMemory, &QCheckBox::clicked, this, &MCDicomdirDialog::OnCalculateMemory);
    connect(m_editImageNumber, &ui::MCSliderButton::ValueChanged, this, &MCDicomdirDialog::OnSliderValue);
    // textEdited is sent for typing only, so the setText in SetImageNumber does not come back
    // through this slot.
    connect(m_editImageNumber, &QLineEdit::textEdited, this, &MCDicomdirDialog::OnImageNumberEdited);
}

void MCDicomdirDialog::AddPreviewColumn(QVBoxLayout* column)
{
    column->addWidget(m_btnPreview, 0, Qt::AlignHCenter);
    column->addWidget(m_chkShowPreview);
    auto* number = new QHBoxLayout;
    number->addWidget(new QLabel(QStringLiteral("Image Number:"), this));
    number->addWidget(m_editImageNumber);
    column->addLayout(number);
    column->addWidget(m_chkCalculateMemory);
    column->addLayout(MemoryGrid(this, m_txtRequired, m_txtAvailable));
}

void MCDicomdirDialog::ReadCalculateMemory()
{
    ShowMemoryAvailable();
    // The 1 is the default, so the box starts checked when nothing has been stored.
    m_bCalculateMemory = viewer::GetProfileInt("Settings", "Calculate Memory", 1) != 0;
    m_chkCalculateMemory->setChecked(m_bCalculateMemory);
}

void MCDicomdirDialog::ShowMemoryAvailable()
{
    m_txtAvailable->setText(MegabyteText(viewer::GetAvailableMemoryMB()));
}

void MCDicomdirDialog::StartBlink()
{
    m_txtRequired->setText(MegabyteText(m_dMemoryRequired));
    // Equality counts as too little: 512 MB needed with 512 MB available blinks.
    if (viewer::GetAvailableMemoryMB() <= m_dMemoryRequired)
        m_Blink.start();
}

void MCDicomdirDialog::OnTimer()
{
    // The label's own text is the blink state. With the calculation switched off the figure is
    // never put back, so it stays blank after the next tick.
    if (m_txtRequired->text().isEmpty() && m_bCalculateMemory)
        m_txtRequired->setText(MegabyteText(m_dMemoryRequired));
    else
        m_txtRequired->clear();
}

void MCDicomdirDialog::OnCalculateMemory()
{
    try {
        // The member is set before the setting is stored, so the choice holds for this dialog even
        // if storing throws. The exception is kept from reaching the Qt event loop.
        m_bCalculateMemory = m_chkCalculateMemory->isChecked();
        viewer::WriteProfileInt("Settings", "Calculate Memory", m_bCalculateMemory ? 1 : 0);
    } catch (const std::exception&) {
    }
}

void MCDicomdirDialog::SetImageRange(std::int32_t maximum)
{
    m_editImageNumber->m_nMin = 0;
    // A maximum below zero, such as -1 from a count of 0 less one, becomes 0, so the range never
    // turns upside down.
    m_editImageNumber->m_nMax = std::max(0, maximum);
}

void MCDicomdirDialog::SetImageNumber(std::int32_t number)
{
    // The member, the slider's value and the shown text are kept in step here. The preview is left
    // alone; callers refresh it themselves.
    m_nImageNumber = number;
    m_editImageNumber->m_nValue = number;
    m_editImageNumber->setText(QString::number(number));
}

void MCDicomdirDialog::OnSliderValue(int value, int)
{
    SetImageNumber(value);
    RefreshPreview();
}

void MCDicomdirDialog::OnImageNumberEdited(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // The text is not rewritten, which would disturb the typing. " 12 " gives 12, while an empty
    // field or "1x" gives 0.
    m_nImageNumber = ok ? value : 0;
    RefreshPreview();
}

void MCDicomdirDialog::ShowPreview(MCSeriesEntry* series, std::int32_t index)
{
    // The placeholder goes in first, so a missing file, a cancelled read or an exception all end
    // with it on the button.
    m_Preview = MCFileDialog::PlaceholderPicture();
    try {
        // The sign is tested before the cast, as -1 would turn into a huge unsigned index.
        const MCFileEntry* file = series && index >= 0 ? series->GetFile(static_cast<std::size_t>(index)) : nullptr;
        if (m_bShowPreview && file) {
            const std::string path = file->GetFullPath();
            // The file's elements and its first frame (a large file takes long) are read and
            // decoded away from the windows, its long values left in it; the picture is drawn here.
            imaging::MCDicomFile pixels;
            // The frame belongs to pixels, which is therefore declared outside the work and must
            // live until the picture is drawn.
            const imaging::MCBitmap* frame = nullptr;
            const bool finished = ReadAway([&] {
                try {
                    imaging::MCDicomFile header;
                    // The header is opened first, so the frame of a file that is not an image is
                    // never decoded.
                    if (!path.empty() && header.OpenHeaderLeavingLargeValues(path) &&
                        header.contentKind == imaging::MCDicomFile::kContentImage && pixels.OpenFirstFrame(path))
                        frame = pixels.GetFrame(0);
                } catch (const std::exception&) {
                    frame = nullptr;
                }
            });
            QImage picture;
            // After a cancel, finished is false and the frame is not used, even if one was set.
            if (finished && frame && viewer::RenderFramePreview(&pixels, frame, picture, kDicomdirPreviewSize))
                m_Preview = picture;
        }
    } catch (const std::exception&) {
    }
    m_btnPreview->SetPicture(m_Preview);
}

void MCDicomdirDialog::OnHelp() { ui::help().show(std::to_string(m_nHelpContext), this); }

void MCDicomdirDialog::reject()
{
    // Escape and the window's close button arrive here, and QDialog::reject then calls done.
    if (!m_bBusy)
        QDialog::reject();
}

void MCDicomdirDialog::done(int result)
{
    // accept comes through done without passing reject, so the busy test is needed here as well.
    if (m_bBusy)
        return;
    m_Blink.stop();
    QDialog::done(result);
}

}  // namespace tavren::media
