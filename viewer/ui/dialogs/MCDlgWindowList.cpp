/*
 * Lists the open windows, one row each, and acts on the selected one. Row i of the tree stands for
 * m_Windows[i], and SelectedRow turns the selection into that index for the button states, the
 * activation and the preview. Selection changes enable or disable the two buttons, yet both
 * actions check the row again themselves. The frames and documents are borrowed pointers, so they
 * have to stay alive while the dialog is open.
 */
#include "viewer/ui/dialogs/MCDlgWindowList.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/header/MCDlgStudyPreview.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavren::ui {

namespace {

struct WindowListColumn {
  const char* header;
  int width;
};
// The order is tied to the values array in OnInitDialog: column 0 is the row number and values[c]
// goes to column c + 1, so values[3] lands under "Study Description". A new column needs a change
// in both places.
constexpr WindowListColumn kWindowListColumns[] = {
    {"#", 30},           {"Patient Name", 140},       {"Patient ID", 80},
    {"Accession", 80},   {"Study Description", 110},  {"Study Date", 80},
    {"Series Description", 110}, {"Acquisition Date", 80}, {"Acquisition Time", 80},
};

}  // namespace

MCDlgWindowList::MCDlgWindowList(std::vector<Window> windows, std::function<void(QWidget*)> activate,
                                 QWidget* parent)
    : QDialog(parent), m_Windows(std::move(windows)), m_activate(std::move(activate)) {
  setObjectName(QStringLiteral("MCDlgWindowList"));
  setWindowTitle(QStringLiteral("Window List"));
  auto* top = new QVBoxLayout(this);
  m_wndList = new QTreeWidget(this);
  m_wndList->setObjectName(QStringLiteral("1609"));
  ui::ShowGridLines(m_wndList);
  m_wndList->setRootIsDecorated(false);
  m_wndList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_wndList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_wndList->setAllColumnsShowFocus(true);
  // No sorting by a header click: the row order has to stay that of m_Windows.
  m_wndList->header()->setSectionsClickable(false);
  m_wndList->setMinimumSize(700, 380);
  top->addWidget(m_wndList);
  auto* buttons = new QDialogButtonBox(this);
  m_btnActivate = buttons->addButton(QStringLiteral("Activate"), QDialogButtonBox::ActionRole);
  m_btnActivate->setObjectName(QStringLiteral("1"));
  m_btnActivate->setDefault(true);
  m_btnPreview = buttons->addButton(QStringLiteral("Preview..."), QDialogButtonBox::ActionRole);
  m_btnPreview->setObjectName(QStringLiteral("1228"));
  m_btnDone = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::RejectRole);
  m_btnDone->setObjectName(QStringLiteral("2"));
  top->addWidget(buttons);
  connect(m_btnActivate, &QPushButton::clicked, this, &MCDlgWindowList::OnActivate);
  connect(m_btnPreview, &QPushButton::clicked, this, &MCDlgWindowList::OnPreview);
  connect(m_btnDone, &QPushButton::clicked, this, &MCDlgWindowList::reject);
  // Selection and current item can change separately, and the button states depend on both, so
  // both signals are needed.
  connect(m_wndList, &QTreeWidget::itemSelectionChanged, this, &MCDlgWindowList::OnItemChangedList);
  connect(m_wndList, &QTreeWidget::currentItemChanged, this, &MCDlgWindowList::OnItemChangedList);
  OnInitDialog();
}

bool MCDlgWindowList::HoldsImages(const viewer::CZeltoDICOMDoc* doc) {
  return doc && doc->GetFrameCount() > 0;
}

void MCDlgWindowList::OnInitDialog() {
  QStringList headers;
  for (const WindowListColumn& c : kWindowListColumns) headers << QString::fromLatin1(c.header);
  m_wndList->setHeaderLabels(headers);
  for (int i = 0; i < static_cast<int>(std::size(kWindowListColumns)); ++i)
    m_wndList->setColumnWidth(i, kWindowListColumns[i].width);
  for (std::size_t row = 0; row < m_Windows.size(); ++row) {
    auto* item = new QTreeWidgetItem(m_wndList);
    item->setText(0, QString::number(row + 1));
    viewer::CZeltoDICOMDoc* doc = m_Windows[row].doc;
    const imaging::MCDicomFile* file = doc ? doc->GetCurrentFile() : nullptr;
    // Three cases: a document with images fills the eight header columns, one without them shows
    // only its title in the "Patient Name" column, and a window without a document shows just its
    // number.
    if (file && HoldsImages(doc)) {
      const dicom::MCDicom& d = file->dicom;
      const std::string values[] = {d.GetPatientName(),      d.GetPatientID(),         d.GetAccessionNumber(),
                                    d.GetStudyDescription(), d.GetStudyDate(),         d.GetSeriesDescription(),
                                    d.GetAcquisitionDate(),  d.GetAcquisitionTime()};
      for (int c = 0; c < 8; ++c) item->setText(c + 1, QString::fromStdString(values[c]));
    } else if (doc) {
      item->setText(1, QString::fromStdString(doc->GetTitle()));
    }
  }
  if (QTreeWidgetItem* first = m_wndList->topLevelItem(0)) {
    m_wndList->setCurrentItem(first);
    m_wndList->setFocus();
  }
  const bool any = !m_Windows.empty();
  m_btnActivate->setEnabled(any);
  m_btnPreview->setEnabled(any);
  // Narrows the state set above: "Preview..." stays enabled only if the selected window's document
  // has images.
  if (any) OnItemChangedList();
}

int MCDlgWindowList::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = m_wndList->selectedItems();
  if (selected.isEmpty()) return -1;
  const int row = m_wndList->indexOfTopLevelItem(selected.front());
  return row >= 0 && row < static_cast<int>(m_Windows.size()) ? row : -1;
}

void MCDlgWindowList::OnItemChangedList() {
  const int row = SelectedRow();
  // A Ctrl+click can deselect the row while it remains the current item; the row is then -1 and
  // both buttons are disabled.
  const bool focused = row >= 0 && m_wndList->currentItem() == m_wndList->topLevelItem(row);
  m_btnActivate->setEnabled(focused);
  m_btnPreview->setEnabled(focused && HoldsImages(m_Windows[static_cast<std::size_t>(row)].doc));
}

void MCDlgWindowList::OnActivate() {
  // Nothing may be thrown out of a slot into Qt's event loop, so exceptions end here. The row is
  // checked because accept() also leads here, and an empty m_activate would throw when called.
  try {
    const int row = SelectedRow();
    if (row < 0 || !m_activate) return;
    m_activate(m_Windows[static_cast<std::size_t>(row)].frame);
  } catch (...) {
  }
}

void MCDlgWindowList::OnPreview() {
  try {
    const int row = SelectedRow();
    if (row < 0) return;
    viewer::CZeltoDICOMDoc* doc = m_Windows[static_cast<std::size_t>(row)].doc;
    if (!HoldsImages(doc)) return;
    // The preview is modal: exec() returns when it closes, and the focus then goes back to the
    // list.
    header::MCDlgStudyPreview preview(doc, this);
    preview.exec();
    m_wndList->setFocus();
  } catch (...) {
  }
}

// QDialog::accept() is deliberately not called, as it would close the list; closing goes through
// reject().
void MCDlgWindowList::accept() { OnActivate(); }

}  // namespace tavren::ui
