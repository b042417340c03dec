// DViewer: its controls and layout, loading a series, the current image, labels and zoom.
#include "client/viewer-control/DViewer.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/LogRoutines.h"
#include "client/viewer-control/DViewerHost.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

#include <cmath>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kOrange = 0x0361FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

void SetBackColour(QWidget* w, std::uint32_t bgr) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ColourOf(bgr));
  w->setAutoFillBackground(true);
  w->setPalette(p);
}

void SetTextColour(QLabel* label, std::uint32_t bgr) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, ColourOf(bgr));
  label->setPalette(p);
}

// The series caption between the cached mark and the tool buttons: a caption longer than that
// room loses its middle to "...", so the patient's name and the study date at its ends stay
// readable; text() keeps the whole caption, and the tool tip shows it.
class SeriesCaptionLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect room = contentsRect();
    painter.drawText(room, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
  }
};

QPushButton* Button(QWidget* parent, const char* name, const char* caption, const char* tip = nullptr) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  if (tip) b->setToolTip(QString::fromLatin1(tip));
  return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromLatin1(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// A text value without the blank that pads it to an even length.
QString Unpadded(QString text) {
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

QString ElementText(const DicomImage& image, dicom::DicomTag tag) {
  return Unpadded(image.Attributes().Item(tag).Value().toString());
}

}  // namespace

int Twips(int twips) { return TwipsToPixels(twips); }

DViewer::DViewer(QWidget* parent) : QWidget(parent) {
  BuildControls();
  Init();
  UserControl_Resize();
}

DViewer::~DViewer() = default;

void DViewer::BuildControls() {
  setObjectName(QStringLiteral("DViewer"));
  resize(Twips(3930), Twips(380 + 3810));
  MyViewerM = new DicomViewer(this);
  MyViewerM->setObjectName(QStringLiteral("MyViewerM"));

  fraSel = new QFrame(this);
  fraSel->setObjectName(QStringLiteral("fraSel"));
  SetBackColour(fraSel, kOrange);
  fraSel->hide();
  lblSeriesDesc = new SeriesCaptionLabel(QStringLiteral("SERIES"), fraSel);
  lblSeriesDesc->setObjectName(QStringLiteral("lblSeriesDesc"));
  lblSeriesDesc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblSeriesDesc->setFont(ui::FormFont(QStringLiteral("Calibri"), 12, true));
  SetTextColour(lblSeriesDesc, kWhite);
  lblSeriesDesc->installEventFilter(this);
  lblCached = new QLabel(QStringLiteral("C"), fraSel);
  lblLoadProblems = new QLabel(this);
  lblLoadProblems->setObjectName(QStringLiteral("lblLoadProblems"));
  lblLoadProblems->setWordWrap(true);
  lblLoadProblems->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblLoadProblems->setMargin(6);
  lblLoadProblems->setStyleSheet(QStringLiteral("QLabel { color: #ffd060; background-color: rgba(0, 0, 0, 200); }"));
  lblLoadProblems->hide();
  lblCached->setObjectName(QStringLiteral("lblCached"));
  lblCached->setToolTip(QStringLiteral("cached"));

  fraTool = new QFrame(fraSel);
  fraTool->setObjectName(QStringLiteral("fraTool"));
  SetBackColour(fraTool, kOrange);
  cmdPrevpage = Button(fraTool, "cmdPrevpage", "<", "Previous Page");
  cmdNextPage = Button(fraTool, "cmdNextPage", ">", "Next Page");
  lblImgCount = new QLabel(QStringLiteral("1"), fraTool);
  lblImgCount->setObjectName(QStringLiteral("lblImgCount"));
  lblImgCount->setFont(QFont(QStringLiteral("Segoe UI"), 11));
  SetTextColour(lblImgCount, kWhite);
  lblKey = new QLabel(QStringLiteral("KEY"), fraTool);
  lblKey->setObjectName(QStringLiteral("lblKey"));
  lblKey->installEventFilter(this);
  cmdMPR = Button(fraTool, "cmdMPR", "MPR");
  cmd3D = {Button(fraTool, "cmd3D(0)", "3D a", "fast 3D"), Button(fraTool, "cmd3D(1)", "3D b", "3D ver2")};
  chkTile = Check(fraTool, "chkTile", "Tile");
  chkSync = Check(fraTool, "chkSync", "sync");
  chkMax = Check(fraTool, "chkMax", "+");
  auto* tools = new QHBoxLayout(fraTool);
  tools->setContentsMargins(2, 0, 2, 0);
  // Buttons as wide as their words: the tool frame takes the caption's room in narrow panes.
  tools->setSpacing(Twips(45));
  for (QPushButton* b : {cmdMPR, cmd3D[0], cmd3D[1]})
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + Twips(180));
  connect(cmdMPR, &QPushButton::clicked, this, &DViewer::cmdMPR_Click);
  for (int i : {0, 1}) connect(cmd3D[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmd3D_Click(i); });
  for (QWidget* w : std::initializer_list<QWidget*>{cmdPrevpage, lblImgCount, cmdNextPage, lblKey, cmdMPR, cmd3D[0],
                                                    cmd3D[1], chkTile, chkSync, chkMax})
    tools->addWidget(w);
  for (QPushButton* b : {cmdPrevpage, cmdNextPage}) b->setFixedWidth(Twips(300));

  fraTile = new QGroupBox(QStringLiteral("Tile"), this);
  fraTile->setObjectName(QStringLiteral("fraTile"));
  fraTile->hide();
  cmnuTile1x1 = Button(fraTile, "cmnuTile1x1", "1x1");
  cmnuTile2x1 = Button(fraTile, "cmnuTile2x1", "2x1");
  cmnuTile2x2 = Button(fraTile, "cmnuTile2x2", "2x2");
  cmnuTile6x6 = Button(fraTile, "cmnuTile6x6", "6x6");
  auto* view = new QGroupBox(QStringLiteral("Tile Image View"), fraTile);
  txtRows = new QLineEdit(QStringLiteral("2"), view);
  txtRows->setObjectName(QStringLiteral("txtRows"));
  txtCols = new QLineEdit(QStringLiteral("2"), view);
  txtCols->setObjectName(QStringLiteral("txtCols"));
  RowSpin = new QScrollBar(Qt::Vertical, view);
  RowSpin->setObjectName(QStringLiteral("RowSpin"));
  ColSpin = new QScrollBar(Qt::Vertical, view);
  ColSpin->setObjectName(QStringLiteral("ColSpin"));
  auto* viewLayout = new QHBoxLayout(view);
  viewLayout->addWidget(new QLabel(QStringLiteral(" Rows:"), view));
  for (QWidget* w : std::initializer_list<QWidget*>{txtRows, RowSpin}) viewLayout->addWidget(w);
  viewLayout->addWidget(new QLabel(QStringLiteral(" Col:"), view));
  for (QWidget* w : std::initializer_list<QWidget*>{txtCols, ColSpin}) viewLayout->addWidget(w);
  for (QLineEdit* t : {txtRows, txtCols}) {
    t->setReadOnly(true);
    t->setFixedWidth(Twips(400));
  }
  for (QScrollBar* s : {RowSpin, ColSpin}) {
    s->setRange(1, 10);
    s->setValue(10);
  }
  auto* tileLayout = new QHBoxLayout(fraTile);
  for (QWidget* w : std::initializer_list<QWidget*>{cmnuTile1x1, cmnuTile2x1, cmnuTile2x2, cmnuTile6x6, view})
    tileLayout->addWidget(w);
  fraTile->adjustSize();

  BuildCineBar();

  connect(cmnuTile1x1, &QPushButton::clicked, this, &DViewer::cmnuTile1x1_Click);
  connect(cmnuTile2x1, &QPushButton::clicked, this, &DViewer::cmnuTile2x1_Click);
  connect(cmnuTile2x2, &QPushButton::clicked, this, &DViewer::cmnuTile2x2_Click);
  connect(cmnuTile6x6, &QPushButton::clicked, this, &DViewer::cmnuTile6x6_Click);
  connect(cmdNextPage, &QPushButton::clicked, this, &DViewer::cmdNextPage_Click);
  connect(cmdPrevpage, &QPushButton::clicked, this, &DViewer::cmdPrevPage_Click);
  connect(chkTile, &QCheckBox::clicked, this, &DViewer::chkTile_Click);
  connect(chkMax, &QCheckBox::clicked, this, &DViewer::chkMax_Click);
  connect(txtRows, &QLineEdit::textChanged, this, &DViewer::txtRows_Change);
  connect(txtCols, &QLineEdit::textChanged, this, &DViewer::txtCols_Change);
  connect(RowSpin, &QScrollBar::valueChanged, this, &DViewer::RowSpin_Change);
  connect(ColSpin, &QScrollBar::valueChanged, this, &DViewer::ColSpin_Change);
  connect(MyViewerM, &DicomViewer::KeyDown, this, &DViewer::MyViewerM_KeyDown);
  connect(MyViewerM, &DicomViewer::KeyPress, this, &DViewer::MyViewerM_KeyPress);
  connect(MyViewerM, &DicomViewer::KeyUp, this, &DViewer::MyViewerM_KeyUp);
  connect(MyViewerM, &DicomViewer::DblClick, this, &DViewer::MyViewerM_DblClick);
  connect(MyViewerM, &DicomViewer::MouseDown, this, &DViewer::MyViewerM_MouseDown);
  connect(MyViewerM, &DicomViewer::MouseMove, this, &DViewer::MyViewerM_MouseMove);
  connect(MyViewerM, &DicomViewer::MouseUp, this, &DViewer::MyViewerM_MouseUp);
  connect(MyViewerM, &DicomViewer::MouseWheel, this, &DViewer::MyViewerM_MouseWheel);
}

