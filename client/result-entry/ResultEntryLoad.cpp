/*
 * Fills a result entry window from one study: Run reads the study, its patient and its result row
 * and writes text, ticks, visibility and locks into the named controls, and AfterShow picks the
 * focus once the window is up. The controls double as working storage: later steps read back what
 * earlier ones wrote, such as txtInterpret, lblMode and txtRadID, so the order of the steps
 * decides the outcome. The exam is changed on the way by the image, the row and the HIS.
 * EntryState keeps what outlives the load. HisRequest must run before HisResult, which uses the
 * HIS object it provides, and both before StatusAndLocks, which reads a status the HIS may have
 * altered.
 */
#include "ResultEntryLoad.h"

#include "ResultEntryLayout.h"
#include "ResultSave.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Encryption.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "client/core/TextRoutines.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"
#include "platform/shell/Shell.h"


namespace tavren::client::resultentry {

namespace tags = dicom::tags;

namespace {

// Run writes this text to lblMode and HisRequest compares lblMode with it, so both have to use the
// one constant.
const QString kEntryNewResult = QStringLiteral("NEW RESULT");

QString EntryDicomTable(const char* name) {
  // The byte array behind constData is a temporary that lives until the end of this statement,
  // long enough for the ClientTable call; the pointer must not be kept beyond it.
  return ClientTable(Client().DatabaseName.isEmpty() ? "DICOM" : Client().DatabaseName.toLatin1().constData(), name);
}

// A setting other than 1 counts as off.
bool EntryFindingsOn() { return Client().Settings.chkShowFindingsConclusion == 1; }

void EntryLoadMessage(const QString& text) { ui::prompts().message(text.toStdString()); }

}  // namespace

QString UserTypeName(UserType type) {
  return type == UserType::Radiologist ? QStringLiteral("Radiologist") : QStringLiteral("Technologist");
}

// None and a value without a case of its own both give "none".
QString LockLevelName(LockLevel level) {
  switch (level) {
    case LockLevel::Interpretation: return QStringLiteral("interpretation");
    case LockLevel::Whole: return QStringLiteral("whole");
    default: return QStringLiteral("none");
  }
}

// The list is built on the first call and handed out by reference afterwards, so callers need no
// copy.
const QStringList& WarningLabels() {
  static const QStringList labels{QStringLiteral("lblIdFound"), QStringLiteral("lblNoRequest"),
                                  QStringLiteral("lblRISResultCheck"), QStringLiteral("lblOtherInfo")};
  return labels;
}

// The separators stay when boxes are empty: four empty boxes give a comma, two spaces, a period
// and a space, so the join is never an empty string. Filled boxes read "Last, First Middle.
// Title". A changed separator would make a join taken earlier differ from a new one although no
// name was edited.
QString ReferringJoin(const EntryControls& c) {
  return c.Text(QStringLiteral("txtRefDocNameL")) + QStringLiteral(", ") + c.Text(QStringLiteral("txtRefDocNameF")) +
         QLatin1Char(' ') + c.Text(QStringLiteral("txtRefDocNameM")) + QStringLiteral(". ") +
         c.Text(QStringLiteral("txtRefDocNameT"));
}

// The controls and the state are held by reference and must outlive this object; the exam is
// shared with the caller, who sees the changes the load makes to it.
ResultEntryLoad::ResultEntryLoad(ExamPtr exam, std::shared_ptr<DicomImage> image, EntryControls& controls,
                                 EntryHooks hooks, EntryState& state)
    : exam_(std::move(exam)), image_(std::move(image)), c_(controls), hooks_(std::move(hooks)), s_(state) {
  // The other methods dereference exam_ without a check, so a null one becomes a blank exam here.
  // The image may stay null, which Attr and FromImage test for.
  if (!exam_) exam_ = std::make_shared<clsExam>();
}

// A missing image, a missing attribute and a blank value all give an empty string, so callers
// cannot tell them apart. The trim matters because DICOM pads text to an even length with spaces,
// which would break the comparisons in FromImage.
QString ResultEntryLoad::Attr(std::uint16_t group, std::uint16_t element) const {
  if (!image_) return {};
  const DicomAttribute a = image_->Attributes().Item(group, element);
  if (!a.Exists()) return {};
  // Several values (Operators' Name) give their first.
  const QVariant v = a.IsMultiValued() ? a.ValueAt(1) : a.Value();
  return v.toString().trimmed();
}

// Just the name of the box is passed, so the code has to be in the box before the call. Without a
// hook the code stays there and nothing is looked up.
void ResultEntryLoad::Lookup(const char* box) {
  if (hooks_.lookup) hooks_.lookup(QString::fromLatin1(box));
}

// Has to run before the quick template step of Run, which reads chkAutoShowQTemplates back from
// the control and not from the stored options.
void ResultEntryLoad::LoadOptions() {
  const ResultEntryOptions o = LoadResultEntryOptions();
  c_.SetChecked(QStringLiteral("chkUseTemplateBox"), o.chkUseTemplateBox);
  c_.SetChecked(QStringLiteral("chkPrintDigitalSignature"), o.chkPrintDigitalSignature);
  c_.SetChecked(QStringLiteral("chkPrint"), o.chkPrint);
  c_.SetChecked(QStringLiteral("chkAutoOpenNext"), o.chkAutoOpenNext);
  c_.SetChecked(QStringLiteral("chkAutoShowQTemplates"), o.chkAutoShowQTemplates);
}

// The doctor code of the session decides the type, not the employee record. Buttons are granted
// here and StatusAndLocks takes some of them away again for a signed result, so this must come
// first. Without a current user lblUser reads "()".
void ResultEntryLoad::SetUserType() {
  shell::CurrentUser* user = Client().CurrentUser;
  const QString code = user ? user->EmployeeCode() : QString();
  const QString name = user ? user->EmployeeName() : QString();
  c_.SetText(QStringLiteral("lblUser"), name + QLatin1Char('(') + code + QLatin1Char(')'));
  const auto enable = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) c_.SetEnabled(QString::fromLatin1(n), true);
  };
  if (!Client().DoctorID.isEmpty()) {
    s_.userType = UserType::Radiologist;
    enable({"btnSaveTech", "btnSave(1)", "btnSave(2)", "btnSave(3)", "btnSave(4)", "txtSecondOpinion",
            "cmdSaveSecondOpinion"});
  } else {
    // btnSave(4) and the two second opinion controls are not touched in this branch and keep the
    // state the window gave them.
    s_.userType = UserType::Technologist;
    enable({"btnSaveTech", "btnSave(2)"});
    c_.SetVisible(QStringLiteral("btnSave(1)"), false);
    c_.SetVisible(QStringLiteral("btnSave(3)"), false);
  }
  c_.SetText(QStringLiteral("lblUserType"), UserTypeName(s_.userType));
}

