// The registration windows offscreen: the main window over a list file, the entry window's
// add, edit and refusals, the picture box, and the instructions.
#include "registration/forms/frmAdd.h"
#include "registration/forms/frmInstructions.h"
#include "registration/forms/frmRegistration.h"

#include "DicomTestSupport.h"
#include "platform/settings/Settings.h"
#include "registration/core/tests/ListFileBytes.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"
#include "platform/com/Components.h"
#include "webcam/WebCam.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>


using namespace tavren;
using namespace tavren::registration;

namespace {

void screenshot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    test::scriptedPrompts();
    std::filesystem::create_directories(folders.data());
  }

  void writeList(const std::string& bytes) { writeListBytes(listFile, bytes); }
  std::unique_ptr<frmRegistration> open() {
    frmRegistration::Options o;
    o.listen = false;
    o.listFile = listFile;
    auto form = std::make_unique<frmRegistration>(o);
    form->Form_Load();
    form->show();
    return form;
  }
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& r : ui::prompts().transcript()) texts.push_back(r.text);
    return texts;
  }

  test::TempSuiteFolders folders;
  std::filesystem::path listFile = folders.data() / "PatientList.txt";
};

TEST_F(Windows, MainWindowShowsTheListQueueAndCount) {
  writeList("P1^Abc^^^M^^12^N^^^^^\r\n\r\nP2^Def^^^F^^9^N^^^^^\r\nP3^Ghi^^^F^^A7^N^^^^^\r\nP4^Short\r\n"
            "^NoId^^^F^^^N^^^^^\r\nP5\r\nC:\\notes\r\n");
  auto form = open();
  EXPECT_TRUE(form->windowTitle().startsWith("TAVREN PACS Modality Worklist Registration v.")) << form->windowTitle().toStdString();
  EXPECT_EQ(form->windowTitle().count('.'), 3);  // "v." and major.minor.revision
  EXPECT_EQ(form->List1->rowCount(), 6);
  EXPECT_EQ(form->List1->columnCount(), 12);
  EXPECT_EQ(form->List1->horizontalHeaderItem(6)->text(), "Accession#");
  EXPECT_EQ(form->List1->item(2, 1)->text(), "Ghi");
  EXPECT_EQ(form->List1->item(3, 1)->text(), "Short");  // a short line fills its first cells
  // A whole line without its Patient ID is shown for the desk to fill in; an ID alone is an exam.
  EXPECT_EQ(form->List1->item(4, 0)->text(), "");
  EXPECT_EQ(form->List1->item(4, 1)->text(), "NoId");
  EXPECT_EQ(form->List1->item(5, 0)->text(), "P5");
  EXPECT_EQ(form->lblQ->text(), "A7");
  // "Exam List:" counts the lines read, the blank line and the line that is no exam included.
  EXPECT_EQ(form->lblCount->text(), "8");
  EXPECT_TRUE(form->lblNow->text().isEmpty());  // until the clock's first tick
  form->Timer1_Timer();
  EXPECT_FALSE(form->lblNow->text().isEmpty());

  // The 60-second tick empties the log and reads the file again.
  form->AddLogLine("first");
  form->AddLogLine("second");
  form->AppendLogLine("bottom");
  QCoreApplication::processEvents();  // lines at the bottom are shown together, at the loop's turn
  EXPECT_TRUE(form->Logger->toPlainText().startsWith("second\nfirst\n")) << form->Logger->toPlainText().toStdString();
  EXPECT_TRUE(form->Logger->toPlainText().endsWith(
      "line 8 skipped: it has no field separator \"^\" and is no Patient ID\nbottom\n"))
      << form->Logger->toPlainText().toStdString();
  writeList("P4^Jkl^^^M^^3^N^^^^^\r\n");
  form->Timer2_Timer();
  EXPECT_TRUE(form->Logger->toPlainText().isEmpty());
  EXPECT_EQ(form->List1->rowCount(), 1);
  EXPECT_EQ(form->lblQ->text(), "3");
  screenshot(*form, "frmRegistration");

  // A long accession number is shown whole, in a smaller figure.
  writeList("P5^Mno^^^M^^2024-000123456^N^^^^^\r\n");
  form->Timer2_Timer();
  QApplication::processEvents();
  ASSERT_EQ(form->lblQ->text(), "2024-000123456");
  EXPECT_LE(QFontMetrics(form->lblQ->font()).horizontalAdvance(form->lblQ->text()), form->lblQ->contentsRect().width());
  screenshot(*form, "frmRegistration-long-accession");
}

