/*
 * Shows the ultrasound regions stored with the current frame's file and lets the user pick one.
 * The details dialog and the strip both list regions through USRegionEntry and look a pick up
 * through RegionAt, which answers null when there is no region. They differ in what a pick does:
 * the details dialog stores it as the file's currentUSRegion and repaints the view, while the
 * strip only reads the deltas. The two statistics dialogs embed a strip and refill their list
 * after a region change. The dialogs connect their signals last, so their constructors show the
 * initial region by direct calls.
 */
#include "viewer/ui/dialogs/MCDlgUSRegions.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCUSRegion.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <iterator>

namespace tavren::ui {

namespace {

const char* const kSpatialFormats[] = {
    "None", "2D(tissue or flow)", "M-Mode(tissue or flow)", "Spectral(CW or PW Doppler)", "Wave form", "Graphics"};
const char* const kDataTypes[] = {"None",
                                  "Tissue",
                                  "Color Flow",
                                  "PW Spectral Doppler",
                                  "CW Spectral Doppler",
                                  "Doppler Mean Trace",
                                  "Doppler Mode Trace",
                                  "Doppler Max Trace",
                                  "Volume Trace",
                                  "d(volume)/dt Trace",
                                  "ECG Trace",
                                  "Pulse Trace",
                                  "Phonocardiogram",
                                  "Gray bar",
                                  "Color bar",
                                  "Integrated Backscatter",
                                  "Area Trace",
                                  "d(area)/dt",
                                  "Other Physiological (Amplitude vs. Time) input"};
// UTF-8: the superscripts and the degree sign the tables show.
const char* const kPhysicalUnits[] = {"None",   "%",      "dB",       "cm",           "sec",      "Hz",
                                      "dB/sec", "cm/sec", "cm\u00B2", "cm\u00B2/sec", "cm\u00B3", "cm\u00B3/sec",
                                      "\u00B0"};

// N comes from the array itself, so the bound follows the table. The position in the table is the
// stored value: of the 19 data types, 1 gives "Tissue" and 18 the last label, while 19 or -1 shows
// as digits. Reordering entries would therefore mislabel regions.
template <std::size_t N>
QString TableLabel(const char* const (&table)[N], std::int32_t value) {
  if (value < 0 || static_cast<std::size_t>(value) >= N) return QString::number(value);
  return QString::fromUtf8(table[value]);
}

// Borrowed pointer to a region of the file; null for no file, an index outside the list or an
// empty slot. Callers rely on negative indexes being accepted: a combo without a selection gives
// -1, and the strip's "None" becomes -1 after its subtraction.
const imaging::MCUSRegion* RegionAt(const imaging::MCDicomFile* file, std::int32_t index) {
  if (!file || index < 0 || static_cast<std::size_t>(index) >= file->usRegions.size()) return nullptr;
  return file->usRegions[static_cast<std::size_t>(index)].get();
}

}  // namespace

QString USSpatialFormatLabel(std::int32_t value) { return TableLabel(kSpatialFormats, value); }
QString USDataTypeLabel(std::int32_t value) { return TableLabel(kDataTypes, value); }
QString USPhysicalUnitsLabel(std::int32_t value) { return TableLabel(kPhysicalUnits, value); }

QString USRegionEntry(std::int32_t index, const imaging::MCUSRegion& region) {
  return QStringLiteral("%1: %2").arg(index + 1).arg(USDataTypeLabel(region.regionDataType));
}

// ---- US Region Details

MCDlgUSRegionDetails::MCDlgUSRegionDetails(viewer::CZeltoDICOMDoc* doc, QWidget* parent)
    : QDialog(parent), m_pDocument(doc) {
  setObjectName(QStringLiteral("MCDlgUSRegionDetails"));
  setWindowTitle(QStringLiteral("US Region Details"));
  // The current frame made a visible one first.
  if (m_pDocument && m_pDocument->GetFrameCount() > 0) m_pFile = m_pDocument->GetCurrentFile();
  auto* top = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral(" Region:  "), this);
  auto* inside = new QVBoxLayout(group);
  m_cmbRegion = new QComboBox(group);
  m_cmbRegion->setObjectName(QStringLiteral("1571"));
  inside->addWidget(m_cmbRegion);
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  auto text = [&](const char* label, const char* id) {
    auto* t = new QLabel(group);
    t->setObjectName(QString::fromLatin1(id));
    t->setTextInteractionFlags(Qt::TextSelectableByMouse);
    t->setMinimumWidth(140);
    form->addRow(QString::fromLatin1(label), t);
    return t;
  };
  m_txtSpatialFormat = text("Region Spatial Format: ", "1572");
  m_txtUnitsX = text("Physical Units X: ", "1573");
  m_txtUnitsY = text("Physical Units Y: ", "1575");
  m_txtDeltaX = text("Physical Delta X:", "1577");
  m_txtDeltaY = text("Physical Delta Y:", "1579");
  inside->addLayout(form);
  top->addWidget(group);
  auto* box = new QDialogButtonBox(this);
  m_btnClose = box->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  m_btnClose->setObjectName(QStringLiteral("2"));
  top->addWidget(box);
  connect(m_btnClose, &QPushButton::clicked, this, &MCDlgUSRegionDetails::reject);
  // Must run before the connections below. The first item added to an empty combo becomes current
  // and signals it, and OnSelChangeRegion would then store region 0 in the file before
  // OnInitDialog has read currentUSRegion.
  OnInitDialog();
  // currentIndexChanged covers a change of entry, activated also a pick of the entry already
  // shown. Picking a different entry runs the slot twice, the second time with the same values.
  connect(m_cmbRegion, &QComboBox::currentIndexChanged, this, &MCDlgUSRegionDetails::OnSelChangeRegion);
  connect(m_cmbRegion, &QComboBox::activated, this, &MCDlgUSRegionDetails::OnSelChangeRegion);
}

