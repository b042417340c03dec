#include "FolderTransmit.h"

#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/DriveMap.h"
#include "platform/settings/Settings.h"
#include "platform/text/Wildcard.h"
#include "server/service/ServerLog.h"
#include "viewer/imaging/MCDicomFile.h"

#include <QElapsedTimer>

#include <cmath>
#include <system_error>

namespace tavren::server::admin {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kInstitutionGroup = 0x0008, kInstitutionElement = 0x0080;
constexpr int kSendTimeoutSeconds = 30;
constexpr int kLongestPauseMs = 600000;

// A whole number of milliseconds from the box; no number, no pause.
int pauseFrom(const QString& text) {
  bool ok = false;
  const double ms = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(ms) || ms <= 0) return 0;
  return ms >= kLongestPauseMs ? kLongestPauseMs : static_cast<int>(std::lround(ms));
}

bool succeeded(std::uint16_t status) {
  // Success, or a warning the peer stored the image under (coercion, elements discarded).
  return status == 0 || (status & 0xF000) == 0xB000;
}

}  // namespace

bool MatchSpec(const QString& name, const QString& pattern) {
  const QString folded = name.toCaseFolded();
  for (const QString& part : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString one = part.trimmed();
    if (one == QStringLiteral("*.*") || tavren::text::WildcardMatch(one.toCaseFolded(), folded)) return true;
  }
  return false;
}

std::optional<fs::path> FolderOnDisk(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() >= 2 && t[0].isLetter() && t[1] == QLatin1Char(':')) {
    QString logical = t;
    if (logical.size() == 2) logical += QLatin1Char('\\');
    return files::logicalToFile(logical.toStdString());
  }
  if (t.startsWith(QLatin1Char('/'))) return fs::path(t.toStdString()).lexically_normal();
  return std::nullopt;
}

FolderTool::FolderTool(Kind kind, ServerLog& log) : kind_(kind), log_(log) {}

QString FolderTool::settingsSection() const {
  return kind_ == Kind::Transmit ? QStringLiteral("FolderTransmit") : QStringLiteral("FolderTransmit2");
}

void FolderTool::LoadFolder() {
  txtDir = QString::fromStdString(
      GetSetting("TAVRENSERVER", settingsSection().toStdString(), "txtDir", "c:\\temp"));
}

void FolderTool::SaveFolder() const {
  SaveSetting("TAVRENSERVER", settingsSection().toStdString(), "txtDir", txtDir.toStdString());
}

void FolderTool::Search() {
  try {
    List.clear();
    Examined = 0;
    Files = 0;
    Matched = 0;
    SearchError.clear();
    Seconds = 0;
    next_ = 0;
    // An empty box keeps the pattern of the search before.
    if (!txtExt.isEmpty()) pattern_ = txtExt;
    QElapsedTimer clock;
    clock.start();
    if (const auto folder = FolderOnDisk(txtDir)) {
      std::error_code ec;
      if (!fs::is_directory(*folder, ec))
        SearchError = QStringLiteral("no folder ") + QString::fromStdString(folder->string());
      else
        SearchFolder(*folder);
    } else {
      SearchError = QStringLiteral("not a folder under a drive's root or an absolute path: ") + txtDir;
    }
    Seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  } catch (const std::exception& e) {
    log_.AddLog(QStringLiteral("Search ") + txtDir + QLatin1Char(' ') + QString::fromLocal8Bit(e.what()));
  }
}

void FolderTool::SearchFolder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (SearchError.isEmpty())
      SearchError =
          QString::fromStdString(folder.string()) + QStringLiteral(": ") + QString::fromStdString(ec.message());
    return;
  }
  // The listing of every folder starts with "." and "..", which count as entries examined.
  Examined += 2;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    const QString name = QString::fromStdString(entry.path().filename().string());
    ++Examined;
    // Links are neither followed nor listed: a run deletes only files that lie in the tree.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      if (Subfolders && !name.startsWith(QLatin1Char('.'))) SearchFolder(entry.path());
    } else if (fs::is_regular_file(status)) {
      ++Files;
      if (MatchSpec(name, pattern_)) {
        ++Matched;
        List << QString::fromStdString(entry.path().string());
      }
    }
  }
}