TEST_F(Windows, AddNewWithOnlyAnIdSavesTheDefaults) {
  auto form = open();
  EXPECT_EQ(form->lblCount->text(), "0");
  form->cmdAddNew->click();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->editMode());
  EXPECT_EQ(entry->cboSex->currentText(), "blank");
  entry->txtID->setText("P77");
  screenshot(*entry, "frmAdd");
  QPointer<frmAdd> closing(entry);
  entry->cmdUpdate->click();
  // "blank" is no sex: the exam stores none, and shows "blank" again when edited.
  EXPECT_EQ(readListBytes(listFile), "P77^^^^^^^N^CXR^CHEST XRAY^^^\r\n");
  EXPECT_EQ(form->List1->rowCount(), 1);
  EXPECT_EQ(form->lblQ->text(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));  // closed, and its fields with it
  EXPECT_EQ(form->entryWindow(), nullptr);
  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  ASSERT_NE(form->entryWindow(), nullptr);
  EXPECT_EQ(form->entryWindow()->cboSex->currentText(), "blank");
}

// An exam needs a Patient ID: the entry window refuses to save one without, new or edited, and
// says why; the desk fills in the ID of a row shown without one.
TEST_F(Windows, AnExamIsNotSavedWithoutAPatientId) {
  const std::string noId = "^NoId^Al^^F^^5^N^^^^^\r\n";
  writeList(noId);
  auto form = open();
  const std::string refusal = "The exam needs a Patient ID: it is not saved without one.";
  form->cmdAddNew->click();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);
  entry->txtID->setText("  ");
  entry->cmdUpdate->click();
  EXPECT_EQ(messages(), std::vector<std::string>{refusal});
  EXPECT_EQ(readListBytes(listFile), noId);
  EXPECT_TRUE(entry->isVisible());

  ASSERT_EQ(form->List1->rowCount(), 1);
  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  ASSERT_TRUE(entry->editMode());
  entry->cmdUpdate->click();
  EXPECT_EQ(messages(), (std::vector<std::string>{refusal, refusal}));
  EXPECT_EQ(readListBytes(listFile), noId);
  entry->txtID->setText("P9");
  entry->cmdUpdate->click();
  EXPECT_EQ(readListBytes(listFile), "P9^NoId^Al^^F^^5^N^^^^^\r\n");
  EXPECT_EQ(messages().size(), 2u);
}

TEST_F(Windows, EditingARowRewritesItInPlace) {
  writeList("P1^Abc^Al^^M^01/02/1970^5^y^US^ABDOMEN^Dr A^02/03/2025^\r\nP2^Def^^^F^^6^N^^^^^\r\n");
  auto form = open();
  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->editMode());
  EXPECT_TRUE(entry->lblEdit->isVisibleTo(entry));
  EXPECT_EQ(entry->lblEditID->text(), "1");
  EXPECT_FALSE(entry->chkDone->isChecked());  // a lower-case y is not done
  EXPECT_EQ(entry->txtStudyDate->text(), "02/03/2025");
  entry->txtFirstName->setText("Alan");
  entry->cmdUpdate->click();
  EXPECT_EQ(readListBytes(listFile),
            "P1^Abc^Alan^^M^01/02/1970^5^N^US^ABDOMEN^Dr A^02/03/2025^\r\nP2^Def^^^F^^6^N^^^^^\r\n");

  // "Add New" on a window still in edit mode leaves edit mode: the save adds a row.
  form->List1->setCurrentCell(1, 0);
  form->List1_DblClick();
  entry = form->entryWindow();
  ASSERT_TRUE(entry->editMode());
  EXPECT_EQ(entry->lblEditID->text(), "2");
  form->cmdAddNew->click();
  EXPECT_FALSE(entry->editMode());
  EXPECT_TRUE(entry->txtID->text().isEmpty());
  EXPECT_EQ(entry->txtProcID->text(), "");  // kept from the edited row, as Clear keeps it
  entry->txtID->setText("P3");
  entry->chkDone->setChecked(true);
  entry->cmdUpdate->click();
  EXPECT_EQ(form->list().rowCount(), 3);
  EXPECT_EQ(form->list().row(1)[PatientId], "P2");
  EXPECT_EQ(form->list().row(2)[Done], "Y");
}