// -1 differs from both QDialog results, Rejected (0) and Accepted (1), so a caller can tell that
// nothing was shown.
int MCDlgUSRegionDetails::exec() {
  if (!m_pFile) return -1;
  return QDialog::exec();
}

void MCDlgUSRegionDetails::OnInitDialog() {
  if (!m_pFile) return;
  for (std::size_t k = 0; k < m_pFile->usRegions.size(); ++k)
    if (const imaging::MCUSRegion* r = m_pFile->usRegions[k].get())
      m_cmbRegion->addItem(USRegionEntry(static_cast<std::int32_t>(k), *r));
  m_nRegion = m_pFile->currentUSRegion;
  // A stored index at or past the number of entries, such as 2 with two entries, selects nothing.
  m_cmbRegion->setCurrentIndex(m_nRegion < m_cmbRegion->count() ? m_nRegion : -1);
  ShowRegion(RegionAt(m_pFile, m_nRegion));
  m_btnClose->setFocus();
}

void MCDlgUSRegionDetails::ShowRegion(const imaging::MCUSRegion* region) {
  if (region) {
    m_strSpatialFormat = USSpatialFormatLabel(region->regionSpatialFormat);
    m_strUnitsX = USPhysicalUnitsLabel(region->physicalUnitsX);
    m_strUnitsY = USPhysicalUnitsLabel(region->physicalUnitsY);
    // Six fixed decimals: 0.05 reads "0.050000", and a delta below 0.0000005 reads as zero.
    m_strDeltaX = QString::number(region->physicalDeltaX, 'f', 6);
    m_strDeltaY = QString::number(region->physicalDeltaY, 'f', 6);
  } else {
    m_strSpatialFormat = m_strUnitsX = m_strUnitsY = m_strDeltaX = m_strDeltaY = QString();
  }
  m_txtSpatialFormat->setText(m_strSpatialFormat);
  m_txtUnitsX->setText(m_strUnitsX);
  m_txtUnitsY->setText(m_strUnitsY);
  m_txtDeltaX->setText(m_strDeltaX);
  m_txtDeltaY->setText(m_strDeltaY);
}

void MCDlgUSRegionDetails::OnSelChangeRegion() {
  m_nRegion = m_cmbRegion->currentIndex();
  const imaging::MCUSRegion* region = RegionAt(m_pFile, m_nRegion);
  ShowRegion(region);
  // Without a region, as when nothing is selected, the file keeps its current one. m_pFile was
  // taken at construction and is not renewed, so that file has to outlive the dialog.
  if (region) m_pFile->currentUSRegion = m_nRegion;
  // The view's measurement read-out follows the current region.
  if (m_pDocument) m_pDocument->RepaintView();
  m_btnClose->setFocus();
}

// ---- The region strip of the statistics dialogs

MCUSRegionStrip::MCUSRegionStrip(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  m_editDeltaX = new MCEditDisabled(this);
  m_editDeltaX->setObjectName(QStringLiteral("1257"));
  m_editDeltaY = new MCEditDisabled(this);
  m_editDeltaY->setObjectName(QStringLiteral("1258"));
  m_cmbRegion = new QComboBox(this);
  m_cmbRegion->setObjectName(QStringLiteral("1574"));
  m_cmbRegion->setMinimumWidth(160);
  row->addWidget(new QLabel(QStringLiteral("Physical Delta X:"), this));
  row->addWidget(m_editDeltaX);
  row->addWidget(new QLabel(QStringLiteral("Physical Delta Y:"), this));
  row->addWidget(m_editDeltaY);
  row->addWidget(new QLabel(QStringLiteral("Region:"), this));
  row->addWidget(m_cmbRegion);
  row->addStretch();
}

