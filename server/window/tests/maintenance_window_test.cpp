// The maintenance screen of the service window over a started core: the nine tabs, a search
// from the button, a double-click into "Study Info", and the armed Delete key.
#include "platform/db/Connection.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"
#include "server/window/tests/ShownServerForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

using MaintenanceShown = windowtest::ShownServerForm;

// Asks the model instead of the header items, because a column without an item has a null item
// pointer; here it gives its column number, which a comparison of captions then shows.
QStringList headerTexts(const QTableWidget* table) {
  QStringList texts;
  for (int c = 0; c < table->columnCount(); ++c) texts << table->model()->headerData(c, Qt::Horizontal).toString();
  return texts;
}

// One string prints readably when a comparison fails, and an empty list becomes "", the value the
// column checks expect.
std::string joined(const QStringList& texts) { return texts.join(QLatin1Char('|')).toStdString(); }

// The shown columns of a grid that are narrower than their caption or their widest cell.
std::string cutColumns(QTableWidget* table) {
  QStringList cut;
  // QTableWidget inherits sizeHintForColumn() as a protected member, while it is public in
  // QAbstractItemView; hence the call through the base pointer.
  const QAbstractItemView* view = table;
  for (int c = 0; c < table->columnCount(); ++c) {
    if (table->isColumnHidden(c)) continue;
    // The wider of caption and cells counts: a caption needing 60 pixels over a cell needing 90
    // makes a column of 80 count as cut. In a grid without rows the caption decides alone.
    const int needed = std::max(table->horizontalHeader()->sectionSizeHint(c), view->sizeHintForColumn(c));
    if (table->columnWidth(c) < needed) cut << table->objectName() + QLatin1Char(':') + headerTexts(table).at(c);
  }
  return joined(cut);
}