// The HIS (or another desk) writes the list aside and renames it over the old one.
void writeAside(const std::filesystem::path& list, const std::string& bytes) {
  const auto aside = list.parent_path() / "PatientList.his";
  writeListBytes(aside, bytes);
  std::filesystem::rename(aside, list);
}

TEST_F(Windows, ASaveKeepsTheExamsWrittenIntoTheFileSinceItWasRead) {
  const std::string p1 = "P1^Abc^Al^^M^^5^N^^^^^\r\n", his = "H9^His^Bo^^F^^6^N^CT^HEAD^^^\r\n";
  writeList(p1);
  auto form = open();
  writeAside(listFile, p1 + his);
  form->cmdAddNew->click();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);
  entry->txtID->setText("P2");
  QPointer<frmAdd> closing(entry);
  entry->cmdUpdate->click();
  // A saved entry window closes and goes; the next double click opens a new one.
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
  const std::string p2 = "P2^^^^^^^N^CXR^CHEST XRAY^^^\r\n";
  EXPECT_EQ(readListBytes(listFile), p1 + his + p2);
  EXPECT_EQ(form->List1->rowCount(), 3);

  // An edit saves the exam it was opened on, though a refresh in between moved it down.
  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  entry = form->entryWindow();
  ASSERT_TRUE(entry->editMode());
  const std::string above = "H8^Above^^^F^^4^N^^^^^\r\n";
  writeAside(listFile, above + p1 + his + p2);
  form->cmdRefresh_Click();
  entry->chkDone->setChecked(true);
  closing = entry;
  entry->cmdUpdate->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
  EXPECT_EQ(readListBytes(listFile), above + "P1^Abc^Al^^M^^5^Y^^^^^\r\n" + his + p2);
  EXPECT_TRUE(messages().empty());

  // One changed elsewhere meanwhile is not written over: the window says so and stays open.
  form->List1->setCurrentCell(2, 0);
  form->List1_DblClick();
  entry = form->entryWindow();
  ASSERT_EQ(entry->txtID->text(), "H9");
  const std::string changed = above + "P1^Abc^Al^^M^^5^Y^^^^^\r\nH9^His^Bo^^F^^6^Y^CT^HEAD^^^\r\n" + p2;
  writeAside(listFile, changed);
  entry->txtDoctor->setText("Dr Z");
  entry->cmdUpdate->click();
  EXPECT_EQ(readListBytes(listFile), changed);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("The exam of patient H9 was changed or removed"), std::string::npos) << messages()[0];
  EXPECT_TRUE(entry->isVisible());
}

