#include "viewer/app/CMainFrame.h"

#include "viewer/app/BackgroundRead.h"

#include "viewer/app/CChildFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCCinePlayer.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"
#include "viewer/ui/controls/MCDlgWait.h"
#include "viewer/ui/controls/PumpMessages.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"
#include "viewer/ui/dialogs/MCDlgToolProperties.h"
#include "viewer/ui/dialogs/MCDlgWindowList.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace tavren::viewer {

namespace {
std::map<int, CMainFrame::PaneFactory>& Factories() {
  static std::map<int, CMainFrame::PaneFactory> factories;
  return factories;
}

// The image list's own window over the main window, for a series load handed none: its line and
// bar count the files. There is no Cancel; the window goes when the load returns.
class LoaderProgress : public MCSeriesProgress {
 public:
  explicit LoaderProgress(QWidget* parent) : window_(new ui::MCDlgWaitProgress()) { window_->Create(parent); }
  ~LoaderProgress() override {
    // The main window may have taken its child along already.
    if (!window_) return;
    window_->DestroyWindow();
    delete window_.data();
  }
  void SetRange(std::int32_t lower, std::int32_t upper) override {
    if (window_) window_->m_Progress->SetRange(lower, upper);
  }
  void SetPosition(std::int32_t position) override {
    if (window_) window_->m_Progress->SetPos(position);
  }
  void SetText(const std::string& text) override {
    if (!window_) return;
    window_->m_strText = QString::fromStdString(text);
    window_->UpdateData();
    window_->raise();
  }
  void PumpMessages() override { ui::PumpMessages(); }
  bool Cancelled() const override { return false; }

 private:
  QPointer<ui::MCDlgWaitProgress> window_;
};

// While a read runs on its worker the user works only its wait window: a click, key or drop meant
// for another window would start a second read into what the first is still filling, or act on a
// list half built. Painting, timers and the program's own calls go on.
class InputHold : public QObject {
 public:
  explicit InputHold(QWidget* open) : open_(open) { qApp->installEventFilter(this); }
  ~InputHold() override { qApp->removeEventFilter(this); }
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Drop: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Events on the way to a widget (its window's) are held where they arrive at it; a
        // shortcut arrives at its action.
        if (!widget) return event->type() == QEvent::Shortcut;
        return !(open_ && (widget == open_ || open_->isAncestorOf(widget)));
      }
      default:
        return false;
    }
  }

 private:
  QPointer<QWidget> open_;
};

// The wait window of a long read of one file or disc (a worker reads it meanwhile): its line
// names what is read, its bar follows the read and its Cancel stops it. It is made the first time
// the read lets events through, so a read that ends at once shows nothing; it stands over the
// dialog the read was started from, whose modality would otherwise hold its Cancel.
class ReadProgress : public MCSeriesProgress {
 public:
  explicit ReadProgress(QWidget* parent) : parent_(parent) {}
  ~ReadProgress() override {
    hold_.reset();
    if (!window_) return;
    window_->DestroyWindow();
    delete window_.data();
  }
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;
  void SetRange(std::int32_t lower, std::int32_t upper) override {
    lower_ = lower;
    upper_ = upper;
    if (window_) window_->m_Progress->SetRange(lower, upper);
  }
  void SetPosition(std::int32_t position) override {
    position_ = position;
    if (window_) window_->m_Progress->SetPos(position);
  }
  void SetText(const std::string& text) override {
    text_ = QString::fromStdString(text);
    if (!window_) return;
    window_->m_strText = text_;
    window_->UpdateData();
  }
  void PumpMessages() override {
    if (!window_ && !made_ && parent_) {
      made_ = true;
      window_ = new ui::MCDlgWaitCancel();
      window_->m_pCancel = &cancel_;
      window_->m_strText = text_;
      QWidget* modal = QApplication::activeModalWidget();
      window_->Create(modal ? modal : parent_.data());
      window_->m_Progress->SetRange(lower_, upper_);
      window_->m_Progress->SetPos(position_);
      hold_ = std::make_unique<InputHold>(window_);
    }
    ui::PumpMessages();
  }
  bool Cancelled() const override { return cancel_ != 0; }

