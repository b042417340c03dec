// Saving a result: the row and its history, the status each button leaves, the checks before a
// save, the HIS hand-over, the result file, the referring physician and the neighbours reached
// afterwards.

#include "ResultEntryFixture.h"

#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "client/result-entry/ResultSave.h"
#include "client/search/SearchQuery.h"
#include "platform/print/Print.h"
#include "platform/print/tests/PdfText.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/host/InTreeHost.h"
#include "platform/shell/host/frmBrowse.h"
#include "platform/text/Rtf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

namespace tavren::test {
namespace {

// Whether a session of this PostgreSQL database waits for a lock another one holds.
bool someoneWaitsOnALock(db::Connection& monitor) {
  auto r = monitor.exec(db::Statement(QStringLiteral(
      "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'")));
  return r.next() && r.value(0).toInt() > 0;
}

using client::frmResultEntry;
using namespace client::resultentry;

class ResultSaveTest : public ResultEntryFixture {
 protected:
  void SetUp() override {
    ResultEntryFixture::SetUp();
    if (!ready()) return;
    ResetSaveNeighbours();
    results_ = QString::fromStdString((folders_.root() / "results").string());
    client::Client().Options.setText(QStringLiteral("txtTextFileResultsFolder"), results_);
    client::Client().DoctorID = QStringLiteral("D01");
    // The neighbours record what reaches them.
    SaveNeighbourhood& n = SaveNeighbours();
    n.SearchVisible = [] { return true; };
    n.RefreshData = [this] { reached_ << "RefreshData"; };
    n.OpenNextPatient = [this] { reached_ << "OpenNextPatient"; };
    n.ShowMail = [this](const client::clsExam& e) { reached_ << "Mail " + e.StudyUID; };
  }
  void TearDown() override {
    ResetSaveNeighbours();
    ResultEntryFixture::TearDown();
  }

