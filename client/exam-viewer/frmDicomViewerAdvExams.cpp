// The exam viewer's exam list (the exam tree and the series thumbnails), further exams in one
// window, the exam information panel and the small options of the selected pane.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ControlNames.h"
#include "webcam/WebCam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// The mime type of a thumbnail dragged from the exam list onto a pane.
const char* const kThumbMime = "application/x-tavren-series-thumbnail";

// Gives a thumbnail's attribute as plain text. Trimming matters because DICOM pads text values to
// an even length, so a series number can arrive with a trailing blank.
QString ThumbAttribute(const DicomImage& image, dicom::DicomTag tag) {
  return image.Attributes().Item(tag).Value().toString().trimmed();
}

// Passes what is dropped on a pane to the window; the panes' own widgets never see it.
class PaneDropFilter : public QObject {
 public:
  PaneDropFilter(QObject* parent, std::function<void(QDropEvent*)> dropped) : QObject(parent), dropped_(std::move(dropped)) {}

 protected:
  // Enter, move and drop events end here with true, so a pane's widget never handles them,
  // whatever they carry. Only a drag that holds the thumbnail format is accepted. Qt delivers a
  // drop only to a widget that accepted the drag, which is why the drop branch does not test the
  // format again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Drag enter and drag move events both derive from QDropEvent, so one cast gives the mime
      // data of either.
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasFormat(QLatin1String(kThumbMime))) drag->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      drop->acceptProposedAction();
      dropped_(drop);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(QDropEvent*)> dropped_;
};

// The interpretation box: "E", "e" and Escape hide the information panel; the box still gets the key.
class HidePanelKeys : public QObject {
 public:
  HidePanelKeys(QObject* parent, QWidget* panel) : QObject(parent), panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape || key->text() == QLatin1String("E") || key->text() == QLatin1String("e"))
        if (panel_) panel_->hide();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The filter belongs to the interpretation box, not to the panel. QPointer turns null if the
  // panel is destroyed first, and the key handler tests for that.
  QPointer<QWidget> panel_;
};

}  // namespace

// ---- Controls ----

