// The e-mail and SMS window against a loopback mail server, the in-tree host's browse and the
// SMS gateway's fixture table.
#include "MailFixture.h"

#include "client/output/mail/frmEMAIL.h"
#include "client/core/ClsThisClass.h"
#include "client/core/FlexGrid.h"
#include "client/result-entry/ResultSave.h"
#include "platform/net/testing/SmtpFixture.h"
#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"
#include "platform/shell/host/InTreeHost.h"
#include "platform/shell/host/frmBrowse.h"
#include "platform/shell/UserStore.h"
#include "platform/ui/ScriptRunner.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

using client::frmEMAIL;

// Runs the window as a user would, once per database backend. The helpers open the window for an
// exam, point the mail settings at a local port and, where a browse is needed, put host_ and core_
// into the client as plain pointers. Those pointers have to be gone again before the two members
// are destroyed.
class MailWindowTest : public MailTest {
 protected:
  // Without a connection nothing more is prepared. The forms are registered here because openFor
  // asks for frmEMAIL by its name.
  void SetUp() override {
    MailTest::SetUp();
    if (!conn_) return;
    client::RegisterMailForms();
    addResult(QStringLiteral("Normal chest."));
  }

  // A missing window is reported with EXPECT because gtest's ASSERT macros need a function
  // returning void. The test body therefore goes on after a failure here, with a null pointer in
  // hand.
  frmEMAIL* openFor(const client::ExamPtr& exam) {
    auto* w = client::DefaultFormAs<frmEMAIL>(QStringLiteral("frmEMAIL"));
    EXPECT_NE(w, nullptr);
    if (w) w->OpenFor(exam);
    return w;
  }
  // Has to run before the mail is sent. A failed ASSERT leaves this helper but not the test that
  // called it.
  void mailServer(int port) {
    ASSERT_TRUE(SaveSetting("PACS", "Mail", "SMTPServer", "127.0.0.1"));
    ASSERT_TRUE(SaveSetting("PACS", "Mail", "SMTPPort", std::to_string(port)));
    ASSERT_TRUE(SaveSetting("PACS", "Mail", "SMTPFrom", "pacs@hospital.example"));
  }
  // Writes the bytes below the test's own root folder and returns the path. The QFile goes out of
  // scope on return, which closes it, so the content is on disk before a caller attaches or sends
  // it.
  QString attachment(const char* name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((folders_.root() / name).string());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Handles events between polls, so that whatever the running send posts to this thread is
  // delivered. True means the send has ended, not that it succeeded: the failing send is awaited
  // with it too.
  static bool sent(frmEMAIL* w) {
    return waitUntil([w] {
      QCoreApplication::processEvents();
      return !w->Sending();
    });
  }
  // For checking the layout by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/frmEMAIL.png.
  static void screenshot(QWidget* w) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("frmEMAIL.png")));
  }
  // An empty string stands for "nothing was prompted", since last() must not be called on an empty
  // list.
  static QString lastPrompt() { return prompted().isEmpty() ? QString() : prompted().last(); }

  // The in-tree host on the test's database, standing as the shell's program object.
  void useInTreeHost() {
    // The order matters: the Host database is there and the settings are handed over before
    // Connect, and the client gets its pointers after the connection has succeeded.
    ASSERT_TRUE(conn_->ensureDatabase(QStringLiteral("Host")));
    host_.setBaseSettings(settings_);
    ASSERT_TRUE(host_.Connect()) << host_.hostLog().join("\n").toStdString();
    client::Client().HostProgram = &host_;
    client::Client().HostTVrn = &core_;
    client::Client().HostAvailable = true;
  }
  // A host list view, as the client's default list views write them.
  void listView(const char* table, const char* view, const char* fields) {
    // The table name goes in as text because a statement parameter cannot stand for a table; the
    // three values are bound.
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (TableName, ModuleTPX, ViewName, FieldList, FieldSizes) "
                                      "VALUES (?, 'TAVRENPACS', ?, ?, '')")
                           .arg(client::ClientTable("Host", "ListView")),
                       {table, view, fields}));
  }
  void TearDown() override {
    // The client object is reached through Client() and outlives the test, while host_ and core_
    // end with the fixture. Clearing both pointers first keeps the base tear-down from reaching
    // the host through them.
    client::Client().HostProgram = nullptr;
    client::Client().HostTVrn = nullptr;
    MailTest::TearDown();
  }

  shell::HostProgramObject host_;
  shell::testing::RecordingHostCore core_;
};

