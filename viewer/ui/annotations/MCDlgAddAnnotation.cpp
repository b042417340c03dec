/*
 * Collects the text, font, colour and optional header element of a text annotation, working on a
 * record the dialog owns and the caller reads afterwards. The constructor seeds that record from
 * the shared annotation defaults and builds the controls; DoModal fills them from the record and
 * the document, then runs the dialog. Font, colour and header choices go into the record as soon
 * as they are made, while typed text reaches it in accept. The tag picker and the font and colour
 * choosers open on top as further dialogs.
 */
#include "viewer/ui/annotations/MCDlgAddAnnotation.h"

#include "platform/ui/HelpService.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "platform/dicomcore/DicomDictionary.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/ui/annotations/MCColorDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace tavren::viewer {

namespace {
// The pointer is held but not owned: nothing here deletes it, so whoever sets a picker keeps it
// alive until another one or null takes its place.
MCTagPicker*& Picker() {
  static MCTagPicker* picker = nullptr;
  return picker;
}
}  // namespace

void SetTagPicker(MCTagPicker* picker) { Picker() = picker; }
MCTagPicker* GetTagPicker() { return Picker(); }

bool ChooseFont(QWidget* parent, MCFontChoice& font) {
  QFont initial(QString::fromStdString(font.face));
  // QFont refuses a size of 0 or less, so such a font opens the dialog at the default size
  // instead.
  if (font.pointSize > 0) initial.setPointSize(font.pointSize);
  // QFont takes weights from 1 to 1000, so a weight of 0 goes in as 1.
  initial.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
  initial.setItalic(font.italic);
  initial.setUnderline(font.underline);
  initial.setStrikeOut(font.strikeOut);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, initial, parent, QString(),
                                            QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts |
                                                QFontDialog::NonScalableFonts);
  // Cancel leaves before the first write below, so the caller's font keeps its values.
  if (!ok) return false;
  font.face = chosen.family().toStdString();
  font.pointSize = chosen.pointSize();
  font.weight = chosen.weight();
  font.italic = chosen.italic();
  font.underline = chosen.underline();
  font.strikeOut = chosen.strikeOut();
  return true;
}

// Works without a document too, which leaves the image rectangle unset here; DoModal is what turns
// that case away.
MCDlgAddAnnotation::MCDlgAddAnnotation(QWidget* parent, CZeltoDICOMDoc* doc)
    : QDialog(parent), m_pDocument(doc), m_record(std::make_unique<view::MCAnnotation>(view::kAnnotationText)) {
  setObjectName("MCDlgAddAnnotation");
  setWindowTitle(QString::fromStdString(m_strCaption));

  const MCAnnotationDefaults& d = AnnotationDefaults();
  view::MCAnnotation& r = *m_record;
  if (!r.m_pFont) r.m_pFont = std::make_unique<view::MCAnnotationFont>();
  r.m_pFont->m_szFace = GetAnnotationFontFace();
  r.m_nFontSize = d.annotation.size;
  // The defaults hold 0x00BBGGRR and the record the opposite byte order, so red is 0x0000FF there
  // and 0xFF0000 here. Swapping twice gives the first value back, which is why OnColor uses the
  // same call in both directions.
  r.m_nColor = view::SwapRedBlue(d.annoColor);
  r.m_pFont->m_nWeight = d.annotation.bold ? 800 : 400;
  r.m_pFont->m_bItalic = d.annotation.italic;
  r.m_pFont->m_bUnderline = d.annotation.underline;
  m_nLogHeight = r.m_nFontSize;
  if (doc)
    if (const MCBitmap* b = doc->GetCurrentBitmap()) r.SetImageRect({0, 0, b->GetWidth(), b->GetHeight()});

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Annotation", this), 0, 0, 1, 3);
  edtAnnotation = new QLineEdit(this);
  edtAnnotation->setObjectName("edtAnnotation");
  edtAnnotation->setMaxLength(64);
  grid->addWidget(edtAnnotation, 1, 0, 1, 3);
  btnFromHeader = new QPushButton("From Header...", this);
  btnFromHeader->setObjectName("btnFromHeader");
  btnFont = new QPushButton("Font...", this);
  btnFont->setObjectName("btnFont");
  btnColor = new QPushButton("Color...", this);
  btnColor->setObjectName("btnColor");
  grid->addWidget(btnFromHeader, 2, 0);
  grid->addWidget(btnFont, 2, 1);
  grid->addWidget(btnColor, 2, 2);
  chkApplyToAll = new QCheckBox("Apply to all frames", this);
  chkApplyToAll->setObjectName("chkApplyToAll");
  grid->addWidget(chkApplyToAll, 3, 0, 1, 3);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnHelp = new QPushButton("Help...", this);
  btnHelp->setObjectName("btnHelp");
  grid->addWidget(btnOK, 0, 3);
  grid->addWidget(btnCancel, 1, 3);
  grid->addWidget(btnHelp, 3, 3);

  connect(btnFromHeader, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFromHeader);
  connect(btnFont, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFont);
  connect(btnColor, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnColor);
  connect(chkApplyToAll, &QCheckBox::clicked, this, &MCDlgAddAnnotation::OnApplyToAll);
  connect(btnHelp, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnHelp);
  connect(btnOK, &QPushButton::clicked, this, &MCDlgAddAnnotation::accept);
  connect(btnCancel, &QPushButton::clicked, this, &MCDlgAddAnnotation::reject);
}

MCDlgAddAnnotation::~MCDlgAddAnnotation() = default;

void MCDlgAddAnnotation::SetCaption(const std::string& caption) {
  m_strCaption = caption;
  setWindowTitle(QString::fromStdString(caption));
}

