/*
 * Records short PCM sound, stores it as a WAV file and plays it back. VoiceRecorder drives an
 * AudioSource, either the input device or whatever the factory makes, and Save passes that
 * source's format and samples to WriteWave. WaveFileSource and VoicePlayer both take their sound
 * in through ReadWave, so the same checks apply to each file used. The samples stay in the source
 * until it is closed or started again, so Save has to come before Close.
 */
#include "VoiceNote.h"

#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#ifdef TAVREN_SPEECH_AUDIO
#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#endif

namespace tavren::speech {

namespace {

QString wavePath(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

// Reads from any address, as a chunk's fields need not be aligned for their type.
quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }

std::function<std::unique_ptr<AudioSource>()>& sourceFactory() {
  static std::function<std::unique_ptr<AudioSource>()> factory;
  return factory;
}

const QString kLyingHeader = QStringLiteral("The wave file's header does not match its length.");

#ifdef TAVREN_SPEECH_AUDIO
// The default input device, 16-bit samples in its preferred rate and channel count.
class DeviceSource : public AudioSource {
 public:
  bool Start(int limitMs, QString* why) override {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
      if (why) *why = QStringLiteral("No sound input device is available.");
      return false;
    }
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    // The device's own rate and channel count are kept when it can give 16-bit samples in them;
    // otherwise 16 kHz mono is tried, and a refusal shows up as a failed start.
    if (!device.isFormatSupported(format)) {
      format.setSampleRate(16000);
      format.setChannelCount(1);
    }
    format_ = WaveFormat{format.sampleRate(), format.channelCount(), 16};
    samples_.clear();
    // The time limit becomes a byte limit: 48000 Hz stereo at 16 bits is 192000 bytes a second, so
    // 60000 ms allow 11520000 bytes.
    limit_ = format_.bytesFor(limitMs);
    source_ = std::make_unique<QAudioSource>(device, format);
    // The returned device belongs to source_, so io_ must not be deleted here or used after
    // source_ is reset.
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
      if (why) *why = QStringLiteral("The sound input device cannot record.");
      source_.reset();
      return false;
    }
    QObject::connect(io_, &QIODevice::readyRead, io_, [this] {
      samples_ += io_->readAll();
      // The bound: what lies past it is not kept, and the device stops there.
      if (samples_.size() >= limit_) {
        samples_.truncate(limit_);
        source_->stop();
      }
    });
    return true;
  }
  void Stop() override {
    // The source object and samples_ are kept, so a recording can still be saved after it was
    // stopped.
    if (source_) source_->stop();
  }
  QByteArray Samples() const override { return samples_; }
  WaveFormat Format() const override { return format_; }

 private:
  std::unique_ptr<QAudioSource> source_;
  QIODevice* io_ = nullptr;
  WaveFormat format_;
  QByteArray samples_;
  qint64 limit_ = 0;
};
#endif

}  // namespace

// Walks the chunks until it meets the sound. The format is written as soon as its chunk is read,
// so a later failure can leave it changed; callers use it only on true.
bool ReadWave(const std::filesystem::path& file, WaveFormat& format, QByteArray& samples, QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  QFile f(wavePath(file));
  if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read the wave file ") + wavePath(file) + QStringLiteral("."));
  const QByteArray all = f.readAll();
  const qint64 size = all.size();
  if (size < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") return fail(QStringLiteral("The file is not a wave file."));
  // The RIFF size leaves out its own first 8 bytes: a 1044-byte file states 1036. Extra bytes
  // after the stated end are tolerated.
  if (qint64(le32(all.constData() + 4)) + 8 > size) return fail(kLyingHeader);
  bool haveFormat = false;
  for (qint64 at = 12; at + 8 <= size;) {
    const QByteArray id = all.mid(at, 4);
    // Held in 64 bits, so adding a 32-bit length near its maximum to the position cannot wrap past
    // the check below.
    const qint64 length = le32(all.constData() + at + 4);
    const qint64 body = at + 8;
    if (body + length > size) return fail(kLyingHeader);
    if (id == "fmt ") {
      if (length < 16) return fail(QStringLiteral("The wave file's format is not readable."));
      const char* p = all.constData() + body;
      const int tag = le16(p), channels = le16(p + 2), bits = le16(p + 14);
      const int rate = static_cast<int>(le32(p + 4));
      // Tag 1 is plain PCM. These bounds also keep blockAlign from being zero, which the remainder
      // taken below relies on.
      if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < 4000 || rate > 192000)
        return fail(QStringLiteral("Only 8- or 16-bit PCM wave files with one or two channels can be used."));
      format = WaveFormat{rate, channels, bits};
      haveFormat = true;
    } else if (id == "data") {
      // The format chunk has to come before the sound, because its block size is needed to cut the
      // samples.
      if (!haveFormat) return fail(QStringLiteral("The wave file's format is not readable."));
      samples = all.mid(body, length);
      // Drops a partial last frame: 1003 bytes of 16-bit stereo, 4 bytes a frame, become 1000.
      samples.truncate(samples.size() - samples.size() % format.blockAlign());
      return true;
    }
    // Chunks are padded to an even length: one of 5 bytes at offset 12 has its body at 20, and the
    // next chunk starts at 26.
    at = body + length + (length & 1);
  }
  return fail(QStringLiteral("The wave file holds no sound."));
}