DViewerHost& DViewer::Host() const {
  if (host_) return *host_;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* host = dynamic_cast<DViewerHost*>(w)) return *host;
  throw ClientError(QStringLiteral("Object required"));
}

void DViewer::SetShowFrame(bool on) {
  showFrame_ = on;
  UserControl_Resize();
}

void DViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UserControl_Resize();
}

void DViewer::PlaceLoadProblems() {
  const QRect area = MyViewerM->geometry();
  lblLoadProblems->setGeometry(area.x(), area.y(), area.width(), std::min(area.height(), lblLoadProblems->heightForWidth(area.width()) + 4));
  lblLoadProblems->raise();
}

void DViewer::ShowLoadProblems(const clsExam& exam) {
  const QStringList& problems = exam.LoadProblems;
  if (problems.isEmpty() && exam.MissingFolders.isEmpty()) {
    lblLoadProblems->hide();
    return;
  }
  // A folder that cannot be reached first, once; then the count, and the files that failed apart.
  lblLoadProblems->setText(UnreadImagesLines(exam.MissingFolders, exam.MissingFolderImages, problems, exam.ImagesNotTried).join(QLatin1Char('\n')));
  lblLoadProblems->setToolTip((exam.MissingFolders + problems).join(QLatin1Char('\n')));
  lblLoadProblems->show();
  PlaceLoadProblems();
}