  // The window on the study with this interpretation typed.
  frmResultEntry* openWith(const QString& interpretation, std::shared_ptr<client::DicomImage> image = nullptr) {
    frmResultEntry* w = open(image);
    EXPECT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
    if (!interpretation.isNull()) w->txtInterpretBox->setPlainText(interpretation);
    return w;
  }
  QVariantMap row(const QString& uid = kEntryStudy) {
    auto c = conn_->exec(db::Statement(
        QStringLiteral("SELECT * FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResult")), {uid}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    QVariantMap m;
    if (c.next())
      for (int i = 0; i < c.columnCount(); ++i) m[c.columnName(i).toLower()] = c.value(i);
    return m;
  }
  int count(const char* name, const QString& uid = kEntryStudy) {
    auto c = conn_->exec(
        db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE StudyUID = ?").arg(table("DICOM", name)), {uid}));
    return c.next() ? c.value(0).toInt() : -1;
  }
  QString status(const QString& uid = kEntryStudy) { return client::GetResultStatus(uid); }
  // The study's series become a CT one and an MR one.
  void ctAndMrSeries() {
    exec(db::Statement(QStringLiteral("UPDATE %1 SET Modality = 'CT' WHERE StudyUID_FKey = ?").arg(table("DICOM", "SeriesTable")),
                       {kEntryStudy}));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, 'MR', '2')")
                           .arg(table("DICOM", "SeriesTable")),
                       {kEntryStudy + ".2", kEntryStudy}));
  }
  // The printed result of the study's exam of this modality, as text.
  static QString printedPage(const char* modality) {
    client::ResultPrintInputs printed;
    printed.STUDYUID = kEntryStudy;
    printed.MODALITY = QString::fromLatin1(modality);
    QTextDocument page;
    client::BuildResultDocument(printed, page);
    return page.toPlainText();
  }
  // Opens the exam of this modality, types into it and saves with the button: the status label as
  // it opened and as the save left it, "opened / shown".
  QString saveExam(const char* modality, int index) {
    QPointer<frmResultEntry> w = open(nullptr, kEntryStudy, QString::fromLatin1(modality));
    EXPECT_TRUE(w && w->Loaded()) << messages().join(" / ").toStdString();
    if (!w) return QString();
    const QString opened = text(w, "lblResultStatus");
    w->txtInterpretBox->setPlainText(QString::fromLatin1(modality) + QStringLiteral(" text."));
    w->btnSave_Click(index);
    EXPECT_EQ(w ? w->LastSaveStopped() : QString(), "") << modality;
    const QString shown = w ? text(w, "lblResultStatus") : QString();
    if (w) client::UnloadForm(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return opened + " / " + shown;
  }
  QString resultFile(const QString& name = QStringLiteral("ACC1.hl7")) const { return results_ + "/" + name; }
  // The developer tool's user E01 (password "pw1") is doctor D01; the tool reads this database.
  void toolUserIsDoctorD01() {
    shell::setHashIterations(1000);
    QString error;
    ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
        << error.toStdString();
    exec(db::Statement(QStringLiteral("UPDATE %1 SET userid = 'E01' WHERE DoctorID = 'D01'").arg(table("build_file", "tbCoDoctor"))));
    writeConnectionFile(folders_.config(), settings_);
  }
  // Runs the developer tool on this configuration, giving "pw1" to its password prompt.
  struct ToolRun {
    int rc = -1;
    QString out, err;
  };
  ToolRun runTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
            QStringList{"--config", QString::fromStdString(folders_.config().string())} + args);
    p.write("pw1\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

  QString results_;
  QStringList reached_;
};

TEST_P(ResultSaveTest, TableButtonTableIsSavedAsATable) {
  if (!ready()) return;
  frmResultEntry* w = openWith(QStringLiteral("Before after"));
  QTextCursor caret(w->txtInterpretBox->document());
  caret.setPosition(7);
  w->txtInterpretBox->setTextCursor(caret);
  w->findChild<QAbstractButton*>("cmdTable")->click();
  w->btnSave_Click(kSaveReported);
  QTextDocument doc;
  ASSERT_TRUE(text::ReadRtf(row()["exam_result_rtf"].toString().toStdString(), doc));
  QTextTable* table = nullptr;
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if ((table = qobject_cast<QTextTable*>(f))) break;
  ASSERT_TRUE(table) << doc.toPlainText().toStdString();
  ASSERT_EQ(table->rows(), 2);
  ASSERT_EQ(table->columns(), 3);
  const char* cells[2][3] = {{"Row 1", "Column2", "Column3"}, {"Row2", "R2C2", "R2C3"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      QTextTableCell cell = table->cellAt(r, c);
      QTextCursor in = cell.firstCursorPosition();
      in.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      EXPECT_EQ(in.selectedText(), cells[r][c]);
    }
  EXPECT_TRUE(doc.toPlainText().startsWith("Before")) << doc.toPlainText().toStdString();
  EXPECT_TRUE(doc.toPlainText().endsWith("after")) << doc.toPlainText().toStdString();
}

TEST_P(ResultSaveTest, FirstSaveCreatesTheRowAndTheSecondKeepsAHistoryCopy) {
  if (!ready()) return;
  frmResultEntry* w = openWith(QStringLiteral("The patient's lungs are clear."));
  w->btnSave_Click(kSaveReported);
  QVariantMap r = row();
  ASSERT_FALSE(r.isEmpty()) << messages().join(" / ").toStdString();
  EXPECT_EQ(r["modality"].toString(), "CR");
  EXPECT_EQ(r["by_created"].toString(), "E01");
  EXPECT_EQ(r["by_updated"].toString(), "E01");
  EXPECT_EQ(r["exam_result"].toString(), "The patient's lungs are clear.");
  EXPECT_TRUE(r["exam_result_rtf"].toString().startsWith("{\\rtf"));
  EXPECT_TRUE(r["exam_result_rtf"].toString().contains("patient's lungs")) << r["exam_result_rtf"].toString().toStdString();
  EXPECT_EQ(r["radiologist_id"].toString(), "D01");
  EXPECT_EQ(r["service_rate"].toString(), "REGULAR RATE");
  EXPECT_EQ(r["studyid"].toString(), "S77");
  EXPECT_FALSE(r["date_updated"].isNull());
  EXPECT_EQ(count("tblExamResultHist"), 0);
  EXPECT_EQ(status(), "O    ");
  EXPECT_EQ(text(w, "lblLastEditBy"), "E01");
  EXPECT_TRUE(visible(w, "fraInfo"));
  EXPECT_EQ(text(w, "lblInfoMsg"), "Result Saved. Stauts=Reported");

  // The second save copies the first state into the history, once, and re-saving keeps one
  // apostrophe.
  w->txtInterpretBox->setPlainText(QStringLiteral("The patient's lungs are clear. No effusion."));
  w->SetText(QStringLiteral("txtRoom"), QStringLiteral("R2"));
  w->btnSave_Click(kSaveReported);
  EXPECT_EQ(count("tblExamResultHist"), 1);
  EXPECT_EQ(count("tblExamResult"), 1);
  auto h = conn_->exec(db::Statement(
      QStringLiteral("SELECT exam_result, room_no FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResultHist")),
      {kEntryStudy}));
  ASSERT_TRUE(h.next());
  EXPECT_EQ(h.text("exam_result"), "The patient's lungs are clear.");
  EXPECT_EQ(h.text("room_no"), "");
  r = row();
  EXPECT_EQ(r["exam_result"].toString(), "The patient's lungs are clear. No effusion.");
  EXPECT_EQ(r["room_no"].toString(), "R2");
  client::UnloadForm(w);

  frmResultEntry* again = openWith(QString());
  EXPECT_EQ(again->PlainText(QStringLiteral("txtInterpret")), "The patient's lungs are clear. No effusion.");
  again->btnSave_Click(kSaveReported);
  EXPECT_EQ(row()["exam_result"].toString(), "The patient's lungs are clear. No effusion.");
  EXPECT_EQ(count("tblExamResultHist"), 2);
}

// Two workstations save the study's first result at once (PostgreSQL: on SQLite the write
// transaction takes the whole file). A's save holds its transaction open until B waits on it;
// then B's save must find A's row, copy it into the history and write over it.
TEST_P(ResultSaveTest, TwoFirstSavesAtOnceMakeOneRowAndTheSecondKeepsTheFirstInTheHistory) {
  if (!ready()) return;
  if (GetParam() != db::Backend::PostgreSQL) GTEST_SKIP() << "SQLite takes the whole file for a write";
  const auto save = [this](const char* text, const char* user, std::string& error, const std::function<void()>& hold) {
    QString why;
    auto c = db::Connection::open(settings_, &why);
    if (!c) return void(error = why.toStdString());
    ResultRow row;
    row.Modality = QStringLiteral("CR");
    row.StudyUID = kEntryStudy;
    row.exam_result = QString::fromLatin1(text);
    try {
      detail::SaveResultRowOn(*c, row, QString::fromLatin1(user), hold);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  std::atomic<bool> aHolds{false}, bDone{false};
  std::string aError, bError;
  std::thread a([&] {
    QString why;
    auto monitor = db::Connection::open(settings_, &why);
    save("First.", "E01", aError, [&] {
      aHolds = true;
      test::waitUntil([&] { return bDone || someoneWaitsOnALock(*monitor); }, 60000);
    });
  });
  ASSERT_TRUE(test::waitUntil([&] { return aHolds.load() || !aError.empty(); }, 60000));
  std::thread b([&] {
    save("Second.", "E02", bError, {});
    bDone = true;
  });
  a.join();
  b.join();
  EXPECT_EQ(aError, "");
  EXPECT_EQ(bError, "");
  EXPECT_EQ(count("tblExamResult"), 1);
  EXPECT_EQ(row()["exam_result"].toString(), "Second.");
  EXPECT_EQ(row()["by_created"].toString(), "E01");
  ASSERT_EQ(count("tblExamResultHist"), 1);
  auto h = conn_->exec(db::Statement(
      QStringLiteral("SELECT exam_result FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResultHist")), {kEntryStudy}));
  ASSERT_TRUE(h.next());
  EXPECT_EQ(h.text("exam_result"), "First.");
}

// Two workstations on one database: doctor A's window is open on the study while doctor B writes
// and verifies the result. A's window then saves nothing over it, whatever the button, and says
// who saved it and when; the verified text, its status and its result file stay. A's window
// loaded afresh saves as usual.
TEST_P(ResultSaveTest, AWindowOpenedBeforeAnotherDoctorsVerificationSavesNothingOverIt) {
  if (!ready()) return;
  exec(db::Statement(
      QStringLiteral("INSERT INTO %1 (EmployeeID, Lastname, FirstName, MiddleName) VALUES ('E02', 'Tan', 'Lee', '')")
          .arg(table("password", "tbPasswordMaster"))));
  QPointer<frmResultEntry> a = openWith(QStringLiteral("A's draft."));
  const auto asB = [&](const std::function<void()>& step) {
    user_.employeeCode = QStringLiteral("E02");
    client::Client().DoctorID = QStringLiteral("D02");
    step();
    user_.employeeCode = QStringLiteral("E01");
    client::Client().DoctorID = QStringLiteral("D01");
  };
  asB([&] {
    frmResultEntry* b = openWith(QStringLiteral("B's verified result."));
    b->btnSave_Click(kSaveVerify);
  });
  ASSERT_EQ(status(), "V    ") << messages().join(" / ").toStdString();
  const QVariantMap verified = row();
  const QString file = [&] {
    QFile f(resultFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
  }();
  ASSERT_TRUE(file.contains("B's verified result.")) << file.toStdString();
  ASSERT_TRUE(a);
  const int history = count("tblExamResultHist");
  for (int index : {int(kSaveDraft), int(kSaveReported), int(kSaveVerify), int(kSaveDetails), int(kSaveToPACS)}) {
    SCOPED_TRACE(index);
    const qsizetype seen = messages().size();
    a->btnSave_Click(index);
    EXPECT_TRUE(a->LastSaveRefused());
    EXPECT_EQ(status(), "V    ");
    EXPECT_EQ(row(), verified);
    EXPECT_EQ(count("tblExamResultHist"), history);
    QFile f(resultFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll()), file);
    const QStringList said = messages().mid(seen);
    ASSERT_EQ(said.size(), 1) << said.join(" / ").toStdString();
    const QDateTime when = verified["date_updated"].toDateTime();
    EXPECT_TRUE(said[0].startsWith("The result was not saved: it was changed after this window opened it."))
        << said[0].toStdString();
    EXPECT_TRUE(a->LastSaveStopped().startsWith("it was changed after this window opened it."));
    EXPECT_TRUE(
        said[0].contains("Tan, Lee (E02) saved it on " + when.toString("M/d/yyyy h:mm:ss AP") + "; it is now Verified"))
        << said[0].toStdString();
    EXPECT_TRUE(logLines().last().startsWith("Refused")) << logLines().last().toStdString();
  }
  EXPECT_EQ(text(a, "lblResultStatus"), "");
  client::UnloadForm(a);

  // Opened again, the window holds B's result and saves over it.
  a = openWith(QString());
  EXPECT_EQ(a->PlainText(QStringLiteral("txtInterpret")), "B's verified result.");
  a->btnSave_Click(kSaveReported);
  EXPECT_FALSE(a->LastSaveRefused());
  EXPECT_EQ(status(), "O   N");
  // The window's own saves are no change to it: it saves again.
  a->txtInterpretBox->setPlainText(QStringLiteral("Revised again."));
  a->btnSave_Click(kSaveReported);
  EXPECT_EQ(row()["exam_result"].toString(), "Revised again.");
}

// A status set from another workstation (the search list's "Read") after the window opened the
// result is a change of it too; the marks set beside the result (quality, void, printed) are not,
// and the save keeps them where it wrote the status the window held.
TEST_P(ResultSaveTest, AStatusChangedElsewhereRefusesTheSaveAndMarksSetElsewhereStay) {
  if (!ready()) return;
  addResult("CR", {{"exam_result", "Stored"}, {"by_updated", "E01"}});
  setStatus(QStringLiteral("F    "));
  frmResultEntry* w = openWith(QStringLiteral("Typed."));
  client::SetResultStatus(kEntryStudy, 1, QStringLiteral("R"));
  w->btnSave_Click(kSaveDraft);
  EXPECT_TRUE(w->LastSaveRefused());
  EXPECT_EQ(row()["exam_result"].toString(), "Stored");
  EXPECT_EQ(status(), "R    ");
  EXPECT_TRUE(messages().filter("Its status was changed; it is now Read.").size() == 1)
      << messages().join(" / ").toStdString();
  client::UnloadForm(w);

  w = openWith(QStringLiteral("Typed."));
  client::SetResultStatus(kEntryStudy, 2, QStringLiteral("Q"));
  client::SetResultStatus(kEntryStudy, 4, QStringLiteral("P"));
  w->btnSave_Click(kSaveReported);
  EXPECT_FALSE(w->LastSaveRefused());
  EXPECT_EQ(row()["exam_result"].toString(), "Typed.");
  EXPECT_EQ(status(), "OQ P ");
  EXPECT_EQ(text(w, "lblResultStatus"), "Reported+P");
}

// The comparison is made under the save's lock: two saves from windows that loaded the same
// result do not both pass, the second finds the first one's row and writes nothing.
TEST_P(ResultSaveTest, TwoSavesOfTheSameLoadedResultDoNotBothPass) {
  if (!ready()) return;
  addResult("CR", {{"exam_result", "Stored"}, {"by_updated", "E01"}});
  setStatus(QStringLiteral("F    "));
  const ResultStamp loaded = ReadResultStamp(*conn_, QStringLiteral("CR"), kEntryStudy);
  // Each save on its own connection, opened on the thread that uses it.
  const auto save = [&](const char* text, const char* user, std::string& error, const std::function<void()>& hold) {
    QString why;
    auto c = db::Connection::open(settings_, &why);
    if (!c) return void(error = why.toStdString());
    ResultRow row;
    row.Modality = QStringLiteral("CR");
    row.StudyUID = kEntryStudy;
    row.exam_result = QString::fromLatin1(text);
    row.status = QStringLiteral("V    ");
    row.loaded = loaded;
    try {
      detail::SaveResultRowOn(*c, row, QString::fromLatin1(user), hold);
    } catch (const ResultChanged& e) {
      error = "changed by " + e.stored.byUpdated.toStdString();
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  std::string aError, bError;
  if (GetParam() != db::Backend::PostgreSQL) {
    // SQLite's write transaction takes the whole file: the saves pass one after the other.
    save("First.", "E01", aError, {});
    save("Second.", "E02", bError, {});
  } else {
    std::atomic<bool> aHolds{false}, bDone{false};
    std::thread a([&] {
      QString why;
      auto monitor = db::Connection::open(settings_, &why);
      save("First.", "E01", aError, [&] {
        aHolds = true;
        test::waitUntil([&] { return bDone || someoneWaitsOnALock(*monitor); }, 60000);
      });
    });
    ASSERT_TRUE(test::waitUntil([&] { return aHolds.load() || !aError.empty(); }, 60000));
    std::thread b([&] {
      save("Second.", "E02", bError, {});
      bDone = true;
    });
    a.join();
    b.join();
  }
  EXPECT_EQ(aError, "");
  EXPECT_EQ(bError, "changed by E01");
  EXPECT_EQ(row()["exam_result"].toString(), "First.");
  EXPECT_EQ(status(), "V    ");
  EXPECT_EQ(count("tblExamResultHist"), 1);
}

TEST_P(ResultSaveTest, EachButtonLeavesItsStatus) {
  if (!ready()) return;
  useHis(2);
  // A printer, whether or not this machine has one: the previews of Auto Print open.
  print::SetPdfOutput(results_ + QStringLiteral("/preview.pdf"));
  const auto noPdf = qScopeGuard([] { print::SetPdfOutput({}); });
  struct Case {
    const char* before;
    int index;
    bool autoPrint;
    const char* after;
    bool closes;
  } cases[] = {
      {"V    ", kSaveReported, false, "O   N", false},
      // "Auto Print" alone marks nothing: the previews of "&Save" and of the closing save below
      // are closed unprinted.
      {"V    ", kSaveReported, true, "O   N", false},
      {"V Q  ", kSaveToPACS, true, "V Q  ", false},
      {"V    ", kSaveToRIS, false, "V    ", false},
      {"", kSaveDraft, true, "F    ", false},
      {"O    ", kSaveVerify, false, "V    ", true},
      {"", kSaveClose, true, "O    ", true},
      {"O  P ", kSaveDetails, true, "O  P ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " / " + std::to_string(c.index));
    setStatus(QString::fromLatin1(c.before));
    ui::prompts().clearAnswers();
    FakeHis::saves.clear();
    reached_.clear();
    QPointer<frmResultEntry> w = openWith(QStringLiteral("Normal chest."));
    w->SetChecked(QStringLiteral("chkPrint"), c.autoPrint);
    w->btnSave_Click(c.index);
    EXPECT_EQ(status(), QString::fromLatin1(c.after));
    // Save to PACS never reaches the HIS; every other button hands the result over.
    EXPECT_EQ(FakeHis::saves.size(), c.index == kSaveToPACS ? 0 : 1);
    // A verified result sent to the RIS again names its radiologist as the verifier.
    if (c.index == kSaveToRIS) {
      EXPECT_EQ(FakeHis::saves.value(0).VerifyUser, "D01");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.isNull(), c.closes);
    if (c.closes) {
      EXPECT_TRUE(reached_.contains("RefreshData"));
      EXPECT_FALSE(exam_->MyfrmResultEntryDisplayed);
    }
    if (w) client::UnloadForm(w);
  }
  EXPECT_TRUE(messages().contains("Saved to RIS."));
  // Printing ran for the saves that print under Auto Print only (a preview is a modal report window).
  EXPECT_EQ(dialogs().filter("Result: ").size(), 2) << dialogs().join(" / ").toStdString();
}

// A CT and MR study whose only result is the CT one: the MR exam opens as a first result, and its
// save files only what was typed there, under MR; the CT result stays as it was.
TEST_P(ResultSaveTest, AnExamOfTheOtherModalityOpensAndSavesItsOwnResult) {
  if (!ready()) return;
  ctAndMrSeries();
  addResult("CT", {{"exam_result", "CT text"}, {"room_no", "R7"}, {"radiologist_id", "D02"}, {"by_updated", "E09"}});
  setStatus(QStringLiteral("O    "));
  frmResultEntry* w = open(nullptr, kEntryStudy, QStringLiteral("MR"));
  ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
  EXPECT_EQ(text(w, "txtModality"), "MR");
  EXPECT_EQ(text(w, "txtInterpret"), "");
  EXPECT_EQ(text(w, "lblMode"), "NEW RESULT");
  EXPECT_EQ(text(w, "txtRoom"), "");
  EXPECT_EQ(text(w, "lblLastEditBy"), "");
  // Typed at the end of whatever the box shows.
  w->txtInterpretBox->moveCursor(QTextCursor::End);
  w->txtInterpretBox->insertPlainText(QStringLiteral("MR text"));
  w->btnSave_Click(kSaveReported);
  EXPECT_EQ(w->LastSaveStopped(), "");
  const auto stored = [&](const char* modality) {
    auto c = conn_->exec(db::Statement(QStringLiteral("SELECT exam_result, room_no, by_updated FROM %1 WHERE StudyUID = ? "
                                                      "AND Modality = ?")
                                           .arg(table("DICOM", "tblExamResult")),
                                       {kEntryStudy, QString::fromLatin1(modality)}));
    return c.next() ? QStringList{c.value(0).toString(), c.value(1).toString(), c.value(2).toString()} : QStringList();
  };
  EXPECT_EQ(stored("MR"), (QStringList{"MR text", "", "E01"}));
  EXPECT_EQ(stored("CT"), (QStringList{"CT text", "R7", "E09"}));
  EXPECT_EQ(count("tblExamResultHist"), 0);
}

// A CT and MR study whose CT is verified: each exam shows its own state, printed and revised marks;
// the MR's first save revises nothing; the study is as far as its least advanced exam, and its
// revised mark, once an exam was revised, is not taken back by another exam's save.
TEST_P(ResultSaveTest, TheRevisedMarkBelongsToTheExamThatWasVerified) {
  if (!ready()) return;
  ctAndMrSeries();
  addResult("CT", {{"exam_result", "CT text"}, {"radiologist_id", "D01"}, {"by_updated", "E01"},
                   {"date_verified", QDateTime(QDate(2026, 12, 1), QTime(9, 0))}});
  setStatus(QStringLiteral("V  P "));
  // A draft of the new exam takes back nothing of its own.
  EXPECT_EQ(saveExam("MR", kSaveDraft), " / Draft");
  EXPECT_EQ(status(), "F  P ");
  EXPECT_EQ(saveExam("MR", kSaveVerify), "Draft / Verified");
  EXPECT_EQ(status(), "V  P ");
  EXPECT_EQ(saveExam("CT", kSaveReported), "Verified+P / Reported+P REVISED");
  EXPECT_EQ(status(), "O  PN");
  EXPECT_EQ(saveExam("MR", kSaveReported), "Verified / Reported REVISED");
  EXPECT_EQ(status(), "O  PN");
  exec(db::Statement(QStringLiteral("DELETE FROM %1 WHERE Modality = 'MR'").arg(table("DICOM", "tblExamResult"))));
  EXPECT_EQ(saveExam("MR", kSaveDraft), " / Draft");
  EXPECT_EQ(status(), "F  PN");
}

// A CT and MR study: each exam shows its own state, and the study's one code, which the list's
// Status and "Pending Result" go by, is its least advanced exam's; a study of one exam is as it was.
TEST_P(ResultSaveTest, AStudyIsVerifiedOnlyWhenEachOfItsExamsIs) {
  if (!ready()) return;
  const auto pending = [&] {
    client::search::SearchFilters f;
    f.from = false;
    f.pendingResult = true;
    QStringList uids;
    db::Cursor c = conn_->exec(client::search::BuildStudyListStatement(f, QString(), conn_->dialect()));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next()) uids << c.text("StudyUID");
    return uids.contains(kEntryStudy);
  };
  // One exam, as before: its code is the study's.
  EXPECT_EQ(saveExam("CR", kSaveVerify), " / Verified");
  EXPECT_EQ(status(), "V    ");
  EXPECT_FALSE(pending());
  EXPECT_EQ(saveExam("CR", kSaveReported), "Verified / Reported REVISED");
  EXPECT_EQ(status(), "O   N");
  EXPECT_TRUE(row()["resultstatus"].isNull());

  exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(table("DICOM", "tblExamResult"))));
  setStatus(QString());
  ctAndMrSeries();
  // The MR reported, the CT without a result: the study is not reported.
  EXPECT_EQ(saveExam("MR", kSaveReported), " / Reported");
  EXPECT_EQ(status().trimmed(), "");
  EXPECT_TRUE(pending());
  // Only the CT verified: the MR shows its own state, and the study stays pending.
  EXPECT_EQ(saveExam("CT", kSaveVerify), " / Verified");
  EXPECT_EQ(status(), "O    ");
  EXPECT_TRUE(pending());
  EXPECT_EQ(saveExam("MR", kSaveReported), "Reported / Reported");
  EXPECT_EQ(status(), "O    ");
  // The verified CT edited after the MR's save is revised.
  EXPECT_EQ(saveExam("CT", kSaveReported), "Verified / Reported REVISED");
  EXPECT_EQ(status(), "O   N");
  EXPECT_EQ(saveExam("CT", kSaveVerify), "Reported REVISED / Verified REVISED");
  EXPECT_TRUE(pending());
  // Once the MR is verified too, the study is, and leaves the pending list.
  EXPECT_EQ(saveExam("MR", kSaveVerify), "Reported / Verified");
  EXPECT_EQ(status(), "V   N");
  EXPECT_FALSE(pending());
}

// A CT study with a dose report and a presentation state beside its images is one exam: verifying the
// CT verifies the study. A result saved for the report makes it an exam of its own.
TEST_P(ResultSaveTest, SeriesThatOnlyAccompanyAnExamAreNoExamOfTheirOwn) {
  if (!ready()) return;
  exec(db::Statement(QStringLiteral("UPDATE %1 SET Modality = 'CT' WHERE StudyUID_FKey = ?").arg(table("DICOM", "SeriesTable")),
                     {kEntryStudy}));
  for (const auto& [suffix, modality] : {std::pair{".2", "SR"}, {".3", "PR"}})
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, '9')")
                           .arg(table("DICOM", "SeriesTable")),
                       {kEntryStudy + suffix, kEntryStudy, QString::fromLatin1(modality)}));
  EXPECT_EQ(saveExam("CT", kSaveVerify), " / Verified");
  EXPECT_EQ(status(), "V    ");
  EXPECT_TRUE(row()["resultstatus"].isNull());
  EXPECT_EQ(saveExam("SR", kSaveReported), " / Reported");
  EXPECT_EQ(status(), "O    ");
}

