// The mail composed from an exam and its stored result, and the texts the window sends and queues.
#include "MailFixture.h"

#include "client/core/ClientError.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

using client::mail::MailFields;

// The SMS header has no blank after the comma and leaves out the middle name, unlike the mail's
// subject and patient line.
const QString kHeader = QStringLiteral("DOE,JOHN-CR:CHEST PA\r\n");
const QString kLines1To6 = QStringLiteral(
    "Patient Name: DOE, JOHN A(P1)\r\n"
    "Gender: M (01/02/1960)\r\n"
    "Modality: CR\r\n"
    "StudyID: S1(3/7/2026 9:05:03 AM)\r\n"
    "Exam: CHEST PA\r\n"
    "Accession Num: ACC1\r\n");

// Starts from new MailFields on each call, so a field found empty was left empty by this
// composition and holds nothing from an earlier one.
MailFields compose(const client::ExamPtr& exam) {
  MailFields f;
  client::mail::ComposeExamMail(exam, f);
  return f;
}

// The exam's own result, though another modality's of the study was saved after it.
TEST_P(MailTest, ComposesEveryLineFromTheExamAndItsOwnResult) {
  addResult(QStringLiteral("IMPRESSION: Normal.\r\nNo effusion. "), QStringLiteral("D2"));
  // The DX row is dated 9 March, a day after the CR row's default. Choosing the newest row of the
  // study would give "other text" and attending doctor D1, so the checks below fail unless the
  // modality is matched too.
  addResult(QStringLiteral("other text"), QStringLiteral("D1"), QDateTime(QDate(2026, 3, 9), QTime(12, 0)), "DX");
  const MailFields f = compose(doeExam());
  EXPECT_EQ(f.txtFrom, "CLERK, CARL");
  EXPECT_EQ(f.txtSubject, "CR  DOE, JOHN A");
  EXPECT_EQ(f.txtMessage, kLines1To6 +
                              "Ref Doc: SMITH, ANNA B D1\r\n"
                              "Att Doc: ROE, RICK C D2\r\n"
                              "Radiologist: SMITH, ANNA B D1\r\n"
                              "Tech Name: TECH, TOM T\r\n"
                              "Adm Diag: Cough\r\n"
                              "Interpret: IMPRESSION: Normal.\r\nNo effusion. \r\n");
  // The blank after the colon stays at the start of the second line; the end's blank goes.
  EXPECT_EQ(f.txtMessageBody, kHeader + " Normal.\r\nNo effusion.");
  // The attending doctor without emailadd is reached at his older e-mail column.
  EXPECT_EQ(f.txtTo, "roe@x.org");
  EXPECT_EQ(f.txtToUserID, "ROE, RICK C D2");
  EXPECT_EQ(f.txtToNumbers, "0917");
}

// A technologist no employee matches keeps the line, with an empty name.
TEST_P(MailTest, ATechnologistNotFoundHasAnEmptyTechName) {
  addResult(QStringLiteral("text"));
  // The stored value matches neither the employee's ID T1 nor the last name TECH; sharing the
  // first name TOM must not be enough to fill the line.
  exec(db::Statement(QStringLiteral("UPDATE %1 SET technologist = ?").arg(client::ClientTable("DICOM", "tblExamResult")),
                     {QStringLiteral("REYES, TOM")}));
  const QString message = compose(doeExam()).txtMessage;
  EXPECT_TRUE(message.contains("\r\nTech Name: \r\nAdm Diag: ")) << message.toStdString();
}