// Runs as one story over a single study, each step working on what the step before left behind:
// search, open, confirmed command, delete.
TEST(MaintenanceWindow, BrowseOpenAndDeleteWithTheKey) {
  MaintenanceShown shown;
  ServerCore& core = shown.core;
  ServerForm& form = shown.form;

  // The order matters beyond the captions, as the tests select tabs by number: 1 is "Browse
  // &Data", 3 "Study Info", 4 "Add/Update Data", 5 "Tools" and 7 "Events".
  QStringList tabs;
  for (int i = 0; i < form.SSTab1->count(); ++i) tabs << form.SSTab1->tabText(i);
  EXPECT_EQ(tabs, QStringList({"&Log", "Browse &Data", "Settings", "Study Info", "Add/Update Data", "Tools",
                               "Sync Status", "Events", "Update"}));

  // One study of today with a CT and an MR series; the CT image is a real file on drive D.
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  // The stored name D:\IMAGES\2026\ct.dcm stands for this folder: drive letters are folders under
  // "drives" in the suite's data folder.
  const fs::path drive = shown.folders.data() / "drives" / "D" / "IMAGES" / "2026";
  fs::create_directories(drive);
  // Tested before the copy, since copy_file() throws when its source does not exist.
  if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
  fs::copy_file(sample, drive / "ct.dcm");
  db::Connection& db = *core.database().MainConnection();
  const QDate today = QDate::currentDate();
  // Parents are inserted before children, so that each key column names an existing row. The
  // doubled quote in O''NEIL is SQL for one apostrophe. Only the CT series gets an image.
  for (const auto& [sql, values] : std::initializer_list<std::pair<const char*, QVariantList>>{
           {"INSERT INTO PatientTable (PatientID, Name_Last, Name_First) VALUES ('P1', 'O''NEIL', 'MARY')", {}},
           {"INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, StudyDescription) "
            "VALUES ('1.7', 'P1', ?, ?, 'CHEST')",
            {today, QTime(9, 5)}},
           {"INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES ('1.7.1', '1.7', 'CT', '1')",
            {}},
           {"INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES ('1.7.2', '1.7', 'MR', '2')",
            {}},
           {"INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
            "VALUES ('1.7.1.1', '1.7.1', '1', 'D:\\IMAGES\\2026\\ct.dcm')",
            {}}})
    ASSERT_TRUE(db.exec(db::Statement(QString::fromLatin1(sql), values)).ok()) << sql;

  QStringList asked, told;
  // Recording the question and answering yes replaces the dialog, which would otherwise wait for
  // an operator.
  form.ask = [&](const QString& q) {
    asked << q;
    return true;
  };
  form.tell = [&](const QString& t) { told << t; };

  form.SSTab1->setCurrentIndex(1);
  EXPECT_FALSE(core.Timer1().isActive());
  form.btnFilter->click();
  // The list has a row for each series, not for each study: study 1.7 with its CT and MR series
  // gives 2, and the label counts the same rows.
  EXPECT_EQ(form.fgridPacs->rowCount(), 2);
  EXPECT_EQ(form.lblCount->text(), "2");
  EXPECT_TRUE(form.fgridPacs->isEnabled());
  EXPECT_TRUE(core.Timer1().isActive());  // the log clearing runs from the first search on
  EXPECT_FALSE(form.cmdStop->isVisible());

  // The CT row opens on "Study Info".
  const int ctRow = form.fgridPacs->item(0, 16)->text() == "CT" ? 0 : 1;
  // Column 16 holds the modality, so the CT row is found in either order. The slot takes no row
  // argument; the current cell must be set before it is called.
  form.fgridPacs->setCurrentCell(ctRow, 6);
  form.fgridPacs_DblClick();
  EXPECT_EQ(form.SSTab1->currentIndex(), 3);
  EXPECT_EQ(form.txtStudyUID->text(), "1.7");
  EXPECT_EQ(form.txtNewPATIDforSTUDY->text(), "P1");
  EXPECT_EQ(form.GridSeries->rowCount(), 2);
  // Either series may be the one selected after opening. The checks below need 1.7.1, the only one
  // with an image, so it is chosen by its UID in column 0 if necessary.
  if (form.txtSeriesUID->text() != "1.7.1") {
    form.GridSeries->setCurrentCell(form.GridSeries->item(0, 0)->text() == "1.7.1" ? 0 : 1, 0);
    form.GridSeries_Click();
  }
  EXPECT_EQ(form.txtSeriesUID->text(), "1.7.1");
  EXPECT_EQ(form.GridImages->rowCount(), 1);
  EXPECT_EQ(form.txtInstanceUID->text(), "1.7.1.1");
  EXPECT_TRUE(form.AttributeList->toPlainText().contains(QStringLiteral("(0010,0010) : Patient's Name")));
  // A picture, like the attribute text above, shows that the stored drive path led to the copied
  // file.
  EXPECT_FALSE(form.DicomViewer1->pixmap().isNull());
  // Pictures are taken only when the variable is set. The loop ends on the last tab, so the steps
  // after it must not count on "Study Info" being in front.
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    for (int i = 0; i < form.SSTab1->count(); ++i) {
      form.SSTab1->setCurrentIndex(i == 0 ? 0 : (i == 1 ? 1 : i));
      QCoreApplication::processEvents();
      form.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm-tab%1.png").arg(i));
    }
  }

  // A confirmed command: the question names the box's UID; the history step and "Done." are told.
  form.cmdDeleteResult->click();
  // 1.7 is the study opened by the double-click above.
  EXPECT_EQ(asked, QStringList{QStringLiteral("Delete Result for Study 1.7?")});
  EXPECT_EQ(told, QStringList({QString::fromLatin1(admin::Maintenance::kNoHistory), QStringLiteral("Done.")}));
  // Emptied so that the counts below cover the deletion alone.
  asked.clear();
  told.clear();

  // The Delete key does nothing until Delete Mode is ticked, which asks once.
  form.SSTab1->setCurrentIndex(1);
  form.fgridPacs->setCurrentCell(0, 6);
  // sendEvent() delivers at once and directly to the grid, so neither keyboard focus nor the event
  // loop is involved, and the same event object can be sent again below.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(form.fgridPacs, &del);
  EXPECT_EQ(form.fgridPacs->rowCount(), 2);
  // click() and not setChecked(), because the question belongs to the operator's click.
  form.chkDeleteMode->click();
  EXPECT_TRUE(form.chkDeleteMode->isChecked());
  EXPECT_EQ(asked.size(), 1);
  QApplication::sendEvent(form.fgridPacs, &del);
  // Still the one question from arming: the key press itself asks nothing.
  EXPECT_EQ(asked.size(), 1);
  // The list loses one row, 2 to 1, although the database loses the whole study, as the count of 0
  // in StudyTable shows. The row of the other series stays listed.
  EXPECT_EQ(form.fgridPacs->rowCount(), 1);
  EXPECT_EQ(form.lblCount->text(), "1");
  db::Cursor c = db.exec(db::Statement("SELECT count(*) FROM StudyTable"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 0);
  EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
  // The file goes with the study, whichever of its two series was in row 0.
  EXPECT_FALSE(fs::exists(drive / "ct.dcm"));
  core.Shutdown();
}