// The birth date comes from the database and the age from the image, joined as the date, a space
// and for example "045Y". This is written before the image check, so an exam without an image
// still gets its birth date in txtAge and in Age.
void ResultEntryLoad::FromImage(const QString& dateOfBirth) {
  clsExam& e = *exam_;
  const QString age = dateOfBirth + QLatin1Char(' ') + Attr(tags::PatientAge);
  c_.SetText(QStringLiteral("txtAge"), age);
  e.Age = age;
  // Without any image there is nothing to reconcile with: the exam keeps what it has.
  if (!image_) return;
  // From here the image replaces the exam's study ID, exam name and patient ID, with an empty text
  // too when the attribute is missing. The study date, accession number and sex follow rules of
  // their own below.
  e.StudyID = Attr(tags::StudyID);
  const QString studyDate = Attr(tags::StudyDate);
  // The first eight characters are read as year, month and day, and the time becomes midnight. A
  // missing date, or an impossible one such as 20230231, leaves the exam's own date in place.
  if (!studyDate.isEmpty()) {
    const QDate d = QDate::fromString(studyDate.left(8), QStringLiteral("yyyyMMdd"));
    if (d.isValid()) e.StudyDate = QDateTime(d, QTime(0, 0));
  }
  e.ExamName = Attr(tags::StudyDescription);
  e.PatientID = Attr(tags::PatientID);
  const QString accession = Attr(tags::AccessionNumber);
  // The exam's own number wins and a difference is just reported, also when the image has none. An
  // exam without a number takes the image's. This must be settled before Run decides on the
  // missing number warning and before HisRequest uses it as the request number.
  if (!e.AccessionNum.isEmpty()) {
    if (e.AccessionNum != accession)
      EntryLoadMessage(QStringLiteral("Warning Accession number of PACS (") + e.AccessionNum +
                  QStringLiteral(") is different from Accession number of image (") + accession +
                  QStringLiteral(").  PACS Accession number will be used"));
  } else {
    e.AccessionNum = accession;
  }
  // This warns and changes nothing: the exam's own value is what txtSex shows later. One side
  // being empty counts as a difference too.
  const QString sex = Attr(tags::PatientSex);
  if (sex != e.Sex)
    EntryLoadMessage(QStringLiteral("Warning Gender from PACS (") + e.Sex + QStringLiteral(") is different from Gender of image (") +
                sex + QLatin1Char(')'));
}

