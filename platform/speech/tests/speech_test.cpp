// Voice notes: WAV files written and read back, the recording bound, headers that lie about the
// length, note file names from patient and study IDs; the fake recogniser's bookkeeping.

#include "platform/speech/Recogniser.h"
#include "platform/speech/VoiceNote.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <cstring>


namespace tavren::speech {
namespace {

namespace fs = std::filesystem;

// The bytes depend only on their index, so a shorter tone is the start of a longer one in the same
// format. That lets a test compare a cut recording byte for byte with a tone of the length it
// should have.
QByteArray tone(const WaveFormat& format, int ms) {
  QByteArray samples(format.bytesFor(ms), '\0');
  for (int i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 7) & 0x7f);
  return samples;
}

// Each test works in its own temporary folder, which the environment variable makes the data
// folder too. The audio source factory is shared by the whole process, so it has to be cleared
// after each test.
class VoiceNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ::setenv("TAVREN_DATA_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // Without this, a later test would still record from this test's file, and the sound device
    // test would never reach the device source.
    SetAudioSourceFactory({});
    ::unsetenv("TAVREN_DATA_DIR");
  }
  fs::path wave(const char* name, int ms, WaveFormat format = {}) {
    const fs::path file = dir_ / name;
    EXPECT_TRUE(WriteWave(file, format, tone(format, ms), nullptr));
    return file;
  }
  // Records from the file through the recorder's open, record, save and stop.
  bool record(const fs::path& in, const fs::path& out, QString* why) {
    // The path is captured by value because the factory stays installed until TearDown, while the
    // caller's path may be a temporary.
    SetAudioSourceFactory([in] { return std::make_unique<WaveFileSource>(in); });
    VoiceRecorder recorder;
    if (!recorder.Record(20000, why)) return false;
    // The outcome is held rather than returned, so a failed save still goes through Stop and
    // Close.
    const bool saved = recorder.Save(out, why);
    recorder.Stop();
    recorder.Close();
    return saved;
  }
  test::TempDir temp_;
  fs::path dir_;
};

// The expected sizes are rate times bytes per frame times seconds, with the seconds capped at 20:
// 30 s of the default format gives 16000 * 2 * 20 = 640,000 bytes, and of stereo 22050 * 4 * 20 =
// 1,764,000.
TEST_F(VoiceNoteTest, RecordingKeepsAtMostTwentySeconds) {
  const WaveFormat stereo{22050, 2, 16};
  struct Case {
    int ms;
    WaveFormat format;
    qint64 expectedBytes;
  } cases[] = {
      {3000, {}, 16000 * 2 * 3},
      {30000, {}, 16000 * 2 * 20},
      {30000, stereo, 22050LL * 4 * 20},
      {20000, {8000, 1, 8}, 8000 * 20},
  };
  for (const Case& c : cases) {
    const fs::path out = dir_ / "out.wav";
    QString why;
    ASSERT_TRUE(record(wave("in.wav", c.ms, c.format), out, &why)) << why.toStdString();
    WaveFormat read;
    QByteArray samples;
    ASSERT_TRUE(ReadWave(out, read, samples, &why)) << why.toStdString();
    EXPECT_EQ(samples.size(), c.expectedBytes) << c.ms;
    EXPECT_EQ(read.sampleRate, c.format.sampleRate);
    EXPECT_EQ(read.channels, c.format.channels);
    EXPECT_EQ(read.bitsPerSample, c.format.bitsPerSample);
    EXPECT_EQ(samples, tone(c.format, std::min(c.ms, 20000)));
  }
}

// A note recorded again over one that exists replaces it only once the new one is written whole:
// a disc that fills up meanwhile keeps the old note and says why.
TEST_F(VoiceNoteTest, ANoteThatCannotBeWrittenKeepsTheOldOne) {
  // Both files are made before the limit applies, since each is larger than 4096 bytes: 16,000
  // bytes of samples here and 96,000 in the input.
  const fs::path note = wave("note.wav", 500);
  const fs::path in = wave("in.wav", 3000);
  QString why;
  {
    test::FileSizeLimit full(4096);
    EXPECT_FALSE(record(in, note, &why));
  }
  // The message must name the note itself, not some working file, and give the system's reason for
  // a write past the size limit.
  EXPECT_EQ(why, QStringLiteral("Cannot write %1: %2").arg(QString::fromStdString(note.string()), QString::fromLocal8Bit(std::strerror(EFBIG))));
  WaveFormat format;
  QByteArray samples;
  ASSERT_TRUE(ReadWave(note, format, samples, &why)) << why.toStdString();
  EXPECT_EQ(samples, tone(format, 500));
  // The listing shows that the failed save left no partial file behind. It is sorted because
  // directory order is unspecified.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"in.wav", "note.wav"}));
}

