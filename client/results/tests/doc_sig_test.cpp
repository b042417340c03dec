// The signature pictures window, and pacstool's pick and sig verbs run as a program.
#include "PickerFixture.h"

#include "client/results/frmDocSig.h"
#include "platform/shell/UserStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

namespace {

using namespace tavren;
using namespace tavren::client;

// The smallest GIF: one transparent pixel.
const QByteArray kGif = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");

class DocSig : public test::PickerFixture {
 protected:
  void SetUp() override {
    PickerFixture::SetUp();
    if (!ready()) return;
    dir_ = QString::fromStdString(folders_.data().string());
    QDir().mkpath(dir_);
    QImage image(6, 3, QImage::Format_RGB32);
    image.fill(QColor(200, 20, 20));
    ASSERT_TRUE(image.save(path("sig.jpg"), "JPG"));
    ASSERT_TRUE(image.save(path("logo.bmp"), "BMP"));
    ASSERT_TRUE(image.save(path("logo.png"), "PNG"));
    write("sig2.gif", kGif);
    write("notes.jpg", "these are notes, not a picture\n");
  }

  QString path(const char* name) const { return QDir(dir_).filePath(QString::fromLatin1(name)); }
  void write(const char* name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The pictures of a key: TableName, FieldName, imgnote and the bytes of each row.
  QList<QVariantList> rows(const QString& key) {
    QList<QVariantList> out;
    db::Cursor c = conn_->exec(db::Statement(QStringLiteral("SELECT TableName, FieldName, imgnote, DBImage, TransDate "
                                                            "FROM %1 WHERE IDKEY = ?")
                                                 .arg(table("build_file", "tbDBImage")),
                                             {key}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next()) {
      EXPECT_FALSE(c.isNull("TransDate"));
      out << QVariantList{c.text("TableName"), c.text("FieldName"), c.text("imgnote"), c.value("DBImage").toByteArray()};
    }
    return out;
  }
  // Sets the ID, answers the file dialog with the file (or "cancel") and presses "Set Image".
  void setImage(frmDocSig* w, const QString& id, const QString& answer) {
    w->txtDocID->setText(id);
    ui::prompts().queueAnswer(answer.toStdString());
    w->cmdSetSig->click();
    ui::prompts().clearAnswers();
  }

  QString dir_;
};

TEST_P(DocSig, PicturesReplaceTheirRowByteForByte) {
  if (!ready()) return;
  auto* w = qobject_cast<frmDocSig*>(NewForm("frmDocSig"));
  ASSERT_TRUE(w);
  w->show();
  EXPECT_TRUE(w->optDocSIg->isChecked());
  EXPECT_EQ(w->Filter, "*.jpg,*.bmp,*.gif");
  screenshot(w, "frmDocSig");

  // No ID: asked for one, no dialog.
  w->cmdSetSig->click();
  EXPECT_EQ(messages(), QStringList{"Enter ID first."});
  EXPECT_EQ(ui::prompts().transcript().size(), 1u);
  w->optHospLogo->click();
  EXPECT_EQ(w->txtDocID->text(), "HL2");
  w->optDocSIg->click();
  EXPECT_EQ(w->txtDocID->text(), "");

  // A cancelled dialog stores nothing and keeps the ID.
  setImage(w, "D01", "cancel");
  EXPECT_TRUE(rows("D01").isEmpty());
  EXPECT_EQ(w->txtDocID->text(), "D01");
  EXPECT_EQ(messages().size(), 1);

  // A second picture for the code replaces the first: one row, the new file's bytes.
  setImage(w, "D01", path("sig.jpg"));
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(w->txtDocID->text(), "");
  setImage(w, "D01", path("sig2.gif"));
  EXPECT_EQ(rows("D01"), (QList<QVariantList>{{"tbcoDoctor", "Signature", "Image", kGif}}));

  // The logo under its key; a quote in a key is a key.
  w->optHospLogo->click();
  ui::prompts().queueAnswer(path("logo.bmp").toStdString());
  w->cmdSetSig->click();
  EXPECT_EQ(rows("HL2"), (QList<QVariantList>{{"tbHospitalInfo", "Logo", "Image", bytesOf(path("logo.bmp"))}}));
  // A picture in another format the platform reads is one as well.
  w->txtDocID->setText("HL2");
  ui::prompts().queueAnswer(path("logo.png").toStdString());
  w->cmdSetSig->click();
  EXPECT_EQ(rows("HL2"), (QList<QVariantList>{{"tbHospitalInfo", "Logo", "Image", bytesOf(path("logo.png"))}}));
  w->optDocSIg->click();
  setImage(w, "O'1", path("sig.jpg"));
  EXPECT_EQ(rows("O'1").size(), 1);
  EXPECT_EQ(rows("O'1").value(0).value(3).toByteArray(), bytesOf(path("sig.jpg")));

  // Text named .jpg is no picture.
  setImage(w, "D02", path("notes.jpg"));
  EXPECT_EQ(messages().last(), "Invalid Picture File!");
  EXPECT_EQ(ui::prompts().transcript().back().caption, "Oops!");
  EXPECT_TRUE(rows("D02").isEmpty());
}

TEST_P(DocSig, AFailedStoreKeepsTheOldPicture) {
  if (!ready()) return;
  auto* w = qobject_cast<frmDocSig*>(NewForm("frmDocSig"));
  w->show();
  setImage(w, "D01", path("sig.jpg"));
  ASSERT_EQ(messages().last(), "Saved.");
  refuseInserts("build_file", "tbDBImage");
  setImage(w, "D01", path("sig2.gif"));
  EXPECT_TRUE(messages().last().contains("insert refused")) << messages().last().toStdString();
  EXPECT_EQ(rows("D01"), (QList<QVariantList>{{"tbcoDoctor", "Signature", "Image", bytesOf(path("sig.jpg"))}}));
  EXPECT_EQ(w->txtDocID->text(), "D01");
}

TEST_P(DocSig, PacstoolListsPickersAndStoresPictures) {
  if (!ready()) return;
  addDoctors();
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  test::writeConnectionFile(folders_.config(), settings_);
  // Without --user the tool runs as nobody; with it the user's password and then the Settings
  // window's administrator password (its default) are the lines of standard input.
  const auto tool = [](const QStringList& args, int expected, const char* input, QString* problems = nullptr) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), expected) << args.join(' ').toStdString() << "\n" << err.toStdString();
    if (problems) *problems = err;
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  };
  const auto run = [&](const QStringList& args, int expected = 0) {
    return tool(QStringList{"--user", "E01"} + args, expected, "pw1\n864\n");
  };
  EXPECT_EQ(run({"pick", "doctor", "--search", "ROS"}),
            (QStringList{"\tFull Name\tCode\tLastName\tFirstName\tMiddleName\tTitle",
                         "\tRossi, Anna B. MD\tD01\tRossi\tAnna\tB\tMD"}));
  EXPECT_EQ(run({"pick", "radiologist", "--search", "ROW", "--all-doctors", "0"}).value(1), "\tRowe, Eve G\tD07\t\t");
  EXPECT_EQ(run({"pick", "exam", "--modality", "DX", "--add", "X7,Knee,Normal knee."}),
            (QStringList{"\tExam ID\tExam Description\tInterpretation", "\tX7\tKnee\tNormal knee.", "Message: OK"}));
  EXPECT_EQ(run({"pick", "area", "--modality", "CT", "--add", "HEAD"}),
            (QStringList{"\tExam ID\tExam Name\tMod.", "\tHEAD\tHEAD\tCT"}));
  EXPECT_EQ(run({"pick", "area", "--modality", "CT", "--delete", "HEAD"}),
            (QStringList{"\tExam ID\tExam Name\tMod.", "\t\t\t"}));