// Clears the controls before it looks at the switch, so no earlier content stays behind a hidden
// panel. When on is false the other arguments are not read; when it is true, visibility is left as
// the window has it.
void ResultEntryLoad::Findings(bool on, const QVariant& findings, const QVariant& significant,
                               const QVariant& conclusion, const QVariant& tags) {
  const QStringList boxes{QStringLiteral("txtFindings"),     QStringLiteral("chkTag(0)"),
                          QStringLiteral("chkTag(1)"),       QStringLiteral("optConclusion(0)"),
                          QStringLiteral("optConclusion(1)"), QStringLiteral("optConclusion(2)"),
                          QStringLiteral("txtConclusion")};
  c_.SetText(QStringLiteral("txtFindings"), QString());
  // Indexes 1 to 5 are the two tags and the three options; 0 and 6 are text boxes and are cleared
  // separately. The loop relies on the order of the list above.
  for (int i = 1; i < 6; ++i) c_.SetChecked(boxes[i], false);
  c_.SetText(QStringLiteral("txtConclusion"), QString());
  if (!on) {
    for (const QString& b : boxes) c_.SetVisible(b, false);
    return;
  }
  c_.SetText(QStringLiteral("txtFindings"), findings.toString());
  // A value outside 0 to 2 selects none of the three.
  const double choice = vb::Val(significant.toString().toStdString());
  // The number is compared before it is cut to an int: 1.5 selects none, where cutting it first
  // would select optConclusion(1).
  if (choice == 0 || choice == 1 || choice == 2)
    c_.SetChecked(QStringLiteral("optConclusion(%1)").arg(int(choice)), true);
  c_.SetText(QStringLiteral("txtConclusion"), conclusion.toString());
  const double tag = vb::Val(tags.toString().toStdString());
  // One number holds both ticks as a sum: 1 is the first tag, 2 the second, 3 both. Another value,
  // such as 0 or 4, leaves both unticked.
  c_.SetChecked(QStringLiteral("chkTag(0)"), tag == 1 || tag == 3);
  c_.SetChecked(QStringLiteral("chkTag(1)"), tag == 2 || tag == 3);
}