// A print of one exam marks that exam printed, beside the study's mark; a study of one exam keeps
// the mark in its code alone.
TEST_P(ResultSaveTest, APrintMarksTheExamItPrinted) {
  if (!ready()) return;
  ctAndMrSeries();
  EXPECT_EQ(saveExam("CT", kSaveReported), " / Reported");
  EXPECT_EQ(saveExam("MR", kSaveReported), " / Reported");
  client::SetExamResultStatus(kEntryStudy, QStringLiteral("MR"), 4, QStringLiteral("P"));
  EXPECT_EQ(status(), "O  P ");
  EXPECT_EQ(saveExam("MR", kSaveReported), "Reported+P / Reported+P");
  EXPECT_EQ(saveExam("CT", kSaveReported), "Reported / Reported");
  EXPECT_EQ(status(), "O  P ");
}

// A CT verified before rows kept their own state and verification date stays verified, on paper
// too, when the MR of its study is verified later.
TEST_P(ResultSaveTest, AnExamVerifiedBeforeRowsKeptTheirStateStaysVerified) {
  if (!ready()) return;
  ctAndMrSeries();
  const QDateTime saved(QDate(2022, 3, 8), QTime(9, 30));
  addResult("CT", {{"exam_result", "CT text"}, {"radiologist_id", "D01"}, {"by_updated", "E01"}, {"date_updated", saved}});
  setStatus(QStringLiteral("V    "));
  QPointer<frmResultEntry> w = open(nullptr, kEntryStudy, QStringLiteral("MR"));
  ASSERT_TRUE(w && w->Loaded());
  w->txtInterpretBox->setPlainText(QStringLiteral("MR text."));
  w->btnSave_Click(kSaveVerify);
  EXPECT_EQ(status(), "V    ");
  const QString page = printedPage("CT");
  EXPECT_TRUE(page.contains("Status: Verified    Verified on: 3/8/2022 9:30 AM")) << page.toStdString();
  EXPECT_FALSE(page.contains(client::kNotVerified));
  w = open(nullptr, kEntryStudy, QStringLiteral("CT"));
  ASSERT_TRUE(w && w->Loaded());
  EXPECT_EQ(text(w, "lblResultStatus"), "Verified");
}

