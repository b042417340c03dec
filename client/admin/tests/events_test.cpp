// The Events list on both backends: the newest hundred rows highest first, an empty and a missing
// table, "Stop" and "Refresh" during a fill, and the window with its start-up switch.
#include "client/admin/AdminForms.h"
#include "client/admin/EventsList.h"
#include "client/admin/frmEvents.h"

#include "client/core/FlexGrid.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

class Events : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    RegisterAdminForms();
  }
  // Events 1..count, the 7th without patient or time.
  void addEvents(int count) {
    ASSERT_TRUE(conn_->transaction());
    for (int i = 1; i <= count; ++i) {
      const bool bare = i == 7;
      exec(Statement("INSERT INTO DICOM.Events (DateTime, Severity, PatientID, Description) VALUES (?, ?, ?, ?)",
                     {bare ? QVariant() : QVariant(QDateTime(QDate(2026, 12, 14), QTime(8, 0).addSecs(i))), i % 3,
                      bare ? QVariant() : QVariant(QStringLiteral("P%1").arg(i)), QStringLiteral("event %1").arg(i)}));
    }
    ASSERT_TRUE(conn_->commit());
  }
  QStringList fill(EventsList& list, bool* ok = nullptr, QString* error = nullptr) {
    QStringList lines;
    EventsList::Sink sink;
    sink.clear = [&] { lines.clear(); };
    sink.add = [&](const QString& line) { lines << line; };
    QString why;
    const bool done = list.Refresh(conn_.get(), sink, &why);
    if (ok) *ok = done;
    if (error) *error = why;
    return lines;
  }
  frmEvents* open() {
    auto* w = qobject_cast<frmEvents*>(DefaultForm(QStringLiteral("frmEvents")));
    if (w) w->show();
    return w;
  }
  static QStringList gridRows(const frmEvents* w) {
    QStringList rows;
    for (int r = 1; r < w->grdEvents->Rows(); ++r) rows << w->grdEvents->TextMatrix(r, 0);
    return rows;
  }
};

TEST_P(Events, ListsTheHundredNewestHighestFirstAndNothingForAnEmptyTable) {
  EventsList list;
  bool ok = false;
  EXPECT_TRUE(fill(list, &ok).isEmpty());
  EXPECT_TRUE(ok);

  addEvents(150);
  const QStringList lines = fill(list, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), 100);
  const QStringList first = lines.front().split('\t');
  ASSERT_EQ(first.size(), 5);
  // EventID, DateTime, Severity, PatientID, Description.
  EXPECT_EQ(first, (QStringList{"150", "12/14/2026 08:02:30", "0", "P150", "event 150"}));
  for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].section('\t', 0, 0).toInt(), 150 - i) << i;

  // Rows below the newest hundred: the one without patient or time lists empty cells.
  conn_->exec(Statement("DELETE FROM DICOM.Events WHERE EventID > 10"));
  EXPECT_EQ(fill(list)[3], "7\t\t1\t\tevent 7");
}