void MCUSRegionStrip::Fill(viewer::CZeltoDICOMDoc* doc) {
  // clear() and the first addItem() change the current index. Blocking the signals keeps a refill
  // from running a connected slot on a half-filled list; the ShowDeltas call at the end updates
  // the fields instead.
  const QSignalBlocker quiet(m_cmbRegion);
  m_cmbRegion->clear();
  m_cmbRegion->addItem(QStringLiteral("None"));
  const imaging::MCDicomFile* file = doc && doc->GetFrameCount() > 0 ? doc->GetCurrentFile() : nullptr;
  if (file)
    for (std::size_t k = 0; k < file->usRegions.size(); ++k)
      if (const imaging::MCUSRegion* r = file->usRegions[k].get())
        m_cmbRegion->addItem(USRegionEntry(static_cast<std::int32_t>(k), *r));
  m_cmbRegion->setCurrentIndex(0);
  ShowDeltas(doc);
}

void MCUSRegionStrip::ShowDeltas(viewer::CZeltoDICOMDoc* doc) {
  m_dPhysicalDeltaX = m_dPhysicalDeltaY = 0;
  // Looked up at each call and not kept, so the deltas come from the file that is current now. The
  // entries are those of the last Fill.
  const imaging::MCDicomFile* file = doc && doc->GetFrameCount() > 0 ? doc->GetCurrentFile() : nullptr;
  // Entry N is region N (1-based); "None" is entry 0.
  if (const imaging::MCUSRegion* r = RegionAt(file, m_cmbRegion->currentIndex() - 1)) {
    m_dPhysicalDeltaX = r->physicalDeltaX;
    m_dPhysicalDeltaY = r->physicalDeltaY;
  }
  // Up to 15 significant digits without padding: 0.05 stays "0.05" and zero reads "0".
  m_editDeltaX->setText(QString::number(m_dPhysicalDeltaX, 'g', 15));
  m_editDeltaY->setText(QString::number(m_dPhysicalDeltaY, 'g', 15));
}

// ---- The ultrasound statistics dialogs

MCDlgUSROIInfo::MCDlgUSROIInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent) : MCDlgROIInfo(doc, 100, parent) {
  setObjectName(QStringLiteral("MCDlgUSROIInfo"));
  m_pRegion = new MCUSRegionStrip(this);
  m_pStrip->addWidget(m_pRegion);
  m_pRegion->Fill(m_pDocument);
  OnInitDialog();
  // More than one entry means a region besides "None", and the first one is preselected. The
  // signals are not connected yet, so OnRegionChanged is called by hand; connected earlier, it
  // would run twice.
  if (m_pRegion->m_cmbRegion->count() > 1) {
    m_pRegion->m_cmbRegion->setCurrentIndex(1);
    OnRegionChanged();
  }
  // A close-up of the list runs the choice too, the same region chosen again included.
  connect(m_pRegion->m_cmbRegion, &QComboBox::currentIndexChanged, this, &MCDlgUSROIInfo::OnRegionChanged);
  connect(m_pRegion->m_cmbRegion, &QComboBox::activated, this, &MCDlgUSROIInfo::OnRegionChanged);
}

void MCDlgUSROIInfo::OnRegionChanged() {
  // The deltas come first, so that the list is not refilled while the strip still holds the
  // previous region's values.
  m_pRegion->ShowDeltas(m_pDocument);
  FillList();
  MCSelectionStatisticsList::SelectFirstRow(m_wndList);
}

MCDlgUSSelectionInfo::MCDlgUSSelectionInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent)
    : MCDlgSelectionInfo(doc, 100, parent) {
  setObjectName(QStringLiteral("MCDlgUSSelectionInfo"));
  m_pRegion = new MCUSRegionStrip(this);
  m_pStrip->addWidget(m_pRegion);
  m_pRegion->Fill(m_pDocument);
  // Virtual calls made from here reach this class's CurrentFrameOnly; during the base constructor
  // they would not.
  OnInitDialog();
  if (m_pRegion->m_cmbRegion->count() > 1) {
    m_pRegion->m_cmbRegion->setCurrentIndex(1);
    OnRegionChanged();
  }
  // A close-up of the list runs the choice too, the same region chosen again included.
  connect(m_pRegion->m_cmbRegion, &QComboBox::currentIndexChanged, this, &MCDlgUSSelectionInfo::OnRegionChanged);
  connect(m_pRegion->m_cmbRegion, &QComboBox::activated, this, &MCDlgUSSelectionInfo::OnRegionChanged);
}

void MCDlgUSSelectionInfo::OnRegionChanged() {
  m_pRegion->ShowDeltas(m_pDocument);
  FillList();
  MCSelectionStatisticsList::SelectFirstRow(m_wndList);
}

bool MCDlgUSSelectionInfo::CurrentFrameOnly() const {
  // Counts files, not frames: one file with many frames gives false, two files give true. No
  // document gives false.
  return m_pDocument && m_pDocument->m_ImageList.files.size() >= 2;
}

}  // namespace tavren::ui