TEST_P(MailWindowTest, SendsTheComposedMailToEveryRecipientWithItsAttachments) {
  SmtpFixture server(QString::fromStdString(folders_.root().string()));
  if (!server.available()) TAVREN_MISSING_TOOL() << "aiosmtpd is not installed";
  mailServer(server.port());
  frmEMAIL* w = openFor(doeExam());
  ASSERT_TRUE(w->Loaded() && w->isVisible());
  // These are the window's own defaults for the exam, read before the test types over them. The
  // results button is off here; the test that sets CustomDBType to 1 finds it on.
  EXPECT_EQ(w->txtSubject->text(), "CR  DOE, JOHN A");
  EXPECT_EQ(frmEMAIL::BoxText(w->txtTo), "roe@x.org");
  EXPECT_FALSE(w->cmdGetRadiologyResults->isEnabled());

  // The length is given because the bytes contain zeros, at which a plain C string would end. Six
  // escaped bytes, four letters and the closing zero make 11.
  const QByteArray jpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);
  // The doubled semicolon leaves an empty entry between the addresses. It must not become a
  // recipient: the server is expected to see two.
  w->txtTo->setPlainText(QStringLiteral("a@x.org;;b@x.org"));
  w->txtMessage->setPlainText(QStringLiteral("Hi"));
  w->AddAttachment(attachment("IMG1.jpg", jpeg));
  w->AddAttachment(attachment("IMG2.jpg", "second"));
  w->cmdSend_Click();
  // Read straight after the click, before events have been handled, so it shows that the click
  // returns while the send is still under way. The prompt is looked at after the wait.
  EXPECT_TRUE(w->Sending());
  ASSERT_TRUE(sent(w));
  EXPECT_EQ(lastPrompt(), "E-mail Queued.");

  const QJsonArray got = server.messages();
  // Both recipients share one message; a separate mail for each address would give 2 here.
  ASSERT_EQ(got.size(), 1);
  const QJsonObject mail = got[0].toObject();
  EXPECT_EQ(mail["subject"].toString(), "CR  DOE, JOHN A");
  EXPECT_EQ(mail["rcptto"].toString(), "a@x.org, b@x.org");
  // One blank per attachment after the body.
  EXPECT_EQ(mail["body"].toString(), "Hi  ");
  const QJsonArray parts = mail["attachments"].toArray();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].toObject()["name"].toString(), "IMG1.jpg");
  // Compared as hex, so that the zero bytes inside the attachment count as well and a content cut
  // short at the first of them would show.
  EXPECT_EQ(parts[0].toObject()["hex"].toString(), QString::fromLatin1(jpeg.toHex()));
  EXPECT_EQ(parts[1].toObject()["hex"].toString(), QString::fromLatin1(QByteArray("second").toHex()));
}