void DViewer::UserControl_Resize() {
  const int w = width(), h = height();
  const bool cine = !fraCINE->isHidden();
  if (showFrame_) {
    const int top = Twips(cine ? 751 : 376);
    MyViewerM->setGeometry(Twips(25), top, w - Twips(50), h - top - Twips(25));
    fraSel->setGeometry(0, 0, w, Twips(376));
    fraSel->show();
    fraTool->adjustSize();
    fraTool->setGeometry(w - fraTool->width(), 0, fraTool->width(), Twips(376));
    // The caption between the cached mark and the tool buttons, under neither.
    const int cached = Twips(200);
    lblCached->setGeometry(0, 0, cached, Twips(376));
    lblSeriesDesc->setGeometry(cached, 0, std::max(0, w - fraTool->width() - cached), Twips(376));
    lblSeriesDesc->lower();
  } else {
    const int top = cine ? Twips(376) : 0;
    MyViewerM->setGeometry(0, top, w, h - top);
    fraSel->hide();
  }
  if (cine) {
    fraCINE->setGeometry(0, Twips(376), w, Twips(376));
    PlaceCineBar(w);
  }
  if (!lblLoadProblems->isHidden()) PlaceLoadProblems();
}

// ---- Series ----

void DViewer::Init() {
  txtRows->setText(QStringLiteral("0"));
  txtCols->setText(QStringLiteral("0"));
  SavedRows = 3;
  SavedCols = 3;
  IntImg = 0;
  lblSeriesDesc->setText(QString());
  lblSeriesDesc->setToolTip(QString());
  lblLoadProblems->hide();
  MyViewerM->Images().Clear();
  MyViewerM->update();
  Modi = 1;
  if (!MyobjExam) MyobjExam = std::make_shared<clsExam>();
  bool off = false;
  Enable3D(off);
  BorderColor = kGrey;
  SetTextColour(lblKey, 0);
  SetTextColour(lblCached, 0);
}

