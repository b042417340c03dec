// Result entry's dictation through a fake recogniser, and the study's voice note recorded from
// WAV files; the developer tool's prepared-text, dictation and voice-note actions end to end.

#include "ResultEntryFixture.h"

#include "client/result-entry/PreparedText.h"
#include "platform/speech/Recogniser.h"
#include "platform/speech/VoiceNote.h"
#include "platform/settings/Settings.h"
#include "platform/text/Rtf.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QtEndian>

namespace tavren::test {
namespace {

using client::frmResultEntry;
using speech::FakeRecogniser;
namespace fs = std::filesystem;

class ResultEntryDictationTest : public ResultEntryFixture {
 protected:
  void SetUp() override {
    ResultEntryFixture::SetUp();
    FakeRecogniser::Install();
  }
  void TearDown() override {
    speech::SetRecogniserFactory({});
    speech::SetAudioSourceFactory({});
    ResultEntryFixture::TearDown();
  }
  static void click(frmResultEntry* w, const char* name) {
    auto* b = w->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(b) << name;
    b->click();
  }
  static void caretAt(frmResultEntry* w, int position, int anchor = -1) {
    QTextCursor c(w->txtInterpretBox->document());
    c.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0) c.setPosition(position, QTextCursor::KeepAnchor);
    w->txtInterpretBox->setTextCursor(c);
  }
  // The study's stored RTF results.
  QStringList storedRtf() {
    auto c = conn_->exec(db::Statement(
        QStringLiteral("SELECT Exam_Result_RTF FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResult")), {kEntryStudy}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    QStringList out;
    while (c.next()) out << c.value(0).toString();
    return out;
  }
  static QString interpretation(frmResultEntry* w) { return w->txtInterpretBox->toPlainText(); }
  fs::path wave(const char* name, int ms) {
    const fs::path file = folders_.root() / name;
    const speech::WaveFormat format;
    EXPECT_TRUE(speech::WriteWave(file, format, QByteArray(format.bytesFor(ms), '\x10'), nullptr));
    return file;
  }
  static void recordFrom(frmResultEntry* w, const fs::path& in) {
    speech::SetAudioSourceFactory([in] { return std::make_unique<speech::WaveFileSource>(in); });
    click(w, "cmdRec");
    click(w, "cmdRec");
  }
};

TEST_P(ResultEntryDictationTest, PhrasesGoInAtTheCaret) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  EXPECT_TRUE(w->Enabled("btnStart"));
  EXPECT_FALSE(w->Enabled("btnStop"));

  // A start that fails says why and leaves dictation off.
  FakeRecogniser::FailNextCreate("no model");
  const qsizetype before = prompted().size();
  click(w, "btnStart");
  ASSERT_EQ(prompted().size(), before + 1);
  EXPECT_EQ(prompted().last(), "Please install speech engine.no model");
  EXPECT_FALSE(w->Enabled("btnStop"));
  EXPECT_TRUE(w->Enabled("btnStart"));

  w->txtInterpretBox->setPlainText("Heart normal.");
  click(w, "btnStart");
  ASSERT_TRUE(w->DictationOn());
  EXPECT_FALSE(w->Enabled("btnStart"));
  EXPECT_TRUE(w->Enabled("btnStop"));

  // At the start: the blank first; then the second phrase behind the first, one blank apart.
  caretAt(w, 0);
  FakeRecogniser::Say("Lungs clear");
  FakeRecogniser::Say("today");
  EXPECT_EQ(interpretation(w), " Lungs clear todayHeart normal.");
  EXPECT_EQ(w->txtInterpretBox->textCursor().position(), 18);

  // A selection stays, behind the phrase.
  w->txtInterpretBox->setPlainText("one two three");
  caretAt(w, 7, 4);
  FakeRecogniser::Say("and");
  EXPECT_EQ(interpretation(w), "one  andtwo three");

  // A bold word stays bold, and the table stays a table.
  w->txtInterpretBox->clear();
  QTextCursor c(w->txtInterpretBox->document());
  c.insertText("plain ");
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  c.insertText("BOLD", bold);
  c.insertText(" end", QTextCharFormat());
  c.insertTable(2, 2);
  caretAt(w, 0);
  FakeRecogniser::Say("said");
  EXPECT_TRUE(interpretation(w).startsWith(" saidplain BOLD end"));
  QTextCursor word(w->txtInterpretBox->document());
  word.setPosition(interpretation(w).indexOf("BOLD") + 2);
  EXPECT_EQ(word.charFormat().fontWeight(), QFont::Bold);
  int tables = 0;
  for (QTextFrame* f : w->txtInterpretBox->document()->rootFrame()->childFrames()) tables += qobject_cast<QTextTable*>(f) != nullptr;
  EXPECT_EQ(tables, 1);