// A study of several exams holds one status code: the row keeps its own word that its result is
// verified. "Save and Verify" dates it; the saves that leave the result reported or a draft take
// the date away; those that keep the state keep it.
TEST_P(ResultSaveTest, TheRowSaysWhetherItsOwnResultIsVerified) {
  if (!ready()) return;
  const struct {
    int index;
    bool dated;
  } steps[] = {{kSaveDraft, false},    {kSaveVerify, true}, {kSaveDetails, true}, {kSaveToPACS, true},
               {kSaveReported, false}, {kSaveVerify, true}, {kSaveClose, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.index);
    QPointer<frmResultEntry> w = openWith(QStringLiteral("Normal chest."));
    w->btnSave_Click(step.index);
    EXPECT_EQ(w ? w->LastSaveStopped() : QString(), "");
    EXPECT_EQ(!row()["date_verified"].isNull(), step.dated) << status().toStdString();
    if (w) client::UnloadForm(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The developer tool reaches each exam of a study of two modalities: a CR draft and a verified MR
// result are each saved, printed and mailed as their own, whatever the study's one status says.
TEST_P(ResultSaveTest, DeveloperToolReachesEachExamOfAStudyOfTwoModalities) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "one backend is enough for the tool";
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  ASSERT_NO_FATAL_FAILURE(toolUserIsDoctorD01());
  exec(db::Statement(
      QStringLiteral("INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, 'MR', '2')")
          .arg(table("DICOM", "SeriesTable")),
      {kEntryStudy + ".2", kEntryStudy}));
  const QStringList entry{
      "--user", "E01", "result-entry", "--study", kEntryStudy, "--image", QString::fromStdString(image_->Path())};
  ToolRun r = runTool(entry + QStringList{"--modality", "CR", "--type", "CR draft.", "--click", "Save &Draft"});
  ASSERT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
  // --pdf after the click that closes the window: the print went into the file all the same.
  const QString pdfs = QString::fromStdString(folders_.root().string());
  const QString mrPrint = pdfs + QStringLiteral("/mr-save.pdf");
  r = runTool(entry + QStringList{"--modality", "MR", "--type", "MR verified.", "--tick", "A&uto Print", "--click",
                                  "Save and &Verify", "--pdf", mrPrint});
  EXPECT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Window=closed")) << r.out.toStdString();
  EXPECT_TRUE(print::test::PdfText(mrPrint).contains("MR verified.")) << mrPrint.toStdString();
  // The study is verified only when each of its exams is: the CR is a draft.
  EXPECT_EQ(status(), "F  P ");
  const auto dated = [&](const char* modality) {
    auto c =
        conn_->exec(db::Statement(QStringLiteral("SELECT date_verified FROM %1 WHERE StudyUID = ? AND Modality = ?")
                                      .arg(table("DICOM", "tblExamResult")),
                                  {kEntryStudy, QString::fromLatin1(modality)}));
    return c.next() && !c.value(0).isNull();
  };
  EXPECT_FALSE(dated("CR"));
  EXPECT_TRUE(dated("MR"));

  const struct {
    const char* modality;
    const char* text;
    const char* state;
  } exams[] = {{"CR", "CR draft.", "DRAFT - NOT VERIFIED"}, {"MR", "MR verified.", "Status: Verified Verified on:"}};
  for (const auto& exam : exams) {
    SCOPED_TRACE(exam.modality);
    const QString pdf = pdfs + QStringLiteral("/%1.pdf").arg(QLatin1String(exam.modality));
    r = runTool({"--user", "E01", "print-result", kEntryStudy, "--modality", exam.modality, "--pdf", pdf});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QString page = print::test::PdfText(pdf).simplified();
    EXPECT_TRUE(page.contains(exam.text) && page.contains(exam.state)) << page.toStdString();
    EXPECT_EQ(page.contains("Verified on"), QLatin1String(exam.modality) == "MR") << page.toStdString();
    r = runTool({"--user", "E01", "mail", "--study", kEntryStudy, "--modality", exam.modality, "--compose-only"});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QString message = r.out.split('\n').filter(QRegularExpression("^txtMessage=")).join('\n');
    EXPECT_TRUE(message.contains(exam.text)) << r.out.toStdString();
  }
  // A modality the study has no series of is no exam of it.
  r = runTool({"--user", "E01", "print-result", kEntryStudy, "--modality", "CT", "--pdf", pdfs + "/ct.pdf"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.err.contains("The study " + kEntryStudy + " has no CT exam (its series are of CR, MR)."))
      << r.err.toStdString();
}

// The window hides or greys these buttons; the handlers refuse by themselves, and log it, for any
// other caller (a script, the developer tool).
TEST_P(ResultSaveTest, HandlersRefuseWhatTheUserMayNotDo) {
  if (!ready()) return;
  client::Client().DoctorID.clear();
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
  EXPECT_EQ(text(w, "lblMode"), "NEW RESULT");
  w->txtSecondOpinion->setPlainText(QStringLiteral("Agree."));
  const auto refused = [&](const std::function<void()>& handler, const char* what) {
    const int before = static_cast<int>(logLines().size());
    handler();
    EXPECT_EQ(status(), "") << what;
    ASSERT_GT(logLines().size(), before) << what;
    EXPECT_TRUE(logLines().last().startsWith("Refused")) << logLines().last().toStdString();
  };
  for (int index : {int(kSaveReported), int(kSaveVerify), int(kSaveClose)})
    refused([&] { w->btnSave_Click(index); }, "save");
  EXPECT_EQ(count("tblExamResult"), 0);
  addResult("CR", {{"exam_result", "Stored text"}, {"by_updated", "E01"}});
  refused([&] { w->cmdSaveSecondOpinion_Click(); }, "second opinion");
  EXPECT_TRUE(row()["radiologist_2nd"].toString().isEmpty());
  // A technologist still saves a draft of a new result.
  exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(table("DICOM", "tblExamResult"))));
  w->btnSave_Click(kSaveDraft);
  EXPECT_EQ(status(), "F    ");
  // The window shows what the save left: an edited result in the draft state.
  EXPECT_EQ(text(w, "lblMode"), "EDIT RESULT");
  EXPECT_EQ(text(w, "lblResultStatus"), "Draft");
  client::UnloadForm(w);

  // No draft takes a reported result back, whoever asks.
  client::Client().DoctorID = QStringLiteral("D01");
  setStatus(QStringLiteral("O    "));
  w = openWith(QStringLiteral("Normal chest."));
  w->btnSave_Click(kSaveDraft);
  EXPECT_EQ(status(), "O    ");
  EXPECT_TRUE(logLines().last().startsWith("Refused")) << logLines().last().toStdString();
}

// A reported or verified result is a doctor's: no save of any kind by another user changes it or
// makes that user its last editor, nor by a doctor while it is locked to its last editor; and
// nothing is saved while nobody is logged in.
TEST_P(ResultSaveTest, OnASignedResultEverySaveIsADoctors) {
  if (!ready()) return;
  useHis(2);
  addResult("CR", {{"exam_result", "Stored text"}, {"radiologist_id", "D01"}, {"by_updated", "D9"}});
  struct Case {
    const char* status;
    bool doctor;
    int sameUserOnly;
  } cases[] = {{"V    ", false, 0}, {"O    ", false, 0}, {"V    ", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + std::string(c.doctor ? " doctor" : " technologist"));
    setStatus(QString::fromLatin1(c.status));
    client::Client().DoctorID = c.doctor ? QStringLiteral("D01") : QString();
    client::Client().Settings.OnlySameUserCanEdit = c.sameUserOnly;
    frmResultEntry* w = openWith(QString());
    for (const char* b : {"btnSave(5)", "btnSave(7)", "cmdSavetoRIS"}) EXPECT_FALSE(enabled(w, b)) << b;
    w->SetText(QStringLiteral("txtAdmDiag"), QStringLiteral("Changed"));
    for (int index : {int(kSaveDetails), int(kSaveToRIS), int(kSaveToPACS)}) {
      const int before = static_cast<int>(logLines().size());
      w->btnSave_Click(index);
      ASSERT_GT(logLines().size(), before) << index;
      EXPECT_TRUE(logLines().last().startsWith("Refused")) << logLines().last().toStdString();
    }
    EXPECT_EQ(row()["by_updated"].toString(), "D9");
    EXPECT_EQ(row()["exam_diagnosis"].toString(), "");
    EXPECT_EQ(text(w, "lblLastEditBy"), "D9");
    EXPECT_EQ(status(), c.status);
    client::UnloadForm(w);
  }
  EXPECT_EQ(count("tblExamResultHist"), 0);
  EXPECT_TRUE(FakeHis::saves.isEmpty());

  // Nobody logged in saves nothing, not even a draft of an open result.
  setStatus(QStringLiteral("F    "));
  frmResultEntry* w = openWith(QStringLiteral("Typed"));
  client::Client().CurrentUser = nullptr;
  for (int index : {int(kSaveDraft), int(kSaveDetails)}) w->btnSave_Click(index);
  for (const QString& line : logLines().mid(0, 2)) EXPECT_TRUE(line.endsWith("nobody is logged in.")) << line.toStdString();
  EXPECT_EQ(row()["exam_result"].toString(), "Stored text");
  EXPECT_EQ(status(), "F    ");
}

// A technologist's draft that names a radiologist, verified by another doctor who goes on past the
// warning: the row, the result file, the HIS and the printed result keep the radiologist the form
// names; the HIS learns who verified it.
TEST_P(ResultSaveTest, ADraftVerifiedByAnotherDoctorKeepsTheChosenRadiologist) {
  if (!ready()) return;
  useHis(2);
  client::Client().DoctorID.clear();
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
  w->SetText(QStringLiteral("txtRadID"), QStringLiteral("D02"));
  w->txtRadID_LostFocus();
  w->btnSave_Click(kSaveDraft);
  ASSERT_EQ(status(), "F    ");
  EXPECT_EQ(row()["radiologist_id"].toString(), "D02");
  client::UnloadForm(w);

  client::Client().DoctorID = QStringLiteral("D01");
  w = openWith(QString());
  EXPECT_EQ(text(w, "txtRadID"), "D02");
  ui::prompts().queueAnswer("yes");
  w->btnSave_Click(kSaveVerify);
  EXPECT_TRUE(messages().contains("Warning, you are not the selected Radiologist in the form, continue?"));
  EXPECT_EQ(status(), "V    ");
  EXPECT_EQ(row()["radiologist_id"].toString(), "D02");
  ASSERT_EQ(FakeHis::saves.size(), 2);
  EXPECT_EQ(FakeHis::saves.last().RadCode, "D02");
  EXPECT_EQ(FakeHis::saves.last().Radiologist, "Tan, Lee C");
  EXPECT_EQ(FakeHis::saves.last().VerifyUser, "E01");
  QFile file(resultFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Radiologist: Tan, Lee C\r\n"));
  EXPECT_TRUE(printedPage("CR").contains("Tan, Lee C")) << printedPage("CR").toStdString();
}

// A second doctor's verification over a verified result: the printed result names both
// verifications, the first one from the copy the revision left in the history.
TEST_P(ResultSaveTest, ARevisedResultPrintsItsFirstVerificationBesideTheRevision) {
  if (!ready()) return;
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
  w->btnSave_Click(kSaveVerify);
  ASSERT_EQ(status(), "V    ");
  exec(db::Statement(
      QStringLiteral("UPDATE %1 SET date_verified = ? WHERE StudyUID = ?").arg(table("DICOM", "tblExamResult")),
      {QDateTime(QDate(2022, 3, 8), QTime(9, 30)), kEntryStudy}));

  client::Client().DoctorID = QStringLiteral("D02");
  w = openWith(QStringLiteral("Small left effusion."));
  ui::prompts().queueAnswer("yes");  // not the radiologist the result names
  w->btnSave_Click(kSaveVerify);
  ASSERT_EQ(status(), "V   N");
  auto c = conn_->exec(db::Statement(
      QStringLiteral("SELECT date_verified FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResult")),
      {kEntryStudy}));
  ASSERT_TRUE(c.next());
  const QDateTime revised = c.dateTime(QStringLiteral("date_verified")).value_or(QDateTime());
  c = {};
  client::ResultPrintInputs printed;
  printed.STUDYUID = kEntryStudy;
  printed.MODALITY = QStringLiteral("CR");
  QTextDocument page;
  client::BuildResultDocument(printed, page);
  const QString text = page.toPlainText();
  for (const QString& line :
       {QStringLiteral("Status: Verified REVISED"), QStringLiteral("Verified on: 3/8/2022 9:30 AM by Rossi, Anna B"),
        "Revised on: " + client::clsExam::DateText(revised.date()) + revised.time().toString(" h:mm AP") +
            " by Rossi, Anna B"})
    EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
}

// A save names the technologist the form names, none when it names none: where the site requires
// one, a technologist's save without it stops at the check's own message and writes nothing. Only
// a verification dates the verification.
TEST_P(ResultSaveTest, ASaveWithoutATechnologistAndOnlyAVerifyDatesTheVerification) {
  if (!ready()) return;
  const auto noOperator = [&] { return makeImage({}, {"OperatorsName"}); };
  client::Client().DoctorID.clear();
  client::Client().Settings.RequireTechnologist = 1;
  const auto notRequired = qScopeGuard([] { client::Client().Settings.RequireTechnologist = 0; });
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."), noOperator());
  EXPECT_EQ(text(w, "txtTechName"), "");
  const auto shown = messages().size();
  w->btnSave_Click(kSaveDraft);
  EXPECT_EQ(messages().mid(shown), QStringList{"Please enter the Technologist."});
  EXPECT_EQ(w->LastSaveStopped(), "no technologist is named");
  EXPECT_TRUE(row().isEmpty());
  EXPECT_EQ(status(), "");

  client::Client().Settings.RequireTechnologist = 0;
  w->btnSave_Click(kSaveDraft);
  ASSERT_EQ(status(), "F    ");
  EXPECT_EQ(row()["technologist"].toString(), "");
  EXPECT_TRUE(row()["date_verified"].isNull());
  client::UnloadForm(w);

  client::Client().DoctorID = QStringLiteral("D01");
  w = openWith(QString(), noOperator());
  w->SetText(QStringLiteral("txtTechName"), QStringLiteral("One, Emp"));
  ui::prompts().queueAnswer("yes");
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  w->btnSave_Click(kSaveVerify);
  ASSERT_EQ(status(), "V    ");
  EXPECT_EQ(row()["technologist"].toString(), "One, Emp");
  auto c = conn_->exec(db::Statement(
      QStringLiteral("SELECT date_verified FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResult")), {kEntryStudy}));
  ASSERT_TRUE(c.next());
  const std::optional<QDateTime> verified = c.dateTime(QStringLiteral("date_verified"));
  ASSERT_TRUE(verified.has_value());
  EXPECT_GE(*verified, before);
}