void DViewer::StartVariables() {
  DownX = DownY = LastX = LastY = 0;
  ZoomOffsetX = ZoomOffsetY = ZoomStart = 0;
}

void DViewer::ResetForLoad() {
  Client().SeriesLoading = true;
  Init();
  MyViewerM->hide();
  QApplication::processEvents();
}

void DViewer::LoadSeries(const QString& SerUID, const QString& StuUID, const QString& SeriesNum,
                         const QString& Modality) {
  // However the load ends, the other panes get their grid changes back and the viewer is seen.
  struct EndOfLoad {
    QPointer<DicomViewer> viewer;
    ~EndOfLoad() {
      Client().SeriesLoading = false;
      if (viewer) viewer->show();
    }
  } end{MyViewerM};
  if (!MyobjExam) MyobjExam = std::make_shared<clsExam>();
  // Another study gets an exam object of its own: a result-entry window may hold the old one.
  if (MyobjExam->StudyUID != StuUID && !MyobjExam->StudyUID.isEmpty()) MyobjExam = std::make_shared<clsExam>();
  clsExam& exam = *MyobjExam;
  exam.SeriesNum = SeriesNum;
  // KeyJumpList lives on across loads: the k key first visits what is left of the last list.
  ResetForLoad();
  if (exam.StudyUID != StuUID) {
    exam.StudyUID = StuUID;
    exam.GetExamInfo();
  }
  if (exam.Sex == QLatin1String("M"))
    BorderColor = kBlue;
  else if (exam.Sex == QLatin1String("F"))
    BorderColor = kRed;
  exam.LoadSeries(SerUID.trimmed(), SeriesNum, Modality, MyViewerM, false);
  MyViewerM->hide();
  ShowLoadProblems(exam);
  exam.LoadKeyImages();
  UpdateKeyTip();
  SetTextColour(lblCached, exam.IsCached ? kWhite : 0);
  lblKey->setFrameShape(exam.KeyImages.isEmpty() ? QFrame::NoFrame : QFrame::Box);
  SetFormSelected(true);
  Is3DImage = false;
  if (MyViewerM->Images().Count() > 0) {
    exam.SeriesDesc = Unpadded(MyViewerM->Images().Item(1)->SeriesDescription());
    AutoSelectWL();
  }
  MyViewerM->show();
  AfterLoad();
}

