/*
 * Prepares the database rows, image, user and HIS hooks that a result-entry window works with, and
 * gives tests short helpers to drive it. SetUp first clears the state shared by the whole process,
 * then inserts the rows and makes the image. A test adds its own rows and calls useHis before
 * open, because open reads the exam from the database and shows the window at once. The control
 * readers then look at the window by control name, while messages and dialogs filter the shared
 * prompt transcript.
 */
#pragma once
// Result entry's tests: a logged-in client on either backend with a study, its patient, HIS
// doctors and employees, a pydicom-made image of the study, the result windows registered and
// modal dialogs rejected (and recorded) when nothing answers them.

#include "client/core/tests/ClientTestSupport.h"
#include "client/imaging/DicomImage.h"
#include "client/result-entry/CustomDBLink.h"
#include "client/result-entry/frmResultEntry.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "platform/settings/Settings.h"
#include "server/core/tests/ServerTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>

#include <cstdlib>

// GoogleTest finds PrintTo by the argument's namespace, so it has to sit where QString does. The
// macros open that namespace when Qt is built inside one and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavren::test {

// The study row, the image's StudyInstanceUID and the helpers' defaults share this value, which
// ties the exam and the image together.
inline const QString kEntryStudy = QStringLiteral("1.2.56.1");

// A HIS link whose answers the test sets; it keeps a copy of each result handed to it.
struct FakeHis : client::resultentry::clsCustomDB {
  // Static because the program creates its links through the factory, where a test has no hold on
  // the single object. The values outlive a test, so SetUp has to reset them.
  static inline clsCustomDB answers;
  static inline int reads = 0;
  static inline QList<clsCustomDB> saves;
  // The cast copies just the clsCustomDB part. Later changes to the link's own fields leave the
  // kept copy as it was, but an exam it points to is still shared.
  void SaveCustomDBResult() override { saves << static_cast<const clsCustomDB&>(*this); }
  void GetCustomDBResult() override {
    ++reads;
    // Copies chosen answers instead of assigning the whole object, which would also overwrite what
    // the caller put in, such as RequestNum, PatientID and MyobjExam. A field not listed here
    // keeps its value, so a test that needs another answer must add it.
    RevenueID = answers.RevenueID, AdmissionNum = answers.AdmissionNum, RequestWarnings = answers.RequestWarnings;
    ImagingReason = answers.ImagingReason, Room = answers.Room, CustomDBResult = answers.CustomDBResult;
    InterpretationPureText = answers.InterpretationPureText, RadCode = answers.RadCode;
    Technologist = answers.Technologist, RequestDoctorCode = answers.RequestDoctorCode;
    VerifyUser = answers.VerifyUser, Details = answers.Details;
  }
};