double MCDlgAddAnnotation::Dpi() const { return logicalDpiY() > 0 ? logicalDpiY() : 96.0; }

// Must run before the dialog is shown, since the constructor leaves the text, the check box and
// the enabled states unset. It can be called again and then reloads the controls from the record
// and the document.
bool MCDlgAddAnnotation::OnInitDialog() {
  if (!m_pDocument) return false;
  setWindowTitle(QString::fromStdString(m_strCaption));
  edtAnnotation->setText(QString::fromStdString(m_record->Text()));
  SelectText();
  chkApplyToAll->setEnabled(m_pDocument->GetFrameCount() > 1);
  // The flag and the box start out equal; OnApplyToAll relies on this when it just flips the flag
  // on each click.
  m_bApply = m_pDocument->m_bApplyAnnotationsToAll;
  chkApplyToAll->setChecked(m_bApply);
  btnFromHeader->setEnabled(m_pDocument->IsDicom() && GetTagPicker());
  m_nLogHeight = m_record->m_nFontSize;
  edtAnnotation->setFocus();
  return true;
}

int MCDlgAddAnnotation::DoModal() {
  if (!OnInitDialog()) return -1;
  return exec();
}

void MCDlgAddAnnotation::SelectText() {
  if (!edtAnnotation->text().isEmpty()) edtAnnotation->selectAll();
}

// m_nLogHeight changes its unit on the way through: it holds points between font dialogs and a log
// font height while one is open. Both ways out of this method put points back, or the next call
// would convert a height as if it were points.
void MCDlgAddAnnotation::OnFont() {
  // The record's size is a point size; the font dialog speaks log font heights.
  m_nLogHeight = PointsToLogHeight(m_nLogHeight, Dpi());
  MCFontChoice font;
  view::MCAnnotation& r = *m_record;
  if (r.m_pFont) {
    font.face = r.m_pFont->m_szFace;
    font.weight = r.m_pFont->m_nWeight;
    font.italic = r.m_pFont->m_bItalic;
    font.underline = r.m_pFont->m_bUnderline;
  }
  font.pointSize = LogHeightToPoints(m_nLogHeight, Dpi());
  const auto& choose = AnnotationUi().chooseFont;
  const bool ok = choose ? choose(font) : ChooseFont(this, font);
  if (ok) {
    // The chosen size takes the round trip through a log height, so the record holds a size such a
    // height can express. At 96 dpi 12 points become -16 and come back as 12.
    m_nLogHeight = LogHeightToPoints(PointsToLogHeight(font.pointSize, Dpi()), Dpi());
    r.m_nFontSize = m_nLogHeight;
    // The writes below go through this pointer, so a record without a font gets one first.
    if (!r.m_pFont) r.m_pFont = std::make_unique<view::MCAnnotationFont>();
    r.m_pFont->m_nWeight = font.weight;
    r.m_pFont->m_bItalic = font.italic;
    r.m_pFont->m_bUnderline = font.underline;
    r.SetFontFace(font.face);
  } else {
    m_nLogHeight = r.m_nFontSize;
  }
  edtAnnotation->setFocus();
}

void MCDlgAddAnnotation::OnColor() {
  MCColorDialog dialog(view::SwapRedBlue(m_record->m_nColor), this);
  if (dialog.DoModal()) m_record->m_nColor = view::SwapRedBlue(dialog.GetColor());
}

void MCDlgAddAnnotation::OnFromHeader() {
  MCTagPicker* picker = GetTagPicker();
  if (!m_pDocument || !picker) return;
  std::uint16_t group = 0, element = 0;
  if (m_pDocument->IsDicom() && m_record->m_pHeaderTag) {
    group = m_record->m_pHeaderTag->group;
    element = m_record->m_pHeaderTag->element;
  }
  MCTagPicker::Choice choice;
  // An empty value counts as no choice: the text and the header tag stay as they were.
  if (picker->PickTag(this, *m_pDocument, m_pDocument->GetPathName(), group, element, choice) &&
      !choice.value.empty()) {
    edtAnnotation->setText(QString::fromStdString(choice.value));
    // The record takes the whole value here, while the edit field cuts it at 64 characters; on OK
    // accept replaces the record's text with what the field shows.
    m_record->SetText(choice.value);
    const MCDicomFile* work = m_pDocument->m_ImageList.workDataset.get();
    if (dicom::IsAnnotationTag(choice.group, choice.element) && work) {
      std::shared_ptr<dicom::MCDicomTag> copy;
      // The record gets a tag object of its own rather than a pointer into the document's dataset.
      // When the dataset lacks the element, the empty copy clears the record's tag.
      if (const dicom::MCDicomTag* found = work->dicom.FindTag(choice.group, choice.element)) {
        copy = std::make_shared<dicom::MCDicomTag>();
        copy->CopyConstruct(*found);
      }
      m_record->m_pHeaderTag = std::move(copy);
    }
  }
  SelectText();
  edtAnnotation->setFocus();
}

void MCDlgAddAnnotation::OnApplyToAll() { m_bApply = !m_bApply; }

// The help context goes out as decimal text: 0x20000 is 131072, plus 149 gives "131221".
void MCDlgAddAnnotation::OnHelp() { ui::help().show(std::to_string(0x20000 + 149), this); }

// Takes the final state of the box and the text from the controls. Cancel skips this but does not
// take back font, colour or header choices, so the caller must check the dialog's result before
// using the record.
void MCDlgAddAnnotation::accept() {
  m_bApply = chkApplyToAll->isChecked();
  m_record->SetText(edtAnnotation->text().toStdString());
  QDialog::accept();
}

}  // namespace tavren::viewer