TEST_P(Events, MissingTableFailsAndLeavesTheListAsItWas) {
  exec(Statement("DROP TABLE DICOM.Events"));
  EventsList list;
  bool cleared = false;
  EventsList::Sink sink;
  sink.clear = [&] { cleared = true; };
  QString error;
  EXPECT_FALSE(list.Refresh(conn_.get(), sink, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(cleared);
  EXPECT_FALSE(list.Refresh(nullptr, sink, &error));
  EXPECT_EQ(error, "The database connection is not open.");
}

// "Stop" between rows keeps the rows so far; "Refresh" between rows starts over once, from an
// empty list, never a fill inside a fill.
TEST_P(Events, StopKeepsTheRowsSoFarAndRefreshStartsOver) {
  addEvents(5);
  EventsList list;
  QStringList lines;
  int depth = 0, deepest = 0, clears = 0, pumps = 0;
  std::function<void()> duringFirstPump;
  EventsList::Sink sink;
  sink.clear = [&] {
    ++clears;
    lines.clear();
  };
  sink.add = [&](const QString& line) { lines << line.section('\t', 0, 0); };
  sink.pump = [&] {
    if (++pumps == 2 && duringFirstPump) duringFirstPump();
  };
  const auto refresh = [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    QString error;
    EXPECT_TRUE(list.Refresh(conn_.get(), sink, &error)) << error.toStdString();
    --depth;
  };

  duringFirstPump = [&] { list.Stop(); };
  refresh();
  EXPECT_EQ(lines, (QStringList{"5", "4"}));
  EXPECT_FALSE(list.Running());

  pumps = clears = 0;
  duringFirstPump = [&] { refresh(); };
  refresh();
  EXPECT_EQ(deepest, 2);  // the nested click returned at once...
  EXPECT_EQ(clears, 2);   // ...and the running fill started over
  EXPECT_EQ(lines, (QStringList{"5", "4", "3", "2", "1"}));

  // A fill that ended in an exception leaves no fill behind it: the next one runs.
  EventsList::Sink throwing;
  throwing.add = [](const QString&) { throw std::runtime_error("grid gone"); };
  QString error;
  EXPECT_THROW(list.Refresh(conn_.get(), throwing, &error), std::runtime_error);
  duringFirstPump = nullptr;
  refresh();
  EXPECT_EQ(lines.size(), 5);
}

TEST_P(Events, WindowFillsOnRefreshAndKeepsItsStartUpSwitch) {
  for (const auto& [stored, ticked] : {std::pair<const char*, bool>{"1", true}, {"0", false}, {"2", false},
                                       {"yes", false}, {nullptr, false}}) {
    if (stored) SaveSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents", stored);
    else DeleteSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents");
    frmEvents* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->chkAutoShowEvents->isChecked(), ticked) << (stored ? stored : "none");
    w->close();
    resetClient();
    RegisterCoreForms();
    RegisterAdminForms();
    Client().DBConnection = conn_.get();
  }
  frmEvents* w = open();
  EXPECT_EQ(w->windowTitle(), "Events");
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  w->chkAutoShowEvents->click();
  EXPECT_EQ(GetSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents", ""), "1");
  w->chkAutoShowEvents->click();
  EXPECT_EQ(GetSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents", ""), "0");

  addEvents(120);
  EXPECT_EQ(w->grdEvents->Rows(), 1);  // empty until "Refresh"
  w->cmdRefreshEvents->click();
  ASSERT_EQ(w->grdEvents->Rows(), 101);
  EXPECT_EQ(w->grdEvents->TextMatrix(1, 0), "120");
  EXPECT_EQ(w->grdEvents->TextMatrix(1, 4), "event 120");

  // "Stop", pressed while the rows come in, keeps what is there.
  QMetaObject::invokeMethod(w->cmdStop, "click", Qt::QueuedConnection);
  w->cmdRefreshEvents->click();
  EXPECT_EQ(gridRows(w), QStringList{"120"});
  // A second "Refresh" from the start.
  w->cmdRefreshEvents->click();
  EXPECT_EQ(w->grdEvents->Rows(), 101);
}

// A failing fill goes to the log and the window stays usable; closing the window during a fill
// ends the fill without harm.
TEST_P(Events, FailingFillIsLoggedAndClosingMidFillEndsIt) {
  addEvents(30);
  frmEvents* w = open();
  exec(Statement("ALTER TABLE DICOM.Events RENAME TO EventsGone"));
  w->cmdRefreshEvents->click();
  ASSERT_FALSE(logLines().isEmpty());
  EXPECT_TRUE(logLines().front().startsWith("Events: ")) << logLines().front().toStdString();
  EXPECT_EQ(w->grdEvents->Rows(), 1);
  exec(Statement("ALTER TABLE DICOM.EventsGone RENAME TO Events"));
  w->cmdRefreshEvents->click();
  EXPECT_EQ(w->grdEvents->Rows(), 31);

  QPointer<frmEvents> watched(w);
  QMetaObject::invokeMethod(w->cmdClose, "click", Qt::QueuedConnection);
  w->cmdRefreshEvents->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(LoadedForms().contains(watched.data()));
  if (watched) {
    EXPECT_LE(watched->grdEvents->Rows(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Client, Events, test::allBackends(), test::backendName);

}  // namespace