  // A locked box, and stopped dictation, take nothing; a second start makes no second context.
  w->txtInterpretBox->setPlainText("kept");
  w->SetLocked("txtInterpret", true);
  FakeRecogniser::Say("lost");
  w->SetLocked("txtInterpret", false);
  click(w, "btnStop");
  EXPECT_FALSE(w->DictationOn());
  FakeRecogniser::Say("lost");
  EXPECT_EQ(interpretation(w), "kept");
  click(w, "btnStart");
  caretAt(w, 4);
  FakeRecogniser::Say("again");
  EXPECT_EQ(interpretation(w), "kept again");
  EXPECT_EQ(FakeRecogniser::Made(), 2);  // the failed start's and the one context
  EXPECT_EQ(FakeRecogniser::Alive(), 1);
}

TEST_P(ResultEntryDictationTest, VoiceNotes) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  const fs::path note = w->VoiceNotePath();
  EXPECT_EQ(note, folders_.data() / "voicenotes" / (w->Text("txtPatientID") + w->Text("txtTransNo") + ".wav").toStdString());

  // A 30 s source stops at 20 s; the caption comes back.
  recordFrom(w, wave("long.wav", 30000));
  EXPECT_EQ(w->Text("cmdRec"), "Voice Rec");
  speech::WaveFormat format;
  QByteArray samples;
  ASSERT_TRUE(speech::ReadWave(note, format, samples, nullptr));
  EXPECT_EQ(samples.size(), format.bytesFor(20000));

  // A header that lies about its length: refused with a message, the note kept as it was.
  const fs::path liar = wave("liar.wav", 1000);
  {
    QFile f(QString::fromStdString(liar.string()));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(40);
    char size[4];
    qToLittleEndian<quint32>(50000000, size);
    f.write(size, 4);
  }
  const auto noteSize = fs::file_size(note);
  const qsizetype before = prompted().size();
  // The device stays open after a recording until "Reset", as the wave-audio device did.
  click(w, "cmdFileDel");
  speech::SetAudioSourceFactory([liar] { return std::make_unique<speech::WaveFileSource>(liar); });
  click(w, "cmdRec");
  ASSERT_EQ(prompted().size(), before + 1);
  EXPECT_EQ(prompted().last(), "The voice note cannot be recorded: The wave file's header does not match its length.");
  EXPECT_EQ(w->Text("cmdRec"), "Voice Rec");
  EXPECT_EQ(fs::file_size(note), noteSize);

  // Reset while recording keeps the caption; the next press saves nothing and says nothing.
  const fs::path shortOne = wave("short.wav", 3000);
  speech::SetAudioSourceFactory([shortOne] { return std::make_unique<speech::WaveFileSource>(shortOne); });
  click(w, "cmdRec");
  click(w, "cmdFileDel");
  EXPECT_EQ(w->Text("cmdRec"), "&Stop Rec");
  click(w, "cmdRec");
  EXPECT_EQ(w->Text("cmdRec"), "Voice Rec");
  EXPECT_EQ(prompted().size(), before + 1);
  EXPECT_EQ(fs::file_size(note), noteSize);

  // A patient ID that climbs out stays in the notes folder.
  w->SetText("txtPatientID", "../x");
  EXPECT_EQ(w->VoiceNotePath().parent_path(), folders_.data() / "voicenotes");
  click(w, "cmdFileDel");
  recordFrom(w, shortOne);
  EXPECT_TRUE(fs::exists(folders_.data() / "voicenotes" / ("x" + w->Text("txtTransNo") + ".wav").toStdString()));
  EXPECT_FALSE(fs::exists(folders_.data() / ("x" + w->Text("txtTransNo") + ".wav").toStdString()));

  // Without a device (this machine has none) recording and playing say so and nothing breaks.
  click(w, "cmdFileDel");
  speech::SetAudioSourceFactory({});
  speech::VoiceRecorder probe;
  if (probe.Record(100, nullptr)) return;
  click(w, "cmdRec");
  EXPECT_TRUE(prompted().last().startsWith("The voice note cannot be recorded: ")) << prompted().last().toStdString();
  EXPECT_EQ(w->Text("cmdRec"), "Voice Rec");
  click(w, "cmdPlay");
  EXPECT_TRUE(w->Enabled("cmdPlay"));
  EXPECT_EQ(prompted().last(), "No sound output device is available.");
}

