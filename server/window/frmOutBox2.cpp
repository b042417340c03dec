/*
 * Builds the "Send Images" window and keeps it a mirror of the send queue. The constructor makes
 * the widgets, lays them out, connects them and ends with a first refresh(). From then on the
 * queue's changed signal runs refresh(), which copies the queue's fields into the widgets. Control
 * goes the other way through the small slots at the end, which pass a click to the queue and leave
 * the display to the next refresh. The window holds no queue data beyond what its widgets show.
 */
#include "frmOutBox2.h"

#include "FormHelpers.h"
#include "server/forward/SendQueue.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace tavren::server {

namespace {

using forms::named;
using forms::setIfChanged;

// Widths come in twips and are cut to whole pixels: 2000 becomes 133 and 7000 becomes 466.
QTableWidget* grid(const char* name, int firstWidth, int secondWidth) {
  auto* g = named(new QTableWidget(0, 2), name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Twips to pixels at 15 twips a pixel.
  g->setColumnWidth(0, firstWidth / 15);
  g->setColumnWidth(1, secondWidth / 15);
  // A first width of 0 hides the column but does not remove it, so fill() can still write both
  // texts of a row.
  if (firstWidth == 0) g->setColumnHidden(0, true);
  return g;
}

// Existing cells are reused instead of clearing the grid, so the current row and the scroll
// position survive a refresh. They belong to the row number, not to the entry: when the first
// entry leaves the queue, the row that was current shows the entry that followed.
void fill(QTableWidget* g, int rows, const std::function<std::pair<QString, QString>(int)>& row) {
  g->setRowCount(rows);
  for (int i = 0; i < rows; ++i) {
    const auto [a, b] = row(i);
    for (int c = 0; c < 2; ++c) {
      const QString& text = c == 0 ? a : b;
      if (auto* item = g->item(i, c)) {
        if (item->text() != text) item->setText(text);
      } else {
        // The table takes ownership of the new item; rows cut off by setRowCount() take their
        // items with them.
        g->setItem(i, c, new QTableWidgetItem(text));
      }
    }
  }
}

}  // namespace

// The queue is held by reference and must outlive the window.
frmOutBox2::frmOutBox2(forward::SendQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
  setWindowTitle(QStringLiteral("Send Images"));
  grdOutGoing = grid("grdOutGoing", 2000, 7000);
  grdImages = grid("grdImages", 0, 7000);
  lblDestination = named(new QLabel, "lblDestination");
  lblDestCount = named(new QLabel, "lblDestCount");
  lblStatus = named(new QLabel, "lblStatus");
  lblUID = named(new QLabel, "lblUID");
  lblFile = named(new QLabel, "lblFile");
  lblLevel = named(new QLabel, "lblLevel");
  lblWaiting = named(new QLabel(QStringLiteral("waiting for response")), "lblWaiting");
  lblWaitTime = named(new QLabel, "lblWaitTime");
  // Paths, UIDs and peer texts can be any length; they are cut at the window's edge rather than
  // widen the window past the screen (the whole text is in the tooltip).
  for (QLabel* l : {lblDestination, lblStatus, lblUID, lblFile})
    l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
  Shape1 = named(new QFrame, "Shape1");
  // The 9px radius set in refresh() is half this side, which makes the lamp round; change both
  // together.
  Shape1->setFixedSize(18, 18);
  cmdReset = named(new QPushButton(QStringLiteral("&Abort / Reset ")), "cmdReset");
  cmdSkip = named(new QPushButton(QStringLiteral("Skip current Image (mark as done)")), "cmdSkip");
  cmdSkipOnly = named(new QPushButton(QStringLiteral("Skip current Image")), "cmdSkipOnly");
  // A push button made checkable, so that its pressed state carries the pause.
  chkPause = named(new QPushButton(QStringLiteral("&Pause")), "chkPause");
  chkPause->setCheckable(true);
  chkUseCustomContext =
      named(new QCheckBox(QStringLiteral("Use custom Conte&xt (specified in trasfer syntax)")), "chkUseCustomContext");
  txtLog = named(new QPlainTextEdit, "txtLog");
  txtCompleted = named(new QPlainTextEdit, "txtCompleted");
  for (auto* box : {txtLog, txtCompleted}) {
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
  }

  auto* top = new QGridLayout;
  top->addWidget(new QLabel(QStringLiteral("Destination Set")), 0, 0);
  top->addWidget(lblDestination, 0, 1);
  top->addWidget(lblDestCount, 0, 2);
  top->addWidget(new QLabel(QStringLiteral("Status")), 1, 0);
  top->addWidget(lblStatus, 1, 1);
  auto* ready = new QHBoxLayout;
  ready->addWidget(new QLabel(QStringLiteral("Is Ready")));
  ready->addWidget(Shape1);
  ready->addStretch();
  top->addLayout(ready, 1, 2);

  auto* current = named(new QFrame, "fraCurrent");
  current->setFrameShape(QFrame::StyledPanel);
  auto* cl = new QGridLayout(current);
  cl->addWidget(new QLabel(QStringLiteral("Currently Sending")), 0, 0, 1, 3);
  cl->addWidget(lblLevel, 1, 0);
  cl->addWidget(new QLabel(QStringLiteral("file:")), 1, 1);
  cl->addWidget(lblUID, 1, 2);
  cl->addWidget(lblFile, 2, 2);
  cl->addWidget(lblWaiting, 3, 0, 1, 2);
  cl->addWidget(lblWaitTime, 3, 2);

  auto* buttons = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(cmdReset), static_cast<QWidget*>(cmdSkip),
                     static_cast<QWidget*>(cmdSkipOnly), static_cast<QWidget*>(chkPause)})
    buttons->addWidget(w);
  buttons->addWidget(chkUseCustomContext);
  buttons->addStretch();

  auto* lists = new QGridLayout;
  auto* incomingHead = new QHBoxLayout;
  incomingHead->addWidget(new QLabel(QStringLiteral("Incoming:")));
  incomingHead->addStretch();
  incomingHead->addWidget(new QLabel(QStringLiteral("double-click to Cancel")));
  lists->addLayout(incomingHead, 0, 0);
  lists->addWidget(grdOutGoing, 1, 0);
  lists->addWidget(new QLabel(QStringLiteral("Outgoing Images:")), 0, 1);
  lists->addWidget(grdImages, 1, 1);
  lists->addWidget(new QLabel(QStringLiteral("Completed:")), 2, 1);
  lists->addWidget(txtLog, 3, 0);
  lists->addWidget(txtCompleted, 3, 1);

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addWidget(current);
  main->addLayout(buttons);
  // The lists and logs alone have a stretch factor, so extra height goes to them.
  main->addLayout(lists, 1);

  connect(cmdReset, &QPushButton::clicked, this, &frmOutBox2::cmdReset_Click);
  // Escape runs the same slot as the button, so in this window it aborts and resets.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &frmOutBox2::cmdReset_Click);
  connect(cmdSkip, &QPushButton::clicked, this, &frmOutBox2::cmdSkip_Click);
  connect(cmdSkipOnly, &QPushButton::clicked, this, &frmOutBox2::cmdSkipOnly_Click);
  // clicked, unlike toggled, is not emitted by setChecked(). That keeps refresh() from sending the
  // state it has just read back to the queue as a new command; the same holds for
  // chkUseCustomContext.
  connect(chkPause, &QPushButton::clicked, this, &frmOutBox2::chkPause_Click);
  connect(chkUseCustomContext, &QCheckBox::clicked, this, &frmOutBox2::chkUseCustomContext_Click);
  connect(grdOutGoing, &QTableWidget::cellDoubleClicked, this, &frmOutBox2::grdOutGoing_DblClick);
  connect(&queue_, &forward::SendQueue::changed, this, &frmOutBox2::refresh);
  refresh();
}

