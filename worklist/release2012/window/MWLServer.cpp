/*
 * Builds a two-tab window from twip coordinates and keeps it in step with a server object that it
 * holds by reference. Clicks go out to that server, and its changed signal comes back to
 * refresh(), which copies the server's state into the widgets. Form_Load has to follow
 * construction, since the constructor starts nothing and shows no server state. While refresh()
 * sets the boxes, showing_ is true and the box handlers do nothing. Resize events drive a separate
 * pass that stretches the log and moves the button frame.
 */
#include "MWLServer.h"

#include "platform/ui/ControlNames.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>

namespace tavren::worklist::release2012::window {

namespace {

using ui::named;

// Integer division drops the fraction: 400 twips give 26 pixels, not 26.7. Parts converted one by
// one can add up to less than their sum: px(400) + px(500) is 59, while px(900) is 60.
int px(int twips) { return twips / MWLServer::kTwipsPerPixel; }

void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(px(left), px(top), px(width), px(height));
}

}  // namespace

QString MWLServer::caption() {
  return QStringLiteral("Tavren Modality Worklist Server v.") + QStringLiteral(TAVREN_VERSION) +
         QStringLiteral(" (2012 release)");
}

// The server has to outlive the window, which keeps only a reference. The widgets hang below this
// window in the parent tree and are deleted with it.
MWLServer::MWLServer(release2012::MWLServer& server, QWidget* parent) : QWidget(parent), server_(server) {
  setWindowTitle(caption());
  QFont verdana(QStringLiteral("Verdana"));
  QFont sansSerif(QStringLiteral("MS Sans Serif"));

  SSTab1 = named(new QTabWidget(this), "SSTab1");
  place(SSTab1, 120, 120, 10215, 6735);
  auto* log = new QWidget;
  auto* options = new QWidget;
  SSTab1->addTab(log, QStringLiteral("Log"));
  SSTab1->addTab(options, QStringLiteral("Options"));

  lblComm = named(new QLabel(QStringLiteral("..."), log), "lblComm");
  lblComm->setFrameShape(QFrame::Box);
  lblComm->setFont(sansSerif);
  // The label sits on the tab page, which has its own origin, so 360 twips come off the top: 480
  // becomes 120, or 8 pixels.
  place(lblComm, 120, 480 - 360, 5175, 375);
  Logger = named(new QPlainTextEdit(log), "Logger");
  Logger->setReadOnly(true);
  Logger->setFont(verdana);
  Logger->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  place(Logger, 120, 960 - 360, 8085, 5535);
  fraCommand = named(new QFrame(log), "fraCommand");
  fraCommand->setFrameShape(QFrame::NoFrame);
  place(fraCommand, 8400, 840 - 360, 1575, 5055);
  cmdTest = named(new QPushButton(QStringLiteral("Test"), fraCommand), "cmdTest");
  cmdTest->setFont(verdana);
  place(cmdTest, 0, 240, 1575, 495);
  cmdDoneExams = named(new QPushButton(QStringLiteral("Exams Done..."), fraCommand), "cmdDoneExams");
  cmdDoneExams->setFont(verdana);
  place(cmdDoneExams, 0, 840, 1575, 495);
  // The listener's place: it shows the port it answers on.
  DicomViewer1 = named(new QFrame(fraCommand), "DicomViewer1");
  DicomViewer1->setFrameShape(QFrame::StyledPanel);
  place(DicomViewer1, 0, 1680, 1575, 1335);
  lblListener = named(new QLabel(DicomViewer1), "lblListener");
  lblListener->setAlignment(Qt::AlignCenter);
  lblListener->setWordWrap(true);
  lblListener->setGeometry(0, 0, px(1575), px(1335));

  chkHOMIS = named(new QCheckBox(QStringLiteral("HOMIS"), options), "chkHOMIS");
  place(chkHOMIS, 240, 600 - 360, 2655, 255);
  chkCaldmoor = named(new QCheckBox(QStringLiteral("CALDMOOR"), options), "chkCaldmoor");
  place(chkCaldmoor, 240, 960 - 360, 2655, 255);
  chkShowRequests = named(new QCheckBox(QStringLiteral("Show Requested Elements"), options), "chkShowRequests");
  place(chkShowRequests, 240, 1440 - 360, 2655, 255);
  // A font wider than the design's keeps the whole caption visible.
  for (QCheckBox* box : {chkHOMIS, chkCaldmoor, chkShowRequests}) {
    box->setFont(verdana);
    // The font has to be set before this, since the size hint depends on it. The width only grows
    // from the 177 pixels (2655 twips) set above.
    box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
  }

  connect(cmdTest, &QPushButton::clicked, this, &MWLServer::cmdTest_Click);
  connect(cmdDoneExams, &QPushButton::clicked, this, &MWLServer::cmdDoneExams_Click);
  connect(chkHOMIS, &QCheckBox::clicked, this, &MWLServer::chkHOMIS_Click);
  connect(chkCaldmoor, &QCheckBox::clicked, this, &MWLServer::chkCaldmoor_Click);
  connect(chkShowRequests, &QCheckBox::clicked, this, &MWLServer::chkShowRequests_Click);
  connect(&server_, &release2012::MWLServer::changed, this, &MWLServer::refresh);
  // Comes last, so that the controls Form_Resize works on exist when the resize event arrives. The
  // size is 716 by 477 pixels.
  resize(px(10740), px(7155));
}