TEST_P(MailTest, SmsTextAndLinesFollowTheResultAndTheExam) {
  struct Case {
    const char* name;
    std::function<void(client::clsExam&)> exam;
    std::optional<QString> stored;  // nothing: no result row
    int customDBType;
    QString sms, interpret;
  };
  // The SMS text drops a leading "impression" in any letter case, so the word alone leaves just
  // the header, while one further on stays. Three blanks count as an empty result and let type 1
  // bring in "HIS TEXT"; a stored text wins even with type 2.
  const Case cases[] = {
      {"impression later on", {}, QStringLiteral("The impression is clear"), 0, kHeader + "The impression is clear",
       "Interpret: The impression is clear\r\n"},
      {"exactly impression", {}, QStringLiteral("impression"), 0, kHeader, "Interpret: impression\r\n"},
      {"empty result, HIS link", {}, QStringLiteral("   "), 1, kHeader + "HIS TEXT", "Interpret: HIS TEXT\r\n"},
      {"stored result over the HIS's", {}, QStringLiteral("Stored"), 2, kHeader + "Stored", "Interpret: Stored\r\n"},
      {"no result row", {}, std::nullopt, 1, "", ""},
      {"no sex, no accession", [](client::clsExam& e) { e.Sex.clear(), e.AccessionNum.clear(); }, std::nullopt, 0, "",
       ""},
  };
  for (const Case& c : cases) {
    // The cases share one database, so the previous case's row has to go first; otherwise a case
    // without a result would compose from it.
    exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(client::ClientTable("DICOM", "tblExamResult"))));
    if (c.stored) addResult(*c.stored);
    client::Client().CustomDBType = c.customDBType;
    auto exam = doeExam();
    if (c.exam) c.exam(*exam);
    const MailFields f = compose(exam);
    EXPECT_EQ(f.txtSubject, "CR  DOE, JOHN A") << c.name;
    EXPECT_EQ(f.txtMessageBody, c.sms) << c.name;
    // An empty expected ending matches any text, so for the cases without a result row this line
    // proves nothing; the exact comparison with kLines1To6 covers them.
    EXPECT_TRUE(f.txtMessage.endsWith(c.interpret)) << c.name << ": " << f.txtMessage.toStdString();
    EXPECT_EQ(f.txtMessage.contains("Gender: "), !exam->Sex.isEmpty()) << c.name;
    EXPECT_EQ(f.txtMessage.contains("Accession Num: "), !exam->AccessionNum.isEmpty()) << c.name;
    if (!c.stored) {
      // Without a result row the mail still has lines 1 to 6 and nothing after them: no HIS
      // lookup, no SMS text.
      if (!c.exam) {
        // The case that clears the sex and accession number is left out here because its mail
        // lacks those two lines.
        EXPECT_EQ(f.txtMessage, kLines1To6) << c.name;
      }
      EXPECT_EQ(f.txtTo, "") << c.name;
      EXPECT_EQ(f.txtToUserID, "") << c.name;
    }
  }
}

// A missing name part keeps its separators in the subject.
TEST_P(MailTest, SubjectKeepsTheSeparatorsOfMissingNameParts) {
  // The subject is modality, two blanks, last name, comma and blank, first name, blank, middle
  // name. With only "DOE" given, the blank after the comma and the one before the middle name both
  // remain, hence two blanks at the end.
  const struct {
    const char* first;
    const char* middle;
    const char* last;
    const char* subject;
  } cases[] = {{"JOHN", "", "DOE", "CR  DOE, JOHN "}, {"", "", "DOE", "CR  DOE,  "}, {"", "", "", "CR  ,  "}};
  for (const auto& c : cases) {
    auto exam = doeExam();
    exam->Name_First = c.first, exam->Name_Middle = c.middle, exam->Name_Last = c.last;
    EXPECT_EQ(compose(exam).txtSubject, c.subject) << c.subject;
  }
}

TEST_P(MailTest, ContactsOfAPickedIdOrDoctor) {
  using client::mail::MailContact;
  const QString contacts = client::ClientTable("PACS", "EmailContacts");
  exec(db::Statement(
      QStringLiteral("CREATE TABLE %1 (ID INTEGER, Name VARCHAR(50), EmailAdd VARCHAR(50), CellPhone VARCHAR(50))")
          .arg(contacts)));
  exec(db::Statement(
      QStringLiteral("INSERT INTO %1 (ID, Name, EmailAdd, CellPhone) VALUES (7, 'ANN LEE', 'ann@x.org', '0919')")
          .arg(contacts)));
  // Turns a missing contact into a text of its own, so found and not found can be compared in the
  // same way without reading an empty optional.
  const auto fields = [](const std::optional<MailContact>& c) {
    return c ? QStringList{c->name, c->email, c->cellPhone}.join('|') : QStringLiteral("<none>");
  };
  EXPECT_EQ(fields(client::mail::EmailContact("7")), "ANN LEE|ann@x.org|0919");
  EXPECT_EQ(fields(client::mail::EmailContact("8")), "<none>");
  EXPECT_EQ(fields(client::mail::DoctorContact("D1")), "SMITH|smith@x.org|0918");
  // The whole string has to be compared as one ID. If its quotes became part of the statement, the
  // condition would hold for existing doctors and a contact would come back.
  EXPECT_EQ(fields(client::mail::DoctorContact("D1' OR '1'='1")), "<none>");
  // A missing connection must raise an error and not look like an unknown doctor. The connection
  // is put back afterwards, and since EXPECT_THROW does not end the test, that happens even when
  // the check fails.
  client::Client().DBConnection = nullptr;
  EXPECT_THROW(client::mail::DoctorContact("D1"), client::ClientError);
  client::Client().DBConnection = conn_.get();
}

TEST_P(MailTest, AnExamWithoutStudyFillsOnlyTheSender) {
  // The stored row belongs to study 1.2.3, so the empty fields below show that an exam with an
  // empty StudyUID does not pick it up.
  addResult(QStringLiteral("text"));
  const MailFields f = compose(std::make_shared<client::clsExam>());
  EXPECT_EQ(f.txtFrom, "CLERK, CARL");
  EXPECT_EQ(f.txtSubject + f.txtMessage + f.txtMessageBody + f.txtTo + f.txtToUserID + f.txtToNumbers, "");
}

