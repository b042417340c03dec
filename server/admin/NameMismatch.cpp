/*
 * Walks a folder tree, reads patient ID and name from the ".dcm" files it meets, looks the ID up
 * in PatientTable and appends the result to one growing text. cmdRead_Click resets the stop flag
 * and the counters, then starts CheckFolder, which recurses into subfolders and hands the folder's
 * own files to checkFile. A file whose patient has no row can go on to transmit, which sends it to
 * the storage node. The counters and the text are members shared by the whole walk, so CheckFolder
 * called directly adds to the counts of the run before.
 */
#include "NameMismatch.h"

#include "FolderTransmit.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "server/service/Database.h"
#include "server/settings/ServerSettings.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tavren::server::admin {

namespace fs = std::filesystem;

namespace {

constexpr int kMismatchSendTimeoutSeconds = 30;

QString settingOf(Setting s) { return QString::fromStdString(serverSettings().text(s)); }

// Judges by the extension alone: "A.DCM" passes, a DICOM file without an extension does not.
bool isDcm(const fs::path& file) {
  return QString::fromStdString(file.extension().string()).compare(QLatin1String(".dcm"), Qt::CaseInsensitive) == 0;
}

// The names of one kind of entry of a folder, sorted, links left out; with `others`, the "*.dcm"
// entries that are no regular file (links among them), which are not read.
std::vector<fs::path> entries(const fs::path& folder, bool folders, std::error_code& ec,
                              std::vector<fs::path>* others = nullptr) {
  std::vector<fs::path> out;
  // A folder that cannot be opened, or an error while stepping, ends the loop with `ec` set; the
  // entries gathered until then are still returned, and the caller reports the error.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    // symlink_status looks at the link itself, not at its target, so a link to a parent folder
    // cannot send the walk round in circles. The separate error code keeps one unreadable entry
    // from ending the listing.
    const fs::file_status s = it->symlink_status(e);
    const bool taken = !e && !fs::is_symlink(s) && (folders ? fs::is_directory(s) : fs::is_regular_file(s));
    if (taken) out.push_back(it->path());
    else if (others && !fs::is_directory(s) && isDcm(it->path())) others->push_back(it->path());
  }
  // The order of a directory iterator is unspecified; sorting makes two runs over the same folder
  // comparable.
  std::sort(out.begin(), out.end());
  if (others) std::sort(others->begin(), others->end());
  return out;
}

}  // namespace

NameMismatchCheck::NameMismatchCheck(DataBase& database) : db_(database) {
  StorageNode = [] { return settingOf(Setting::StorageNode); };
  StoragePort = [] { return settingOf(Setting::StoragePort); };
  StorageAE = [] { return settingOf(Setting::StorageAE); };
}

void NameMismatchCheck::Form_Load() { txtCheckDir = settingOf(Setting::txtDrive); }

void NameMismatchCheck::append(const QString& text) { txtCheck += QStringLiteral("\r\n") + text; }

void NameMismatchCheck::cmdRead_Click() {
  // A stop left over from an earlier run would otherwise end this one before its first file.
  StopFlag = false;
  Sent = 0;
  Failed = 0;
  Unread = 0;
  CheckFolder(txtCheckDir);
  append(QStringLiteral("DONE."));
}

// The try block sits inside the recursion, so an exception in one subfolder costs the rest of that
// subfolder while its parent goes on with the next one.
void NameMismatchCheck::CheckFolder(const QString& path) {
  try {
    const auto folder = FolderOnDisk(path);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) {
      append(QStringLiteral("Folder not found: ") + path);
      return;
    }
    // Subfolders before the folder's own files.
    for (const fs::path& sub : entries(*folder, true, ec)) {
      const QString name = QString::fromStdString(sub.filename().string());
      if (name.isEmpty() || name == QLatin1String("System Volume Information")) continue;
      CheckFolder(QString::fromStdString(sub.string()));
    }
    if (ec) append(QString::fromStdString(ec.message()));
    // The second listing reports through the same error code, so the first one's error is written
    // out and cleared before it.
    ec.clear();
    std::vector<fs::path> others;
    for (const fs::path& file : entries(*folder, false, ec, &others)) {
      if (StopFlag) break;
      if (!isDcm(file)) continue;
      checkFile(QString::fromStdString(file.string()));
    }
    // A link is never followed, a pipe or a device never opened.
    for (const fs::path& other : others) {
      if (StopFlag) break;
      ++Unread;
      append(QStringLiteral("Not read, not a regular file: ") + QString::fromStdString(other.string()));
    }
    if (ec) append(QString::fromStdString(ec.message()));
  } catch (const std::exception& e) {
    append(QString::fromLocal8Bit(e.what()));
  }
}