void frmDicomViewerAdv::BuildExamInfoFields() {
  using ui::named;
  // The exam fields and the image's notes stand right of the result and HIS boxes.
  fraImgInfo->resize(panes::ToPixels(12000), panes::ToPixels(7700));
  fraExam = named(new QGroupBox(QStringLiteral("Exam"), fraImgInfo), "fraExam");
  // Positions and sizes are given in twips and relative to the parent frame, here left, top, width
  // and height.
  PlaceTwips(fraExam, 6100, 300, 5800, 3300);
  auto* grid = new QGridLayout(fraExam);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(1);
  // A field takes two grid columns, the caption in the given one and the read-only box in the
  // next. Two fields therefore share a row when they start at columns 0 and 2.
  const auto field = [&](const char* name, const char* caption, int row, int column) {
    auto* box = named(new QLineEdit(fraExam), name);
    box->setReadOnly(true);
    grid->addWidget(new QLabel(QLatin1String(caption), fraExam), row, column);
    grid->addWidget(box, row, column + 1);
    return box;
  };
  lblPatient = field("lblPatient", "Patient:", 0, 0);
  // The helper has already put this box in a single cell. Adding it again moves it to span columns
  // 1 to 3, so the patient's name gets the rest of the row.
  grid->addWidget(lblPatient, 0, 1, 1, 3);
  txtHospNum = field("txtHospNum", "Reg. Num:", 1, 0);
  txtRequestNum = field("txtRequestNum", "Request #:", 1, 2);
  txtStudyID = field("txtStudyID", "Study ID:", 2, 0);
  txtStudyDate = field("txtStudyDate", "Study Date:", 2, 2);
  txtExamName = field("txtExamName", "Exam:", 3, 0);
  txtModality = named(new QLineEdit(fraExam), "txtModality");
  txtModality->setReadOnly(true);
  // The modality has no caption of its own. It stands in column 3 of the exam name's row, and
  // column 2 stays empty there.
  grid->addWidget(txtModality, 3, 3);
  txtAge = field("txtAge", "Birth Date:", 4, 0);
  txtSex = field("txtSex", "Sex:", 4, 2);
  lblStudyUID = named(new QLabel(fraExam), "lblStudyUID");
  lblStudyUID->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(lblStudyUID, 5, 0, 1, 4);

  txtImgInfo = named(new QTextEdit(fraImgInfo), "txtImgInfo");
  txtImgInfo->setReadOnly(true);
  PlaceTwips(txtImgInfo, 6100, 3660, 5800, 2400);
  cmdImgInfoClose = named(new QPushButton(QStringLiteral("X"), fraImgInfo), "cmdImgInfoClose");
  PlaceTwips(cmdImgInfoClose, 11700, 15, 255, 255);
  cmdPatientPhoto = named(new QPushButton(QStringLiteral("Photo"), fraImgInfo), "cmdPatientPhoto");
  // Hidden until ShowExamInfo has obtained a photo. dumpExamList reports this button's visibility
  // as "photo".
  cmdPatientPhoto->hide();
  PlaceTwips(cmdPatientPhoto, 6100, 6120, 1200, 300);
  for (QLineEdit* box : {txtQAPassed, txtStudyDeleted}) box->setReadOnly(true);

  optAllChange = named(new QCheckBox(QStringLiteral("Function &Change All Images"), fraContextA), "optAllChange");
  PlaceTwips(optAllChange, 60, 4480, 3500, 255);
  cmdCloseTools = named(new QPushButton(QStringLiteral("X"), fraContextA), "cmdCloseTools");
  PlaceTwips(cmdCloseTools, 3700, 4480, 255, 255);
  cmdAddKeyImage = named(new QPushButton(QStringLiteral("Include in Report"), fraContextA), "cmdAddKeyImage");
  PlaceTwips(cmdAddKeyImage, 60, 4800, 2000, 300);
  // The frame must grow to hold the controls added above: the lowest button ends at 4800 + 300 =
  // 5100 twips, just inside 5160.
  fraContextA->resize(fraContextA->width(), panes::ToPixels(5160));
  lblExamList = named(new QLabel(QStringLiteral("Exam List"), fraSeries), "lblExamList");
  PlaceTwips(lblExamList, 60, 0, 1800, 255);

  txtInterpretation->installEventFilter(new HidePanelKeys(txtInterpretation, fraImgInfo));
  connect(cmdImgInfoClose, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdImgInfoClose_Click);
  // The check boxes and radio buttons use clicked rather than toggled, so setting one from code
  // does not run its handler or save a setting.
  connect(chkAutoShowInfo, &QCheckBox::clicked, this, &frmDicomViewerAdv::chkAutoShowInfo_Click);
  connect(optAllChange, &QCheckBox::clicked, this, &frmDicomViewerAdv::optAllChange_Click);
  connect(cmdAddKeyImage, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdAddKeyImage_Click);
  connect(optWheelZoom_, &QRadioButton::clicked, this, &frmDicomViewerAdv::optWheelZoom_Click);
  connect(optWheelNextImage_, &QRadioButton::clicked, this, &frmDicomViewerAdv::optWheelNextImage_Click);
  connect(chkboxLabels, &QCheckBox::clicked, this, &frmDicomViewerAdv::chkboxLabels_Click);
  connect(chkboxLabelsAdd1, &QCheckBox::clicked, this, &frmDicomViewerAdv::chkboxLabelsAdd1_Click);
  // The signal's row and column are dropped because the handler takes no arguments. It reads the
  // table's current row instead.
  connect(grdLabels, &QTableWidget::cellClicked, this, &frmDicomViewerAdv::grdLabels_Click);
  connect(cmdCloseTools, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdCloseTools_Click);
  connect(TreeView1, &QTreeWidget::itemClicked, this, &frmDicomViewerAdv::TreeView1_Click);

  // Thumbnails: a press selects and frames the thumbnail, a move starts its drag, a double click
  // loads it; panes take a dropped thumbnail.
  connect(ViewerThumb, &DicomViewer::MouseDown, this, [this](int Button, int Shift, int X, int Y) {
    // Each press starts afresh. The flag and the start point must be reset here, as the move
    // handler below measures its distance from this point and starts at most one drag per press.
    thumbDragged_ = false;
    thumbPressAt_ = QPoint(X, Y);
    ViewerThumb_MouseDown(Button, Shift, X, Y);
  });
  connect(ViewerThumb, &DicomViewer::MouseMove, this, [this](int Button, int, int X, int Y) {
    // No drag starts without a held button, a second time for the same press, or when the press
    // recorded index 0, which stands for no thumbnail.
    if (Button == 0 || thumbDragged_ || pressedThumb_ == 0) return;
    if ((QPoint(X, Y) - thumbPressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Set before exec, which runs its own event loop until the drop. Further moves arriving
    // meanwhile would otherwise start a second drag.
    thumbDragged_ = true;
    // Qt deletes the drag object once the drag is over, and the drag owns its mime data, so
    // neither is deleted here.
    auto* drag = new QDrag(ViewerThumb);
    auto* data = new QMimeData;
    // The pane filter tests only that this format is present. The number that gets loaded on a
    // drop comes from pressedThumb_, so that field must stay unchanged while the drag runs.
    data->setData(QLatin1String(kThumbMime), QByteArray::number(pressedThumb_));
    drag->setMimeData(data);
    const QRect tile = ViewerThumb->TileRect(pressedThumb_);
    if (!tile.isEmpty()) drag->setPixmap(ViewerThumb->grab(tile).scaledToWidth(64));
    drag->exec(Qt::CopyAction);
  });
  // Panes are numbered from 1 to 5. The number is captured by value, because the filter's callback
  // runs long after the loop variable is gone, and each filter is a child of its pane and is
  // destroyed with it.
  for (int i = 1; i <= 5; ++i) {
    ViewerH[i]->setAcceptDrops(true);
    ViewerH[i]->installEventFilter(new PaneDropFilter(ViewerH[i], [this, i](QDropEvent* drop) {
      // Qt gives the position in pixels, while the handler takes twips like the other pane
      // handlers.
      ViewerH_DragDrop(i, drop->source(), drop->position().x() * panes::kTwipsPerPixel,
                       drop->position().y() * panes::kTwipsPerPixel);
    }));
  }
}

// ---- The exam tree ----

void frmDicomViewerAdv::AddExam(const QString& StudyUID) {
  // Adds a further exam to the tree with an exam object of its own, where LoadExam uses the
  // selected pane's. The order counts: the tree is attached and the UID set first, then
  // GetExamInfo supplies the patient, exam name and date that the patient and study nodes are made
  // from, and the series come last.
  auto exam = std::make_shared<clsExam>();
  AttachExamTree(*exam);
  exam->StudyUID = StudyUID;
  exam->GetExamInfo();
  exam->AddPatTree(exam->PatientID, exam->PatientName());
  exam->AddStudyTree(StudyUID, exam->PatientID, exam->ExamName, clsExam::DateText(exam->StudyDate.date()));
  exam->LoadgrdSeries();
  ++Client().ExamCount;
}

// Splits the current node's key into a four-character kind and a UID: "SER 1.2.3" gives "SER "
// (with its blank) and "1.2.3". Study, number and modality are filled for series nodes only.
void frmDicomViewerAdv::ReadSelectedNode() {
  // Cleared first, so that an empty tree or no current node leaves no earlier selection behind.
  selectedNode_ = {};
  QTreeWidgetItem* node = TreeView1->currentItem();
  if (TreeView1->topLevelItemCount() == 0 || !node) return;
  const QString key = node->data(0, Qt::UserRole).toString();
  selectedNode_.Kind = key.left(4);
  selectedNode_.UID = key.mid(4);
  if (selectedNode_.Kind != QLatin1String("SER ")) return;
  // A series node hangs under its study, whose key has the same four-character prefix before the
  // UID.
  if (node->parent()) selectedNode_.StudyUID = node->parent()->data(0, Qt::UserRole).toString().mid(4);
  // "CT SERIES 2 AXIAL": the modality up to the first blank, the number after "SERIES ".
  QString rest = node->text(0);
  // NextToken cuts the modality off the front, so "CT SERIES 2 AXIAL" leaves "SERIES 2 AXIAL" in
  // rest. Dropping the seven characters of "SERIES " then leaves "2 AXIAL".
  selectedNode_.Modality = NextToken(rest, QStringLiteral(" "));
  const QString number = rest.mid(7);
  // The number ends at the next blank, "2" in the example. Without a description there is no
  // blank, and the whole remainder is the number.
  selectedNode_.SeriesNum = number.left(number.indexOf(QLatin1Char(' ')) < 0 ? number.size() : number.indexOf(QLatin1Char(' ')));
}

// Loads the clicked series into the selected pane. The list is disabled meanwhile so a second
// click cannot start another load, and the failure is caught inside so that the last line enables
// the list again.
void frmDicomViewerAdv::TreeView1_Click() {
  DisableExamList();
  try {
    ReadSelectedNode();
    // Patient and study nodes load nothing; clicking one only moves the tree's selection below.
    if (selectedNode_.Kind == QLatin1String("SER ")) {
      CurrentViewerH()->LoadSeries(selectedNode_.UID, selectedNode_.StudyUID, selectedNode_.SeriesNum, selectedNode_.Modality);
    }
    if (QTreeWidgetItem* node = TreeView1->currentItem()) {
      // Counts nodes from 1 in the tree's top-to-bottom order, the numbering SelectTree takes.
      // With one patient and one study these are 1 and 2 and the first series is 3, the number
      // LoadData selects after opening.
      int index = 0;
      for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        ++index;
        if (*it == node) break;
      }
      SelectTree(index);
    }
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("TreeView1_Click ") + ErrorDescription(e));
  }
  EnableExamList();
}