 private:
  QPointer<QWidget> parent_;
  QPointer<ui::MCDlgWaitCancel> window_;
  std::unique_ptr<InputHold> hold_;
  bool made_ = false;
  int cancel_ = 0;
  QString text_;
  std::int32_t lower_ = 0, upper_ = 100, position_ = 0;
};
}  // namespace

const std::vector<CMainFrame::PaneInfo>& CMainFrame::Panes() {
  static const std::vector<PaneInfo> panes = {
      {ID_PANE_NAVIGATION, "Navigation", Qt::RightDockWidgetArea},
      {ID_PANE_TOOL_PROPERTIES, "Tool Properties", Qt::RightDockWidgetArea},
      {ID_PANE_ANNOTATIONS, "Annotations", Qt::RightDockWidgetArea},
      {ID_PANE_COLORS, "Colors", Qt::RightDockWidgetArea},
      {ID_PANE_TILES_LAYOUT, "Tiles Layout", Qt::RightDockWidgetArea},
      {ID_PANE_COLOR_SCHEME, "Color Scheme", Qt::RightDockWidgetArea},
      {ID_PANE_THUMBNAILS, "Thumbnails", Qt::LeftDockWidgetArea},
      {ID_PANE_DOCUMENTS, "Documents", Qt::LeftDockWidgetArea},
      {ID_PANE_DOCUMENT_LIST, "Document List", Qt::BottomDockWidgetArea},
      {ID_PANE_DICOMDIR, "DICOMDIR", Qt::BottomDockWidgetArea},
      {ID_PANE_LEVEL_WINDOW, "Level-Window", Qt::BottomDockWidgetArea},
  };
  return panes;
}

void CMainFrame::RegisterPaneFactory(int id, PaneFactory factory) { Factories()[id] = std::move(factory); }

bool CMainFrame::HasPaneFactory(int id) {
  auto it = Factories().find(id);
  return it != Factories().end() && it->second;
}

CMainFrame::CMainFrame(ui::CommandRouter* router) : router_(router) {
  setObjectName("CMainFrame");
  setWindowTitle("ZeltoViewer");
  LoadCustomPalettes();
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("mdiClient");
  mdi_->setBackground(palette().color(QPalette::Dark));
  setCentralWidget(mdi_);

  QStatusBar* status = statusBar();
  status->setObjectName("statusBar");
  windowLevelLabel_ = new QLabel(this);
  windowLevelLabel_->setObjectName("lblWindowLevel");
  status->addPermanentWidget(windowLevelLabel_);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* l = new QLabel(indicator, this);
    l->setEnabled(false);
    status->addPermanentWidget(l);
  }

  BuildMenuCommands();
  RebuildMenus();
  frameCombo_ = new QComboBox(this);
  frameCombo_->setObjectName("cboFrame");
  frameCombo_->setFixedWidth(60);
  connect(frameCombo_, qOverload<int>(&QComboBox::activated), this, &CMainFrame::OnSelectFrame);
  CreateCommandBars();
  router_->addShortcutsTo(this);

  for (const PaneInfo& p : Panes())
    commands_.onCommand(p.id, [this, id = p.id] {
      if (QDockWidget* dock = ShowPane(id)) dock->widget()->setFocus();
    });
  BuildPaneCommands();
  InstallDocumentPanes();
  CreateDockingPanes();
  LoadLayoutFile();
  // The frame starts maximised, but where nothing maximises it (no window manager) it keeps its
  // normal size, which the panes' wishes would make larger than the screen.
  if (const QScreen* screen = this->screen()) setGeometry(screen->availableGeometry());
  commands_.onCommand(ID_WINDOW_TILE_VERT, [this] { mdi_->tileSubWindows(); });
  commands_.onCommand(ID_WINDOW_EDIT, [this] { OnEditWindow(); });
  commands_.onCommand(ID_WINDOW_TILE, [this] { OnTileWindow(); });
  commands_.onUpdate(ID_WINDOW_EDIT, [this](ui::CommandUI& ui) { ui.SetCheck(!m_bTileWindow); });
  commands_.onUpdate(ID_WINDOW_TILE, [this](ui::CommandUI& ui) { ui.SetCheck(m_bTileWindow); });

  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { SetActiveDocument(); });
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
  timer->start(75);
  CZeltoDICOMDoc::SetFrameLink(this);
  SetOwnSeriesProgressRoute([this] { return std::make_unique<LoaderProgress>(this); });
  SetReadProgressRoute([this] { return std::make_unique<ReadProgress>(this); });
}