TEST_P(MailWindowTest, AFailedSendShowsWhyKeepsTheMailAndNeverTheLogin) {
  const QString password = QStringLiteral("Sm7p-Secret-Q");
  // The failure comes from a port on which no server was started. The login and its password are
  // stored all the same, so there is something that could leak into a prompt, the log or a file.
  mailServer(SmtpFixture::unusedPort());
  ASSERT_TRUE(SaveSetting("PACS", "Mail", "SMTPUser", "mailer"));
  ASSERT_TRUE(SaveSecret("SMTPPassword", password.toStdString()));
  frmEMAIL* w = openFor(doeExam());
  w->AddAttachment(attachment("IMG1.jpg", "x"));
  const QString message = frmEMAIL::BoxText(w->txtMessage);
  w->cmdSend_Click();
  ASSERT_TRUE(sent(w));
  EXPECT_TRUE(lastPrompt().contains("could not be sent")) << lastPrompt().toStdString();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(frmEMAIL::BoxText(w->txtMessage), message);
  // Row counts of this grid include its heading row: 2 means the one attachment is still listed, 1
  // would mean an empty list.
  EXPECT_EQ(w->grdA->Rows(), 2);
  // Called directly, the send reports its failure through the return value.
  EXPECT_FALSE(w->send_mail(QStringLiteral("a@x.org"), QStringLiteral("S"), QStringLiteral("T")));

  for (const QString& text : prompted() + logLines()) EXPECT_FALSE(text.contains(password)) << text.toStdString();
  const QString secretFile = QString::fromStdString(SecretFile("SMTPPassword").string());
  // Walks all files below the test's root, subfolders included, looking for the password's plain
  // bytes. The comparison works both ways: a file other than the secret file must not contain
  // them, and the secret file, when the walk meets it, must, which also proves that the search can
  // find them.
  for (QDirIterator it(QString::fromStdString(folders_.root().string()), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().contains(password.toUtf8()), path == secretFile) << path.toStdString();
  }
}

TEST_P(MailWindowTest, AnotherPatientsExamAsksBeforeStartingANewMail) {
  frmEMAIL* w = openFor(doeExam());
  // The path need not exist, because nothing is sent in this test; it is there so that a second
  // grid row can show whether the mail was kept.
  w->AddAttachment(QStringLiteral("/tmp/IMG1.jpg"));
  // The same patient only brings the window forward.
  EXPECT_TRUE(w->OpenFor(doeExam()));
  EXPECT_TRUE(prompted().isEmpty());

  // Just the ID and the last name differ from the first exam, so the subject for this one ends in
  // "ROE, JOHN A".
  auto roe = doeExam();
  roe->PatientID = QStringLiteral("P2");
  roe->Name_Last = QStringLiteral("ROE");
  // The answer has to be queued before OpenFor puts its question. After "no" the call returns
  // false, and the subject, the attachment row and the held exam are still those of P1.
  ui::prompts().queueAnswer("no");
  EXPECT_FALSE(w->OpenFor(roe));
  EXPECT_EQ(w->txtSubject->text(), "CR  DOE, JOHN A");
  EXPECT_EQ(w->grdA->Rows(), 2);
  EXPECT_EQ(frmEMAIL::ObjExam()->PatientID, "P1");

  ui::prompts().queueAnswer("yes");
  EXPECT_TRUE(w->OpenFor(roe));
  EXPECT_EQ(w->txtSubject->text(), "CR  ROE, JOHN A");
  EXPECT_TRUE(frmEMAIL::BoxText(w->txtMessage).startsWith("Patient Name: ROE, JOHN A(P2)\r\n"));
  EXPECT_EQ(w->grdA->Rows(), 1);
  // One question for each of the two calls with the other patient. The earlier call with the same
  // patient added none.
  EXPECT_EQ(prompted().size(), 2);
}

TEST_P(MailWindowTest, ResultEntryOpensTheMailOnACopyOfItsExam) {
  client::resultentry::ResetSaveNeighbours();
  auto exam = doeExam();
  // Goes in through the hook result entry calls, not through openFor, so the window has to be
  // looked up by its name afterwards.
  client::resultentry::SaveNeighbours().ShowMail(*exam);
  auto* w = qobject_cast<frmEMAIL*>(client::LoadedDefaultForm(QStringLiteral("frmEMAIL")));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Loaded() && w->isVisible());
  EXPECT_EQ(frmEMAIL::ObjExam()->StudyUID, "1.2.3");
  // The same study in a different object: changing a field of result entry's exam later does not
  // alter the one the mail was opened on.
  EXPECT_NE(frmEMAIL::ObjExam().get(), exam.get());
  EXPECT_EQ(w->txtSubject->text(), "CR  DOE, JOHN A");
  EXPECT_FALSE(logLines().join('\n').contains("not available"));
}