// Disabling a frame disables its child widgets with it, so one call covers the controls placed in
// it.
void frmDicomViewerAdv::DisableExamList() { fraSeries->setEnabled(false); }
void frmDicomViewerAdv::EnableExamList() { fraSeries->setEnabled(true); }

// ---- Thumbnails ----

void frmDicomViewerAdv::ViewerThumb_MouseDown(int Button, int Shift, int X, int Y) {
  (void)Button;
  (void)Shift;
  // Image numbers start at 1, and 0 means the press hit no thumbnail. The number is kept for the
  // drag and for the drop that may follow.
  pressedThumb_ = static_cast<std::int16_t>(ViewerThumb->ImageIndex(X, Y));
  DicomImages& thumbs = ViewerThumb->Images();
  for (int i = 1; i <= thumbs.Count(); ++i) {
    // At most one thumbnail keeps a frame. A press beside the thumbnails matches none and clears
    // them all.
    thumbs.Item(i)->FrameWidth = i == pressedThumb_ ? 1 : 0;
    thumbs.Item(i)->FrameColour = 0xFF0000;
  }
  ViewerThumb->Refresh();
}

void frmDicomViewerAdv::ViewerH_DragDrop(int Index, QObject* Source, double X, double Y) {
  (void)Source;
  (void)X;
  (void)Y;
  PaneEvent("ViewerH_DragDrop", [&] {
    // The pane must be selected before the load, because LoadThumbSeries loads into whichever pane
    // is current.
    ViewerH_ViewerSelected(Index);
    // pressedThumb_ counts from 1 and LoadThumbSeries from 0: the third thumbnail passes 2 and is
    // read back as Item(3). A value of 0 becomes -1, which LoadThumbSeries turns away.
    if (pressedThumb_ >= 0) LoadThumbSeries(pressedThumb_ - 1);
  });
}