bool FolderTool::readImage(dicom::DicomDataSet& image, const QString& path, std::string& error) const {
  if (kind_ != Kind::Move) return image.readFile(path.toStdString(), &error);
  // A move reads each file as an image before it may delete it: its attributes first (so a
  // Pixel Data that claims more than the file holds is never taken in), then its pixels a frame
  // at a time, so a file whose pixels cannot be read stays where it is.
  if (!image.readFileAttributes(path.toStdString(), &error)) return false;
  if (!image.exists(0x0028, 0x0010) || !image.exists(0x0028, 0x0011)) return true;  // no frames to read
  if (const std::string problem = dicom::imageFileProblem(path.toStdString()); !problem.empty()) {
    error = problem;
    return false;
  }
  try {
    imaging::MCDicomFile file;
    if (!file.OpenOnDemand(path.toStdString(), true)) {
      error = "its pixel data cannot be read";
      return false;
    }
    if (const std::string why = file.GetUndecodedReason(); !why.empty()) {
      error = why;
      return false;
    }
    for (std::int32_t frame = 0; frame < file.GetFrameCount(); ++frame) {
      const auto index = static_cast<std::uint32_t>(frame);
      // A frame the decoder could only partly read is damaged too.
      if (!file.DecodeFrame(index) || !file.GetFrameDamage(index).empty()) {
        error = "frame " + std::to_string(frame + 1) + " of its pixel data cannot be read";
        return false;
      }
      file.ReleaseFrame(static_cast<std::uint32_t>(frame));
    }
  } catch (const std::exception& e) {
    error = std::string("its pixel data cannot be read: ") + e.what();
    return false;
  } catch (...) {
    error = "its pixel data cannot be read";
    return false;
  }
  return true;
}

void FolderTool::BeginRun() {
  txtTrans.clear();
  txtFailed.clear();
  StopFlag = false;
  next_ = 0;
  Sent = Failed = Deleted = 0;
}

int FolderTool::Step() {
  if (done()) return 0;
  const QString path = List[next_++];
  txtFileName = path;
  int pause = 0;
  try {
    if (Test) {
      if (Preview) {
        dicom::DicomDataSet image;
        std::string why;
        if (!readImage(image, path, why)) throw std::runtime_error(why);
        if (kind_ == Kind::Transmit)
          log_.AddLog(QString::fromStdString(image.getString(kInstitutionGroup, kInstitutionElement)));
        if (ShowPreview) ShowPreview(path);
      }
      log_.AddLog(path);
      return 0;
    }
    QString why;
    if (TransmitFile(path, why, pause)) return pause;
    log_.AddLog(path + QLatin1Char(' ') + why);
    txtFailed += QStringLiteral("\r\n") + path;
    ++Failed;
    if (StopOnFail) StopFlag = true;
    return 0;
  } catch (const std::exception& e) {
    // Outside the per-file step: the run ends here.
    log_.AddLog(path + QLatin1Char(' ') + QString::fromLocal8Bit(e.what()));
    txtFailed += QStringLiteral("\r\n") + path;
    ++Failed;
    StopFlag = true;
    return 0;
  }
}

bool FolderTool::TransmitFile(const QString& path, QString& why, int& pause) {
  try {
    txtTrans += QStringLiteral("\r\n") + path;
    // Read afresh for every file, so a failed one cannot linger into the next.
    dicom::DicomDataSet image;
    std::string error;
    if (!readImage(image, path, error)) {
      why = QString::fromStdString(error);
      return false;
    }
    if (Preview && ShowPreview) ShowPreview(path);
    if (kind_ == Kind::Transmit) {
      // Only the copy in memory changes; the file on disk stays as it is.
      if (!txtInstitutionName.isEmpty() &&
          !image.setString(kInstitutionGroup, kInstitutionElement, txtInstitutionName.toStdString())) {
        why = QStringLiteral("Institution Name not set");
        return false;
      }
      bool portOk = false;
      const int port = (StoragePort ? StoragePort() : QString()).trimmed().toInt(&portOk);
      if (!portOk) {
        why = QStringLiteral("Type mismatch: the storage port \"%1\" is no number")
                  .arg(StoragePort ? StoragePort() : QString());
        return false;
      }
      dicom::DicomNode node;
      node.host = (StorageNode ? StorageNode() : QString()).toStdString();
      node.port = port;
      node.aeTitle = (CalledAE ? CalledAE() : QString()).toStdString();
      const std::string calling = (CallingAE ? CallingAE() : QString()).toStdString();
      const dicom::DicomStatus s = dicom::DicomSendDataSet(node, calling, image, kSendTimeoutSeconds);
      if (!succeeded(s.code)) {
        why = QStringLiteral("Send failed, status %1").arg(s.code, 4, 16, QLatin1Char('0'));
        if (!s.errorComment.empty()) why += QLatin1Char(' ') + QString::fromStdString(s.errorComment);
        return false;
      }
      ++Sent;
      pause = pauseFrom(txtSleepTime);
    }
    if (DeleteAfterTransmit) {
      // Only a file that is still a plain file of the tree: a link put in its place is left.
      std::error_code ec;
      const fs::path file(path.toStdString());
      if (!fs::is_regular_file(fs::symlink_status(file, ec)) || !fs::remove(file, ec)) {
        why = QStringLiteral("not deleted") + (ec ? QStringLiteral(": ") + QString::fromStdString(ec.message())
                                                  : QString());
        return false;
      }
      ++Deleted;
    }
    return true;
  } catch (const std::exception& e) {
    why = QString::fromLocal8Bit(e.what());
    return false;
  }
}

}  // namespace tavren::server::admin