TEST_P(ResultSaveTest, SaveDetailsOnlyKeepsTheTextAndTheStatusAndWritesNoFile) {
  if (!ready()) return;
  useHis(2);
  addResult("CR", {{"exam_result", "Stored text"}, {"Exam_Result_RTF", "{\\rtf1 Stored text}"}, {"by_updated", "E01"}});
  setStatus(QStringLiteral("O    "));
  frmResultEntry* w = openWith(QString());
  w->txtInterpretBox->setPlainText(QStringLiteral("Typed over"));
  w->SetText(QStringLiteral("txtAdmDiag"), QStringLiteral("Fever"));
  w->btnSave_Click(kSaveDetails);
  const QVariantMap r = row();
  EXPECT_EQ(r["exam_result"].toString(), "Stored text");
  EXPECT_EQ(r["exam_result_rtf"].toString(), "{\\rtf1 Stored text}");
  EXPECT_EQ(r["exam_diagnosis"].toString(), "Fever");
  EXPECT_EQ(status(), "O    ");
  EXPECT_FALSE(QFile::exists(resultFile()));
  ASSERT_EQ(FakeHis::saves.size(), 1);
  EXPECT_TRUE(FakeHis::saves[0].SaveDetailsOnly);
  EXPECT_EQ(text(w, "lblInfoMsg"), "Details Saved.");
  EXPECT_EQ(count("tblExamResultHist"), 1);
}