// Loads the series of a thumbnail, numbered from 0, into the selected pane. It returns without any
// change when there are no thumbnails, a series is still loading or the index names none. A
// failing load is not caught here but passes to the caller.
void frmDicomViewerAdv::LoadThumbSeries(int Index) {
  DicomImages& thumbs = ViewerThumb->Images();
  if (thumbs.Count() == 0 || Client().SeriesLoading || Index < 0) return;
  // A number past the last thumbnail names no series.
  const std::shared_ptr<DicomImage> thumb = thumbs.Item(Index + 1);
  if (!thumb) return;
  for (int i = 1; i <= thumbs.Count(); ++i) thumbs.Item(i)->FrameWidth = 0;
  thumb->FrameWidth = 1;
  thumb->FrameColour = 0xFF0000;
  ViewerThumb->Refresh();
  DisableExamList();
  // The destructor enables the list again on every way out, including an exception from
  // LoadSeries.
  struct Enable {
    frmDicomViewerAdv* w;
    ~Enable() { w->EnableExamList(); }
  } enable{this};
  CurrentViewerH()->LoadSeries(thumb->SeriesInstanceUID(), thumb->StudyInstanceUID(),
                               ThumbAttribute(*thumb, tags::SeriesNumber), ThumbAttribute(*thumb, tags::Modality));
}

// ---- The exam information panel ----