bool WriteWave(const std::filesystem::path& file, const WaveFormat& format, const QByteArray& samples, QString* why) {
  QByteArray header(44, '\0');
  char* p = header.data();
  const auto put32 = [](char* at, quint32 v) { qToLittleEndian<quint32>(v, at); };
  const auto put16 = [](char* at, quint16 v) { qToLittleEndian<quint16>(v, at); };
  memcpy(p, "RIFF", 4);
  // 36 is the 44-byte header less the first 8 bytes, so 1000 bytes of sound give 1036, the value
  // ReadWave checks.
  put32(p + 4, static_cast<quint32>(36 + samples.size()));
  memcpy(p + 8, "WAVEfmt ", 8);
  put32(p + 16, 16);
  put16(p + 20, 1);
  put16(p + 22, static_cast<quint16>(format.channels));
  put32(p + 24, static_cast<quint32>(format.sampleRate));
  put32(p + 28, static_cast<quint32>(format.bytesPerSecond()));
  put16(p + 32, static_cast<quint16>(format.blockAlign()));
  put16(p + 34, static_cast<quint16>(format.bitsPerSample));
  memcpy(p + 36, "data", 4);
  put32(p + 40, static_cast<quint32>(samples.size()));
  std::string error;
  if (!files::ensureDir(file.parent_path(), &error)) {
    if (why) *why = QString::fromStdString(error);
    return false;
  }
  // A note said again replaces the old one only once the new one is whole.
  if (!files::writeFileSafely(file, (header + samples).toStdString(), &error)) {
    if (why) *why = QString::fromStdString(error);
    return false;
  }
  return true;
}

std::unique_ptr<AudioSource> CreateAudioSource() {
  if (sourceFactory()) return sourceFactory()();
#ifdef TAVREN_SPEECH_AUDIO
  return std::make_unique<DeviceSource>();
#else
  // VoiceRecorder::Open turns this null into the reason the user sees.
  return nullptr;
#endif
}

void SetAudioSourceFactory(std::function<std::unique_ptr<AudioSource>()> factory) { sourceFactory() = std::move(factory); }

// The whole file is taken in at once and cut to the limit, so Samples is complete when Start
// returns.
bool WaveFileSource::Start(int limitMs, QString* why) {
  samples_.clear();
  if (!ReadWave(file_, format_, samples_, why)) {
    samples_.clear();
    return false;
  }
  const qint64 limit = format_.bytesFor(limitMs);
  if (samples_.size() > limit) samples_.truncate(limit);
  return true;
}

bool VoiceRecorder::Open(QString* why) {
  if (source_) return true;
  source_ = CreateAudioSource();
  if (source_) return true;
  if (why) *why = QStringLiteral("No sound input device is available.");
  return false;
}

bool VoiceRecorder::Record(int limitMs, QString* why) {
  if (!Open(why)) return false;
  if (source_->Start(limitMs, why)) return true;
  // A source that failed to start is dropped, so IsOpen is false again and the next Record creates
  // a new one.
  source_.reset();
  return false;
}