// Nothing is rolled back when this returns false or throws: controls and state written by the
// earlier steps keep their new values, so a failed load leaves a partly filled window behind.
bool ResultEntryLoad::Run() {
  clsExam& e = *exam_;
  // 1. Start.
  Client().DebugStepCount = 0;
  // Stays set on each way out of Run, since clearing it is left to the window.
  s_.loading = true;
  // Warnings are collected during the load and the panel is shown by AfterShow at the earliest.
  c_.SetVisible(QStringLiteral("fraWarnings"), false);
  DebugStep();
  // 2. Findings list (the window binds the grid).
  const bool findings = EntryFindingsOn();
  c_.SetVisible(QStringLiteral("fraFindingsConclusion(0)"), findings);
  c_.SetVisible(QStringLiteral("fraFindingsConclusion(1)"), findings);
  // 4. Options.
  LoadOptions();
  DebugStep();
  s_.RadSon.clear();
  // 5. User and user type.
  SetUserType();
  // 6. Exam info line.
  c_.SetText(QStringLiteral("lblExamInfo"), QStringList{Attr(tags::BodyPartExamined), Attr(tags::SeriesDescription),
                                                        Attr(tags::StudyDescription), Attr(tags::PatientAddress)}
                                                .join(QStringLiteral("  ")));
  DebugStep();
  // 7. The load statement. The result table holds one row per study and modality: the exam's
  // own row is joined, so an exam of a study whose other modality has a result opens as a new
  // result, never with that modality's text (which a save would file as this one's).
  db::Connection* conn = Client().DBConnection;
  // The connection is needed before the statement can be built, because coalesce and the row limit
  // are written in its dialect.
  if (!conn) throw ClientError(QStringLiteral("The database connection is not open."));
  const auto& d = conn->dialect();
  // The study and the result row both have a ResultStatus, so the row's is renamed exam_status and
  // the plain name stays the study's. result_modality tells whether the join found a row: the join
  // condition requires a value there, so NULL means no row, whatever the other columns hold.
  QString sql = QStringLiteral(
                    "SELECT st.StudyID, pt.PatientID, %1 AS Name_First, %2 AS Name_Middle, %3 AS Name_Last, pt.Sex, "
                    "pt.DateOfBirth AS dateofbirth, st.StudyDate, st.StudyDescription, er.room_no, er.service_rate, "
                    "er.refdoctor_id, er.attdoctor_id, er.Resident_ID, er.technologist, er.exam_diagnosis, "
                    "er.exam_result, er.Exam_Result_2nd, er.Radiologist_2nd, er.Exam_Result_RTF, er.radiologist_id, "
                    "er.by_updated, er.date_updated, er.Modality AS result_modality, er.ResultStatus AS exam_status, st.ResultStatus, "
                    "st.ReferringPhysician_First, st.ReferringPhysician_Middle, "
                    "st.ReferringPhysician_Last, st.ReferringPhysician_Title")
                    .arg(d.coalesce(QStringLiteral("pt.Name_First"), QStringLiteral("''")),
                         d.coalesce(QStringLiteral("pt.Name_Middle"), QStringLiteral("''")),
                         d.coalesce(QStringLiteral("pt.Name_Last"), QStringLiteral("''")));
  // Selected under the same flag that later decides whether these four columns are read; the two
  // tests must stay in step, or the load would read columns the statement did not ask for.
  if (findings) sql += QStringLiteral(", er.Findings, er.SignificantFindings, er.Conclusion, er.Tags");
  // The modality test belongs in the ON clause. In the WHERE clause it would drop a study that has
  // no result of this modality yet, and a new exam would end as "Study data not found." The two
  // parameters are bound in the order they stand in the text: modality, then study.
  sql += QStringLiteral(
             " FROM %1 st INNER JOIN %2 pt ON st.PatientID_FKey = pt.PatientID"
             " LEFT OUTER JOIN %3 er ON er.StudyUID = st.StudyUID AND er.Modality = ? WHERE st.StudyUID = ?")
             .arg(EntryDicomTable("StudyTable"), EntryDicomTable("PatientTable"), EntryDicomTable("tblExamResult")) +
         d.limit(1);
  bool otherResults = false;
  {
    // The load statement sees one modality, so results of the others are counted separately, for
    // ExamStatusShown below. The parameters come in the opposite order here: study, then modality.
    // A row with a NULL modality is not counted, as SQL does not find NULL unequal to a value. The
    // block ends this cursor before the next statement runs.
    db::Cursor others = conn->exec(db::Statement(
        QStringLiteral("SELECT COUNT(*) AS results FROM %1 WHERE StudyUID = ? AND Modality <> ?").arg(EntryDicomTable("tblExamResult")),
        {e.StudyUID, e.Modality}));
    if (!others.ok()) throw ClientError(others.error());
    otherResults = others.next() && others.value(QStringLiteral("results")).toLongLong() > 0;
  }
  db::Cursor r = conn->exec(db::Statement(sql, {e.Modality, e.StudyUID}));
  if (!r.ok()) throw ClientError(r.error());
  // A study without a result still gives a row through the outer join, so no row means that the
  // study, or the patient it points to, is absent.
  if (!r.next()) {
    ui::prompts().message("Study data not found.");
    return false;
  }
  const auto born = r.date(QStringLiteral("dateofbirth"));
  // 8. Exam from the image.
  FromImage(born ? clsExam::DateText(*born) : QString());
  // 9. Boxes from the exam.
  c_.SetText(QStringLiteral("txtStudyUID"), e.StudyUID);
  c_.SetText(QStringLiteral("txtModality"), e.Modality);
  c_.SetText(QStringLiteral("txtTransNo"), e.StudyID);
  c_.SetText(QStringLiteral("txtTransDate"), clsExam::DateText(e.StudyDate.date()));
  c_.SetText(QStringLiteral("txtExamType"), e.ExamName);
  c_.SetText(QStringLiteral("txtPatientID"), e.PatientID);
  c_.SetText(QStringLiteral("txtRequestNum"), e.AccessionNum);
  // 10. Patient, second opinion, status, caption, charge, sex.
  const QString first = r.text(QStringLiteral("Name_First")), middle = r.text(QStringLiteral("Name_Middle")),
                last = r.text(QStringLiteral("Name_Last"));
  c_.SetText(QStringLiteral("txtFname"), first);
  c_.SetText(QStringLiteral("txtMname"), middle);
  c_.SetText(QStringLiteral("txtLname"), last);
  const QString patName = last + QStringLiteral(", ") + first + QLatin1Char(' ') + middle;
  c_.SetText(QStringLiteral("txtPatName"), patName);
  const QString second = r.text(QStringLiteral("Exam_Result_2nd"));
  c_.SetRichText(QStringLiteral("txtSecondOpinion"), second);
  // The text decides whether there is a second opinion; a doctor's name stored without a text does
  // not tick the box.
  if (!second.isEmpty()) {
    c_.SetText(QStringLiteral("lblRadSecondOpinion"), r.text(QStringLiteral("Radiologist_2nd")));
    s_.secondOpinion = true;
    c_.SetChecked(QStringLiteral("chkSecondOpinion"), true);
  }
  e.ResultStatus = r.text(QStringLiteral("ResultStatus"));
  // What a save compares the stored result with: the status as stored (before a HIS verification
  // is shown in it) and the row of the exam's modality, which a save writes.
  s_.stamp = {};
  // Copied now because e.ResultStatus is replaced below by the status of this exam and may be
  // changed once more by HisResult.
  s_.stamp.status = e.ResultStatus;
  if (!r.isNull(QStringLiteral("result_modality"))) {
    s_.stamp.row = true;
    s_.stamp.byUpdated = r.text(QStringLiteral("by_updated"));
    s_.stamp.dateUpdated = r.dateTime(QStringLiteral("date_updated"));
    s_.secondOpinionAtLoad = {second, r.text(QStringLiteral("Radiologist_2nd"))};
  } else {
    s_.secondOpinionAtLoad = {};
  }
  // The exam shows and saves from its own state: a new exam of a study whose other exams have
  // results from none of theirs.
  e.ResultStatus = ExamStatusShown(
      e.ResultStatus, s_.stamp.row,
      r.isNull(QStringLiteral("exam_status")) ? std::nullopt : std::optional<QString>(r.text(QStringLiteral("exam_status"))),
      otherResults);
  // stamp.status holds the study's stored status, stamp.exam the one derived for this exam. It is
  // taken before HisResult can put a "V" into the status, which is shown but was not stored by
  // this program's load.
  s_.stamp.exam = e.ResultStatus;
  c_.SetText(QStringLiteral("Caption"), QStringLiteral("Result Entry-") + patName);
  // The text must match exactly; anything else, an empty rate included, ticks optSerCharge(0), so
  // one of the two is ticked in either case.
  const bool emergency = r.text(QStringLiteral("service_rate")) == QStringLiteral("EMERGENCY RATE");
  c_.SetChecked(QStringLiteral("optSerCharge(1)"), emergency);
  c_.SetChecked(QStringLiteral("optSerCharge(0)"), !emergency);
  c_.SetText(QStringLiteral("txtSex"), e.Sex);
  c_.SetBackColor(QStringLiteral("txtSex"), e.Sex == QStringLiteral("M")   ? QColor(0xC0, 0xC0, 0xFF)
                                            : e.Sex == QStringLiteral("F") ? QColor(0xFF, 0xC0, 0xC0)
                                                                           : QColor(0xD8, 0xD8, 0xD8));
  // 11. Room and referring physician.
  c_.SetText(QStringLiteral("txtRoom"), r.text(QStringLiteral("room_no")));
  c_.SetText(QStringLiteral("txtRefDocID"), r.text(QStringLiteral("refdoctor_id")));
  c_.SetText(QStringLiteral("txtRefDocNameL"), r.text(QStringLiteral("ReferringPhysician_Last")));
  c_.SetText(QStringLiteral("txtRefDocNameF"), r.text(QStringLiteral("ReferringPhysician_First")));
  c_.SetText(QStringLiteral("txtRefDocNameM"), r.text(QStringLiteral("ReferringPhysician_Middle")));
  c_.SetText(QStringLiteral("txtRefDocNameT"), r.text(QStringLiteral("ReferringPhysician_Title")));
  const QString imageReferring = Attr(tags::ReferringPhysicianName);
  // The image's name is a fallback for an empty last name. The four strings start from what the
  // boxes hold, so a part that the split does not set goes back unchanged.
  if (c_.Text(QStringLiteral("txtRefDocNameL")).isEmpty() && !imageReferring.isEmpty()) {
    QString title = c_.Text(QStringLiteral("txtRefDocNameT")), f = c_.Text(QStringLiteral("txtRefDocNameF")),
            m = c_.Text(QStringLiteral("txtRefDocNameM")), l = c_.Text(QStringLiteral("txtRefDocNameL"));
    SplitPatientName(imageReferring, title, f, m, l);
    c_.SetText(QStringLiteral("txtRefDocNameT"), title);
    c_.SetText(QStringLiteral("txtRefDocNameF"), f);
    c_.SetText(QStringLiteral("txtRefDocNameM"), m);
    c_.SetText(QStringLiteral("txtRefDocNameL"), l);
  }
  // A saved referring code is looked up as the other doctors' are: its names come from the doctor
  // table, and a code no longer there opens the picker.
  if (s_.stamp.row) Lookup("txtRefDocID");
  // Taken after the lookup, which may rewrite the name boxes; taken earlier, an untouched window
  // would look edited. A referring doctor that HisResult brings in later is not part of it, so
  // different names from there count as a change.
  s_.referringAtLoad = ReferringJoin(c_);
  // 12. Attending, resident, technologist, image technologist, diagnosis.
  c_.SetText(QStringLiteral("txtAttDocID"), r.text(QStringLiteral("attdoctor_id")));
  Lookup("txtAttDocID");
  c_.SetText(QStringLiteral("txtResidentID"), r.text(QStringLiteral("Resident_ID")));
  Lookup("txtResidentID");
  const QString tech = r.text(QStringLiteral("technologist"));
  if (!tech.isEmpty()) {
    // A save keeps the technologist's name, not the code: the code is found again by the name.
    const QString techName = GetEmployeeName(tech);
    // The stored text is tried as a code first. If it has a name, the text goes into the code box
    // and the name beside it; if not, the text is itself the name and the code is searched by it.
    c_.SetText(QStringLiteral("txtTechID"), techName.isEmpty() ? GetEmployeeIdByName(tech) : tech);
    c_.SetText(QStringLiteral("txtTechName"), techName.isEmpty() ? tech : techName);
  }
  const QString operatorName = Attr(tags::OperatorsName);
  c_.SetText(QStringLiteral("txtImageTech"), operatorName);
  c_.SetText(QStringLiteral("txtAdmDiag"), r.text(QStringLiteral("exam_diagnosis")));
  // 13. New or stored result.
  if (r.isNull(QStringLiteral("exam_result"))) {
    // NULL marks a new result, whether the row is absent or its text was not set. A stored but
    // empty text opens as "EDIT RESULT".
    c_.SetText(QStringLiteral("lblMode"), kEntryNewResult);
    if (c_.Text(QStringLiteral("txtTechName")).isEmpty()) c_.SetText(QStringLiteral("txtTechName"), operatorName);
  } else {
    c_.SetText(QStringLiteral("lblMode"), QStringLiteral("EDIT RESULT"));
    const QString rtf = r.text(QStringLiteral("Exam_Result_RTF"));
    // The formatted text is preferred; a row that holds just the plain text still opens with it.
    c_.SetRichText(QStringLiteral("txtInterpret"), rtf.isEmpty() ? r.text(QStringLiteral("exam_result")) : rtf);
    c_.SetVisible(QStringLiteral("cmdPrintOnly"), true);
    c_.SetVisible(QStringLiteral("cmdPrintPreview"), true);
  }
  c_.SetText(QStringLiteral("txtRadID"), r.text(QStringLiteral("radiologist_id")));
  Lookup("txtRadID");
  const QString title = Client().DoctorTitle;
  const bool resident = title.contains(QStringLiteral("RESIDENT"), Qt::CaseInsensitive);
  if (c_.PlainText(QStringLiteral("txtInterpret")).isEmpty() && c_.Text(QStringLiteral("txtResidentID")).isEmpty() &&
      resident) {
    // Without an interpretation, the signed-in doctor is proposed in one of two boxes: a title
    // containing "resident" in upper or lower case goes here, another title to txtRadID below. A
    // code already in the box is kept. Both steps need the stored interpretation and codes in
    // place first.
    c_.SetText(QStringLiteral("txtResidentID"), Client().DoctorID);
    Lookup("txtResidentID");
  }
  if (c_.PlainText(QStringLiteral("txtInterpret")).isEmpty() && c_.Text(QStringLiteral("txtRadID")).isEmpty() &&
      !resident) {
    c_.SetText(QStringLiteral("txtRadID"), Client().DoctorID);
    Lookup("txtRadID");
  }
  // 14. Request number.
  if (!e.AccessionNum.isEmpty()) {
    c_.SetText(QStringLiteral("lblNoRequest"), QString());
    c_.SetVisible(QStringLiteral("lblNoRequest"), false);
  } else {
    // HisRequest may replace this text with the warnings of the request. The warnings flag is
    // raised here and not lowered by later steps.
    c_.SetText(QStringLiteral("lblNoRequest"), QStringLiteral("No Accession # or Request Num"));
    c_.SetVisible(QStringLiteral("lblNoRequest"), true);
    s_.warnings = true;
  }
  // 15. Findings and conclusion.
  if (findings)
    Findings(true, r.value(QStringLiteral("Findings")), r.value(QStringLiteral("SignificantFindings")),
             r.value(QStringLiteral("Conclusion")), r.value(QStringLiteral("Tags")));
  else
    Findings(false, {}, {}, {}, {});
  // 16 and 17. The HIS request and result.
  HisRequest();
  // HisRequest runs in both modes because it provides the HIS object and clears the comparison
  // label; without a database there is no RIS result to compare.
  if (Client().NoDatabaseMode != 1) HisResult();
  // 18. Image get code.
  c_.SetText(QStringLiteral("txtPACSImageGetCode"), ImageGetCode(c_.Text(QStringLiteral("txtPatientID")), e.StudyUID));
  // 19 and 20. Last editor, status and locks.
  const QString lastEditBy = r.text(QStringLiteral("by_updated"));
  c_.SetText(QStringLiteral("lblLastEditBy"), lastEditBy);
  StatusAndLocks(lastEditBy);
  // 21. Quick templates.
  if (s_.lock == LockLevel::None)
    c_.SetChecked(QStringLiteral("chkQuickTemplate"), c_.Checked(QStringLiteral("chkAutoShowQTemplates")));
  // 22. HIS patient check.
  DebugStep();
  CustomDB().CheckHISLastName(c_, QStringLiteral("txtPatientID"), QStringLiteral("txtLname"), QStringLiteral("lblIdFound"));
  // 23. Copies.
  const QString copies = Client().Options.text(QStringLiteral("txtAutoPrintCopies"));
  // A stored 0, or text with no leading number, gives one copy; "2" stays 2.
  const double n = vb::Val(copies.toStdString());
  c_.SetText(QStringLiteral("txtCopies"), n == 0 ? QStringLiteral("1") : QString::number(n));
  // 24. HIS link button.
  c_.SetVisible(QStringLiteral("cmdHISLink"), Client().CustomDBType == 1);
  // 25. Photograph.
  if (Client().Settings.chkShowPatientPhoto == 1 && hooks_.photo) hooks_.photo(c_.Text(QStringLiteral("txtPatientID")));
  // 26. The window clears the loading flag and shows the image.
  return true;
}