// Every grid names its columns before anything is loaded, and shows whole captions and whole
// values once it is filled: a long patient ID in the study list, the Events list's short columns.
TEST(MaintenanceWindow, GridsNameTheirColumnsAndShowWholeValues) {
  MaintenanceShown shown;
  ServerForm& form = shown.form;
  // Read before any search, so these captions cannot come from loaded data.
  EXPECT_EQ(joined(headerTexts(form.GridSeries)), "SeriesUID|StudyUID_FKey|Modality|SeriesNumber|SeriesDescription");
  EXPECT_EQ(joined(headerTexts(form.GridImages)), "InstanceUID|SeriesUID_FKey|InstanceNumber|Filename|SyncStatus");
  const QStringList browse = headerTexts(form.fgridPacs);
  // Stops the test if the count is wrong, as at(5) below needs at least six captions. The space in
  // front of "Patient ID" is part of the caption.
  ASSERT_EQ(browse.size(), 23);
  EXPECT_EQ(browse.at(5), " Patient ID");
  for (QTableWidget* grid : {form.fgridPacs, form.GridSeries, form.GridImages, form.grdEvents})
    EXPECT_EQ(cutColumns(grid), "");

  // At 32 characters far longer than the caption " Patient ID", so the column passes only if its
  // width follows the value.
  const QString id = QStringLiteral("PID-2024-000123456789-NORTH-WING");
  db::Connection& db = *shown.core.database().MainConnection();
  ASSERT_TRUE(
      db.exec(db::Statement(QStringLiteral("INSERT INTO PatientTable (PatientID, Name_Last) VALUES (?, 'DOE')"), {id}))
          .ok());
  // Dated today, because the search below keeps the window's own date choice; the test with an
  // undated study sets optAll instead.
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, "
                                                   "StudyDescription) VALUES ('1.7', ?, ?, 'CHEST')"),
                                    {id, QDate::currentDate()}))
                  .ok());
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality) "
                                                   "VALUES ('1.7.1', '1.7', 'CT')")))
                  .ok());
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO Events (DateTime, Severity, PatientID, Description) "
                                                   "VALUES (?, 1, ?, 'No Study Description. DOE^')"),
                                    {QDateTime::currentDateTime(), id}))
                  .ok());
  form.btnFilter->click();
  ASSERT_EQ(form.fgridPacs->rowCount(), 1);
  // Opening the study fills GridSeries as well. GridImages stays empty, since the series has no
  // image, and is measured by its captions again.
  form.fgridPacs->setCurrentCell(0, 6);
  form.fgridPacs_DblClick();
  form.SSTab1->setCurrentIndex(7);
  form.txtEventDate->clear();
  form.cmdRefreshEvents->click();
  // At least one row is enough: the check needs a filled grid, not an exact number of events.
  ASSERT_GE(form.grdEvents->rowCount(), 1);
  // Lets pending layout work finish before the widths are measured.
  QCoreApplication::processEvents();
  for (QTableWidget* grid : {form.fgridPacs, form.GridSeries, form.GridImages, form.grdEvents})
    EXPECT_EQ(cutColumns(grid), "");
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    form.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm-Events-filled.png"));
  shown.core.Shutdown();
}