// A step that fails ends this file's check with its reason: the lines never carry another file's
// names.
void NameMismatchCheck::checkFile(const QString& file) {
  try {
    dicom::DicomDataSet image;
    std::string error;
    const bool read = image.readFile(file.toStdString(), &error);
    if (DoEvents) DoEvents();
    if (!read) {
      ++Unread;
      append(QString::fromStdString(error));
      return;
    }
    if (!image.exists(dicom::tags::PatientID) || !image.exists(dicom::tags::PatientName)) {
      ++Unread;
      append(QStringLiteral("Patient attributes not found in ") + file);
      return;
    }
    const QString patientID = QString::fromStdString(image.getString(dicom::tags::PatientID));
    const QString wholeName = QString::fromStdString(image.getString(dicom::tags::PatientName));
    // "DOE^JOHN^A" gives "DOE"; a name without a caret is taken whole. Commas are removed from
    // both sides before comparing, so "DOE," matches "DOE", but upper and lower case still differ.
    QString imageLast = wholeName.section(QLatin1Char('^'), 0, 0);
    imageLast.remove(QLatin1Char(','));

    const db::Dialect d = db_.Dialect();
    std::int16_t flag = 0;
    db::Cursor c = db_.ExecuteQuery(
        db::Statement(QStringLiteral("SELECT Name_Last FROM PatientTable WHERE ") + d.textEquals(QStringLiteral("PatientID")),
                      {db::Dialect::textValue(patientID)}),
        flag);
    if (!c.ok() || flag == -1) {
      append(c.error());
      return;
    }
    if (!c.next()) {
      // The cursor is dropped before a send that may run up to the timeout.
      c = db::Cursor();
      append(QStringLiteral("Patient not Found. ") + patientID + QLatin1Char(' ') + wholeName);
      if (chkTransmitNotFound) transmit(file);
      return;
    }
    QString dbLast = c.text(QStringLiteral("Name_Last"));
    c = db::Cursor();
    dbLast.remove(QLatin1Char(','));
    if (dbLast != imageLast)
      append(QStringLiteral("Mismatch DB: ") + dbLast + QStringLiteral(" image:") + imageLast + QStringLiteral(" for ") +
             patientID + QLatin1Char(' '));
    else
      append(QStringLiteral("match DB:") + dbLast + QStringLiteral(" for ") + patientID + QLatin1Char(' '));
  } catch (const std::exception& e) {
    append(QString::fromLocal8Bit(e.what()));
  }
}

void NameMismatchCheck::transmit(const QString& file) {
  bool portOk = false;
  // An unset hook or an empty setting is no number, so the file counts as failed and no connection
  // is tried.
  const int port = (StoragePort ? StoragePort() : QString()).trimmed().toInt(&portOk);
  if (!portOk) {
    ++Failed;
    append(QStringLiteral("Type mismatch"));
    return;
  }
  dicom::DicomNode node;
  node.host = (StorageNode ? StorageNode() : QString()).toStdString();
  node.port = port;
  node.aeTitle = (StorageAE ? StorageAE() : QString()).toStdString();
  const dicom::DicomStatus s = dicom::DicomSendFile(node, kCallingAE, file.toStdString(), kMismatchSendTimeoutSeconds);
  // Success, or a warning the peer stored the image under.
  if (s.code == 0 || (s.code & 0xF000) == 0xB000) {
    ++Sent;
    return;
  }
  ++Failed;
  // Four hex digits padded with zeros, so status 0x122 is written as "0122".
  QString why = QStringLiteral("Send failed, status %1").arg(s.code, 4, 16, QLatin1Char('0'));
  if (!s.errorComment.empty()) why += QLatin1Char(' ') + QString::fromStdString(s.errorComment);
  append(why);
}

}  // namespace tavren::server::admin