void DViewer::AfterLoad() {
  SetSmoothing();
  AdjustGrid();
  if (Client().Settings.chkVOILUT == 0) ApplyVOILUTSetting();
  clsExam& exam = *MyobjExam;
  if (auto image = ShownImage()) {
    image->Zoom = image->ActualPlacement(MyViewerM->TileRect(IntImg).size()).zoom;
    MyViewerM->SetCurrentIndex(1);
    const QString caption = SeriesCaption();
    lblSeriesDesc->setText(caption);
    lblSeriesDesc->setToolTip(caption);
    RefreshLabels();
    if (image->StudyInstanceUID() != exam.StudyUID && exam.StudyUID.isEmpty()) exam.StudyUID = image->StudyInstanceUID();
  }
  const ClientSettings& s = Client().Settings;
  const QString& m = exam.Modality;
  bool enable3D = false;
  if (m == QLatin1String("CR") || m == QLatin1String("MG") || m == QLatin1String("DX") || m.isEmpty()) {
    Modi = s.WLSensCR;
    ChangeAll = 0;
    MouseWheelFunction = 0;
  } else if (m == QLatin1String("CT") || m == QLatin1String("MR")) {
    Modi = m == QLatin1String("CT") ? s.WLSensCT : s.WLSensMR;
    enable3D = true;
    ChangeAll = 1;
    MouseWheelFunction = 1;
  } else if (m == QLatin1String("US")) {
    ChangeAll = 1;
    MouseWheelFunction = 1;
  } else {
    Modi = 1;
    MouseWheelFunction = 1;
  }
  Enable3D(enable3D);
  // From here a failing step is passed over: a host without these members still gets a viewer.
  const auto step = [](const char* what, const auto& work) {
    try {
      work();
    } catch (const std::exception& e) {
      LogMessage(QLatin1String(what) + QStringLiteral(": ") + ErrorDescription(e));
    }
  };
  step("optWheel", [&] {
    if (MouseWheelFunction != 0)
      Host().optWheelNextImage();
    else
      Host().optWheelZoom();
  });
  step("StartMouseF", [&] { StartMouseF(); });
  if (static_cast<double>(Modi) == 0) Modi = 1;
  StartVariables();
  Client().SeriesLoading = false;
  MyViewerM->show();
}

QString DViewer::SeriesCaption() const {
  const auto image = ShownImage();
  if (!image) return {};
  QString name = Unpadded(image->PatientName());
  name.replace(QLatin1Char('^'), QLatin1Char('_'));
  const QStringList parts{name,
                          Unpadded(image->StudyDescription()),
                          Unpadded(image->SeriesDescription()),
                          ElementText(*image, tags::ProtocolName),
                          ElementText(*image, tags::BodyPartExamined),
                          ElementText(*image, tags::StudyDate)};
  return parts.join(QLatin1Char(' ')).trimmed();
}

void DViewer::AutoSelectWL() {
  const clsExam& exam = *MyobjExam;
  const ClientState& c = Client();
  if (exam.SeriesDesc.isEmpty() || exam.Modality != QLatin1String("CT") || c.Settings.chkAutoSelWL != 1) return;
  if (exam.SeriesDesc.toUpper().contains(QLatin1String("REPORT")) || exam.SeriesDesc == QLatin1String("SCOUT")) return;
  const QString name = exam.ExamName.toUpper();
  for (int i = 0; i < c.WLPresetCount && i < c.WLPresets.size(); ++i) {
    const WLPreset& row = c.WLPresets[i];
    if (name.contains(row.Description.toString().toUpper())) {
      SetWL(static_cast<std::int32_t>(vb::Val(row.Width.toString().toStdString())),
            static_cast<std::int32_t>(vb::Val(row.Level.toString().toStdString())), 0);
      return;
    }
  }
}

void DViewer::LoadSeriesNo(std::int16_t SerNo) {
  if (!MyobjExam) MyobjExam = std::make_shared<clsExam>();
  const clsExam& exam = *MyobjExam;
  if (exam.SeriesCount() <= 0) return;
  LoadSeries(exam.SeriesListItem(SerNo, 1).trimmed(), exam.StudyUID, exam.SeriesListItem(SerNo, 3).trimmed(),
             exam.SeriesListItem(SerNo, 4).trimmed());
}

void DViewer::SetWL(std::int32_t Width, std::int32_t Level, std::int32_t ViewerIntImg) {
  DicomImages& images = MyViewerM->Images();
  if (ViewerIntImg != 0) {
    auto image = images.Item(ViewerIntImg);
    if (!image) throw ClientError(QStringLiteral("Subscript out of range"));
    image->SetWindow(Level, Width);
    return;
  }
  for (int i = 1; i <= images.Count(); ++i) images.Item(i)->SetWindow(Level, Width);
  MyViewerM->update();
}

bool DViewer::HasData() const { return MyViewerM->Images().Count() > 0; }

int DViewer::SyncScroll() const { return chkSync->isChecked() ? 1 : 0; }