TEST_P(ResultSaveTest, ChecksBeforeTheSave) {
  if (!ready()) return;
  // No request number with the hospital's own HIS: the warning comes before the sex check.
  useHis(1);
  exec(db::Statement(QStringLiteral("UPDATE %1 SET Sex = 'O'").arg(table("DICOM", "PatientTable"))));
  exec(db::Statement(QStringLiteral("UPDATE %1 SET AccessionNumber = NULL").arg(table("DICOM", "StudyTable"))));
  auto image = makeImage({{"PatientSex", "O"}}, {"AccessionNumber"});
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."), image);
  ASSERT_TRUE(text(w, "txtRequestNum").isEmpty());
  const auto before = ui::prompts().transcript().size();
  ui::prompts().queueAnswer("yes");
  w->btnSave_Click(kSaveReported);
  QStringList asked;
  for (auto i = before; i < ui::prompts().transcript().size(); ++i)
    asked << QString::fromStdString(ui::prompts().transcript()[i].text);
  // The check's own message says why: no box after it.
  EXPECT_EQ(asked, (QStringList{"Warning: There is no Request Number, the data will not be saved to the Hospital "
                                "System.  Do you wish to continue?",
                                "Warning: no Gender"}));
  EXPECT_EQ(w->LastSaveStopped(), "the patient's sex is neither M nor F");
  EXPECT_TRUE(row().isEmpty());
  EXPECT_FALSE(QFile::exists(resultFile(".hl7")));

  // "fetal" passes the sex check; Yes saves to the database, and nothing reaches the HIS.
  w->txtInterpretBox->setPlainText(QStringLiteral("Single live Fetal heart seen."));
  ui::prompts().queueAnswer("yes");
  w->btnSave_Click(kSaveReported);
  EXPECT_EQ(row()["exam_result"].toString(), "Single live Fetal heart seen.");
  EXPECT_TRUE(FakeHis::saves.isEmpty());
  EXPECT_TRUE(QFile::exists(resultFile(".hl7")));

  EXPECT_TRUE(w->LastSaveStopped().isEmpty());

  // No answers No, and nothing more is said.
  w->txtInterpretBox->setPlainText(QStringLiteral("Fetal, changed."));
  ui::prompts().queueAnswer("no");
  w->btnSave_Click(kSaveReported);
  EXPECT_EQ(row()["exam_result"].toString(), "Single live Fetal heart seen.");
  EXPECT_EQ(messages().last(),
            "Warning: There is no Request Number, the data will not be saved to the Hospital System.  Do you wish to "
            "continue?");
  EXPECT_EQ(w->LastSaveStopped(), "it was not to be saved without a request number");

  // A word of the other sex, answered No.
  client::UnloadForm(w);
  exec(db::Statement(QStringLiteral("UPDATE %1 SET AccessionNumber = 'ACC1'").arg(table("DICOM", "StudyTable"))));
  exec(db::Statement(QStringLiteral("UPDATE %1 SET Sex = 'M'").arg(table("DICOM", "PatientTable"))));
  client::Client().Options.FemaleKeywords = QStringList{QString(), QStringLiteral("UTERUS")};
  w = openWith(QStringLiteral("Normal uterus."));
  ui::prompts().queueAnswer("no");
  w->btnSave_Click(kSaveReported);
  EXPECT_EQ(messages().last(), "Warning: word 'UTERUS' found, this is a MALE patient. Do you wish to continue?");
  EXPECT_EQ(w->LastSaveStopped(), "a word of the other sex is in the result");
  EXPECT_EQ(row()["exam_result"].toString(), "Single live Fetal heart seen.");
}