void frmDicomViewerAdv::DisplayObjExamInfo(const clsExam& ObjEx) {
  txtHospNum->setText(ObjEx.PatientID);
  txtRequestNum->setText(ObjEx.AccessionNum);
  lblPatient->setText(ObjEx.Name_Last + QStringLiteral(", ") + ObjEx.Name_First + QLatin1Char(' ') + ObjEx.Name_Middle);
  txtStudyID->setText(ObjEx.StudyID);
  const QDateTime& date = ObjEx.StudyDate;
  // A time of exactly midnight is taken as a date without a time and only the date is shown. A
  // study at 14:05 shows the date followed by "2:05:00 PM".
  txtStudyDate->setText(date.time() == QTime(0, 0) ? clsExam::DateText(date.date())
                                                   : clsExam::DateText(date.date()) + QLatin1Char(' ') +
                                                         date.time().toString(QStringLiteral("h:mm:ss AP")));
  txtExamName->setText(ObjEx.ExamName);
  txtAge->setText(ObjEx.Age);
  txtSex->setText(ObjEx.Sex);
  txtModality->setText(ObjEx.Modality);
  lblStudyUID->setText(ObjEx.StudyUID);
  // ResultStatus is read by position: the second character is the QA state and the third the void
  // state. A shorter status gives an empty string rather than an error.
  ShowQAState(ObjEx.ResultStatus.mid(1, 1));
  ShowVoidState(ObjEx.ResultStatus.mid(2, 1));
}

// Reloads the exam, fills the panel and shows it in front. The panel appears only if an image is
// selected, since the notes come from that image; otherwise the method throws and its callers deal
// with it.
void frmDicomViewerAdv::ShowExamInfo() {
  // A reference, so the reload below changes the shared exam object itself and not a copy.
  clsExam& exam = InfoExam();
  // The reload takes the modality of the study's first series; the exam keeps its own, which
  // result entry files the result under.
  const QString modality = exam.Modality;
  exam.GetExamInfo();
  // Put back only if there was one. An exam without a modality takes the reloaded value.
  if (!modality.isEmpty()) exam.Modality = modality;
  ShowInterpretation();
  DisplayObjExamInfo(exam);
  CheckHISPatient();

  QString info;
  const auto line = [&](const QString& text) { info += text + QStringLiteral("\r\n"); };
  if (const std::shared_ptr<DicomImage> image = CurrentImage()) {
    const DicomAttributes attributes = image->Attributes();
    line(QStringLiteral("Additional Patient History:"));
    line(attributes.Item(0x0010, 0x21B0).Value().toString());
    line(QStringLiteral("Admiting Diagnosis:"));
    const DicomAttribute diagnoses = attributes.Item(0x0008, 0x1080);
    // The diagnosis may hold several values, numbered from 1, and each gets its own line. With
    // none, the loop adds nothing.
    for (int i = 1; i <= diagnoses.ValueCount(); ++i) line(diagnoses.ValueAt(i).toString());
    line(attributes.Item(tags::PatientAddress).Value().toString());
  } else {
    // By now the exam fields are already refreshed, but the notes keep their earlier text and this
    // call does not bring up the panel.
    throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  }
  txtImgInfo->setPlainText(info);

  const ClientState& s = Client();
  // The photo is looked up by patient ID, and only when the option is on and the viewer works with
  // a database.
  if (s.Settings.chkShowPatientPhoto == 1 && s.NoDatabaseMode == 0) {
    // A missing webcam library or photo costs the photo only; the panel still shows.
    try {
      InitWebCam();
      // The cast gives null when the object is missing or of another type, and the throw then
      // leads to the log entry below.
      auto* cam = qobject_cast<webcam::_clsTavRenWebCam*>(Client().WebCam.get());
      if (!cam) throw ClientError(QStringLiteral("The webcam object does not offer its members."));
      cam->setIDNumber(exam.PatientID);
      QImage photo;
      QString why;
      if (!cam->GetPhoto(&photo, &why)) throw ClientError(why);
      picPhoto->setPixmap(QPixmap::fromImage(photo));
      cmdPatientPhoto->show();
    } catch (const std::exception& e) {
      LogMessage(QStringLiteral("ShowExamInfo photo ") + ErrorDescription(e));
    }
  }

  // Centres the panel horizontally, working in twips: a window of 15000 and a panel of 12000 give
  // a left edge of 1500.
  const double left = (panes::WindowWidthTwips(this) - panes::ToTwips(fraImgInfo->width())) / 2;
  fraImgInfo->move(panes::ToPixels(left), panes::ToPixels(1));
  fraImgInfo->raise();
  fraImgInfo->show();
}

void frmDicomViewerAdv::cmdToolsExamInfo_Click() { PaneEvent("ShowExamInfo", [&] { ShowExamInfo(); }); }

void frmDicomViewerAdv::cmdImgInfoClose_Click() {
  fraImgInfo->hide();
  fraImgInfo->lower();
}

// ---- Options of the selected pane and panel buttons ----

