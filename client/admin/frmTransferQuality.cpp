/*
 * Lets the user pick one DICOM transfer syntax from a fixed table and keeps the choice as two
 * settings, a label and a UID. Opening the window copies the stored pair into two read-only boxes,
 * a click on a row replaces both, and OK writes them back through StoreTransferSyntax. Between the
 * click and the save, the boxes themselves hold the choice. The table and its label lookup are
 * also offered as free functions, so other code can use them without the window.
 */
#include "frmTransferQuality.h"

#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"

#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace tavren::client {

namespace {

// Every label must begin with one blank, because FindTransferSyntaxRow skips the first character
// for its second comparison. The order here is the order in the grid, where entry 0 becomes row 1.
const std::vector<TransferSyntaxRow> kRows = {{" Default", ""},
                                              {" 1.1 Implicit VR Little-endian", "1.2.840.10008.1.2"},
                                              {" 1.2 Explicit VR Little-endian", "1.2.840.10008.1.2.1"},
                                              {" 1.3 Explicit VR Big-endian", "1.2.840.10008.1.2.2"},
                                              {" 2.1 JPEG Lossless", "1.2.840.10008.1.2.4.57"},
                                              {" 2.2 JPEG Lossless First Order", "1.2.840.10008.1.2.4.70"},
                                              {" 2.3 RLE Lossless", "1.2.840.10008.1.2.5"},
                                              {" 2.4 JPEG 2000 (lossless)", "1.2.840.10008.1.2.4.90"},
                                              {" 3.1 JPEG Baseline", "1.2.840.10008.1.2.4.50"},
                                              {" 3.2 JPEG Extended", "1.2.840.10008.1.2.4.51"},
                                              {" 3.3 JPEG 2000 (lossy)", "1.2.840.10008.1.2.4.91"}};

const char* const kExplanation =
    "Implicit VR Little Endian\r\nValue : 1.2.840.10008.1.2\r\n"
    "The default transfer syntax of DICOM: uncompressed, every element without its value representation.\r\n\r\n"
    "Explicit VR Little Endian\r\nValue : 1.2.840.10008.1.2.1\r\n"
    "Uncompressed, every element with its value representation.\r\n\r\n"
    "Explicit VR Big Endian\r\nValue : 1.2.840.10008.1.2.2\r\n"
    "Uncompressed, most significant byte first; retired from the standard.\r\n\r\n"
    "JPEG Baseline (Process 1)\r\nValue : 1.2.840.10008.1.2.4.50\r\n"
    "Lossy JPEG compression of 8-bit images.\r\n\r\n"
    "JPEG Extended (Process 2 & 4)\r\nValue : 1.2.840.10008.1.2.4.51\r\n"
    "Lossy JPEG compression of 8-bit and 12-bit images.\r\n\r\n"
    "JPEG 2000 Image Compression\r\nValue : 1.2.840.10008.1.2.4.91\r\n"
    "Wavelet compression, lossy or lossless as the sender chooses; smallest files at a given quality.\r\n";

}  // namespace

const std::vector<TransferSyntaxRow>& TransferSyntaxRows() { return kRows; }

// Both " 2.3 RLE Lossless" and "2.3 RLE Lossless" find the same row; otherwise the match is exact,
// including upper and lower case. The result points into the constant table, so the caller must
// not free it.
const TransferSyntaxRow* FindTransferSyntaxRow(const QString& label) {
  for (const TransferSyntaxRow& r : kRows)
    if (label == QLatin1String(r.label) || label == QLatin1String(r.label + 1)) return &r;
  return nullptr;
}

bool StoreTransferSyntax(const QString& label, const QString& uid, QString* error) {
  std::string why;
  // The || stops at the first refusal: why then holds that setting's reason, and a refused label
  // leaves the stored UID as it was.
  if (!SaveSetting("PACS", "Viewer", "TransferSyntaxDesc", label.toStdString(), &why) ||
      !SaveSetting("PACS", "Viewer", "TransferSyntax", uid.toStdString(), &why)) {
    if (error) *error = QString::fromStdString(why);
    return false;
  }
  return true;
}