TEST_P(MailWindowTest, GetRadiologyResultAppendsOneLinePerPressAndRemoveEmptiesTheList) {
  // Set before the window opens, because the button is expected to be enabled as soon as openFor
  // returns.
  client::Client().CustomDBType = 1;
  frmEMAIL* w = openFor(doeExam());
  ASSERT_TRUE(w->cmdGetRadiologyResults->isEnabled());
  const QString before = frmEMAIL::BoxText(w->txtMessage);
  w->cmdGetRadiologyResults->click();
  w->cmdGetRadiologyResults->click();
  // The text present before the presses stays in front, and the second press adds the same line
  // again instead of replacing the first.
  EXPECT_EQ(frmEMAIL::BoxText(w->txtMessage), before + "Interpret: HIS TEXT\r\nInterpret: HIS TEXT\r\n");

  w->AddAttachment(QStringLiteral("/tmp/IMG1.jpg"));
  w->cmdAttachRemove->click();
  // The first press takes the count from 2 to 1, which leaves the heading row. The second finds
  // nothing it may remove and answers with a prompt.
  EXPECT_EQ(w->grdA->Rows(), 1);
  w->cmdAttachRemove->click();
  EXPECT_EQ(lastPrompt(), "Cannot remove last non-fixed row");
}

// The window's own fields come beside the controls, both for "dump frmEMAIL" and "dump state".
TEST_P(MailWindowTest, DumpsOfTheOpenWindowCarryItsAttachments) {
  frmEMAIL* w = openFor(doeExam());
  w->show();
  w->AddAttachment(QStringLiteral("/tmp/IMG1.jpg"));
  const QJsonObject form = ui::DumpForm(w);
  EXPECT_TRUE(form["controls"].toObject().contains("txtTo"));
  EXPECT_EQ(form["state"].toObject()["attachments"].toArray(), QJsonArray{"/tmp/IMG1.jpg"});
  // Counted because a loop that met no frmEMAIL entry would check nothing and still pass; the
  // final comparison also rules out the window being listed twice.
  int found = 0;
  const client::ClsThisClass module;
  for (const QJsonValue v : module.ScriptState()["windows"].toArray()) {
    if (v.toObject()["name"] != "frmEMAIL") continue;
    ++found;
    EXPECT_EQ(v.toObject()["state"].toObject()["attachments"].toArray(), QJsonArray{"/tmp/IMG1.jpg"});
  }
  EXPECT_EQ(found, 1);
}