CMainFrame::~CMainFrame() {
  CZeltoDICOMDoc::SetFrameLink(nullptr);
  SetOwnSeriesProgressRoute(nullptr);
  SetReadProgressRoute(nullptr);
  ui::SetRedrawActiveView(nullptr);
  ui::SetRefreshToolState(nullptr);
  imaging::MCColorMaps::SetCustomPaletteStore(nullptr);
  // Windows that go with the frame's own children report to nobody.
  for (CChildFrame* c : findChildren<CChildFrame*>()) disconnect(c, &CChildFrame::documentClosing, this, nullptr);
  // Children own documents whose views report to this frame while they go.
  for (QMdiSubWindow* w : mdi_->subWindowList()) delete w;
}

QDockWidget* CMainFrame::Pane(int id) const {
  auto it = panes_.find(id);
  return it == panes_.end() ? nullptr : it->second;
}

void CMainFrame::MakePaneWindow(int id) {
  QDockWidget* dock = Pane(id);
  // A dock holds its placeholder until the pane first shows.
  QWidget* placeholder = dock ? dock->widget() : nullptr;
  if (!placeholder || placeholder->objectName() != QLatin1String("panePlaceholder")) return;
  placeholder->setObjectName("paneEmpty");
  auto it = Factories().find(id);
  QWidget* content = it != Factories().end() && it->second ? it->second(this) : nullptr;
  if (!content) return;
  dock->setWidget(content);
  delete placeholder;
}

QDockWidget* CMainFrame::ShowPane(int id) {
  QDockWidget* dock = Pane(id);
  if (!dock) return nullptr;
  MakePaneWindow(id);
  dock->show();
  dock->raise();
  return dock;
}

void CMainFrame::AddChild(CChildFrame* child) {
  mdi_->addSubWindow(child);
  child->showMaximized();
  mdi_->setActiveSubWindow(child);
  // The main window gives the focus back to its focus widget when a dialog that ran the open
  // closes; left on the view shown before, that would bring the older document back to the front.
  child->GetView()->setFocus();
  connect(child->GetView(), &CZeltoDICOMView::commandRequested, router_,
          [this](int id) { router_->execute(id); });
  connect(child, &CChildFrame::commandRequested, router_, [this](int id) { router_->execute(id); });
  connect(child, &CChildFrame::documentClosing, this, &CMainFrame::OnDocumentClosing);
  child->ActivateFrame(m_bTileWindow);
  connect(child, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &CMainFrame::SetActiveDocument); });
  // A window of a batch is first seen now, in the order the batch opens them.
  if (documentBatch_ > 0 && !m_DocumentOrder.contains(child)) m_DocumentOrder.push_back(child);
  SetActiveDocument();
}

CChildFrame* CMainFrame::ActiveChild() const {
  // The current window stays known while the main window itself is not active (offscreen runs).
  return qobject_cast<CChildFrame*>(mdi_->currentSubWindow());
}

CZeltoDICOMView* CMainFrame::ActiveView() const {
  CChildFrame* c = ActiveChild();
  return c ? c->GetView() : nullptr;
}

CZeltoDICOMDoc* CMainFrame::ActiveDocument() const {
  CChildFrame* c = ActiveChild();
  return c ? c->GetDocument() : nullptr;
}

QList<CChildFrame*> CMainFrame::Children() const {
  QList<CChildFrame*> out;
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (auto* c = qobject_cast<CChildFrame*>(w)) out.push_back(c);
  return out;
}