void ResultEntryLoad::HisRequest() {
  clsExam& e = *exam_;
  // One HIS object serves the window for its lifetime; a further call reuses it, which is why its
  // request fields are set and its tags cleared each time.
  if (!s_.customDB) s_.customDB = CustomDB().create();
  clsCustomDB& h = *s_.customDB;
  h.MyobjExam = exam_;
  h.PatientID = c_.Text(QStringLiteral("txtPatientID"));
  h.RequestNum = e.AccessionNum;
  h.Modality = e.Modality;
  h.Tags.clear();
  // Without an accession number there is no request to ask for. The lines below then copy whatever
  // the HIS object holds.
  if (Client().NoDatabaseMode != 1 && !e.AccessionNum.isEmpty()) h.GetCustomDBResult();
  c_.SetText(QStringLiteral("txtRevenueID"), h.RevenueID);
  e.RegNum = h.AdmissionNum;
  c_.SetText(QStringLiteral("txtHMO"), e.HMO);
  // Warnings come first: when there are some, the diagnosis is not filled from the request.
  // Otherwise the imaging reason goes in for a new result with an empty diagnosis, so a stored
  // diagnosis is not overwritten.
  if (!h.RequestWarnings.isEmpty()) {
    c_.SetText(QStringLiteral("lblNoRequest"), h.RequestWarnings);
    c_.SetVisible(QStringLiteral("lblNoRequest"), true);
    s_.warnings = true;
  } else if (c_.Text(QStringLiteral("lblMode")) == kEntryNewResult && c_.Text(QStringLiteral("txtAdmDiag")).isEmpty() &&
             !h.ImagingReason.isEmpty()) {
    c_.SetText(QStringLiteral("txtAdmDiag"), h.ImagingReason);
  }
  c_.SetText(QStringLiteral("lblRISResultCheck"), QString());
}