TEST_P(ResultSaveTest, VerifyAsksTheOtherRadiologistAndValidatesTheUser) {
  if (!ready()) return;
  useHis(2);
  client::Client().Settings.chkPasswordSaveResult = 1;
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
  w->SetText(QStringLiteral("txtRadID"), QStringLiteral("D02"));
  w->txtRadID_LostFocus();
  // Not the selected radiologist: asked first; No stops.
  ui::prompts().queueAnswer("no");
  w->btnSave_Click(kSaveVerify);
  EXPECT_TRUE(messages().contains("Warning, you are not the selected Radiologist in the form, continue?"));
  EXPECT_TRUE(user_.calls.isEmpty());
  // A failed validation writes nothing, not even the result file.
  user_.validatedCode = QStringLiteral("E02");
  ui::prompts().queueAnswer("yes");
  w->btnSave_Click(kSaveVerify);
  EXPECT_EQ(user_.calls, QStringList{"ValidateUserID E01 1"});
  EXPECT_EQ(messages().last(), "Invalid User.");
  EXPECT_EQ(w->LastSaveStopped(), "the verifying user was not validated");
  EXPECT_EQ(text(w, "txtRadID"), "D02");
  EXPECT_TRUE(row().isEmpty());
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(QFile::exists(resultFile()));
  EXPECT_TRUE(FakeHis::saves.isEmpty());

  // Validated: verified, handed to the HIS with the verifying user, the window and the viewer go.
  user_.validatedCode = QStringLiteral("E01");
  QPointer<frmResultEntry> guard = w;
  auto* opener = client::NewForm(QStringLiteral("frmResultEntryTech"));
  ASSERT_NE(opener, nullptr);
  const auto openerHandle = client::FormHandle(opener);
  w->SetSourceHWND(QString::number(openerHandle));
  ui::prompts().queueAnswer("yes");
  client::Client().Settings.chkAutoSMS = 1;
  w->btnSave_Click(kSaveVerify);
  EXPECT_EQ(status(), "V    ");
  // The result keeps the radiologist chosen in the form; the HIS learns who verified it.
  EXPECT_EQ(row()["radiologist_id"].toString(), "D02");
  ASSERT_EQ(FakeHis::saves.size(), 1);
  const auto& his = FakeHis::saves[0];
  EXPECT_EQ(his.VerifyUser, "E01");
  EXPECT_EQ(his.RadCode, "D02");
  EXPECT_EQ(his.Radiologist, "Tan, Lee C");
  EXPECT_EQ(his.InterpretationPureText, "Normal chest.");
  EXPECT_TRUE(his.Interpretation.startsWith("{\\rtf"));
  EXPECT_EQ(his.StudyDate, "3/8/2022");
  EXPECT_FALSE(his.SaveDetailsOnly);
  EXPECT_FALSE(his.VerifyDate.isEmpty());
  EXPECT_TRUE(QFile::exists(resultFile()));
  EXPECT_EQ(reached_, (QStringList{"RefreshData", "Mail " + kEntryStudy}));
  EXPECT_FALSE(client::LoadedForms().contains(opener));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST_P(ResultSaveTest, ClosingOpensTheNextStudyOrKeepsAViewerWithSeveralExams) {
  if (!ready()) return;
  auto* opener = client::NewForm(QStringLiteral("frmResultEntryTech"));
  for (const bool next : {false, true}) {
    reached_.clear();
    client::Client().ExamCount = 2;  // the viewer's LoadData and one AddExam
    frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
    w->SetSourceHWND(QString::number(client::FormHandle(opener)));
    w->SetChecked(QStringLiteral("chkAutoOpenNext"), next);
    w->btnSave_Click(kSaveClose);
    EXPECT_FALSE(client::LoadedForms().contains(w));
    EXPECT_TRUE(client::LoadedForms().contains(opener));
    EXPECT_EQ(reached_.contains("OpenNextPatient"), next);
  }
}

TEST_P(ResultSaveTest, NoDatabaseModeEndsInErrorSaving) {
  if (!ready()) return;
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
  client::Client().NoDatabaseMode = 1;
  for (int index : {kSaveReported, kSaveDraft, kSaveDetails, kSaveToRIS, kSaveToPACS}) {
    w->btnSave_Click(index);
    EXPECT_EQ(messages().last(), "Error Saving -") << index;
    EXPECT_EQ(w->LastSaveStopped(), "this workstation runs without a database") << index;
  }
  client::Client().NoDatabaseMode = 0;
  EXPECT_TRUE(row().isEmpty());
  EXPECT_EQ(status(), "");
  // Only the buttons that write the result file wrote it.
  EXPECT_TRUE(QFile::exists(resultFile()));
}

TEST_P(ResultSaveTest, AFailedWriteUndoesTheHistoryAndReportsTheReconnect) {
  if (!ready()) return;
  addResult("CR", {{"exam_result", "Stored text"}, {"by_updated", "E01"}});
  setStatus(QStringLiteral("F    "));
  frmResultEntry* w = openWith(QStringLiteral("New text"));
  // The update of the row fails after the history copy was made.
  exec(db::Statement(QStringLiteral("ALTER TABLE %1 DROP COLUMN Resident_ID").arg(table("DICOM", "tblExamResult"))));
  const auto before = messages().size();
  w->btnSave_Click(kSaveReported);
  const QStringList said = messages().mid(before);
  ASSERT_EQ(said.size(), 3) << said.join(" / ").toStdString();
  EXPECT_TRUE(said[0].startsWith("Error Saving -")) << said[0].toStdString();
  EXPECT_TRUE(said[0].endsWith(". Verify connection.  Reconnecting to DB...")) << said[0].toStdString();
  EXPECT_EQ(said[1], "DB Connected. Try saving again. ");
  EXPECT_TRUE(said[0].contains("Resident_ID", Qt::CaseInsensitive)) << said[0].toStdString();
  EXPECT_EQ(said[2], "Error Saving -");
  EXPECT_EQ(count("tblExamResultHist"), 0);
  EXPECT_EQ(row()["exam_result"].toString(), "Stored text");
  EXPECT_EQ(status(), "F    ");
  // The result file is the copy of what could not be saved.
  EXPECT_TRUE(QFile::exists(resultFile()));
}

TEST_P(ResultSaveTest, AFailedHistoryCopyIsReportedAndTheSaveGoesOn) {
  if (!ready()) return;
  addResult("CR", {{"exam_result", "Stored text"}, {"by_updated", "E01"}});
  frmResultEntry* w = openWith(QStringLiteral("New text"));
  exec(db::Statement(QStringLiteral("ALTER TABLE %1 DROP COLUMN Tags").arg(table("DICOM", "tblExamResultHist"))));
  w->btnSave_Click(kSaveDraft);
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_TRUE(messages().last().startsWith("Create History Table under utilities. ")) << messages().last().toStdString();
  EXPECT_EQ(row()["exam_result"].toString(), "New text");
  EXPECT_EQ(status(), "F    ");
  EXPECT_EQ(text(w, "lblInfoMsg"), "Draft Saved.");
}

TEST_P(ResultSaveTest, FindingsTagsAndConclusionReachTheRowAndTheHis) {
  if (!ready()) return;
  useHis(2);
  client::Client().Settings.chkShowFindingsConclusion = 1;
  struct Case {
    bool repeat, additional;
    const char* option;
    int tags, significant;
    const char* hisTags;
    const char* hisConclusion;
  } cases[] = {
      {false, false, nullptr, 0, 0, "", "|Clear"},
      {false, true, "optConclusion(1)", 2, 1, "Additional View|", "No Significant Findings|Clear"},
      {true, true, "optConclusion(2)", 3, 2, "Repeat X-Ray|Additional View|", "Significant Findings|Clear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    FakeHis::saves.clear();
    frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
    w->SetChecked(QStringLiteral("chkTag(0)"), c.repeat);
    w->SetChecked(QStringLiteral("chkTag(1)"), c.additional);
    if (c.option) w->SetChecked(QString::fromLatin1(c.option), true);
    w->SetText(QStringLiteral("txtFindings"), QStringLiteral("|Nodule"));
    w->SetText(QStringLiteral("txtConclusion"), QStringLiteral("Clear"));
    w->btnSave_Click(kSaveDraft);
    const QVariantMap r = row();
    EXPECT_EQ(r["tags"].toInt(), c.tags);
    EXPECT_EQ(r["significantfindings"].toInt(), c.significant);
    EXPECT_EQ(r["findings"].toString(), "|Nodule");
    EXPECT_EQ(r["conclusion"].toString(), "Clear");
    ASSERT_EQ(FakeHis::saves.size(), 1);
    EXPECT_EQ(FakeHis::saves[0].Tags, c.hisTags);
    EXPECT_EQ(FakeHis::saves[0].Conclusion, c.hisConclusion);
    EXPECT_TRUE(visible(w, "cmdPrintOnly") && visible(w, "cmdPrintPreview"));
    client::UnloadForm(w);
  }
}

TEST_P(ResultSaveTest, AChangedReferringNameUpdatesTheStudy) {
  if (!ready()) return;
  const auto referring = [this] {
    auto c = conn_->exec(db::Statement(QStringLiteral("SELECT ReferringPhysician_Last, ReferringPhysician_First FROM %1 "
                                                      "WHERE StudyUID = ?")
                                           .arg(table("DICOM", "StudyTable")),
                                       {kEntryStudy}));
    return c.next() ? c.text("ReferringPhysician_Last") + "|" + c.text("ReferringPhysician_First") : QString();
  };
  frmResultEntry* w = openWith(QStringLiteral("Normal chest."));
  // The names as loaded (from the image) are not written back.
  w->btnSave_Click(kSaveDraft);
  EXPECT_EQ(referring(), "|");
  w->SetText(QStringLiteral("txtRefDocNameL"), QStringLiteral("O'Brien"));
  w->btnSave_Click(kSaveDraft);
  EXPECT_EQ(referring(), "O'Brien|John");
}

TEST_P(ResultSaveTest, ResultFileHasFiveWindowsLinesAndStaysInItsFolder) {
  if (!ready()) return;
  exec(db::Statement(QStringLiteral("UPDATE %1 SET AccessionNumber = ?").arg(table("DICOM", "StudyTable")), {"../../x"}));
  frmResultEntry* w = openWith(QString::fromUtf8("Côte normale."), makeImage({{"AccessionNumber", "../../x"}}));
  w->SetText(QStringLiteral("txtTechName"), QStringLiteral("Reyes, Tom"));
  w->btnSave_Click(kSaveDraft);
  QFile file(resultFile("x.hl7"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << messages().join(" / ").toStdString();
  EXPECT_EQ(file.readAll(), QByteArray("../../x\r\nC\xF4te normale.\r\nRadiologist: Rossi, Anna B\r\n"
                                       "Technologist: Reyes, Tom\r\nExam Date: 3/8/2022\r\n"));
  EXPECT_EQ(QDir(results_).entryList(QDir::Files), QStringList{"x.hl7"});
  EXPECT_FALSE(QFile::exists(QString::fromStdString((folders_.root() / "x.hl7").string())));

  const std::pair<const char*, const char*> names[] = {
      {"", ".hl7"}, {"R-1", "R-1.hl7"}, {"..\\..\\y", "y.hl7"}, {"a/b", "ab.hl7"}, {"....", ".hl7"}};
  for (const auto& [request, name] : names) EXPECT_EQ(ResultFileName(QString::fromLatin1(request)), name) << request;
}

// The copies of this exam's result: neither another study's nor another modality's of the study.
TEST_P(ResultSaveTest, HistoryBrowserShowsThisExamsCopiesOnly) {
  if (!ready()) return;
  addStudy(QStringLiteral("1.2.56.2"), "ACC2", "CR");
  for (const auto& [uid, modality] : {std::pair{"1.2.56.1", "CR"}, {"1.2.56.2", "CR"}, {"1.2.56.1", "CT"}})
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (Modality, StudyUID, exam_result) VALUES (?, ?, 'old')")
                           .arg(table("DICOM", "tblExamResultHist")),
                       {modality, uid}));
  ASSERT_TRUE(conn_->ensureDatabase(QStringLiteral("Host")));
  shell::HostProgramObject host;
  host.setBaseSettings(settings_);
  ASSERT_TRUE(host.Connect()) << host.hostLog().join("\n").toStdString();
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (TableName, ModuleTPX, ViewName, FieldList, FieldSizes) "
                                    "VALUES (?, 'TAVRENPACS', 'tblExamResultHist', ?, ?)")
                         .arg(table("Host", "ListView")),
                     {"DICOM..tblExamResultHist", "Modality,StudyID,StudyUID,Radiologist_ID,by_updated,date_updated,exam_result",
                      "1000,1000,1000,1000,1500,1500,3500"}));
  shell::testing::RecordingHostCore core;
  client::ClientState& s = client::Client();
  s.HostProgram = &host;
  s.HostTVrn = &core;
  s.HostAvailable = true;
  frmResultEntry* w = openWith(QString());
  w->cmdHist_Click();
  shell::frmBrowse* browser = host.lastBrowser();
  ASSERT_NE(browser, nullptr) << host.lastError().toStdString();
  ASSERT_EQ(browser->grid()->rowCount(), 1);
  EXPECT_EQ(browser->grid()->item(0, 0)->text(), "CR");
  EXPECT_EQ(browser->grid()->item(0, 2)->text(), kEntryStudy);
  EXPECT_FALSE(browser->canEdit() || browser->canAdd() || browser->canDelete());
  EXPECT_EQ(browser->parentWidget(), w);
  s.HostAvailable = false;
  s.HostProgram = nullptr;
  s.HostTVrn = nullptr;
  delete browser;
}

// The developer tool logs a doctor in, types, ticks and clicks in the order given.
TEST_P(ResultSaveTest, DeveloperToolSavesAndVerifies) {
  if (!ready()) return;
  ASSERT_NO_FATAL_FAILURE(toolUserIsDoctorD01());
  const auto tool = [&](const QStringList& actions) {
    const ToolRun r = runTool(QStringList{"--user", "E01", "result-entry", "--study", kEntryStudy, "--image",
                                          QString::fromStdString(image_->Path())} +
                              actions);
    EXPECT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
    return r.out.split('\n');
  };
  // "Auto Print" ticked: "&Save" prints too. Without a printer it says that nothing was printed,
  // sets no printed mark and fails the tool; the result is saved.
  const bool noPrinter = QPrinterInfo::defaultPrinter().isNull();
  const ToolRun saved = runTool(QStringList{"--user", "E01", "result-entry", "--study", kEntryStudy, "--image",
                                            QString::fromStdString(image_->Path()), "--type",
                                            "The patient's lungs are clear.", "--tick", "Auto Print", "--click", "Save"});
  EXPECT_EQ(saved.rc, noPrinter ? 1 : 0) << saved.out.toStdString() << saved.err.toStdString();
  QStringList lines = saved.out.split('\n');
  for (const char* want : {"ResultStatus=O    ", "UserType=Radiologist", "lblInfoMsg=Result Saved. Stauts=Reported",
                           "chkPrint=1", "lblLastEditBy=E01"})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(want))) << want << "\n" << lines.join('\n').toStdString();
  if (noPrinter) {
    EXPECT_TRUE(lines.contains("Message: Auto Print - nothing was printed: No printer is installed."))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(saved.err.contains("the result was not printed: No printer is installed.")) << saved.err.toStdString();
  }
  EXPECT_EQ(row()["exam_result"].toString(), "The patient's lungs are clear.");

  // Not the selected radiologist: the answer comes before the click; the window closes.
  exec(db::Statement(QStringLiteral("UPDATE %1 SET radiologist_id = 'D02'").arg(table("DICOM", "tblExamResult"))));
  // With "Auto-prompt for e-mail / SMS" the verified save opens the mail window on the study.
  ASSERT_TRUE(SaveSetting("PACS", "Main", "chkAutoSMS", "1"));
  // "Auto Print", kept ticked from the save above, is clicked off: nothing prints.
  lines = tool({"--answer", "yes", "--click", "Auto Print", "--click", "Save and &Verify"});
  EXPECT_TRUE(lines.contains(QStringLiteral("Mail=") + kEntryStudy)) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Message: Warning, you are not the selected Radiologist in the form, continue?"))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("ResultStatus=V    ")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Window=closed"));
  EXPECT_EQ(count("tblExamResultHist"), 1);
}