bool MWLServer::Form_Load(int port) {
  SSTab1->setCurrentIndex(0);
  const bool ok = server_.Form_Load(port);
  // Runs after a failed start too, so that whatever the server logged on the way is on show.
  refresh();
  return ok;
}

void MWLServer::refresh() {
  showing_ = true;
  chkHOMIS->setChecked(server_.chkHOMIS);
  chkCaldmoor->setChecked(server_.chkCaldmoor);
  chkShowRequests->setChecked(server_.chkShowRequests);
  showing_ = false;
  lblComm->setText(server_.lblComm);
  const QString& text = server_.core().Logger();
  // Equal text is left alone, as setPlainText would throw away the reader's scroll position and
  // selection.
  if (Logger->toPlainText() != text) {
    Logger->setPlainText(text);
    Logger->verticalScrollBar()->setValue(Logger->verticalScrollBar()->maximum());
  }
  const int port = server_.core().listenPort();
  lblListener->setText(server_.core().isListening() ? QStringLiteral("Worklist\nport %1").arg(port)
                                                     : QStringLiteral("Worklist\nnot listening"));
}

void MWLServer::cmdTest_Click() {
  try {
    // An exception must not travel up through Qt's event loop, so its text goes to the log and the
    // refresh below shows it.
    server_.cmdTest_Click();
  } catch (const std::exception& e) {
    server_.core().Log(QString::fromLocal8Bit(e.what()));
  }
  refresh();
}

void MWLServer::cmdDoneExams_Click() {
  try {
    server_.cmdDoneExams_Click();
  } catch (const std::exception& e) {
    server_.core().Log(QString::fromLocal8Bit(e.what()));
  }
  refresh();
}

void MWLServer::chkHOMIS_Click() {
  if (!showing_) server_.chkHOMIS_Click(chkHOMIS->isChecked());
}

void MWLServer::chkCaldmoor_Click() {
  if (!showing_) server_.chkCaldmoor_Click(chkCaldmoor->isChecked());
}

void MWLServer::chkShowRequests_Click() {
  if (!showing_) server_.chkShowRequests = chkShowRequests->isChecked();
}

void MWLServer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Form_Resize();
}

// Each step on its own: a size that cannot be taken (the window made very small) leaves the
// control as it was.
void MWLServer::Form_Resize() {
  const int margin400 = px(400), margin600 = px(600), margin500 = px(500), margin200 = px(200);
  const auto fits = [](int v) { return v > 0; };
  // The tab control goes first, because the log and the frame are measured from its new size. At
  // 1000 pixels wide it gets 974, the log 974 - 8 - 26 - 105 = 835, and the frame starts at 974 -
  // 105 - 13 = 856.
  if (fits(width() - margin400)) SSTab1->resize(width() - margin400, SSTab1->height());
  if (fits(height() - margin600)) SSTab1->resize(SSTab1->width(), height() - margin600);
  const int logWidth = SSTab1->width() - Logger->x() - margin400 - fraCommand->width();
  if (fits(logWidth)) Logger->resize(logWidth, Logger->height());
  // The log's top within its tab page, counted from the tab control's top as the release did.
  const int pageTop = SSTab1->currentWidget() ? SSTab1->currentWidget()->y() : 0;
  const int logHeight = SSTab1->height() - (Logger->y() + pageTop) - margin500;
  if (fits(logHeight)) Logger->resize(Logger->width(), logHeight);
  const int frameLeft = SSTab1->width() - fraCommand->width() - margin200;
  if (fits(frameLeft)) fraCommand->move(frameLeft, fraCommand->y());
}

}  // namespace tavren::worklist::release2012::window