// Compares the RIS result with the interpretation box, or fills the box from it when it is empty.
// It relies on HisRequest having provided s_.customDB and on Run having loaded the stored
// interpretation.
void ResultEntryLoad::HisResult() {
  clsCustomDB& h = *s_.customDB;
  if (c_.Text(QStringLiteral("txtRoom")).isEmpty() && !h.Room.isEmpty()) c_.SetText(QStringLiteral("txtRoom"), h.Room);
  const bool on = Client().CustomDBType >= 1;
  c_.SetText(QStringLiteral("lblHISLink"), on ? QStringLiteral("HIS Link ON") : QStringLiteral("HIS Link Off"));
  c_.SetToolTip(QStringLiteral("lblHISLink"), on ? QStringLiteral("Result will be saved to RIS also.")
                                                 : QStringLiteral("Result will not be saved to RIS."));
  // Without a RIS result the details are shown and the method ends, so the verification and
  // txtAdmNo below are not reached.
  if (h.CustomDBResult.isEmpty()) {
    c_.SetText(QStringLiteral("txtRISResult"), h.Details);
    return;
  }
  const QString pacs = c_.PlainText(QStringLiteral("txtInterpret"));
  if (!pacs.isEmpty()) {
    // Plain texts are compared, so formatting makes no difference, but one extra space or line
    // break already raises the warning. Both texts are then logged in full.
    if (h.InterpretationPureText != pacs) {
      c_.SetText(QStringLiteral("lblRISResultCheck"), QStringLiteral("PACS result does not match RIS result."));
      s_.warnings = true;
      LogMessage(QStringLiteral("PACS:") + pacs);
      LogMessage(QStringLiteral("RIS: ") + h.InterpretationPureText);
    }
  } else {
    c_.SetText(QStringLiteral("lblRISResultCheck"),
               QStringLiteral("No PACS Result yet for this study.  RIS Result exists.  RIS Result will be used."));
    s_.warnings = true;
    c_.SetRichText(QStringLiteral("txtInterpret"), h.CustomDBResult);
    // These codes replace what Run put in, including the signed-in doctor it may have proposed as
    // radiologist: the text came from the RIS, so its people go with it.
    c_.SetText(QStringLiteral("txtRadID"), h.RadCode);
    Lookup("txtRadID");
    c_.SetText(QStringLiteral("txtTechID"), h.Technologist);
    c_.SetText(QStringLiteral("txtTechName"), GetEmployeeName(h.Technologist));
    c_.SetText(QStringLiteral("txtRefDocID"), h.RequestDoctorCode);
    Lookup("txtRefDocID");
  }
  if (!h.VerifyUser.isEmpty()) {
    c_.SetText(QStringLiteral("lblOtherInfo"),
               c_.Text(QStringLiteral("lblOtherInfo")) + QStringLiteral(" Verified by: ") + h.VerifyUser);
    c_.SetText(QStringLiteral("lblMode"), QStringLiteral("Already verified in RIS"));
    // Alters the status of the exam in memory, which StatusAndLocks then shows and judges. The
    // stamp was filled earlier and keeps the stored value.
    SetStatusPosition(exam_->ResultStatus, 1, QStringLiteral("V"));
  }
  c_.SetText(QStringLiteral("txtRISResult"), h.Details);
  c_.SetText(QStringLiteral("txtAdmNo"), h.AdmissionNum);
}