// The tool's answers go to the window's questions in the order asked, wherever they stand among
// the actions: a "no" given after the click that asks it stops the save, and a "yes" saves.
TEST_P(ResultSaveTest, DeveloperToolAnswersTheQuestionOfTheClickBeforeIt) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "one backend is enough for the tool";
  ASSERT_NO_FATAL_FAILURE(toolUserIsDoctorD01());
  struct Case {
    const char* answers;
    int rc;
    const char* said;  // on standard error
    const char* statusAfter;
    const char* radiologistAfter;
  } cases[] = {
      {"no", 1, "the result was not saved: the verifying doctor is not the selected radiologist", "F    ", "D02"},
      {"No", 1, "the result was not saved: the verifying doctor is not the selected radiologist", "F    ", "D02"},
      {"no,no,no", 1, "the result was not saved: the verifying doctor is not the selected radiologist", "F    ", "D02"},
      {"yes", 0, "", "V    ", "D02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(table("DICOM", "tblExamResult"))));
    addResult("CR", {{"exam_result", "Draft of another."}, {"radiologist_id", "D02"}, {"by_updated", "E01"}});
    setStatus(QStringLiteral("F    "));
    const ToolRun r = runTool({"--user", "E01", "result-entry", "--study", kEntryStudy, "--image",
                               QString::fromStdString(image_->Path()), "--click", "Save and &Verify", "--answer",
                               c.answers});
    EXPECT_EQ(r.rc, c.rc) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.said))) << r.err.toStdString();
    EXPECT_EQ(status(), c.statusAfter);
    EXPECT_EQ(row()["radiologist_id"].toString(), c.radiologistAfter);
  }
}

// Every verb of the developer tool that changes a result or a status logs its user in and asks
// the same right as the windows: without --user it changes nothing and says why, a user who is no
// doctor is refused, and a doctor's change goes through.
TEST_P(ResultSaveTest, DeveloperToolChangesAResultOnlyForALoggedInUserWithTheRight) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "one backend is enough for the tool";
  ASSERT_NO_FATAL_FAILURE(toolUserIsDoctorD01());
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("TECH1"), QStringLiteral("DAY^ANN")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  addResult("CR", {{"exam_result", "Stored"}, {"by_updated", "E01"}});
  const QString image = QString::fromStdString(image_->Path());
  const QStringList statusV{"status", kEntryStudy, "99", "V    "};
  const QStringList searchRead{"search", "--no-date", "--status", "1", "Read"};
  const QStringList draft{"result-entry", "--study", kEntryStudy, "--image", image, "--type", "x", "--click", "Save &Draft"};
  const QStringList opinion{"result-entry", "--study", kEntryStudy, "--image", image, "--second-opinion", "Agreed."};
  const QStringList history{"history", kEntryStudy, "CR"};
  struct Case {
    const char* user;
    QStringList args;
    int rc;
    const char* said;  // on standard error
    const char* statusAfter;
  } cases[] = {
      {"", statusV, 1, "needs a logged-in user", ""},
      {"TECH1", statusV, 1, "Refused: status \"V    \" at position 99", ""},
      {"", searchRead, 1, "needs a logged-in user", ""},
      {"TECH1", searchRead, 1, "Refused: --status 1 Read", ""},
      {"", draft, 1, "needs a logged-in user", ""},
      {"", opinion, 1, "needs a logged-in user", ""},
      {"", history, 1, "needs a logged-in user", ""},
      {"TECH1", history, 1, "Refused: history of the CR result", ""},
      {"E01", searchRead, 0, "", "R    "},
      {"E01", statusV, 0, "", "V    "},
      {"E01", {"status", "9.9.9", "99", "R    "}, 1, "No such study in the archive: 9.9.9", "V    "},
  };
  const auto run = [&](const Case& c) {
    SCOPED_TRACE((QString::fromLatin1(c.user) + " " + c.args.join(' ')).toStdString());
    QStringList args;
    if (*c.user) args << "--user" << c.user;
    const ToolRun r = runTool(args + c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.said))) << r.err.toStdString();
    EXPECT_EQ(status(), c.statusAfter);
    EXPECT_EQ(row()["exam_result"].toString(), "Stored");
    EXPECT_EQ(row()["exam_result_2nd"].toString(), "");
    EXPECT_EQ(count("tblExamResultHist"), 0);
  };
  for (const Case& c : cases) run(c);
  // A save the database refuses did not save: the tool says why and fails.
  exec(db::Statement(QStringLiteral("CREATE TRIGGER DICOM.refuse_update BEFORE UPDATE ON tblExamResult BEGIN "
                                    "SELECT RAISE(ABORT, 'update refused'); END")));
  setStatus(QString());
  run({"E01", draft, 1, "the result was not saved: ", ""});
  exec(db::Statement(QStringLiteral("DROP TRIGGER DICOM.refuse_update")));
  // A patient of neither sex: the sex check stops the save, and the tool says so and fails.
  exec(db::Statement(QStringLiteral("UPDATE %1 SET Sex = 'O'").arg(table("DICOM", "PatientTable"))));
  run({"E01", draft, 1, "the result was not saved: the patient's sex is neither M nor F", ""});
}

TEST(ResultSaveStatus, StatusTable) {
  struct Case {
    const char* before;
    int index;
    const char* after;
  } cases[] = {
      {"", kSaveReported, "O    "}, {"V", kSaveReported, "O   N"},   {"V    ", kSaveClose, "O   N"},
      {"VQ", kSaveDraft, "FQ  N"},  {"F  P ", kSaveVerify, "V  P "}, {"V    ", kSaveVerify, "V   N"},
      {"V", kSaveToRIS, "V"},       {"V  P ", kSaveToPACS, "V  P "}, {"O", kSaveDetails, "O"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SavedResultStatus(QString::fromLatin1(c.before), c.index), c.after) << c.before << c.index;
}

INSTANTIATE_TEST_SUITE_P(Db, ResultSaveTest, allBackends(), backendName);

// On PostgreSQL over TCP, the database restarted under the open window with typed text.
class ResultSaveRestartTest : public ResultSaveTest {
 protected:
  ResultSaveRestartTest() { ownCluster_ = true; }
};

TEST_P(ResultSaveRestartTest, SavesOnceTheDatabaseIsBackAndWhileItIsDownSaysToCopyTheText) {
  if (!ready()) return;
  frmResultEntry* w = openWith(QStringLiteral("Typed before the restart."));
  ASSERT_TRUE(cluster_->stop());
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  auto before = messages().size();
  w->btnSave_Click(kSaveDraft);
  EXPECT_EQ(row()["exam_result"].toString(), "Typed before the restart.") << messages().mid(before).join(" / ").toStdString();
  EXPECT_EQ(status(), "F    ");

  // Down: the save says so and that the text is to be copied; nothing is written.
  w->txtInterpretBox->setPlainText(QStringLiteral("Typed while it was down."));
  ASSERT_TRUE(cluster_->stop());
  before = messages().size();
  w->btnSave_Click(kSaveReported);
  const QStringList said = messages().mid(before);
  ASSERT_FALSE(said.isEmpty());
  EXPECT_TRUE(said[0].startsWith("Error Saving -")) << said.join(" / ").toStdString();
  EXPECT_TRUE(said.contains("Cannot connect to db. Copy result and save result to text file or try again later."))
      << said.join(" / ").toStdString();
  // One line that says the connection was lost, and no box without its reason.
  EXPECT_TRUE(said[0].contains("The database connection was lost")) << said[0].toStdString();
  EXPECT_FALSE(said[0].contains('\n')) << said[0].toStdString();
  EXPECT_FALSE(w->LastSaveFailure().isEmpty());
  // Last, the handler's own box, whose reason the first one gave.
  EXPECT_EQ(said.last(), "Error Saving -") << said.join(" / ").toStdString();
  EXPECT_EQ(w->LastSaveStopped(), w->LastSaveFailure());

  // Back: the next save stores the text, and the window opens again on it.
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  before = messages().size();
  w->btnSave_Click(kSaveReported);
  EXPECT_EQ(row()["exam_result"].toString(), "Typed while it was down.") << messages().mid(before).join(" / ").toStdString();
  EXPECT_EQ(status(), "O    ");
  client::UnloadForm(w);
  ASSERT_TRUE(cluster_->stop());
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  frmResultEntry* again = openWith(QString());
  EXPECT_EQ(again->txtInterpretBox->toPlainText(), "Typed while it was down.");
  client::UnloadForm(again);
  // A status change after a restart.
  ASSERT_TRUE(cluster_->stop());
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  EXPECT_NO_THROW(client::SetResultStatus(kEntryStudy, 2, QStringLiteral("Q")));
  EXPECT_EQ(status(), "OQ   ");
}

INSTANTIATE_TEST_SUITE_P(Db, ResultSaveRestartTest, ::testing::Values(db::Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace tavren::test