TEST_P(MailWindowTest, SmsRowsAreQueuedAsTypedAndTheLogListsThisSitesOnly) {
  useInTreeHost();
  ASSERT_TRUE(conn_->ensureDatabase(QStringLiteral("TavSMS")));
  // The apostrophe has to survive both the insert of the rows and the filter text the log is
  // opened with.
  client::Client().CompanyTexts[QStringLiteral("CompanyNameSMS")] = QStringLiteral("O'Brien Clinic");
  // The view "Main" is another table's: the log shows every column of its own.
  listView("DICOM..StudyTable", "Main", "PatientID_Fkey,StudyDate");
  const QString table = client::ClientTable("TavSMS", "SMSLog");
  // A row of another sender. The log must leave it out, while the plain count at the end includes
  // it.
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (fromuserid, ToUserID) VALUES (?, ?)").arg(table),
                     {"Other PACS", "SOMEONE"}));
  frmEMAIL* w = openFor(doeExam());
  // Two names against one number. The quote characters belong to the first name and must be stored
  // as typed; the second name loses its leading blank and gets an empty number.
  w->txtToUserID->setPlainText(QStringLiteral("x' OR '1'='1; BOB"));
  w->txtToNumbers->setPlainText(QStringLiteral("0917"));
  w->cmdSendSMS->click();
  EXPECT_EQ(lastPrompt(), "SMS Queued");

  // The sender is the company name with " PACS" after it, whereas CompanyTPX holds the bare name.
  // Ordering by ID keeps the rows in the order of the typed names.
  auto c = conn_->exec(db::Statement(
      QStringLiteral("SELECT ToUserID, ToNumber, SMSText, fromuserid, CompanyTPX FROM %1 WHERE fromuserid = ? ORDER BY ID").arg(table),
      {"O'Brien Clinic PACS"}));
  ASSERT_TRUE(c.ok()) << c.error().toStdString();
  QStringList rows;
  while (c.next()) rows << QStringList{c.text("ToUserID"), c.text("ToNumber"), c.text("CompanyTPX")}.join('|');
  EXPECT_EQ(rows, (QStringList{"x' OR '1'='1|0917|O'Brien Clinic", "BOB||O'Brien Clinic"}));
  // Lets the finished query go before the browse works on the same table, as an open statement can
  // hold a lock there.
  c = {};

  w->cmdSMSLog->click();
  shell::frmBrowse* log = host_.lastBrowser();
  ASSERT_NE(log, nullptr) << host_.lastError().toStdString();
  // Two of the table's three rows: the one from "Other PACS" is filtered out.
  EXPECT_EQ(log->grid()->rowCount(), 2);
  EXPECT_EQ(log->windowTitle(), " PACS Messages");
  EXPECT_TRUE(log->fields().contains("SMSText", Qt::CaseInsensitive));  // PostgreSQL spells it in lower case

  // Without a name nothing is queued, and the window says it queued.
  w->cmdClr->click();
  EXPECT_EQ(frmEMAIL::BoxText(w->txtToUserID) + frmEMAIL::BoxText(w->txtToNumbers), "");
  w->cmdSendSMS->click();
  EXPECT_EQ(lastPrompt(), "SMS Queued");
  auto count = conn_->exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
  ASSERT_TRUE(count.next());
  // One foreign row and the two from the first press; the press with empty boxes added nothing.
  EXPECT_EQ(count.value(0).toInt(), 3);
}

TEST_P(MailWindowTest, AnSmsWhoseSecondRowFailsQueuesNoneAndItsRetryQueuesEachNumberOnce) {
  useInTreeHost();
  ASSERT_TRUE(conn_->ensureDatabase(QStringLiteral("TavSMS")));
  client::Client().CompanyTexts[QStringLiteral("CompanyNameSMS")] = QStringLiteral("Clinic");
  frmEMAIL* w = openFor(doeExam());
  const QString table = client::ClientTable("TavSMS", "SMSLog");
  // The second row is refused by the database, after the first was written.
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (fromuserid, ToNumber) VALUES ('Other PACS', '5550002')").arg(table)));
  // The two backends place the schema differently. PostgreSQL takes it on the table and puts the
  // index beside it, while SQLite wants it on the index name and a bare table name.
  const bool pg = conn_->settings().backend == db::Backend::PostgreSQL;
  exec(db::Statement(pg ? QStringLiteral("CREATE UNIQUE INDEX smsOnce ON %1 (ToNumber)").arg(table)
                        : QStringLiteral("CREATE UNIQUE INDEX TavSMS.smsOnce ON SMSLog (ToNumber)")));
  // Reads back this site's numbers alone, so the foreign row holding 5550002 does not blur the
  // result.
  const auto ours = [&] {
    QStringList numbers;
    auto c = conn_->exec(db::Statement(
        QStringLiteral("SELECT ToNumber FROM %1 WHERE fromuserid = 'Clinic PACS' ORDER BY ToNumber").arg(table)));
    while (c.next()) numbers << c.text("ToNumber");
    return numbers;
  };
  w->txtToUserID->setPlainText(QStringLiteral("ANN;BOB;CY"));
  w->txtToNumbers->setPlainText(QStringLiteral("5550001;5550002;5550003"));
  w->cmdSendSMS->click();
  // Only BOB's number collides, yet all three are named: ANN's row was written before the refusal
  // and is taken back, and CY's does not go in either.
  EXPECT_TRUE(lastPrompt().startsWith("No SMS was queued; not queued for ANN (5550001), BOB (5550002), CY (5550003). "))
      << lastPrompt().toStdString();
  EXPECT_EQ(ours(), QStringList());

  // The index has to go first or the retry would meet the same refusal. The boxes are not filled
  // again, so the retry works from what the window kept.
  exec(db::Statement(pg ? QStringLiteral("DROP INDEX tavsms.smsOnce") : QStringLiteral("DROP INDEX TavSMS.smsOnce")));
  w->cmdSendSMS->click();
  EXPECT_EQ(lastPrompt(), "SMS Queued");
  // Had ANN's row survived the failed press, 5550001 would now be listed twice.
  EXPECT_EQ(ours(), (QStringList{"5550001", "5550002", "5550003"}));
}