// Raises the lock from None and leaves Whole as it is, so the order of the two lock calls cannot
// weaken a lock.
void ResultEntryLoad::LockInterpretation() {
  if (s_.lock == LockLevel::None) s_.lock = LockLevel::Interpretation;
  c_.SetLocked(QStringLiteral("txtInterpret"), true);
}

// Overrides a weaker lock. btnCancel is not in the list, which matters because InitialFocus sends
// the focus there when a lock is set.
void ResultEntryLoad::LockWhole() {
  s_.lock = LockLevel::Whole;
  c_.SetLocked(QStringLiteral("txtInterpret"), true);
  for (const char* n : {"btnSave(1)", "btnSave(2)", "btnSave(3)", "btnSave(4)", "btnSave(5)", "btnSave(7)",
                        "cmdSavetoRIS", "cmdNormal(0)", "cmdNormal(1)", "btnExamCode", "chkQuickTemplate", "btnRadID"})
    c_.SetEnabled(QString::fromLatin1(n), false);
  c_.SetLocked(QStringLiteral("txtRadID"), true);
  c_.SetLocked(QStringLiteral("txtRadName"), true);
}

void ShowResultStatus(EntryControls& c, const QString& status) {
  QColor colour(Qt::black);
  // ResultStatusName also sets colour, so it has to be called before the background is set; black
  // remains if it leaves colour alone.
  c.SetText(QStringLiteral("lblResultStatus"), ResultStatusName(status, colour));
  c.SetBackColor(QStringLiteral("lblResultStatus"), colour);
}