class ResultEntryFixture : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // This return ends only this function. A derived SetUp and the test body have to ask ready()
    // again.
    if (!ready()) return;
    client::RegisterResultForms();
    client::RegisterResultEntryForms();
    ui::installDialogAnswerer(true);
    // The hooks and the FakeHis statics belong to the process, not to the fixture, so what an
    // earlier test left is cleared before anything uses them.
    client::resultentry::ResetCustomDB();
    FakeHis::answers = {};
    FakeHis::reads = 0;
    FakeHis::saves.clear();
    user_.employeeCode = QStringLiteral("E01");
    user_.employeeName = QStringLiteral("ONE, EMP");
    // The user borrows the connection as a raw pointer, and the client in turn points at user_.
    // Both must live as long as a window may use them.
    user_.connection = conn_.get();
    client::Client().CurrentUser = &user_;
    addRows();
    image_ = makeImage({});
    // A fatal failure here makes GoogleTest skip the test body, so tests can use image_ without
    // checking it.
    ASSERT_TRUE(image_);
  }
  void TearDown() override {
    ui::removeDialogAnswerer();
    client::resultentry::ResetCustomDB();
    ClientTest::TearDown();
  }

  // The dialect spells the database and table for the current backend, which lets the same
  // statements run on each of them.
  QString table(const char* database, const char* name) const {
    return conn_->dialect().table(QString::fromLatin1(database), QString::fromLatin1(name));
  }

  void addRows() {
    // An invalid QVariant is bound as SQL NULL, which differs from an empty string.
    const QVariant null;
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (PatientID, Name_First, Name_Middle, Name_Last, DateOfBirth, Sex) "
                                      "VALUES (?, ?, ?, ?, ?, ?)")
                           .arg(table("DICOM", "PatientTable")),
                       {"P1", "JOHN", "Q", "DOE", QDate(1970, 1, 2), "M"}));
    addStudy(kEntryStudy, "ACC1", "CR");
    // The rows differ in the flags that a doctor list can filter on: D01 has both Radiologist and
    // Sonologist, D02 only Sonologist, and R01 neither.
    const QVariantList doctors[] = {
        {"D01", "Rossi", "Anna", "B", "MD", "I", "Y", "Y", "S1", null},
        {"D02", "Tan", "Lee", "C", "DR", "A", null, "Y", null, null},
        {"R01", "Cruz", "Ria", "F", "Senior Resident", "A", null, null, null, null},
    };
    for (const QVariantList& row : doctors)
      exec(db::Statement(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName, Title, Status, "
                                        "Radiologist, Sonologist, SpecializationID, SpecializationID2) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(table("build_file", "tbCoDoctor")),
                         row));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (SpecializationID, Specialization) VALUES ('S1', 'Neuro')")
                           .arg(table("build_file", "tbcospecialization"))));
    // T01 has the name in the image's OperatorsName, Reyes^Tom, and E01 is the employee code of
    // the logged-in user.
    for (const auto& [id, last, first] : {std::tuple{"T01", "Reyes", "Tom"}, {"E01", "One", "Emp"}})
      exec(db::Statement(QStringLiteral("INSERT INTO %1 (EmployeeID, Lastname, FirstName, MiddleName) VALUES (?, ?, ?, '')")
                             .arg(table("password", "tbPasswordMaster")),
                         {id, last, first}));
  }
  void addStudy(const QString& uid, const QVariant& accession, const char* modality) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (StudyUID, PatientID_FKey, StudyDate, AccessionNumber, StudyID, "
                                      "StudyDescription, ResultStatus) VALUES (?, 'P1', ?, ?, 'S9', 'DB DESC', ?)")
                           .arg(table("DICOM", "StudyTable")),
                       {uid, QDate(2022, 3, 7), accession, QVariant()}));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, '1')")
                           .arg(table("DICOM", "SeriesTable")),
                       {uid + ".1", uid, modality}));
  }
  // Call it before open, which reads the exam once. A uid without a row updates nothing and raises
  // no error.
  void setStatus(const QString& status, const QString& uid = kEntryStudy) {
    exec(db::Statement(QStringLiteral("UPDATE %1 SET ResultStatus = ? WHERE StudyUID = ?").arg(table("DICOM", "StudyTable")),
                       {status, uid}));
  }
  // A result row: modality, then column and value pairs.
  void addResult(const char* modality, const QVariantMap& columns, const QString& uid = kEntryStudy) {
    // Names and values grow in step, and the marks are counted from the names. One extra pair,
    // RadCode, gives Modality,StudyUID,RadCode and ?,?,?. Column names go into the SQL text as
    // they are, while the values are bound.
    QStringList names{QStringLiteral("Modality"), QStringLiteral("StudyUID")};
    QVariantList values{modality, uid};
    for (auto it = columns.begin(); it != columns.end(); ++it) names << it.key(), values << it.value();
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(table("DICOM", "tblExamResult"), names.join(QLatin1Char(',')),
                                QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                       values));
  }

  // The study's image with these attributes changed.
  std::shared_ptr<client::DicomImage> makeImage(const QJsonObject& changes, const QStringList& remove = {}) {
    // Several values differ from the database row: StudyID is S77 against S9, the date is 8 March
    // against 7 March, and the description is CHEST PA against DB DESC. A control's text therefore
    // shows which source filled it.
    QJsonObject attrs{{"PatientID", "P1"},          {"PatientSex", "M"},           {"PatientAge", "052Y"},
                      {"AccessionNumber", "ACC1"},  {"StudyID", "S77"},            {"StudyDate", "20220308"},
                      {"StudyDescription", "CHEST PA"}, {"SeriesDescription", "PA VIEW"}, {"BodyPartExamined", "CHEST"},
                      {"PatientAddress", "1 Main St"}, {"OperatorsName", "Reyes^Tom"}, {"StudyInstanceUID", kEntryStudy},
                      {"ReferringPhysicianName", "Smith^John^Q^DR"}, {"Modality", "CR"}};
    for (auto it = changes.begin(); it != changes.end(); ++it) attrs[it.key()] = it.value();
    // Counting up gives each image its own file, so a new one doesn't overwrite a file opened
    // earlier. SetUp takes image1.dcm.
    const auto file = folders_.root() / ("image" + std::to_string(++images_) + ".dcm");
    // Null means the file could not be made, so the caller has to check the result.
    if (!makeImages({{file, attrs, remove}}, folders_.root())) return nullptr;
    return client::DicomImage::Open(file.string());
  }

  // The viewer control's hand-off: exam from the database (of another modality of the study when
  // given, as the study list's row of that modality hands it on), image, opener, then shown.
  client::frmResultEntry* open(std::shared_ptr<client::DicomImage> image = nullptr, const QString& uid = kEntryStudy,
                               const QString& modality = {}) {
    exam_ = std::make_shared<client::clsExam>();
    // GetExamInfo looks the study up by this UID, so it is set first. A given modality is applied
    // after the read and so has the last word.
    exam_->StudyUID = uid;
    exam_->GetExamInfo();
    if (!modality.isEmpty()) exam_->Modality = modality;
    auto* w = qobject_cast<client::frmResultEntry*>(client::NewForm(QStringLiteral("frmResultEntry")));
    // The hand-off is complete before show(), so the window's show handling finds the exam, image
    // and opener in place.
    w->SetMyobjExam(exam_);
    // Null selects the fixture's own image, so a test must check what makeImage returned before
    // passing it here.
    w->SetSelectedImage(image ? image : image_);
    w->SetSourceHWND(QStringLiteral("1234"));
    exam_->MyfrmResultEntryDisplayed = true;
    w->show();
    // Offscreen windows get focus events only while active.
    QApplication::setActiveWindow(w);
    return w;
  }
  static QString text(client::frmResultEntry* w, const char* name) { return w->Text(QString::fromLatin1(name)); }
  static bool visible(client::frmResultEntry* w, const char* name) { return w->Visible(QString::fromLatin1(name)); }
  static bool enabled(client::frmResultEntry* w, const char* name) { return w->Enabled(QString::fromLatin1(name)); }
  static bool checked(client::frmResultEntry* w, const char* name) { return w->Checked(QString::fromLatin1(name)); }
  static QStringList messages() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript())
      if (r.kind == ui::PromptKind::Message) texts << QString::fromStdString(r.text);
    return texts;
  }
  static QStringList dialogs() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript())
      if (r.kind == ui::PromptKind::Dialog) texts << QString::fromStdString(r.text);
    return texts;
  }
  // Call it before open. Only links created from now on are fakes, and ResetCustomDB in TearDown
  // takes the hooks out again.
  static void useHis(int type) {
    client::Client().CustomDBType = type;
    client::resultentry::CustomDB().create = [] { return std::make_unique<FakeHis>(); };
    // The fake HIS has no patients to check the last name against.
    client::resultentry::CustomDB().CheckHISLastName = [](client::resultentry::EntryControls& c, const QString&,
                                                          const QString&, const QString& label) { c.SetVisible(label, false); };
  }
  // Does nothing unless the environment variable names a folder, so ordinary runs write no
  // pictures.
  static void screenshot(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
  }

  shell::testing::RecordingUser user_;
  client::ExamPtr exam_;
  std::shared_ptr<client::DicomImage> image_;
  int images_ = 0;
};

}  // namespace tavren::test