TEST_F(Windows, BirthDateColourAndRefusedCarets) {
  auto form = open();
  form->cmdAddNew_Click();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);
  auto base = [&] { return entry->txtBirthDate->palette().color(QPalette::Base); };
  EXPECT_EQ(base(), QColor(Qt::white));
  QTest::keyClicks(entry->txtBirthDate, "13/45/2000");
  EXPECT_EQ(base(), QColor(Qt::red));
  entry->txtID->setText("P5");

  entry->txtLastName->setText("Doe^Jane");
  entry->cmdUpdate->click();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Last Name holds the separator \"^\": it would split the exam in the list file.");
  EXPECT_EQ(readListBytes(listFile), "");
  EXPECT_TRUE(entry->isVisible());

  entry->txtLastName->setText("Doe");
  entry->cmdUpdate->click();
  EXPECT_EQ(readListBytes(listFile), "P5^Doe^^^^13/45/2000^^N^CXR^CHEST XRAY^^^\r\n");

  form->cmdAddNew_Click();
  entry = form->entryWindow();
  entry->txtBirthDate->setText("1/31/1999");
  EXPECT_EQ(base(), QColor(Qt::white));
  entry->cmdClear->click();
  EXPECT_EQ(base(), QColor(Qt::white));
}

TEST_F(Windows, PictureBoxShowsOnlyThisPatientsPicture) {
  std::filesystem::create_directories(folders.data() / "patimg");
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((folders.data() / "patimg" / "P1.bmp").string())));
  writeList("P1^Abc^^^M^^5^N^^^^^\r\n0^Zero^^^M^^6^N^^^^^\r\n");
  auto form = open();
  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  frmAdd* entry = form->entryWindow();
  ASSERT_FALSE(entry->picDonor->pixmap().isNull());
  EXPECT_EQ(entry->picDonor->pixmap().toImage().pixelColor(2, 2), QColor(Qt::red));
  EXPECT_EQ(frmAdd::currentPicturePath(), QString::fromStdString((folders.data() / "patimg" / "P1.bmp").string()));

  form->List1->setCurrentCell(1, 0);
  form->List1_DblClick();
  EXPECT_TRUE(entry->picDonor->pixmap().isNull());  // "0" names no picture

  // Separators and ".." never lead out of the picture folder.
  const QString root = QString::fromStdString((folders.data() / "patimg").string()) + '/';
  EXPECT_EQ(PatientPicturePath("../../etc/passwd"), root + "etcpasswd.bmp");
  EXPECT_EQ(PatientPicturePath("..\\x"), root + "x.bmp");
  EXPECT_EQ(PatientPicturePath("/.."), "");
  EXPECT_EQ(PatientPicturePath(""), "");

  entry->txtID->clear();
  QTest::mouseClick(entry->picDonor, Qt::LeftButton);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Select a patient first."}));
}

// The picture click takes the photo with the suite's webcam library: its capture window, and its
// file of the patient, shown once taken. Without a camera the window has nothing to take, and
// the entry window says so as the capture's failure; a capture cancelled says nothing.
TEST_F(Windows, ThePictureClickTakesThePhotoWithTheWebcamLibrary) {
  QString why;
  const std::shared_ptr<QObject> library = com::createObject(QLatin1String(webcam::kProgId), &why);
  auto* sources = qobject_cast<webcam::FrameSourceChoice*>(library.get());
  ASSERT_NE(sources, nullptr) << why.toStdString();
  const QString frame = QString::fromStdString((folders.root() / "frame.png").string());
  QImage green(64, 64, QImage::Format_RGB32);
  green.fill(Qt::green);
  ASSERT_TRUE(green.save(frame));
  // Presses a button of the capture window once it shows; what its box said, if anything.
  const auto whenCaptureShows = [](const char* button, QString* said) {
    QTimer::singleShot(0, [button, said] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QLatin1String("frmTavRenWebCam") || !w->isVisible()) continue;
        *said = w->findChild<QLabel*>(QStringLiteral("lblMessage"))->text();
        if (!said->isEmpty()) screenshot(*w, "frmTavRenWebCam-from-frmAdd");
        w->findChild<QPushButton*>(QLatin1String(button))->click();
      }
    });
  };
  writeList("P1^Abc^^^M^^5^N^^^^^\r\n");
  auto form = open();
  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);

  sources->setFrameSourceFactory([] { return std::unique_ptr<webcam::FrameSource>(); });
  QString said;
  whenCaptureShows("cmdCancel", &said);
  QTest::mouseClick(entry->picDonor, Qt::LeftButton);
  EXPECT_EQ(said, "No camera is connected.");
  EXPECT_EQ(messages(), std::vector<std::string>{"Error Initializing cam, please try again.No camera is connected."});

  sources->setFrameSourceFactory([frame] { return std::make_unique<webcam::FileFrameSource>(frame); });
  whenCaptureShows("cmdCancel", &said);
  QTest::mouseClick(entry->picDonor, Qt::LeftButton);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_TRUE(entry->picDonor->pixmap().isNull());

  whenCaptureShows("cmdCapture", &said);
  QTest::mouseClick(entry->picDonor, Qt::LeftButton);
  EXPECT_EQ(messages().size(), 1u);
  const QString photo = QString::fromStdString((folders.data() / "webcam" / "P1.jpeg").string());
  EXPECT_TRUE(QFile::exists(photo));
  EXPECT_EQ(frmAdd::currentPicturePath(), photo);
  ASSERT_FALSE(entry->picDonor->pixmap().isNull());
  const QColor shown = entry->picDonor->pixmap().toImage().pixelColor(entry->picDonor->pixmap().rect().center());
  EXPECT_TRUE(shown.green() > 200 && shown.red() < 60 && shown.blue() < 60) << shown.name().toStdString();
  screenshot(*entry, "frmAdd-photo");
  sources->setFrameSourceFactory({});
}