void frmDicomViewerAdv::optAllChange_Click() {
  // The flag lives on the pane, so the box affects the pane selected at the time of the click and
  // no other.
  PaneEvent("optAllChange_Click", [&] { CurrentViewerH()->ChangeAll = optAllChange->isChecked() ? 1 : 0; });
}

// The wheel's function is a number on the selected pane: 0 here for zooming, 1 in the next handler
// for stepping through images.
void frmDicomViewerAdv::optWheelZoom_Click() {
  PaneEvent("optWheelZoom_Click", [&] { CurrentViewerH()->MouseWheelFunction = 0; });
}

void frmDicomViewerAdv::optWheelNextImage_Click() {
  PaneEvent("optWheelNextImage_Click", [&] { CurrentViewerH()->MouseWheelFunction = 1; });
}

void frmDicomViewerAdv::chkboxLabels_Click() {
  PaneEvent("chkboxLabels_Click", [&] {
    // The setting belongs to the whole client, but only the selected pane redraws its labels here.
    Client().Settings.ViewLabels = chkboxLabels->isChecked() ? 1 : 0;
    CurrentViewerH()->RefreshLabels();
  });
}

void frmDicomViewerAdv::chkboxLabelsAdd1_Click() {
  PaneEvent("chkboxLabelsAdd1_Click", [&] {
    Client().Settings.ViewLabelsAdd1 = chkboxLabelsAdd1->isChecked() ? 1 : 0;
    CurrentViewerH()->RefreshLabels();
  });
}

void frmDicomViewerAdv::grdLabels_Click() {
  PaneEvent("grdLabels_Click", [&] {
    // Column 0 holds the label's text, so a click in another column still takes the text from the
    // start of the row. An empty cell has no item and passes an empty string.
    const QTableWidgetItem* item = grdLabels->item(grdLabels->currentRow(), 0);
    CurrentViewerH()->AddLabel(item ? item->text() : QString());
    fraContextA->hide();
  });
}

void frmDicomViewerAdv::chkAutoShowInfo_Click() {
  // Stored as "1" or "0". LoadData looks at the check box itself when it decides whether to show
  // the panel after opening a study.
  SaveSetting("PACS", "Viewer", "chkAutoShowInfo", chkAutoShowInfo->isChecked() ? "1" : "0");
}

void frmDicomViewerAdv::cmdCloseTools_Click() { fraContextA->hide(); }

// ---- Developer tool ----

void frmDicomViewerAdv::dumpExamList(QJsonObject& o) const {
  QJsonArray tree;
  // Numbered from 1 in the same order as in TreeView1_Click, so an index in the dump can be
  // compared with the one passed to SelectTree.
  int index = 0;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
    const QTreeWidgetItem* node = *it;
    tree.append(QJsonObject{{QStringLiteral("index"), ++index},
                            {QStringLiteral("key"), node->data(0, Qt::UserRole).toString()},
                            {QStringLiteral("text"), node->text(0)},
                            {QStringLiteral("parent"), node->parent() ? node->parent()->data(0, Qt::UserRole).toString() : QString()},
                            {QStringLiteral("highlight"), node == TreeView1->currentItem()}});
  }
  o[QStringLiteral("tree")] = tree;
  o[QStringLiteral("ExamCount")] = Client().ExamCount;
  o[QStringLiteral("pressedThumb")] = pressedThumb_;
  // isHidden tells whether the widget itself was hidden. isVisible would also be false whenever
  // the window around it is not on show, so the dump would depend on the window's state.
  QJsonObject info{{QStringLiteral("visible"), !fraImgInfo->isHidden()}};
  for (const QLineEdit* box : {txtHospNum, txtRequestNum, lblPatient, txtStudyID, txtStudyDate, txtExamName, txtAge, txtSex,
                               txtModality})
    info[box->objectName()] = box->text();
  info[QStringLiteral("lblStudyUID")] = lblStudyUID->text();
  info[QStringLiteral("txtImgInfo")] = txtImgInfo->toPlainText();
  info[QStringLiteral("txtQAPassed")] = !txtQAPassed->isHidden();
  info[QStringLiteral("txtStudyDeleted")] = !txtStudyDeleted->isHidden();
  info[QStringLiteral("cmdQAPassed")] = cmdQAPassed->text();
  info[QStringLiteral("cmdDelStudy")] = cmdDelStudy->text();
  info[QStringLiteral("lblNoPrev")] = !lblNoPrev->isHidden();
  info[QStringLiteral("photo")] = !cmdPatientPhoto->isHidden();
  o[QStringLiteral("examInfo")] = info;
}

}  // namespace tavren::client