QList<CChildFrame*> CMainFrame::ChildrenInStackingOrder() const {
  QList<CChildFrame*> out;
  const QList<QMdiSubWindow*> stack = mdi_->subWindowList(QMdiArea::StackingOrder);
  // Qt lists the stack bottom first; the active child heads the list when it is not on top.
  if (CChildFrame* active = ActiveChild()) out.push_back(active);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (auto* c = qobject_cast<CChildFrame*>(*it); c && !out.contains(c)) out.push_back(c);
  return out;
}

void CMainFrame::OnWindowList() {
  std::vector<ui::MCDlgWindowList::Window> windows;
  for (CChildFrame* c : ChildrenInStackingOrder()) windows.push_back({c, c->GetDocument()});
  ui::MCDlgWindowList dialog(std::move(windows), [this](QWidget* w) {
    if (auto* c = qobject_cast<CChildFrame*>(w); c && Children().contains(c)) mdi_->setActiveSubWindow(c);
  });
  dialog.exec();
}

bool CMainFrame::IsActiveDocument(const CZeltoDICOMDoc* doc) const { return doc && doc == ActiveDocument(); }

void CMainFrame::ShowWindowLevel(std::int32_t centre, std::int32_t width) {
  shownCentre_ = centre;
  shownWidth_ = width;
  // A frame that shows no pixels has no window to speak of.
  const CZeltoDICOMDoc* doc = ActiveDocument();
  const bool pixels = !doc || doc->GetCurrentBitmap();
  windowLevelLabel_->setText(pixels ? QStringLiteral("WL: %1 WW: %2").arg(centre).arg(width) : QString());
  RefreshLevelWindowPane(centre, width);
}

void CMainFrame::RefreshFrameControls() {
  UpdateFrameCombos();
  RefreshFontPane();
}

void CMainFrame::SetActiveDocument() {
  // Each window's own state is reset as it becomes active; the rest waits for the batch's end.
  if (documentBatch_ > 0) {
    if (CZeltoDICOMView* v = ActiveView()) v->OnResetView();
    batchRefreshDue_ = true;
    return;
  }
  RebuildMenus();
  if (CZeltoDICOMView* v = ActiveView()) v->OnResetView();
  if (CZeltoDICOMDoc* d = ActiveDocument()) d->UpdateFramePanes();
  BindPanes();
  FollowActiveDocument(ActiveDocument());
  router_->refresh();
}

void CMainFrame::OnEditWindow() {
  m_bTileWindow = false;
  for (CChildFrame* c : Children()) c->ShowEditLayout();
  router_->refresh();
}

void CMainFrame::OnTileWindow() {
  m_bTileWindow = true;
  const std::int32_t layout = GetProfileInt("Tiles Layout", "Layout", 3);
  for (CChildFrame* c : Children()) {
    c->ShowTileLayout();
    CZeltoDICOMView* v = c->GetView();
    const std::int32_t display = layout == 15 ? 2 : 1;
    if (v && v->GetTileMode() != display) v->SetTileMode(display);
  }
  router_->refresh();
}

void CMainFrame::SetTilesLayout(std::int32_t first, std::int32_t second, std::int32_t size) {
  if (!m_bTileWindow) {
    router_->execute(ID_WINDOW_TILE);
    return;
  }
  for (CChildFrame* c : Children()) {
    CZeltoDICOMView* v = c->GetView();
    if (!v) continue;
    if (v->GetTileMode() != 1) v->SetTileMode(1);
    v->SetTileGrid(first, second, size);
    v->OnFitOnScreen();
  }
}

void CMainFrame::SwitchToTilesLayout() {
  if (!m_bTileWindow) {
    router_->execute(ID_WINDOW_TILE);
    return;
  }
  for (CChildFrame* c : Children())
    if (CZeltoDICOMView* v = c->GetView(); v && v->GetTileMode() != 2) v->SetTileMode(2);
}