TEST_F(VoiceNoteTest, HeadersThatLieOrAreNotPcmAreRefused) {
  const fs::path good = wave("good.wav", 1000);
  QFile f(QString::fromStdString(good.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // Overwrites one little-endian header field in a copy, so each case has a single fault. The
  // offsets count on the plain 44-byte header: RIFF size at 4, format tag at 20, bits per sample
  // at 34, data size at 40.
  const auto patched = [&](int at, quint32 value, int width = 4) {
    QByteArray copy = bytes;
    if (width == 4) qToLittleEndian<quint32>(value, copy.data() + at);
    else qToLittleEndian<quint16>(static_cast<quint16>(value), copy.data() + at);
    return copy;
  };
  const std::pair<const char*, QByteArray> cases[] = {
      {"data chunk longer than the file", patched(40, 0x7fffffff)},
      {"RIFF size longer than the file", patched(4, 0xffffffff)},
      {"data cut short", bytes.left(bytes.size() - 100)},
      {"not PCM", patched(20, 3, 2)},
      {"24-bit", patched(34, 24, 2)},
      {"not RIFF", QByteArray("hello, this is no wave file at all")},
      {"empty", QByteArray()},
  };
  for (const auto& [name, content] : cases) {
    const fs::path bad = dir_ / "bad.wav";
    QFile out(QString::fromStdString(bad.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
    // Closing flushes the buffered bytes, so the recorder reads the whole content.
    out.close();
    QString why;
    const fs::path note = dir_ / "note.wav";
    // Removed on each pass, so that the check below can't be misled by a note from an earlier
    // case.
    fs::remove(note);
    EXPECT_FALSE(record(bad, note, &why)) << name;
    EXPECT_FALSE(why.isEmpty()) << name;
    EXPECT_FALSE(fs::exists(note)) << name;
  }
  QString why;
  EXPECT_FALSE(record(dir_ / "missing.wav", dir_ / "note.wav", &why));
  EXPECT_TRUE(why.contains("Cannot read")) << why.toStdString();
}

TEST_F(VoiceNoteTest, NoteFileNamesStayInTheNotesFolder) {
  const fs::path folder = dir_ / "voicenotes";
  // Dots and slashes drop out here and the two IDs are joined: "a/b" with ".." gives "ab". When
  // nothing is left, the name is "_".
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"P1", "S9", "P1S9.wav"},
      {"../x", "S9", "xS9.wav"},
      {"..\\..\\y", "", "y.wav"},
      {"a/b", "..", "ab.wav"},
      {"", "", "_.wav"},
      {"....", "/", "_.wav"},
  };
  for (const auto& [patient, study, name] : cases) {
    const fs::path file = VoiceNoteFile(QString::fromLatin1(patient), QString::fromLatin1(study));
    EXPECT_EQ(file.parent_path(), folder) << patient;
    EXPECT_EQ(file.filename().string(), name) << patient;
  }
}

TEST_F(VoiceNoteTest, WithoutASoundDeviceRecordingAndPlayingSaySo) {
  // The device source asks the system's sound server; on a machine with a device this is moot.
  VoiceRecorder recorder;
  QString why;
  if (recorder.Record(20000, &why)) GTEST_SKIP() << "this machine has a sound input device";
  EXPECT_FALSE(why.isEmpty());
  EXPECT_FALSE(recorder.IsOpen());
  VoicePlayer player;
  QString playWhy;
  EXPECT_FALSE(player.Play(dir_ / "nothing.wav", &playWhy));
  // The exact text shows that playing failed over the absent file, not over the absent device.
  EXPECT_EQ(playWhy, "There is no voice note for this study.");
}

TEST(FakeRecogniserTest, DeliversToEveryLiveFakeAndFailsOnRequest) {
  FakeRecogniser::Install();
  QStringList heard;
  {
    auto first = CreateRecogniser();
    first->SetPhraseHandler([&](const QString& p) { heard << "1:" + p; });
    // The failure is used up by one Create: the first call below reports it, and the second
    // succeeds on the same object.
    FakeRecogniser::FailNextCreate("no model");
    QString why;
    EXPECT_FALSE(first->Create(&why));
    EXPECT_EQ(why, "no model");
    EXPECT_TRUE(first->Create(&why));
    FakeRecogniser::Say("hello");
    EXPECT_EQ(FakeRecogniser::Made(), 1);
  }
  // Leaving the block destroyed the only fake, so the next phrase reaches no handler and the list
  // keeps its single entry.
  EXPECT_EQ(FakeRecogniser::Alive(), 0);
  FakeRecogniser::Say("nobody");
  EXPECT_EQ(heard, QStringList{"1:hello"});
  // Removes the fake, so the recogniser created next is the build's own.
  SetRecogniserFactory({});
  if (!EngineBuiltIn()) {
    QString why;
    EXPECT_FALSE(CreateRecogniser()->Create(&why));
    EXPECT_TRUE(why.contains("pocketsphinx"));
  }
}

// The installed engine loads its model; on a machine without a microphone it then says so.
TEST(SpeechEngineTest, LoadsItsModelAndNamesAMissingDevice) {
  if (!EngineBuiltIn()) TAVREN_MISSING_TOOL() << "this build has no speech engine";
  SetRecogniserFactory({});
  auto engine = CreateRecogniser();
  QString why;
  if (engine->Create(&why)) {
    EXPECT_TRUE(engine->SetActive(true, &why)) << why.toStdString();
    EXPECT_TRUE(engine->SetActive(false, &why)) << why.toStdString();
    return;
  }
  // Reached only when Create failed. A model that didn't load would give another reason and fail
  // here.
  EXPECT_EQ(why, "No sound input device is available.");
}

}  // namespace
}  // namespace tavren::speech