// A status that is not signed changes nothing but the label. A signed one takes btnSave(2) from
// both user types; then a technologist gets the interpretation lock, and a radiologist is stopped
// only by the same-user setting.
void ResultEntryLoad::StatusAndLocks(const QString& lastEditBy) {
  const QString status = exam_->ResultStatus;
  ShowResultStatus(c_, status);
  if (!ResultIsSigned(status)) return;
  c_.SetEnabled(QStringLiteral("btnSave(2)"), false);
  if (s_.userType != UserType::Radiologist) {
    // The result is a doctor's now: no save of any kind is left to another user.
    for (const char* n : {"btnSave(5)", "btnSave(7)", "cmdSavetoRIS"}) c_.SetEnabled(QString::fromLatin1(n), false);
    LockInterpretation();
    return;
  }
  shell::CurrentUser* user = Client().CurrentUser;
  const QString me = user ? user->EmployeeCode() : QString();
  // With the setting at 1 and "D01" as last editor, user "D02" is locked out, and so is a session
  // without an employee code. A result with no recorded editor stays open to each radiologist.
  if (Client().Settings.OnlySameUserCanEdit == 1 && !lastEditBy.isEmpty() && lastEditBy != me) {
    c_.SetText(QStringLiteral("lblMode"), QStringLiteral("Can only be edit by:") + lastEditBy + QLatin1Char('.'));
    LockWhole();
  }
}

QString ResultEntryLoad::InitialFocus(const EntryState& state) {
  return state.lock != LockLevel::None ? QStringLiteral("btnCancel") : QStringLiteral("txtInterpret");
}

// A warning without an active HIS link does not open the panel, and the focus goes where
// InitialFocus says. When the panel opens, its close button gets the focus even if the result is
// locked.
void ResultEntryLoad::AfterShow() {
  if (CustomDB().IsCustomDBActive() && s_.warnings) {
    c_.SetVisible(QStringLiteral("fraWarnings"), true);
    s_.focus = QStringLiteral("cmdCloseWarnings");
    return;
  }
  s_.focus = InitialFocus(s_);
}

}  // namespace tavren::client::resultentry
