/*
 * Shows the stored outgoing transfer syntax beside a list to pick from and a read-only legend.
 * Loading fills the grid from transferSyntaxRows() and the three boxes from the server keys. A
 * click on a row copies its description and UID into the boxes and sets that syntax as the
 * outgoing one. OK saves all three boxes and, once that succeeds, runs the callback given to the
 * constructor before closing.
 */
#include "frmTransferSyntax.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "server/settings/ServerSettingKeys.h"
#include "server/settings/TransferSyntaxSettings.h"

namespace tavren::server {

namespace {

// Display text only: adjacent literals join into one string, and each entry ends in its own line
// breaks. The grid does not read it, so a syntax added to transferSyntaxRows() needs its legend
// entry written here by hand.
const char* const kLegend =
    "UNCOMPRESSED\n"
    "1.1 Implicit VR Little Endian - 1.2.840.10008.1.2\n"
    "The default of DICOM: every peer must accept it. Element types are not written; the "
    "receiver takes them from its dictionary.\n\n"
    "1.2 Explicit VR Little Endian - 1.2.840.10008.1.2.1\n"
    "Element types are written with each element. Preferred by most modern peers.\n\n"
    "1.3 Explicit VR Big Endian - 1.2.840.10008.1.2.2\n"
    "Byte order of some older workstations; retired, use only when a peer asks for it.\n\n"
    "LOSSLESS COMPRESSED\n"
    "2.1 JPEG Lossless, Non-Hierarchical (Process 14) - 1.2.840.10008.1.2.4.57\n"
    "Lossless JPEG with a selectable predictor.\n\n"
    "2.2 JPEG Lossless, First-Order Prediction (Process 14, SV1) - 1.2.840.10008.1.2.4.70\n"
    "The lossless JPEG most peers accept; the usual choice for lossless transfer.\n\n"
    "2.3 RLE Lossless - 1.2.840.10008.1.2.5\n"
    "Run-length encoding; small gain, fast, suits images with large uniform areas.\n\n"
    "2.4 JPEG 2000 Image Compression (Lossless Only) - 1.2.840.10008.1.2.4.90\n"
    "Better ratio than lossless JPEG at a higher processing cost.\n\n"
    "2.5 JPEG-LS Lossless - 1.2.840.10008.1.2.4.80\n"
    "Good ratio at low cost; not accepted by every peer.\n\n"
    "LOSSY COMPRESSED\n"
    "3.1 JPEG Baseline (Process 1) - 1.2.840.10008.1.2.4.50\n"
    "8-bit lossy JPEG; suits colour and secondary-capture images, not diagnostic 12-bit images.\n\n"
    "3.2 JPEG Extended (Process 2 & 4) - 1.2.840.10008.1.2.4.51\n"
    "Lossy JPEG for 12-bit images.\n\n"
    "3.3 JPEG 2000 Image Compression - 1.2.840.10008.1.2.4.91\n"
    "Lossy or lossless JPEG 2000, at the sender's choice.\n\n"
    "3.4 JPEG-LS Lossy (Near-Lossless) - 1.2.840.10008.1.2.4.81\n"
    "Each pixel stays within a set distance of its original value.\n\n"
    "MPEG\n"
    "MPEG2 Main Profile @ Main Level - 1.2.840.10008.1.2.4.100\n"
    "MPEG-4 AVC/H.264 High Profile / Level 4.1 - 1.2.840.10008.1.2.4.102\n"
    "Video (endoscopy, ultrasound loops); not offered in the list above.\n\n"
    "SPECIAL\n"
    "Deflated Explicit VR Little Endian - 1.2.840.10008.1.2.1.99\n"
    "The whole data set compressed with deflate; suits structured reports and other non-image "
    "objects.\n\n"
    "JPIP Referenced - 1.2.840.10008.1.2.4.94\n"
    "JPIP Referenced Deflate - 1.2.840.10008.1.2.4.95\n"
    "The pixels are not sent; the receiver fetches them from a JPIP server.\n";

}  // namespace

// The widgets start without a parent and pass to the dialog when the layouts are joined to the top
// one. Form_Load comes at the end, when the grid and boxes are set up; nothing in this class
// repeats it on showing, so a window shown again keeps its earlier text unless Form_Load is
// called.
frmTransferSyntax::frmTransferSyntax(std::function<void()> newOutgoing, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      newOutgoing_(std::move(newOutgoing)),
      txtTransferSyntaxDesc_(new QLineEdit),
      txtTransferSyntax_(new QLineEdit),
      txtAdditionalTransfer_(new QLineEdit),
      Grid1_(new QTableWidget),
      Text1_(new QPlainTextEdit) {
  setObjectName("frmTransferSyntax");
  setWindowTitle("Transfer Syntax");

  txtTransferSyntaxDesc_->setObjectName("txtTransferSyntaxDesc");
  // Filled by a grid click or from the stored key, never by typing. Text typed into the syntax box
  // does not change it.
  txtTransferSyntaxDesc_->setReadOnly(true);
  txtTransferSyntaxDesc_->setStyleSheet("background-color: lightgrey");
  txtTransferSyntax_->setObjectName("txtTransferSyntax");
  txtAdditionalTransfer_->setObjectName("txtAdditionalTransfer");
  Grid1_->setObjectName("Grid1");
  // The grid is a pick list: cells cannot be edited, and a click marks the whole row.
  Grid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid1_->horizontalHeader()->hide();
  Grid1_->verticalHeader()->hide();
  Text1_->setObjectName("Text1");
  Text1_->setReadOnly(true);
  Text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1_->setPlainText(kLegend);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("Type:"), 0, 0);
  fields->addWidget(txtTransferSyntaxDesc_, 0, 1);
  fields->addWidget(new QLabel("Syntax:"), 1, 0);
  fields->addWidget(txtTransferSyntax_, 1, 1);
  fields->addWidget(new QLabel("Additional Contexts: (comma separated)"), 2, 0, 1, 2);
  fields->addWidget(txtAdditionalTransfer_, 3, 0, 1, 2);
  fields->addWidget(new QLabel("If images cannot be sent, specify the Context above"), 4, 0, 1, 2);

  auto* cmdOK = new QPushButton("&Ok");
  cmdOK->setObjectName("cmdOK");
  // Enter pressed in one of the line edits therefore acts as OK.
  cmdOK->setDefault(true);
  auto* cmdCancel = new QPushButton("&Cancel");
  cmdCancel->setObjectName("cmdCancel");
  connect(cmdOK, &QPushButton::clicked, this, &frmTransferSyntax::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmTransferSyntax::cmdCancel_Click);
  // cellClicked comes from the mouse, so moving through the rows with the arrow keys changes
  // neither the boxes nor the syntax in force.
  connect(Grid1_, &QTableWidget::cellClicked, this, &frmTransferSyntax::Grid1_Click);

  auto* left = new QVBoxLayout;
  left->addLayout(fields);
  left->addWidget(Grid1_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  left->addLayout(buttons);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Legend"));
  right->addWidget(Text1_);

  auto* top = new QHBoxLayout(this);
  top->addLayout(left);
  top->addLayout(right);

  Form_Load();
  setFixedSize(760, 520);
}

// Can be called again: clear() drops the old items but keeps the table's size, which is then set
// from the row list. Grid row r always matches entry r of transferSyntaxRows().
void frmTransferSyntax::FillSyntaxGrid() {
  Grid1_->clear();
  // The columns must exist before a width or the hidden flag can be set on them; a new table has
  // none.
  Grid1_->setColumnCount(2);
  Grid1_->setColumnWidth(0, 333);  // the description column's width in the original layout
  // Column 1 holds the UID. Hiding it keeps it from view, yet its items can still be read, which
  // Grid1_Click depends on.
  Grid1_->setColumnHidden(1, true);
  const auto& rows = transferSyntaxRows();
  // Set before the items go in, since setItem needs a row that exists.
  Grid1_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    // The table takes ownership of each item. The text is built from pointer and length, so the
    // source need not end in a NUL.
    Grid1_->setItem(r, 0,
                    new QTableWidgetItem(QString::fromUtf8(
                        row.description.data(), static_cast<qsizetype>(row.description.size()))));
    Grid1_->setItem(r, 1,
                    new QTableWidgetItem(
                        QString::fromUtf8(row.uid.data(), static_cast<qsizetype>(row.uid.size()))));
  }
}

// Replaces whatever is in the boxes with the stored values, so unsaved typing is lost. It does not
// set the outgoing syntax itself.
void frmTransferSyntax::Form_Load() {
  FillSyntaxGrid();
  txtTransferSyntaxDesc_->setText(
      QString::fromStdString(readServerKey(ServerKey::TransferSyntaxDesc)));
  txtTransferSyntax_->setText(QString::fromStdString(readServerKey(ServerKey::TransferSyntax)));
  txtAdditionalTransfer_->setText(
      QString::fromStdString(readServerKey(ServerKey::txtAdditionalTransfer)));
}

void frmTransferSyntax::Grid1_Click(int row, int /*column*/) {
  // The slot is public, so the row may come from any caller. With 5 rows, 0 to 4 pass while -1 and
  // 5 return; past this check both cells exist, because FillSyntaxGrid fills every row.
  if (row < 0 || row >= Grid1_->rowCount()) return;
  // The click puts the syntax in force at once; only "&Ok" stores it, so it holds until the
  // next load even when the window is cancelled.
  txtTransferSyntaxDesc_->setText(Grid1_->item(row, 0)->text());
  txtTransferSyntax_->setText(Grid1_->item(row, 1)->text());
  SetOutgoingTransferSyntax(txtTransferSyntax_->text().toStdString());
}

// On failure the reason is shown and the window stays open with the text intact, so it can be
// corrected and tried again.
void frmTransferSyntax::cmdOK_Click() {
  std::string error;
  if (!SaveTransferSyntaxSettings(txtTransferSyntaxDesc_->text().toStdString(),
                                  txtTransferSyntax_->text().toStdString(),
                                  txtAdditionalTransfer_->text().toStdString(), &error)) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
    return;
  }
  // Runs only after a successful save, because the callback makes the next association use the new
  // choice. An empty function is allowed and skipped.
  if (newOutgoing_) newOutgoing_();
  close();
}

// Saves nothing and does not reset the boxes; their text stays until the next Form_Load.
void frmTransferSyntax::cmdCancel_Click() { close(); }

}  // namespace tavren::server
