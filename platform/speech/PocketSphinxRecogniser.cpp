// The installed recognition engine: pocketsphinx with its English model, listening to the default
// sound input device at 16 kHz. Sound arrives on the owner's thread; an utterance ends where the
// decoder hears speech stop, and its hypothesis is the phrase.
#include "Recogniser.h"

#include <pocketsphinx.h>

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <filesystem>

namespace tavren::speech {

namespace {

// Create loads the model and picks the device, SetActive opens and drops the audio source, and
// Feed turns its blocks into utterances. Create has to succeed before dictation can be switched
// on.
class PocketSphinxRecogniser : public Recogniser {
 public:
  ~PocketSphinxRecogniser() override {
    // The source goes first, so no late block of sound can reach Feed once the decoder is freed.
    input_.reset();
    if (decoder_) ps_free(decoder_);
    if (config_) cmd_ln_free_r(config_);
  }

  bool Create(QString* why) override {
    const auto fail = [why](const QString& reason) {
      if (why) *why = reason;
      return false;
    };
    if (decoder_) return true;
    const std::filesystem::path model = TAVREN_POCKETSPHINX_MODELDIR;
    const std::string hmm = (model / "en-us" / "en-us").string();
    const std::string lm = (model / "en-us" / "en-us.lm.bin").string();
    const std::string dict = (model / "en-us" / "cmudict-en-us.dict").string();
    std::error_code ec;
    // The error_code overloads turn an unreadable path into a plain false instead of an exception.
    if (!std::filesystem::is_directory(hmm, ec) || !std::filesystem::is_regular_file(lm, ec))
      return fail(QStringLiteral("The English speech model is not installed (") + QString::fromStdString(hmm) + QStringLiteral(")."));
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                          "-logfn", "/dev/null", nullptr);
    if (!config_) return fail(QStringLiteral("The speech engine's settings were refused."));
    decoder_ = ps_init(config_);
    if (!decoder_) return fail(QStringLiteral("The speech engine did not start."));
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return fail(QStringLiteral("No sound input device is available."));
    QAudioFormat format;
    // Feed hands the device's bytes to the decoder unconverted, so the device itself has to
    // deliver 16-bit mono samples at this rate.
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
      return fail(QStringLiteral("The sound input device cannot record 16 kHz mono sound."));
    device_ = device;
    format_ = format;
    return true;
  }

  bool SetActive(bool on, QString* why) override {
    if (!decoder_) {
      if (why) *why = QStringLiteral("Dictation was not loaded.");
      return false;
    }
    if (!on) {
      // Dropping the source first stops new sound; the open utterance is then closed undelivered,
      // so a half-said phrase is lost on switching off.
      input_.reset();
      EndUtterance(false);
      return true;
    }
    if (input_) return true;
    input_ = std::make_unique<QAudioSource>(device_, format_);
    QIODevice* io = input_->start();
    if (!io || input_->error() != QAudio::NoError) {
      // A source that did not start is dropped, because a non-null input_ is what makes the next
      // SetActive(true) return early.
      input_.reset();
      if (why) *why = QStringLiteral("The sound input device cannot record.");
      return false;
    }
    // With io as the context object the connection ends when io is destroyed.
    QObject::connect(io, &QIODevice::readyRead, io, [this, io] { Feed(io->readAll()); });
    return true;
  }

 private:
  void Feed(const QByteArray& sound) {
    if (sound.size() < 2) return;
    if (!inUtterance_) {
      if (ps_start_utt(decoder_) < 0) return;
      inUtterance_ = true;
      // Cleared for each utterance, so the silence before the first word does not end it.
      heardSpeech_ = false;
    }
    // The count is in samples, not bytes: 3200 bytes are 1600 samples, a tenth of a second. The
    // last FALSE says that more blocks of this utterance may follow.
    ps_process_raw(decoder_, reinterpret_cast<const int16*>(sound.constData()), sound.size() / 2, FALSE, FALSE);
    const bool speaking = ps_get_in_speech(decoder_) != 0;
    // Blocks heard as quiet, speech, speech, quiet end the utterance on the fourth.
    if (speaking) heardSpeech_ = true;
    else if (heardSpeech_) EndUtterance(true);
  }

  void EndUtterance(bool deliver) {
    if (!inUtterance_) return;
    ps_end_utt(decoder_);
    inUtterance_ = false;
    // The hypothesis is null when nothing was recognised.
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    const QString phrase = hypothesis ? QString::fromUtf8(hypothesis).trimmed() : QString();
    // inUtterance_ is already false here, so a handler that switches dictation off does not end
    // the utterance twice.
    if (deliver && !phrase.isEmpty()) Deliver(phrase);
  }

  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
  QAudioDevice device_;
  QAudioFormat format_;
  std::unique_ptr<QAudioSource> input_;
  bool inUtterance_ = false;
  bool heardSpeech_ = false;
};

}  // namespace

std::unique_ptr<Recogniser> CreatePocketSphinxRecogniser() { return std::make_unique<PocketSphinxRecogniser>(); }

}  // namespace tavren::speech