void DViewer::SetFormSelected(bool selected) {
  SetBackColour(fraSel, selected ? kOrange : 0);
  SetBackColour(fraTool, selected ? kOrange : 0);
}

void DViewer::AddCaption(const QString& CaptoAdd) {
  lblSeriesDesc->setText(lblSeriesDesc->text() + QLatin1Char(' ') + CaptoAdd);
  lblSeriesDesc->setToolTip(lblSeriesDesc->text());
}

std::shared_ptr<DicomImage> DViewer::CurrentImage() const {
  // A caller always gets an image object; reading an empty one finds no attributes.
  // After MPR IntImg may name a slice past the two reformats the control holds.
  const std::shared_ptr<DicomImage> shown = IntImg == 0 ? nullptr : ShownImage();
  return shown ? shown : DicomImage::Empty();
}

std::shared_ptr<DicomImage> DViewer::ShownImage() const { return MyViewerM->Images().Item(IntImg); }

void DViewer::StretchFix() {
  // The inner viewer keeps no stretch flag of its own: each image carries it, so there is
  // nothing to copy.
}

void DViewer::Enable3D(bool& Enable3D) {
  if (MyViewerM->Images().Count() < 2 && Enable3D) Enable3D = false;
  for (QPushButton* b : {cmd3D[0], cmd3D[1], cmdMPR}) b->setVisible(Enable3D);
}

// ---- Current image ----

void DViewer::PreviousImage() { ChangeImage(0, -1, false); }
void DViewer::NextImage() { ChangeImage(0, 1, false); }

void DViewer::ChangeImage(int NewImg, int Direction, bool NoEvent) {
  DicomImages& images = MyViewerM->Images();
  const int count = images.Count();
  if (count == 0) return;
  int target = Direction != 0 ? IntImg + Direction : NewImg;
  target = std::clamp(target, 1, count);
  if (target == IntImg) return;
  const int rows = MyViewerM->Rows(), cols = MyViewerM->Columns();
  // The old frame goes in every grid: in one tile it would stay on an image not shown and come
  // back with the grid beside the new one.
  if (auto old = images.Item(IntImg)) old->FrameWidth = 0;
  int first = MyViewerM->CurrentIndex();
  if ((rows == 1 && cols == 1) || target == 1)
    first = target;
  else if (target > IntImg && first + rows * cols - 1 < target)
    first = target - rows * cols + 1;
  else if (target < IntImg && target < first)
    first = target;
  MyViewerM->SetCurrentIndex(first);
  IntImg = static_cast<std::int16_t>(target);
  sNewImg();
  // The colour mirrors the list, also once a reset emptied it.
  const QString& keys = MyobjExam ? MyobjExam->KeyImages : QString();
  // MPR images are no images of the series: none of them is a key image.
  SetTextColour(lblKey, !Is3DImage && keys.contains(QLatin1Char('|') + QString::number(IntImg) + QLatin1Char('|')) ? kWhite : 0);
  if (!NoEvent) emit ImageChanged(IntImg, Direction);
}

void DViewer::sNewImg() {
  lblImgCount->setText(QStringLiteral("%1/%2").arg(IntImg).arg(MyViewerM->Images().Count()));
  // The tool strip was sized for the counter it held then: "150/300" would lose its end in the
  // room of "1/300".
  if (lblImgCount->width() < lblImgCount->sizeHint().width() && !fraSel->isHidden()) UserControl_Resize();
  UpdateCineBar();
  if (auto image = ShownImage()) {
    image->FrameWidth = 2;
    image->FrameColour = BorderColor;
  }
  MyViewerM->update();
}

void DViewer::UpdateCineBar() {
  const auto image = ShownImage();
  if (image && image->FrameCount() > 1) {
    InitCine();
    if (fraCINE->isHidden()) {
      fraCINE->show();
      UserControl_Resize();
    }
  } else if (!fraCINE->isHidden()) {
    fraCINE->hide();
    UserControl_Resize();
  }
}

bool DViewer::KeyShownMarked() const { return lblKey->palette().color(QPalette::WindowText) != QColor(Qt::black); }