void CMainFrame::OnToolChanged() {
  MCCinePlayer::ToolChanged();
  router_->refresh();
  if (const std::int32_t t = AppState().currentTool; ToolStyle(t) && AnnotationUi().reloadFontPane)
    AnnotationUi().reloadFontPane();
  if (CZeltoDICOMView* v = ActiveView()) v->OnResetView();
  // A selection tool brings the tool properties pane up at its page.
  if (const std::int32_t t = AppState().currentTool; t >= kToolSelRectangle && t <= kToolSelEyeDropper) {
    ShowPane(ID_PANE_TOOL_PROPERTIES);
    if (toolPropertiesPane_) toolPropertiesPane_->ShowToolPage();
  }
  ShowToolPane(AppState().currentTool);
  setFocus();
}

void CMainFrame::OnTimer() {
  if (CZeltoDICOMView* v = ActiveView()) v->OnTimer(31101);
}

// ---- The progress window of per-frame loops

void CMainFrame::BeginProgress(std::int32_t lower, std::int32_t upper) {
  EndProgress();
  progress_ = new ui::MCDlgWaitProgress();
  if (!progress_->Create(this)) {
    EndProgress();
    return;
  }
  progress_->m_Progress->SetRange(lower, upper);
}

void CMainFrame::SetProgress(std::int32_t position) {
  if (!progress_ || !progress_->IsWindow()) return;
  progress_->m_Progress->SetPos(position);
  // The window paints between frames; input waits until the loop is over.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CMainFrame::EndProgress() {
  if (!progress_) return;
  if (progress_->IsWindow()) progress_->DestroyWindow();
  delete progress_;
  progress_ = nullptr;
}

// ---- The wait window of a document's own series load

namespace {

// Shown at once, gone with the object; the main frame may delete it first when the program ends
// while the load lets events through.
class SeriesLoadWindow : public MCSeriesProgress {
 public:
  explicit SeriesLoadWindow(QWidget* owner) : window_(new ui::MCDlgWaitForDICOMDIR()), progress_(window_) {
    window_->Create(owner);
    window_->m_ProgressUpper->SetRange(0, 1);
    window_->m_ProgressUpper->SetPos(0);
    window_->m_strUpper = QString::fromLatin1(ui::kOpenSeries);
    window_->m_strLower = QString::fromLatin1(ui::kOpenFiles);
    window_->UpdateData();
    window_->show();
  }
  ~SeriesLoadWindow() override { delete window_.data(); }
  SeriesLoadWindow(const SeriesLoadWindow&) = delete;
  SeriesLoadWindow& operator=(const SeriesLoadWindow&) = delete;

  void SetRange(std::int32_t lower, std::int32_t upper) override {
    if (window_) progress_.SetRange(lower, upper);
  }
  void SetPosition(std::int32_t position) override {
    if (window_) progress_.SetPosition(position);
  }
  void SetText(const std::string& text) override {
    if (window_) progress_.SetText(text);
  }
  void PumpMessages() override { progress_.PumpMessages(); }
  bool Cancelled() const override { return window_ && progress_.Cancelled(); }

 private:
  QPointer<ui::MCDlgWaitForDICOMDIR> window_;
  media::WaitForDicomdirProgress progress_;
};

// A dialog that loads series into the document (View DICOMDIR/Folder Contents) still holds it
// while it runs: the window waits until no modal window is open.
void CloseWhenNoModalWindow(CChildFrame* child, int delayMs) {
  QTimer::singleShot(delayMs, child, [child] {
    if (QApplication::activeModalWidget())
      CloseWhenNoModalWindow(child, 50);
    else
      child->close();
  });
}

}  // namespace

std::unique_ptr<MCSeriesProgress> CMainFrame::BeginSeriesProgress() {
  return std::make_unique<SeriesLoadWindow>(this);
}

void CMainFrame::CloseDocumentLater(CZeltoDICOMDoc* doc) {
  for (CChildFrame* c : Children())
    if (c->GetDocument() == doc) CloseWhenNoModalWindow(c, 0);
}

void CMainFrame::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void CMainFrame::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace tavren::viewer