TEST_P(MailWindowTest, PickedContactsAndDoctorsAreAppendedToTheThreeBoxes) {
  useInTreeHost();
  QString error;
  // The column text starts with a comma because it follows columns the table gets anyway: ID and
  // Name are used below without being listed here.
  ASSERT_TRUE(host_.MakeTable(QStringLiteral("PACS"), QStringLiteral("EmailContacts"),
                              QStringLiteral(",EmailAdd string(50),CellPhone string(50)"), &error))
      << error.toStdString();
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (Name, EmailAdd, CellPhone) VALUES (?, ?, ?)")
                         .arg(client::ClientTable("PACS", "EmailContacts")),
                     {"ANN LEE", "ann@x.org", "0919"}));
  // One view name, two tables: each picker gets its own table's view.
  listView("PACS..EmailContacts", "EmailContacts", "ID,Name,EmailAdd,CellPhone");
  listView("Build_File..tbCoDoctor", "EmailContacts", "DoctorID,LastName,FirstName,MiddleName,UserID,EmailAdd,CellPhone");
  frmEMAIL* w = openFor(doeExam());
  // Opens the picker, puts the cursor on the row and presses Select, after which the boxes are
  // filled. The ASSERTs end the lambda, not the test, so a failed pick is followed by the later
  // checks.
  auto pick = [&](QPushButton* button, int row) {
    button->click();
    shell::frmBrowse* b = host_.lastBrowser();
    ASSERT_NE(b, nullptr) << host_.lastError().toStdString();
    ASSERT_GT(b->grid()->rowCount(), row);
    b->grid()->setCurrentCell(row, 0);
    b->cmdSelect_Click();
  };
  // The same contact is picked twice to show that a repeat is appended again and not merged: her
  // address, name and number each appear twice below.
  pick(w->cmdTo, 0);
  pick(w->cmdTo, 0);
  pick(w->cmdEmailDoctors, 0);  // D1, the first doctor
  EXPECT_EQ(host_.lastBrowser()->fields().first().toLower(), "doctorid");
  // The first entry in each box was put there when the window opened; the three picks follow it,
  // joined with semicolons.
  EXPECT_EQ(frmEMAIL::BoxText(w->txtTo), "roe@x.org;ann@x.org;ann@x.org;smith@x.org");
  EXPECT_EQ(frmEMAIL::BoxText(w->txtToUserID), "ROE, RICK C D2;ANN LEE;ANN LEE;SMITH");
  EXPECT_EQ(frmEMAIL::BoxText(w->txtToNumbers), "0917;0919;0919;0918");
  EXPECT_EQ(w->lblDoctorID->text(), "D1");
  screenshot(w);

  // A contact without a cell phone keeps an empty number at its place: the next one stays with its
  // own name when the SMS rows are made.
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (Name, EmailAdd, CellPhone) VALUES (?, ?, ?)")
                         .arg(client::ClientTable("PACS", "EmailContacts")),
                     {"BOB NOCELL", "bob@x.org", QVariant()}));
  // Finds the contact by name, so the pick does not depend on where the second contact is sorted
  // in.
  const auto pickNamed = [&](const QString& name) {
    w->cmdTo->click();
    shell::frmBrowse* b = host_.lastBrowser();
    ASSERT_NE(b, nullptr) << host_.lastError().toStdString();
    const auto found = b->grid()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    b->grid()->setCurrentCell(found.front()->row(), 0);
    b->cmdSelect_Click();
  };
  pickNamed("BOB NOCELL");
  pickNamed("ANN LEE");
  const QString names = frmEMAIL::BoxText(w->txtToUserID), numbers = frmEMAIL::BoxText(w->txtToNumbers);
  EXPECT_EQ(names, "ROE, RICK C D2;ANN LEE;ANN LEE;SMITH;BOB NOCELL;ANN LEE");
  EXPECT_EQ(numbers, "0917;0919;0919;0918;;0919");
  // Names and numbers are paired by position. Had BOB NOCELL's empty place been dropped, his row
  // would have received 0919 and the last ANN LEE none.
  const auto rows = client::mail::SmsRows(names, numbers, "t", "HOSP", QDateTime::currentDateTime());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4]["ToNumber"], "");
  EXPECT_EQ(rows[5]["ToNumber"], "0919");

  // Without a database the doctors' list does not open.
  shell::frmBrowse* last = host_.lastBrowser();
  client::Client().NoDatabaseMode = 1;
  w->cmdEmailDoctors->click();
  EXPECT_EQ(host_.lastBrowser(), last);
}