// A log line longer than its box wraps inside it; nothing runs out of sight on the right.
TEST(MaintenanceWindow, LogLinesWrapInsideTheirBoxes) {
  MaintenanceShown shown;
  ServerForm& form = shown.form;
  form.SSTab1->setCurrentIndex(0);
  // 79 characters without a space, so wrapping at word ends alone could not keep it inside a box.
  const QString path = QStringLiteral("D:\\IMAGES\\2026\\") + QString(60, QLatin1Char('7')) + QStringLiteral(".dcm");
  const QString words = QStringLiteral("db execute no such column: SeriesUID_FKey ") + QString(30, QLatin1Char('x')) +
                        QStringLiteral(" SELECT InstanceUID FROM ImageTable WHERE SeriesUID_FKey = ? ORDER BY 1");
  shown.core.log().AddLog(QStringLiteral("Saved ") + path + QLatin1Char(' ') + words);
  // The same two parts in the opposite order, so the unbroken path is tried both near the start of
  // an entry and at its end.
  shown.core.log().LogError(words + QLatin1Char(' ') + path, 0);
  // 120 times a wide letter without a break, for the box of received images.
  shown.core.AddReceived(QStringLiteral("2026-12-13 14:00:00:  L: ") + QString(120, QLatin1Char('W')) +
                         QStringLiteral(" F: JOHN M:"));
  QCoreApplication::processEvents();
  for (QPlainTextEdit* box : {form.txtLog, form.txtErrors, form.txtInBox}) {
    // A box that is not shown may not have its final size, and its scroll range would then prove
    // nothing.
    ASSERT_TRUE(box->isVisible()) << box->objectName().toStdString();
    // A maximum of 0 means that there is nothing to scroll to on the right.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0) << box->objectName().toStdString();
  }
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    form.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm-log-wrapped.png"));
  shown.core.Shutdown();
}

// Choosing an image found nowhere after one that was found leaves the location box empty, not
// showing the first image's place.
TEST(MaintenanceWindow, AnImageFoundNowhereShowsNoLocation) {
  MaintenanceShown shown;
  ServerForm& form = shown.form;
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
  const fs::path drive = shown.folders.data() / "drives" / "D" / "IMAGES" / "2026";
  fs::create_directories(drive);
  // Only ct.dcm is put on the drive; gone.dcm exists as a database row alone.
  fs::copy_file(sample, drive / "ct.dcm");
  db::Connection& db = *shown.core.database().MainConnection();
  for (const char* sql :
       {"INSERT INTO PatientTable (PatientID, Name_Last) VALUES ('P1', 'DOE')",
        "INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDescription) VALUES ('1.7', 'P1', 'CHEST')",
        "INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES ('1.7.1', '1.7', 'CT', '1')",
        "INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
        "VALUES ('1.7.1.1', '1.7.1', '1', 'D:\\IMAGES\\2026\\ct.dcm')",
        "INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
        "VALUES ('1.7.1.2', '1.7.1', '2', 'D:\\IMAGES\\2026\\gone.dcm')"})
    ASSERT_TRUE(db.exec(db::Statement(QString::fromLatin1(sql))).ok()) << sql;
  // The study is inserted without a StudyDate, so the search must not depend on a date range.
  form.optAll->setChecked(true);
  form.btnFilter->click();
  // One series makes one row, however many images it has.
  ASSERT_EQ(form.fgridPacs->rowCount(), 1);
  form.fgridPacs->setCurrentCell(0, 6);
  form.fgridPacs_DblClick();
  ASSERT_EQ(form.GridImages->rowCount(), 2);
  // Finds the row by UID, so the order of the images does not matter. setCurrentCell() emits no
  // click, so the slot is called by hand. A UID that is not listed would leave the current row as
  // it was.
  const auto choose = [&](const char* uid) {
    for (int r = 0; r < form.GridImages->rowCount(); ++r)
      if (form.GridImages->item(r, 0)->text() == QLatin1String(uid)) form.GridImages->setCurrentCell(r, 0);
    form.GridImages_Click();
  };
  // The found image has to come first: without a path already in the box, a leftover one could not
  // show up after the second choice.
  choose("1.7.1.1");
  // Only the end is compared, because the folder in front of it is a temporary one.
  EXPECT_TRUE(form.txtFileLocation2->text().endsWith(QStringLiteral("ct.dcm"))) << form.txtFileLocation2->text().toStdString();
  choose("1.7.1.2");
  EXPECT_EQ(form.txtFileLocation2->text(), QString());
  shown.core.Shutdown();
}