// A Patient ID holding a backslash would reach a modality as two values: the entry window refuses
// it, new or edited, and says why.
TEST_F(Windows, APatientIdHoldingABackslashIsRefused) {
  const std::string list = "P1^Abc^^^M^^5^N^^^^^\r\n";
  writeList(list);
  auto form = open();
  form->cmdAddNew->click();
  frmAdd* entry = form->entryWindow();
  ASSERT_NE(entry, nullptr);
  entry->txtID->setText("AB\\CD");
  entry->cmdUpdate->click();
  const std::string refusal =
      "The Patient ID AB\\CD holds \"\\\", which parts a DICOM value in two: a modality would receive it as AB CD. "
      "The exam is not saved.";
  EXPECT_EQ(messages(), std::vector<std::string>{refusal});
  EXPECT_EQ(readListBytes(listFile), list);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(entry->txtID->text(), "AB\\CD");

  form->List1->setCurrentCell(0, 0);
  form->List1_DblClick();
  ASSERT_TRUE(entry->editMode());
  entry->txtID->setText("AB\\CD");
  entry->cmdUpdate->click();
  EXPECT_EQ(messages(), (std::vector<std::string>{refusal, refusal}));
  EXPECT_EQ(readListBytes(listFile), list);
}

// A list that cannot be read (a folder in its place) leaves the grid, the queue and the count of
// the last reading; the log says why.
TEST_F(Windows, ARefreshOfAListThatCannotBeReadKeepsTheRowsShown) {
  writeList("P1^Abc^^^M^^5^N^^^^^\r\n\r\nP2^Def^^^F^^3^N^^^^^\r\n");
  auto form = open();
  ASSERT_EQ(form->List1->rowCount(), 2);
  std::filesystem::remove(listFile);
  std::filesystem::create_directory(listFile);
  form->cmdRefresh->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->List1->rowCount(), 2);
  EXPECT_EQ(form->List1->item(1, 1)->text(), "Def");
  EXPECT_EQ(form->lblCount->text(), "3");
  EXPECT_EQ(form->lblQ->text(), "3");
  EXPECT_TRUE(form->Logger->toPlainText().contains("Cannot read")) << form->Logger->toPlainText().toStdString();
  std::filesystem::remove(listFile);
  writeList("P3^Ghi^^^M^^7^N^^^^^\r\n");
  form->cmdRefresh->click();
  EXPECT_EQ(form->List1->rowCount(), 1);
  EXPECT_EQ(form->lblCount->text(), "1");
}