void DViewer::lblKey_Click() {
  Guarded("lblKey_Click", [this] {
    // With no image on show there is nothing to mark (number 0 would be stored).
    if (IntImg < 1 || !MyobjExam || Is3DImage) return;
    clsExam& exam = *MyobjExam;
    // The mark is set or taken away in the list as stored now: marks another workstation set
    // since this viewer read the list stay.
    const bool marked = !KeyShownMarked();
    if (!exam.MarkKeyImage(IntImg, marked)) return;
    SetTextColour(lblKey, marked ? kWhite : 0);
    UpdateKeyTip();
  });
}

void DViewer::lblKey_DblClick() {
  Guarded("lblKey_DblClick", [this] {
    if (!MyobjExam) return;
    ui::MessageRequest box;
    box.text = "Reset key images?";
    box.buttons = ui::MsgButtons::YesNo;
    if (ui::prompts().messageBox(box, this) != ui::MsgResult::Yes) return;
    MyobjExam->KeyImages.clear();
    MyobjExam->SaveKeyImages();
  });
}

void DViewer::UpdateKeyTip() {
  const QString keys = MyobjExam ? MyobjExam->KeyImages : QString();
  lblKey->setToolTip(QStringLiteral("key images: ") + keys + QStringLiteral(" (press 'k' to jump to images) "));
}

// ---- Labels and display ----

void DViewer::RefreshLabels() {
  if (Client().Settings.ViewLabels != 0) {
    Labels_RefreshAll();
    return;
  }
  DicomImages& images = MyViewerM->Images();
  for (int i = 1; i <= images.Count(); ++i) images.Item(i)->Labels().Clear();
  MyViewerM->update();
}

void DViewer::SetSmoothing() {
  const ClientSettings& s = Client().Settings;
  DicomImages& images = MyViewerM->Images();
  for (int i = 1; i <= images.Count(); ++i) {
    auto image = images.Item(i);
    image->MagMode = static_cast<int>(s.MagMode);
    image->MinMode = s.MinMode;
    image->StretchToFit = true;
  }
}

void DViewer::ApplyVOILUTSetting() {
  DicomImages& images = MyViewerM->Images();
  for (int i = 1; i <= images.Count(); ++i) images.Item(i)->UseVOILUT = Client().Settings.chkVOILUT != 0;
}

void DViewer::AdjustZoom(double Amount) {
  if (ChangeAll == 1) {
    for (int i = 1; i <= MyViewerM->Images().Count(); ++i) ZoomImage(i, Amount);
  } else {
    ZoomImage(IntImg, Amount);
  }
  MyViewerM->update();
}

void DViewer::ZoomImage(int N, double Amount) {
  if (N == 0 || MyViewerM->Images().Count() == 0) return;
  auto image = MyViewerM->Images().Item(N);
  if (!image) throw ClientError(QStringLiteral("Subscript out of range"));
  image->Zoom = std::max(image->Zoom + Amount, 0.08);
  const double z = image->Zoom;
  const auto downX = static_cast<std::int16_t>(DownX), downY = static_cast<std::int16_t>(DownY);
  // The tools count offsets as the image pixel at the tile's corner, scaled: the negative of
  // the component's offsets, which place the picture's corner in the tile.
  if (ZoomStart > 0 && downX > 0 && downY > 0) {
    image->OffsetX = -static_cast<float>(ZoomOffsetX - (1 - z / ZoomStart) * (downX + ZoomOffsetX));
    image->OffsetY = -static_cast<float>(ZoomOffsetY - (1 - z / ZoomStart) * (downY + ZoomOffsetY));
  } else {
    image->OffsetX -= image->Width() / 2.0 * Amount;
    image->OffsetY -= image->Height() / 2.0 * Amount;
  }
}

void DViewer::FixFittedZoom() {
  auto image = ShownImage();
  if (image && image->StretchToFit) {
    const DicomImage::Placement shown = image->ActualPlacement(MyViewerM->TileRect(IntImg).size());
    DicomImages& images = MyViewerM->Images();
    for (int i = 1; i <= images.Count(); ++i) {
      auto each = images.Item(i);
      if (ChangeAll != 1 && each != image) continue;
      each->StretchToFit = false;
      each->Zoom = shown.zoom;
      each->OffsetX = shown.offsetX;
      each->OffsetY = shown.offsetY;
    }
  }
  StretchFix();
}