// The edit, repair and header commands from their controls: messages told, the loader on Enter,
// the drive pass asked first with its row count, the details frame shown and closed with Esc.
TEST(MaintenanceWindow, EditCommandsFromTheirControls) {
  MaintenanceShown shown;
  ServerCore& core = shown.core;
  ServerForm& form = shown.form;
  db::Connection& db = *core.database().MainConnection();
  for (const char* sql :
       {"INSERT INTO PatientTable (PatientID, Name_Last, Name_First) VALUES ('P1', 'O''NEIL', 'MARY')",
        "INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDescription) VALUES ('1.7', 'P1', 'CHEST')",
        "INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES ('1.7.1', '1.7', 'CT')",
        "INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, Filename) VALUES ('1.7.1.1', '1.7.1', 'D:\\IMAGES\\a.dcm')"})
    ASSERT_TRUE(db.exec(db::Statement(QString::fromLatin1(sql))).ok()) << sql;
  QStringList asked, told;
  // Captured by reference, so setting it to true later changes the reply without replacing
  // form.ask.
  bool answer = false;
  form.ask = [&](const QString& q) {
    asked << q;
    return answer;
  };
  form.tell = [&](const QString& t) { told << t; };
  // Sends Return straight to the box, which needs no focus for it.
  auto enter = [&](QLineEdit* box) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &key);
  };

  form.SSTab1->setCurrentIndex(4);
  // P1 is already in PatientTable, so adding it must be refused.
  form.txtIDNEW->setText(QStringLiteral("P1"));
  form.cmdNewPat->click();
  form.txtUpdatePatientID->setText(QStringLiteral("P1"));
  enter(form.txtUpdatePatientID);
  EXPECT_EQ(form.txtUpdateLastName->text(), "O'NEIL");
  form.txtUpdateStudyUID->clear();
  enter(form.txtUpdateStudyUID);  // an empty box loads nothing and says nothing
  form.txtUpdateStudyUID->setText(QStringLiteral("9.9"));
  enter(form.txtUpdateStudyUID);
  // Four actions, two messages: the refused new patient and the unknown study 9.9. Loading P1 and
  // the empty box say nothing. The two spaces in "Study  not found." belong to the expected text.
  EXPECT_EQ(told, QStringList({"Patient exists already.", "Study  not found."}));
  told.clear();

  form.SSTab1->setCurrentIndex(5);
  form.txtNewDriveLocation->setText(QStringLiteral("E:\\"));
  form.cmdUpdateDriveLoc->click();  // answered No
  // The count comes from the single image row; the question is asked before anything is changed.
  EXPECT_EQ(asked, QStringList{QStringLiteral("Change the stored location of 1 images to E:\\?")});
  EXPECT_TRUE(told.isEmpty());
  answer = true;
  form.cmdUpdateDriveLoc->click();
  EXPECT_EQ(told, QStringList{QStringLiteral("done.")});
  // A completed pass brings the "&Log" tab to the front.
  EXPECT_EQ(form.SSTab1->currentIndex(), 0);
  EXPECT_FALSE(form.prgRepair->isVisible());
  db::Cursor c = db.exec(db::Statement("SELECT Filename FROM ImageTable"));
  ASSERT_TRUE(c.next());
  // Only the drive part is replaced: D:\IMAGES\a.dcm becomes E:\IMAGES\a.dcm.
  EXPECT_EQ(c.text(QStringLiteral("Filename")), "E:\\IMAGES\\a.dcm");
  // Lets go of the finished query, so that it is not still open on the connection while the next
  // commands run.
  c = db::Cursor();

  form.SSTab1->setCurrentIndex(3);
  form.txtStudyUID->setText(QStringLiteral("1.7"));
  form.cmdSearchSeries->click();
  // One search by study UID fills the boxes down to the image, here the only one of the only
  // series.
  EXPECT_EQ(form.txtInstanceUID->text(), "1.7.1.1");
  form.cmdUpdateImgDetails->click();
  EXPECT_TRUE(form.fraImgDetails->isVisible());
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    form.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm-imagedetails.png"));
  // No file was ever created for this image, so the update must fail, and the failure is read from
  // the status label. Only the start of the text is compared.
  form.cmdUpdateDetails->click();  // the file is not there
  EXPECT_TRUE(form.lblStatus->text().startsWith(QStringLiteral("Cannot update file, "))) << form.lblStatus->text().toStdString();
  form.txtPatName->setFocus();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to a box inside the frame, where the key arrives when the operator is typing there.
  QApplication::sendEvent(form.txtPatName, &esc);
  EXPECT_FALSE(form.fraImgDetails->isVisible());
  core.Shutdown();
}

}  // namespace
