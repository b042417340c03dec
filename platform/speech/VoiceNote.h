#pragma once
// Short spoken notes: PCM sound recorded from a source into a WAV file, at most a set length, and
// played back without blocking. The sound input device is one source; a WAV file is another, so
// tests and the developer tool record without a device. No device gives a clear reason, never a
// crash.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace tavren::speech {

// Linear PCM, little-endian.
struct WaveFormat {
  int sampleRate = 16000;
  int channels = 1;
  int bitsPerSample = 16;
  int bytesPerSecond() const { return sampleRate * channels * bitsPerSample / 8; }
  int blockAlign() const { return channels * bitsPerSample / 8; }
  // The bytes of so many milliseconds, whole sample frames.
  qint64 bytesFor(int ms) const {
    const qint64 bytes = qint64(bytesPerSecond()) * (ms < 0 ? 0 : ms) / 1000;
    return bytes - bytes % blockAlign();
  }
};

// Reads a PCM WAV file. False with the reason for anything else, and for a header whose chunk
// sizes claim more than the file holds.
bool ReadWave(const std::filesystem::path& file, WaveFormat& format, QByteArray& samples, QString* why);
// Writes the samples as a PCM WAV file; false with the reason.
bool WriteWave(const std::filesystem::path& file, const WaveFormat& format, const QByteArray& samples, QString* why);

// Where recorded sound comes from.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Starts recording, at most limitMs milliseconds of sound; false with the reason (no device,
  // a bad file).
  virtual bool Start(int limitMs, QString* why) = 0;
  virtual void Stop() = 0;
  // What was recorded so far.
  virtual QByteArray Samples() const = 0;
  virtual WaveFormat Format() const = 0;
};

// The default sound input device, or what the factory set below makes.
std::unique_ptr<AudioSource> CreateAudioSource();
void SetAudioSourceFactory(std::function<std::unique_ptr<AudioSource>()> factory);

// A WAV file's sound, all of it recorded at once.
class WaveFileSource : public AudioSource {
 public:
  explicit WaveFileSource(std::filesystem::path file) : file_(std::move(file)) {}
  bool Start(int limitMs, QString* why) override;
  void Stop() override {}
  QByteArray Samples() const override { return samples_; }
  WaveFormat Format() const override { return format_; }

 private:
  std::filesystem::path file_;
  WaveFormat format_;
  QByteArray samples_;
};

// The wave-audio device of one window: open, record up to a bound, save to a file, stop, close.
class VoiceRecorder {
 public:
  bool Open(QString* why);
  // Starts recording for at most limitMs milliseconds; opens first when not open.
  bool Record(int limitMs, QString* why);
  // Writes what was recorded so far; false when nothing is open or the write fails.
  bool Save(const std::filesystem::path& file, QString* why);
  void Stop();
  void Close();
  bool IsOpen() const { return source_ != nullptr; }

 private:
  std::unique_ptr<AudioSource> source_;
};

// Plays one WAV file at a time without blocking; Finished comes when it has ended or failed.
class VoicePlayer : public QObject {
  Q_OBJECT
 public:
  explicit VoicePlayer(QObject* parent = nullptr);
  ~VoicePlayer() override;
  // False with the reason when nothing can be played (no device, no file).
  bool Play(const std::filesystem::path& file, QString* why);
  bool Playing() const;

 signals:
  void Finished();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The note file of a study: "<patient ID><study ID>.wav" in <data dir>/voicenotes, the name
// cleaned of separators and "..", so the file stays in that folder.
std::filesystem::path VoiceNoteFile(const QString& patientId, const QString& studyId);

}  // namespace tavren::speech