// What each browse is opened with, as the shell's browse object receives it.
TEST_P(MailWindowTest, BrowsesAreOpenedWithTheirProperties) {
  // A recorder takes the place of the real host: it notes the calls and keeps the properties, so
  // no database browse is opened here.
  RecordingHost host;
  core_.program = &host;
  client::Client().HostProgram = &host;
  client::Client().HostTVrn = &core_;
  client::Client().CompanyTexts[QStringLiteral("CompanyNameSMS")] = QStringLiteral("O'Brien Clinic");
  frmEMAIL* w = openFor(doeExam());
  const auto props = [&](std::initializer_list<const char*> names) {
    QStringList values;
    for (const char* n : names) values << host.property(n).toString();
    return values.join('|');
  };
  w->cmdTo->click();
  EXPECT_EQ(host.calls, (QStringList{"StaffAllowDelete 1", "newbrowse"}));
  EXPECT_EQ(props({"PropTable", "PropDatabaseName", "PropOperation", "PropControlNameToUpdate", "propviewtoload", "PropShowViews"}),
            "EmailContacts|PACS|AEDSF|lblEmailContactID|EmailContacts|true");
  EXPECT_EQ(host.property("PropParentWindow").value<QObject*>(), w);
  // Emptied between the presses, so each comparison sees the calls of one button.
  host.calls.clear();
  w->cmdEmailDoctors->click();
  EXPECT_EQ(host.calls, (QStringList{"StaffAllowEdit 1", "newbrowse"}));
  EXPECT_EQ(props({"PropTable", "PropDatabaseName", "PropOperation", "PropControlNameToUpdate", "PropFieldNameID",
                   "PropFieldNameDesc", "PropFormUseOnlyBrowseFields"}),
            "tbCoDoctor|Build_File|AESF|lblDoctorID|DoctorID|LastName|true");
  host.calls.clear();
  w->cmdSMSLog->click();
  EXPECT_EQ(host.calls, QStringList{"newbrowse"});
  // The apostrophe is doubled as SQL wants it inside a quoted value. The two bars after the filter
  // enclose an empty PropOperation, which replaces the one the doctors' browse had set.
  EXPECT_EQ(props({"PropTable", "PropDatabaseName", "propfilter", "PropOperation", "PropWindowTitle", "PropDateFilterField",
                   "propviewtoload"}),
            "SMSLog|TavSMS| FromUserID = 'O''Brien Clinic PACS' || PACS Messages|CreateDATE|Main");
  // The recorder is local to this test and ends with it, while core_ lives on into the tear-down.
  core_.program = nullptr;
}