void DViewer::AddLabel(const QString& TextofLabel) {
  auto image = ShownImage();
  if (!image) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  auto label = image->Labels().AddNew();
  label->LabelText = TextofLabel;
  // The pointer is in the viewer's pixels; the label is tied to the image, so it is placed where
  // that point lies on the image and follows it through zoom and pan.
  label->Left = LastX;
  label->Top = LastY;
  label->FontSize = 20;
  label->ScaleWithCell = true;
  PlaceOnImage(*label, image);
  label->Bind(image);
  CurrentLabel() = label;
  MyViewerM->update();
}

QJsonObject DViewer::scriptState() const {
  const DViewer& pane = *this;
  const DicomViewer& v = *MyViewerM;
  QJsonObject o{{QStringLiteral("IntImg"), pane.IntImg},
                {QStringLiteral("images"), v.Images().Count()},
                {QStringLiteral("rows"), v.Rows()},
                {QStringLiteral("columns"), v.Columns()},
                {QStringLiteral("first"), v.CurrentIndex()},
                {QStringLiteral("caption"), pane.lblSeriesDesc->text()},
                {QStringLiteral("counter"), pane.lblImgCount->text()},
                {QStringLiteral("Modi"), static_cast<double>(pane.Modi)},
                {QStringLiteral("ChangeAll"), pane.ChangeAll},
                {QStringLiteral("MouseWheelFunction"), pane.MouseWheelFunction},
                {QStringLiteral("BorderColor"), static_cast<qint64>(pane.BorderColor)},
                {QStringLiteral("buttons3D"), !pane.cmdMPR->isHidden()},
                {QStringLiteral("keyImages"), pane.MyobjExam ? pane.MyobjExam->KeyImages : QString()},
                {QStringLiteral("keyMarked"), pane.KeyShownMarked()},
                {QStringLiteral("keyTip"), pane.lblKey->toolTip()},
                {QStringLiteral("KeyJumpList"), pane.KeyJumpList},
                {QStringLiteral("Is3DImage"), pane.Is3DImage},
                {QStringLiteral("loadProblems"), pane.lblLoadProblems->isHidden() ? QString() : pane.lblLoadProblems->text()}};
  if (const auto image = pane.ShownImage()) {
    const QRect tile = v.TileRect(pane.IntImg);
    const DicomImage::Placement shown = image->ActualPlacement(tile.size());
    // Where the image's pixel (0,0) stands in the pane's window and its scale, to probe a grab.
    const QPoint origin = v.mapTo(v.window(), tile.topLeft());
    o[QStringLiteral("level")] = image->WindowLevel();
    o[QStringLiteral("width")] = image->WindowWidth();
    o[QStringLiteral("zoom")] = shown.zoom;
    o[QStringLiteral("imageX")] = origin.x() + shown.offsetX;
    o[QStringLiteral("imageY")] = origin.y() + shown.offsetY;
    o[QStringLiteral("labels")] = LabelsState(*image);
  }
  // Every image's window and placement as the mouse tools left them.
  QJsonArray images;
  for (int i = 1; i <= v.Images().Count(); ++i) {
    const auto each = v.Images().Item(i);
    images.append(QJsonObject{{QStringLiteral("level"), each->WindowLevel()},
                              {QStringLiteral("width"), each->WindowWidth()},
                              {QStringLiteral("zoom"), each->Zoom},
                              {QStringLiteral("offsetX"), each->OffsetX},
                              {QStringLiteral("offsetY"), each->OffsetY},
                              {QStringLiteral("stretch"), each->StretchToFit}});
  }
  o[QStringLiteral("imageStates")] = images;
  o[QStringLiteral("cine")] = CineState();
  return o;
}

std::shared_ptr<DicomLabel>& DViewer::CurrentLabel() {
  static std::shared_ptr<DicomLabel> label;
  return label;
}

}  // namespace tavren::client