// The developer tool's prepared-text actions, in the order given, on this backend's database.
TEST_P(ResultEntryDictationTest, DeveloperToolActions) {
  if (!ready()) return;
  // The tool's runs are slow; the window's behaviour on each backend is tested in process.
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "one backend is enough for the tool";
  writeConnectionFile(folders_.config(), settings_);
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES ('A1', 'AREA 1', 'CR')")
                         .arg(table("PACS", "tblExam"))));
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, by_created) VALUES ('A1', 'QUICK ONE', 'C1')")
                         .arg(table("PACS", "tblExamCode"))));
  const QString image = QString::fromStdString(image_->Path());
  // A technologist's login: the draft below is saved by a user.
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  const auto tool = [&](const QStringList& actions, int rc) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
            QStringList{"--config", QString::fromStdString(folders_.config().string()), "--user", "E01", "result-entry",
                        "--study", kEntryStudy, "--image", image} +
                actions);
    p.write("pw1\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), rc) << out.left(4000).toStdString() << p.readAllStandardError().toStdString();
    return out.split('\n', Qt::SkipEmptyParts);
  };
  const auto value = [](const QStringList& lines, const QString& name) {
    for (const QString& line : lines)
      if (line.startsWith(name + "=")) return line.mid(name.size() + 1);
    return QStringLiteral("<none>");
  };

  // "Normal Result &2", typed, then stored under its slot and the exam line.
  QStringList out = tool({"--normal", "1", "--type", "Normal chest.", "--save-normal", "--quick-templates"}, 0);
  const QString examLine = value(out, "lblExamInfo").replace("\\n", "\n");
  EXPECT_EQ(GetSetting("TAVRENPACS", "TEMPLATES", client::resultentry::NormalResultKey(1, examLine).toStdString(), "<none>"),
            "Normal chest.");
  EXPECT_EQ(value(out, "txtQuickTemplate(1)"), "QUICK ONE");
  EXPECT_EQ(value(out, "txtQuickTemplate(2)"), "");

  // The stored normal result, a dictated phrase, the table and a voice note, then a draft save:
  // the saved result holds the table.
  const fs::path in = wave("in.wav", 3000);
  out = tool({"--normal", "1", "--click", "Dictation Start", "--dictate", "Lungs clear.", "--insert-table",
              "--voice-note", QString::fromStdString(in.string()), "--click", "Save &Draft"},
             0);
  // The table goes in at the caret, which the phrase left behind itself.
  EXPECT_EQ(value(out, "txtInterpret"), " Lungs clear.\\nRow 1\\nColumn2\\nColumn3\\nRow2\\nR2C2\\nR2C3\\n\\nNormal chest.");
  const QString notePath = value(out, "VoiceNote");
  EXPECT_EQ(fs::path(notePath.toStdString()).parent_path(), folders_.data() / "voicenotes");
  QProcess python;
  python.start(TAVREN_TEST_PYTHON, {"-c", "import wave,sys; w=wave.open(sys.argv[1]); print(round(w.getnframes()/w.getframerate(), 2))",
                                    notePath});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), "3.0");
  const QStringList saved = storedRtf();
  ASSERT_EQ(saved.size(), 1);
  QTextDocument doc;
  ASSERT_TRUE(text::ReadRtf(saved.first().toStdString(), doc));
  QTextTable* table = nullptr;
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) table = t;
  ASSERT_TRUE(table) << saved.first().toStdString();
  EXPECT_EQ(table->columns(), 3);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->cellAt(1, 2).firstCursorPosition().block().text(), "R2C3");

  // Hostile input: a megabyte and RTF control text as stored normal results show as text; a WAV
  // header that lies is refused with a message; the stored result stays as it was.
  std::string big;
  while (big.size() < (1u << 20)) big += "No focal lesion is seen in this part of the study. ";
  big.resize(1 << 20);
  SaveSetting("TAVRENPACS", "TEMPLATES", client::resultentry::NormalResultKey(0, examLine).toStdString(), big);
  out = tool({"--normal", "0"}, 0);
  EXPECT_EQ(value(out, "txtInterpret").size(), 1 << 20);
  SaveSetting("TAVRENPACS", "TEMPLATES", client::resultentry::NormalResultKey(0, examLine).toStdString(), "}{\\rtf1 \\b x");
  out = tool({"--normal", "0"}, 0);
  EXPECT_EQ(value(out, "txtInterpret"), "}{\\rtf1 \\b x");
  const fs::path liar = folders_.root() / "liar.wav";
  fs::copy_file(in, liar);
  fs::resize_file(liar, 1000);
  out = tool({"--voice-note", QString::fromStdString(liar.string())}, 1);
  EXPECT_TRUE(out.contains("Message: The voice note cannot be recorded: The wave file's header does not match its length."))
      << out.join('\n').toStdString();

  // A note that cannot be saved is a failure, and the one kept from before is not reported as it.
  const fs::path note = notePath.toStdString();
  fs::remove(note);
  fs::create_directory(note);
  out = tool({"--voice-note", QString::fromStdString(in.string())}, 1);
  EXPECT_TRUE(out.filter("VoiceNote=").isEmpty()) << out.join('\n').toStdString();
  EXPECT_FALSE(out.filter("Message: The voice note was not saved: ").isEmpty()) << out.join('\n').toStdString();
  fs::remove(note);
  // Nobody logged in: no note is recorded.
  QProcess nobody;
  nobody.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
               {"--config", QString::fromStdString(folders_.config().string()), "result-entry", "--study", kEntryStudy,
                "--image", image, "--voice-note", QString::fromStdString(in.string())});
  nobody.closeWriteChannel();
  ASSERT_TRUE(nobody.waitForFinished(120000));
  EXPECT_EQ(nobody.exitCode(), 1);
  const QString refused = QString::fromUtf8(nobody.readAllStandardError());
  EXPECT_TRUE(refused.contains("needs a logged-in user")) << refused.toStdString();
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(storedRtf(), saved);
  EXPECT_EQ(python.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Db, ResultEntryDictationTest, allBackends(), backendName);

}  // namespace
}  // namespace tavren::test