frmTransferQuality::frmTransferQuality(QWidget* parent) : ClientForm(QStringLiteral("frmTransferQuality"), parent) {
  setWindowTitle(QStringLiteral("Image Network Transfer Quality"));
  // A fixed border without minimise and maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* grid = new QGridLayout(this);
  Grid1 = new FlexGrid(this);
  Grid1->setObjectName(QStringLiteral("Grid1"));
  // Hiding the header does not change the numbering: the title row still counts as row 0.
  Grid1->horizontalHeader()->hide();
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->addWidget(Grid1, 0, 0, 1, 2);
  const auto box = [&](const char* caption, const char* name, int row) {
    grid->addWidget(new QLabel(QLatin1String(caption), this), row, 0);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    // Read-only, so that label and UID change together, from the store or from a clicked row, and
    // cannot be typed apart.
    edit->setReadOnly(true);
    grid->addWidget(edit, row, 1);
    return edit;
  };
  txtTransferSyntaxDesc = box("Type:", "txtTransferSyntaxDesc", 1);
  txtTransferSyntax = box("Syntax:", "txtTransferSyntax", 2);
  txtInfo = new QPlainTextEdit(this);
  txtInfo->setObjectName(QStringLiteral("txtInfo"));
  txtInfo->setReadOnly(true);
  txtInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtInfo->setPlainText(QString::fromLatin1(kExplanation).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // Column 2 over all four rows puts the explanation beside the grid, the two boxes and the
  // buttons.
  grid->addWidget(txtInfo, 0, 2, 4, 1);
  auto* buttons = new QHBoxLayout;
  cmdOK = new QPushButton(QStringLiteral("&Ok"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(cmdOK, &QPushButton::clicked, this, &frmTransferQuality::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmTransferQuality::cmdCancel_Click);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &frmTransferQuality::cmdCancel_Click);
  // cellClicked counts from 0 below the header, so the first syntax, clicked as 0, is passed on as
  // 1.
  connect(Grid1, &QTableWidget::cellClicked, this, [this](int row, int) { Grid1_Click(row + 1); });
  resize(TwipsToPixels(12000), TwipsToPixels(5200));
  // Comes last because it fills the grid and the boxes created above.
  Form_Load();
}

// The stored pair is shown as it stands, without looking it up in the table or selecting its row.
// Pressing OK without a click therefore writes the same two texts back. With nothing stored, both
// boxes are empty.
void frmTransferQuality::Form_Load() {
  FillGrid();
  txtTransferSyntaxDesc->setText(QString::fromStdString(GetSetting("PACS", "Viewer", "TransferSyntaxDesc", "")));
  txtTransferSyntax->setText(QString::fromStdString(GetSetting("PACS", "Viewer", "TransferSyntax", "")));
}

void frmTransferQuality::FillGrid() {
  Grid1->setCols(2);
  Grid1->setColWidth(0, 5000);
  Grid1->setColWidth(1, 0);
  // The UID column is hidden from the user but still filled, since Grid1_Click reads the UID from
  // it.
  Grid1->setColumnHidden(1, true);
  // Drops everything but the title row, so that another call does not list the syntaxes twice.
  Grid1->setRows(1);
  for (const TransferSyntaxRow& r : kRows)
    Grid1->AddItem(QLatin1String(r.label) + QLatin1Char('\t') + QLatin1String(r.uid));
}

void frmTransferQuality::Grid1_Click(int row) {
  // With the eleven syntaxes listed, Rows() is 12 and the accepted rows are 1 to 11.
  if (row < 1 || row >= Grid1->Rows()) return;
  txtTransferSyntaxDesc->setText(Grid1->TextMatrix(row, 0));
  txtTransferSyntax->setText(Grid1->TextMatrix(row, 1));
}

void frmTransferQuality::cmdOK_Click() {
  QString error;
  if (!StoreTransferSyntax(txtTransferSyntaxDesc->text(), txtTransferSyntax->text(), &error)) {
    LogMessage(error);
    // After a refusal the window stays open with the choice still in its boxes, so the user can
    // press OK again.
    ui::prompts().message(error.toStdString(), {}, ui::MsgIcon::None, this);
    return;
  }
  close();
}

void frmTransferQuality::cmdCancel_Click() { close(); }

void frmTransferQuality::closeEvent(QCloseEvent* event) {
  // Opened again, the window shows what is stored then.
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

QJsonObject frmTransferQuality::scriptState() const {
  return {{QStringLiteral("TransferSyntaxDesc"), txtTransferSyntaxDesc->text()},
          {QStringLiteral("TransferSyntax"), txtTransferSyntax->text()}};
}

}  // namespace tavren::client