void frmOutBox2::refresh() {
  const auto& q = queue_;
  fill(grdOutGoing, static_cast<int>(q.Incoming.size()), [&](int i) {
    return std::pair{q.Incoming[i].level, q.Incoming[i].uid};
  });
  // The file goes into the hidden first column. The visible UID has a space in front, so the cell
  // text is not the bare UID.
  fill(grdImages, static_cast<int>(q.Images.size()), [&](int i) {
    return std::pair{q.Images[i].file, QStringLiteral(" ") + q.Images[i].uid};
  });
  lblDestination->setText(q.Destination);
  lblDestination->setToolTip(q.Destination);
  lblDestCount->setText(QString::number(q.DestCount));
  lblStatus->setText(q.Status);
  lblStatus->setToolTip(q.Status);
  lblUID->setText(q.CurrentUID);
  lblUID->setToolTip(q.CurrentUID);
  lblFile->setText(q.CurrentFile);
  lblFile->setToolTip(q.CurrentFile);
  lblLevel->setText(q.Level);
  lblWaiting->setVisible(q.Waiting);
  lblWaitTime->setText(QString::number(q.WaitTime));
  Shape1->setStyleSheet(QStringLiteral("border-radius: 9px; background: %1;")
                            .arg(q.Ready ? QStringLiteral("#00C000") : QStringLiteral("#FFFF80")));
  // The queue decides: whatever the click did to the button, state and caption follow q.Paused
  // here.
  chkPause->setChecked(q.Paused);
  chkPause->setText(q.Paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
  chkUseCustomContext->setChecked(q.UseCustomContext);
  setIfChanged(txtLog, q.LogText);
  setIfChanged(txtCompleted, q.CompletedText);
}

void frmOutBox2::cmdReset_Click() { queue_.cmdReset_Click(); }
void frmOutBox2::cmdSkip_Click() { queue_.cmdSkip_Click(); }
void frmOutBox2::cmdSkipOnly_Click() { queue_.cmdSkipOnly_Click(); }
// The button has already flipped when clicked arrives, so a press on "Pause" passes true and one
// on "Resume" false.
void frmOutBox2::chkPause_Click() { queue_.chkPause_Click(chkPause->isChecked()); }
// Set directly on the queue; the box already shows the new state.
void frmOutBox2::chkUseCustomContext_Click() { queue_.UseCustomContext = chkUseCustomContext->isChecked(); }
// fill() puts entry i in row i, so the row number is also the index into the queue's Incoming
// list. currentRow() is -1 when no cell is current.
void frmOutBox2::grdOutGoing_DblClick() { queue_.grdOutGoing_DblClick(grdOutGoing->currentRow()); }

}  // namespace tavren::server