// The log box keeps its most recent lines, from its top (newest first) and its bottom alike.
TEST_F(Windows, TheLogBoxKeepsItsMostRecentLines) {
  auto form = open();
  form->Timer2_Timer();
  QCoreApplication::processEvents();
  form->AddLogLine("stale\nentry");
  const int appended = frmRegistration::kLogBoxLines + 500;
  for (int i = 0; i < appended; ++i) {
    form->AppendLogLine(QStringLiteral("b%1").arg(i));
    if (i % 700 == 0) QCoreApplication::processEvents();
  }
  form->AddLogLine("newest");
  QCoreApplication::processEvents();
  const QStringList lines = form->Logger->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), frmRegistration::kLogBoxLines + 1);  // and the empty one after the last break
  EXPECT_EQ(lines.first(), "newest");
  EXPECT_EQ(lines.at(1), QStringLiteral("b%1").arg(appended - frmRegistration::kLogBoxLines + 1));
  EXPECT_EQ(lines.at(frmRegistration::kLogBoxLines - 1), QStringLiteral("b%1").arg(appended - 1));
  EXPECT_FALSE(lines.contains("stale") || lines.contains("entry"));
}

// The window answers on its own thread while it keeps running, and shows the responder's lines
// and the layer's refusals in its log.
TEST_F(Windows, AnswersQueriesAndLogsRefusals) {
  writeList("X1^Abc^^^M^^5^N^^^^^\r\n");
  SaveSetting("TavrenRegistration", "RemoteAETs", "MODALITY", "");
  frmRegistration::Options o;
  o.listFile = listFile;
  o.port = dicom::test::freePort();
  frmRegistration form(o);
  ASSERT_TRUE(form.Form_Load());
  form.show();
  auto find = [&](const QString& ae) {
    QProcess findscu;
    findscu.setProcessChannelMode(QProcess::MergedChannels);
    findscu.start("findscu", {"-W", "-v", "-aet", ae, "-aec", "TAVREN", "-k", "0010,0010", "127.0.0.1",
                              QString::number(o.port)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return findscu.state() == QProcess::NotRunning; }, 30000));
    return QString::fromUtf8(findscu.readAll());
  };
  const QString answered = find("MODALITY");
  EXPECT_TRUE(answered.contains("[Abc ]")) << answered.toStdString();
  find("STRANGER");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Logger->toPlainText().contains("refused for STRANGER"); }, 5000))
      << form.Logger->toPlainText().toStdString();
  const QString log = form.Logger->toPlainText();
  EXPECT_TRUE(log.startsWith("Communicating...Done.\nCommunicating...\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("Returning..Abc"));

  // A port already taken is a line in the log, not a silent window.
  frmRegistration second(o);
  EXPECT_FALSE(second.Form_Load());
  EXPECT_TRUE(second.Logger->toPlainText().startsWith(QStringLiteral("Cannot listen on port %1: ").arg(o.port)))
      << second.Logger->toPlainText().toStdString();
}

TEST_F(Windows, InstructionsNameThePortAndTheListFile) {
  frmRegistration::Options o;
  o.listen = false;
  o.listFile = listFile;
  o.port = 11105;
  frmRegistration form(o);
  form.cmdInstructions->click();
  frmInstructions* help = form.instructionsWindow();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(help->isVisible());
  const QStringList lines = help->Text1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 20);  // nineteen lines, each ended
  EXPECT_EQ(lines[3], " Port: 11105 ");
  EXPECT_EQ(lines[4], " FileName: " + QString::fromStdString(listFile.string()) + " ");
  EXPECT_EQ(lines[18], " 10: Doctor Name  ");
  EXPECT_FALSE(help->Text1->toPlainText().contains(" 11:"));
  EXPECT_EQ(frmInstructions::InstructionsText(105, "PatientList.txt").count("\r\n"), 19);
  form.cmdInstructions->click();
  EXPECT_EQ(form.instructionsWindow(), help);  // brought forward, not opened twice
  screenshot(*help, "frmInstructions");
  QPointer<frmInstructions> closing(help);
  QTest::keyClick(help, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
}

}  // namespace