// Runs each TEST_P above once per database backend; the plain TEST below needs no database and
// runs once.
INSTANTIATE_TEST_SUITE_P(Client, MailTest, allBackends(), backendName);

TEST(MailTexts, RecipientsBodyAndSmsTools) {
  using namespace client::mail;
  EXPECT_EQ(MailRecipients(QStringLiteral("a@x.org;;b@x.org")), (QStringList{"a@x.org", "b@x.org"}));
  EXPECT_EQ(MailRecipients(QStringLiteral("a@x.org; b@x.org;")), (QStringList{"a@x.org", "b@x.org"}));
  EXPECT_EQ(MailRecipients(QStringLiteral("")), QStringList{});
  // The number adds that many blanks after the text, two here; an empty text with zero still gives
  // one blank, so the body is never empty in these cases.
  EXPECT_EQ(MailBody(QStringLiteral("Hi"), 2), "Hi  ");
  EXPECT_EQ(MailBody(QString(), 0), " ");
  // A time of exactly midnight is left out. Otherwise the hour is unpadded and minutes and seconds
  // have two digits: 13:04:05 becomes 1:04:05 PM.
  EXPECT_EQ(GeneralDateText(QDateTime(QDate(2026, 12, 15), QTime(0, 0))), "12/15/2026");
  EXPECT_EQ(GeneralDateText(QDateTime(QDate(2026, 1, 5), QTime(13, 4, 5))), "1/5/2026 1:04:05 PM");

  const QString t150(150, QLatin1Char('x'));
  EXPECT_EQ(Limit150(t150), t150);
  EXPECT_EQ(Limit150(t150 + "y"), t150);
  // Double blanks and line ends are removed, not replaced by one blank, so the words around them
  // join; the single blank in "next line" stays.
  EXPECT_EQ(CleanSms(QStringLiteral("two  words\r\nnext line")), "twowordsnext line");

  const QDateTime now(QDate(2026, 12, 15), QTime(14, 5, 9));
  const QString text300(300, QLatin1Char('z'));
  // One row is made per name, with the number at the same position: ANN gets 0917 and BOB, who has
  // none, an empty one. Names are trimmed, and the 300 characters go in whole because shortening
  // is Limit150's separate step.
  auto rows = SmsRows(QStringLiteral(" ANN ;BOB"), QStringLiteral("0917"), text300, QString(), now);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["ToUserID"], "ANN");
  EXPECT_EQ(rows[0]["ToNumber"], "0917");
  EXPECT_EQ(rows[1]["ToUserID"], "BOB");
  EXPECT_EQ(rows[1]["ToNumber"], "");
  EXPECT_EQ(rows[1]["SMSText"], text300);
  EXPECT_EQ(rows[0]["CompanyTPX"], "");
  EXPECT_EQ(rows[0]["fromuserid"], " PACS");
  EXPECT_EQ(rows[0]["MessageTypeTPX"], "system");
  EXPECT_EQ(rows[0]["CreateDATE"], "12/15/2026");
  // The hour is padded to two digits here, unlike in GeneralDateText.
  EXPECT_EQ(rows[0]["CreateTIME"], "02:05:09 PM");
  EXPECT_TRUE(SmsRows(QString(), QStringLiteral("0917"), text300, QString(), now).empty());
  // Names decide the number of rows: numbers without a name give none, and the second and third
  // number are dropped.
  EXPECT_EQ(SmsRows(QStringLiteral("ANN"), QStringLiteral("1;2;3"), "t", "HOSP", now).size(), 1u);

  // Each recipient's number stays beside its name, an empty one too.
  QString names, numbers;
  // After ANN the numbers are still empty, yet BOB must add ";0918". The separator therefore has
  // to follow from the names already present, not from the numbers text.
  for (const auto& [name, number] : {std::pair{"ANN", ""}, {"BOB", "0918"}, {"CY", ""}, {"DEE", "0919"}})
    AddSmsRecipient(names, numbers, QString::fromLatin1(name), QString::fromLatin1(number));
  EXPECT_EQ(names, "ANN;BOB;CY;DEE");
  EXPECT_EQ(numbers, ";0918;;0919");
  // Reading the lists back must keep empty positions, unlike MailRecipients, which drops them;
  // otherwise BOB's number would move to ANN.
  rows = SmsRows(names, numbers, "t", "HOSP", now);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& [at, number] : {std::pair{0, ""}, {1, "0918"}, {2, ""}, {3, "0919"}})
    EXPECT_EQ(rows[at]["ToNumber"], QString::fromLatin1(number)) << at;
}

}  // namespace
}  // namespace tavren::test
