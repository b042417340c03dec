/*
 * Shows event lines in a grid that a shared EventsList fills on request, and keeps the window's
 * size and its start-up check box in the settings store. Refresh hands the list three callbacks:
 * clear the grid, add a line, let events run. Stop, closing and destruction each tell that same
 * list to stop. Because events run in the middle of a fill, the window can vanish while its click
 * handler is still on the stack, so the handler works through a shared pointer to the list and a
 * guarded pointer to the window.
 */
#include "frmEvents.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace tavren::client {

namespace {
constexpr const char* kAutoShowKey = "chkAutoShowEvents";
}

frmEvents::frmEvents(QWidget* parent) : ClientForm(QStringLiteral("frmEvents"), parent) {
  setWindowTitle(QStringLiteral("Events"));
  const auto button = [this](QPushButton*& b, const char* name, const char* caption) {
    b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
  };
  button(cmdRefreshEvents, "cmdRefreshEvents", "Refresh");
  button(cmdStop, "cmdStop", "Stop");
  button(cmdClose, "cmdClose", "Close");
  chkAutoShowEvents = new QCheckBox(QStringLiteral("Show this window automatically on startup"), this);
  chkAutoShowEvents->setObjectName(QStringLiteral("chkAutoShowEvents"));
  grdEvents = new FlexGrid(this);
  grdEvents->setObjectName(QStringLiteral("grdEvents"));
  grdEvents->setCols(5);
  // Row 0 is the title row, so one row means an empty list; clearing the grid for a new fill
  // returns to this same count.
  grdEvents->setRows(1);
  // The title row stays blank.
  for (int c = 0; c < grdEvents->Cols(); ++c) grdEvents->setTextMatrix(0, c, QString());
  PlaceTwips(chkAutoShowEvents, 120, 120, 4200, 300);
  PlaceTwips(cmdRefreshEvents, 4440, 60, 1200, 420);
  PlaceTwips(cmdStop, 5760, 60, 1200, 420);
  PlaceTwips(cmdClose, 7080, 60, 1200, 420);
  // Enter is "Refresh", Esc is "Close".
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, cmdRefreshEvents, &QPushButton::click);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, cmdClose, &QPushButton::click);
  connect(cmdRefreshEvents, &QPushButton::clicked, this, &frmEvents::cmdRefreshEvents_Click);
  connect(cmdStop, &QPushButton::clicked, this, &frmEvents::cmdStop_Click);
  connect(cmdClose, &QPushButton::clicked, this, &frmEvents::cmdClose_Click);
  resize(TwipsToPixels(12000), TwipsToPixels(6000));

  // Form_Load.
  SetTopMost(this, true);
  RestoreFormSize(this);
  // A missing key reads as "0" and leaves the box unchecked; only a value of 1 checks it.
  chkAutoShowEvents->setChecked(vb::Val(GetSetting("TAVRENPACS", "MAIN", kAutoShowKey, "0")) == 1);
  grdEvents->setColWidth(1, 2500);
  grdEvents->setColWidth(4, 12000);
  // The clicked signal, unlike toggled, does not fire for setChecked, so showing the stored state
  // writes nothing back.
  connect(chkAutoShowEvents, &QCheckBox::clicked, this, &frmEvents::chkAutoShowEvents_Click);
  Form_Resize();
}

frmEvents::~frmEvents() {
  list_->Stop();
  // Unloaded with the library's other windows: a failed save has nowhere left to be told.
  if (!unloaded_) {
    unloaded_ = true;
    // An exception that escaped a destructor would end the program.
    try {
      SaveFormSize(this);
    } catch (const std::exception&) {
    }
  }
}

void frmEvents::chkAutoShowEvents_Click() {
  std::string why;
  if (!SaveSetting("TAVRENPACS", "MAIN", kAutoShowKey, chkAutoShowEvents->isChecked() ? "1" : "0", &why))
    LogMessage(QString::fromStdString(why));
}

void frmEvents::cmdRefreshEvents_Click() {
  // The fill lets events run: this window may be closed, and even unloaded, before it returns.
  const std::shared_ptr<EventsList> list = list_;
  QPointer<frmEvents> self(this);
  EventsList::Sink sink;
  sink.clear = [self] {
    if (self) self->grdEvents->setRows(1);
  };
  sink.add = [self](const QString& line) {
    if (self) self->grdEvents->AddItem(line);
  };
  // The captured list stays alive after the window and its list_ are gone. A null self after
  // processEvents means the window was destroyed during that call, and the fill is told to stop.
  sink.pump = [self, list] {
    QCoreApplication::processEvents();
    if (!self) list->Stop();
  };
  QString error;
  try {
    // After this call the window may no longer exist, so the code below uses locals and the log
    // but no member. A false result and an exception both end in the log line, with the reason in
    // error.
    if (list->Refresh(Client().DBConnection, sink, &error)) return;
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
  }
  LogMessage(QStringLiteral("Events: ") + error);
}

void frmEvents::cmdStop_Click() { list_->Stop(); }

void frmEvents::cmdClose_Click() { close(); }

void frmEvents::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmEvents::Form_Resize() {
  // A client area of 12000 by 6000 twips gives a grid of 11850 by 5000. If the window is too small
  // for the margins, the grid stays as it was.
  const int w = PixelsToTwips(width()) - 150, h = PixelsToTwips(height()) - 1000;
  if (w <= 0 || h <= 0) return;
  PlaceTwips(grdEvents, 60, 600, w, h);
}

void frmEvents::closeEvent(QCloseEvent* event) {
  list_->Stop();
  Form_Unload();
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

void frmEvents::Form_Unload() {
  if (unloaded_) return;
  // Set before the save is tried, so that the destructor does not save again, even after a save
  // that threw.
  unloaded_ = true;
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(QString::fromLocal8Bit(e.what()));
  }
}

QJsonObject frmEvents::scriptState() const {
  QJsonArray rows;
  for (int r = 1; r < grdEvents->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < grdEvents->Cols(); ++c) cells << grdEvents->TextMatrix(r, c);
    rows.append(cells.join(QLatin1Char('\t')));
  }
  return {{QStringLiteral("rows"), rows},
          {QStringLiteral("filling"), list_->Running()},
          {QStringLiteral("topMost"), bool(windowFlags() & Qt::WindowStaysOnTopHint)}};
}

}  // namespace tavren::client