  // A picture and the catalogues change only for a logged-in user, a picture only with the
  // administrator password too (the window is one of the Settings window's administrator buttons).
  const struct {
    QStringList args;
    const char* input;
    const char* said;
  } refused[] = {
      {{"sig", "doctor", "D01", path("sig.jpg")}, "", "sig doctor D01 needs a logged-in user"},
      {{"--user", "E01", "sig", "doctor", "D01", path("sig.jpg")}, "pw1\n999\n", "administrator password"},
      {{"pick", "exam", "--modality", "DX", "--add", "X8,Hip,Normal hip."}, "", "needs a logged-in user"},
      {{"pick", "area", "--modality", "CT", "--add", "NECK"}, "", "needs a logged-in user"},
  };
  for (const auto& r : refused) {
    QString problems;
    EXPECT_TRUE(tool(r.args, 1, r.input, &problems).isEmpty()) << r.args.join(' ').toStdString();
    EXPECT_TRUE(problems.contains(QLatin1String(r.said))) << problems.toStdString();
  }
  EXPECT_TRUE(rows("D01").isEmpty());
  EXPECT_EQ(run({"pick", "exam", "--modality", "DX"}).filter("X8").size(), 0);
  EXPECT_EQ(run({"pick", "area", "--modality", "CT", "--search", "NECK"}), (QStringList{"\tExam ID\tExam Name\tMod.", "\t\t\t"}));

  EXPECT_EQ(run({"sig", "doctor", "D01", path("sig.jpg")}), QStringList{"Message: Saved."});
  EXPECT_EQ(run({"sig", "doctor", "D01", path("sig2.gif")}), QStringList{"Message: Saved."});
  EXPECT_EQ(run({"sig", "logo", "HL2", path("notes.jpg")}, 1), QStringList{"Message: Invalid Picture File!"});

  // A list that could not be read is no empty list: the picker's message says why, and the status is 1.
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("build_file", "tbCoDoctor"))));
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("PACS", "tblExam"))));
  for (const QStringList& args : {QStringList{"pick", "doctor"}, QStringList{"pick", "radiologist"},
                                  QStringList{"pick", "area", "--modality", "CT"}}) {
    QString problems;
    const QStringList said = tool(QStringList{"--user", "E01"} + args, 1, "pw1\n864\n", &problems);
    EXPECT_TRUE(problems.contains("pacstool pick: the list could not be read: ")) << problems.toStdString();
    EXPECT_FALSE(said.filter("Message: ").isEmpty()) << said.join('\n').toStdString();
  }
  if (conn_->backend() != db::Backend::SQLite) {
    EXPECT_EQ(rows("D01").value(0).value(3).toByteArray(), kGif);
    return;
  }
  // What the database file holds, read by SQLite's own shell.
  QProcess sqlite;
  sqlite.start("sqlite3", {QDir(settings_.directory).filePath("BUILD_FILE.sqlite"),
                           "select hex(DBImage) from tbDBImage where IDKEY = 'D01'"});
  ASSERT_TRUE(sqlite.waitForFinished(30000));
  EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), kGif.toHex().toUpper());
}

INSTANTIATE_TEST_SUITE_P(Db, DocSig, test::allBackends(), test::backendName);

}  // namespace