// The developer tool composes, sends and queues as the window does, on the archive's study rows.
TEST_P(MailWindowTest, DeveloperToolSendsTheMailAndQueuesTheSms) {
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the tool finds the SQLite files through the config folder";
  SmtpFixture server(QString::fromStdString(folders_.root().string()));
  if (!server.available()) TAVREN_MISSING_TOOL() << "aiosmtpd is not installed";
  mailServer(server.port());
  // The three rows hang together by P1 and 1.2.3. The modality "CR" in the mail's subject stands
  // in the series row, not in the study's.
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (PatientID, Name_Last, Name_First, Name_Middle, Sex) VALUES (?, ?, ?, ?, ?)")
                         .arg(client::ClientTable("DICOM", "PatientTable")),
                     {"P1", "DOE", "JOHN", "A", "M"}));
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (StudyUID, PatientID_FKey, StudyDate, StudyDescription) VALUES (?, ?, ?, ?)")
                         .arg(client::ClientTable("DICOM", "StudyTable")),
                     {"1.2.3", "P1", QDate(2026, 3, 7), "CHEST PA"}));
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, '1')")
                         .arg(client::ClientTable("DICOM", "SeriesTable")),
                     {"1.2.3.1", "1.2.3", "CR"}));
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  writeConnectionFile(folders_.config(), settings_);
  // Runs the program as its own process with the password on standard input, then closes that
  // channel so the tool sees the end of input. The exit code is checked against rc, standard
  // output comes back as lines, and standard error appears just in the failure text.
  const auto tool = [&](const QStringList& args, int rc = 0) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
            QStringList{"--config", QString::fromStdString(folders_.config().string())} + args);
    p.write("pw1\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), rc) << out.toStdString() << p.readAllStandardError().toStdString();
    return out.split('\n');
  };
  // The mail carries the patient's name and result: it goes for a logged-in user only.
  const QStringList mail{"mail", "--study", "1.2.3", "--to", "a@x.org;;b@x.org", "--attach", attachment("IMG1.jpg", "one"),
                         attachment("IMG2.jpg", "two")};
  // Without --user the tool must end with 1, print nothing of the patient and leave the server
  // without a message.
  QStringList lines = tool(mail, 1);
  EXPECT_FALSE(lines.join('\n').contains("DOE")) << lines.join('\n').toStdString();
  EXPECT_EQ(server.messages().size(), 0);
  lines = tool(QStringList{"--user", "E01"} + mail);
  for (const char* want : {"txtSubject=CR  DOE, JOHN A", "txtTo=a@x.org;;b@x.org", "Message: E-mail Queued."})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(want))) << want << "\n" << lines.join('\n').toStdString();
  const QJsonArray got = server.messages();
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].toObject()["rcptto"].toString(), "a@x.org, b@x.org");
  EXPECT_EQ(got[0].toObject()["attachments"].toArray().size(), 2);

  // The SMS log is written for a logged-in user only.
  lines = tool({"sms", "--study", "1.2.3", "--names", "ANN;BOB", "--numbers", "0917"}, 1);
  EXPECT_FALSE(lines.contains("Message: SMS Queued")) << lines.join('\n').toStdString();
  lines = tool({"--user", "E01", "sms", "--study", "1.2.3", "--names", "ANN;BOB", "--numbers", "0917"});
  EXPECT_TRUE(lines.contains("Message: SMS Queued")) << lines.join('\n').toStdString();
  ASSERT_TRUE(conn_->ensureDatabase(QStringLiteral("TavSMS")));
  auto c = conn_->exec(db::Statement(QStringLiteral("SELECT ToUserID, ToNumber FROM %1 ORDER BY ID")
                                         .arg(client::ClientTable("TavSMS", "SMSLog"))));
  QStringList rows;
  while (c.next()) rows << c.text("ToUserID") + '|' + c.text("ToNumber");
  // Two rows in all, so the refused run wrote none. The single number goes to the first name and
  // BOB's stays empty.
  EXPECT_EQ(rows, (QStringList{"ANN|0917", "BOB|"}));
}

// Without this line the TEST_P bodies would not run at all; each one runs once for every backend
// allBackends() gives.
INSTANTIATE_TEST_SUITE_P(Client, MailWindowTest, allBackends(), backendName);

}  // namespace
}  // namespace tavren::test