// Does not stop the source, so it can be called during a recording and writes what has arrived by
// then.
bool VoiceRecorder::Save(const std::filesystem::path& file, QString* why) {
  if (!source_) {
    if (why) *why = QStringLiteral("Nothing was recorded.");
    return false;
  }
  const WaveFormat format = source_->Format();
  QByteArray samples = source_->Samples();
  return WriteWave(file, format, samples, why);
}

void VoiceRecorder::Stop() {
  if (source_) source_->Stop();
}

void VoiceRecorder::Close() { source_.reset(); }

struct VoicePlayer::Impl {
#ifdef TAVREN_SPEECH_AUDIO
  std::unique_ptr<QAudioSink> sink;
  QBuffer buffer;
  QByteArray samples;
#endif
};

VoicePlayer::VoicePlayer(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {}
VoicePlayer::~VoicePlayer() {
#ifdef TAVREN_SPEECH_AUDIO
  // Stopped while its buffer still exists: Impl's members are destroyed in reverse order, the
  // samples and buffer before the sink that reads them.
  if (impl_->sink) impl_->sink->stop();
#endif
}

bool VoicePlayer::Playing() const {
#ifdef TAVREN_SPEECH_AUDIO
  return impl_->sink && impl_->sink->state() == QAudio::ActiveState;
#else
  return false;
#endif
}

bool VoicePlayer::Play(const std::filesystem::path& file, QString* why) {
#ifdef TAVREN_SPEECH_AUDIO
  // The sink exists for as long as a note is playing; a further call then leaves that note
  // running, does not look at its own file and returns true.
  if (impl_->sink) return true;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    if (why) *why = QStringLiteral("There is no voice note for this study.");
    return false;
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    if (why) *why = QStringLiteral("No sound output device is available.");
    return false;
  }
  WaveFormat wave;
  if (!ReadWave(file, wave, impl_->samples, why)) return false;
  QAudioFormat format;
  format.setSampleRate(wave.sampleRate);
  format.setChannelCount(wave.channels);
  // WAV stores 8-bit samples unsigned and 16-bit ones signed.
  format.setSampleFormat(wave.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
  // QBuffer ignores setData while it is open, so without this a second note would play the first
  // one's data.
  impl_->buffer.close();
  impl_->buffer.setData(impl_->samples);
  impl_->buffer.open(QIODevice::ReadOnly);
  impl_->sink = std::make_unique<QAudioSink>(device, format);
  connect(impl_->sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    // Idle means the buffer has run out, stopped that the device gave up or was stopped; both end
    // the note.
    if (state != QAudio::IdleState && state != QAudio::StoppedState) return;
    // The sink goes after this signal has returned.
    QAudioSink* done = impl_->sink.release();
    // The stop below can signal a state change again; that nested call finds the sink already
    // released and returns here, so Finished is sent once.
    if (!done) return;
    done->stop();
    done->deleteLater();
    emit Finished();
  });
  impl_->sink->start(&impl_->buffer);
  // The state may change during start, and the handler above then has taken the sink, so the
  // pointer is tested before its error is read.
  if (impl_->sink && impl_->sink->error() != QAudio::NoError) {
    impl_->sink.reset();
    if (why) *why = QStringLiteral("The sound output device cannot play.");
    return false;
  }
  return true;
#else
  (void)file;
  if (why) *why = QStringLiteral("No sound output device is available.");
  return false;
#endif
}

std::filesystem::path VoiceNoteFile(const QString& patientId, const QString& studyId) {
  QString name = patientId + studyId;
  // Separators go before the dots are looked at, since removing the slash from "./." is what
  // creates a "..". For example "12/3" and "A..B" give "123AB.wav".
  name.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QChar(0));
  while (name.contains(QStringLiteral(".."))) name.remove(QStringLiteral(".."));
  for (QChar& c : name)
    if (c.unicode() < 0x20) c = QLatin1Char('_');
  // Without this, IDs that are empty or cleaned away entirely would give a file named just ".wav".
  if (name.isEmpty()) name = QStringLiteral("_");
  return files::dataDir() / "voicenotes" / (name + QStringLiteral(".wav")).toStdString();
}

}  // namespace tavren::speech
