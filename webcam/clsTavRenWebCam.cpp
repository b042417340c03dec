#include "clsTavRenWebCam.h"

#include "CameraFrameSource.h"
#include "frmTavRenWebCam.h"
#include "platform/db/Connection.h"
#include "platform/files/Folders.h"
#include "platform/shell/Shell.h"
#include "platform/text/VbRuntime.h"
#include "platform/text/Words.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

namespace tavren::webcam {

namespace {

struct ThreadState {
  QPointer<QObject> user;
  QString idNumber;
  bool saveFlag = false;
  QPointer<frmTavRenWebCam> captureForm;
  FrameSourceFactory sources;
  QString captureOutcome;
};

ThreadState& state() {
  thread_local ThreadState s;
  return s;
}

bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// The identification number as a file name, one name per number: a character no file name can
// hold on this system or a Windows share (folder separators, drive colon, wildcards, control
// characters), a leading dot (no hidden file) and the escape character '%' itself become '%' and
// the two hex digits of each of their UTF-8 bytes. Any other number, a plain one above all,
// keeps its name as it is, so photos stored before are found under it; the name is never a way
// out of the folder.
QString fileNameOf(const QString& id) {
  static const QString kEscaped = QStringLiteral("%/\\:*?\"<>|");
  QString name;
  name.reserve(id.size());
  for (const QChar c : id) {
    if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !kEscaped.contains(c) && !(name.isEmpty() && c == u'.')) {
      name += c;
      continue;
    }
    for (const char byte : QString(c).toUtf8())
      name += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return name;
}

// A folder of the user's own in place of the Windows drive's temp folder; the same on every
// thread, so that no caller's thread ever writes beside the program. Photos are data, which a
// cache cleaner must not take away.
QString tempFolder() {
  return QDir(QString::fromStdString((files::dataDir() / "webcam").string())).absolutePath() + QLatin1Char('/');
}

// The Patient ID a photo is kept under, as the archive keys its patients: "abc" and "ABC" are two
// patients, and blanks around the number are padding.
QString photoId() { return db::Dialect::keyValue(state().idNumber); }

QString imagePath() { return tempFolder() + fileNameOf(photoId()) + QStringLiteral(".jpeg"); }

// The longest Patient ID there is (a DICOM long string); the photo table holds every one.
constexpr qsizetype kMaxIdLength = 64;

bool needIdNumber(QString* error) {
  const QString id = photoId();
  // A photo row without a key would belong to no patient and answer every unnamed request.
  if (id.isEmpty()) return fail(error, QStringLiteral("No identification number is set for the photo."));
  if (id.size() > kMaxIdLength)
    return fail(error, QStringLiteral("The identification number %1 is %2 characters long; a Patient ID has at most %3. "
                                      "No photo is kept for it.")
                           .arg(id)
                           .arg(id.size())
                           .arg(kMaxIdLength));
  return true;
}

db::Connection* userConnection(QString* error) {
  QString why;
  db::Connection* connection = nullptr;
  if (QObject* object = state().user.data(); !object) why = QStringLiteral("No current user is set.");
  else if (auto* user = qobject_cast<shell::CurrentUser*>(object); !user)
    why = QStringLiteral("The current-user object has no sqlconnection member.");
  else if (connection = user->SqlConnection(); !connection || !connection->ensureOpen())
    why = QStringLiteral("The current user has no open database connection.");
  if (why.isEmpty()) return connection;
  fail(error, why);
  return nullptr;
}

QString photoTable(const db::Connection& connection) {
  return connection.dialect().table(QStringLiteral("patient_data"), QStringLiteral("tbdbimage"));
}

// The row's key: the table and field names matched as the hospital's database matches text, the
// Patient ID as the archive matches it.
QString photoKey(const db::Dialect& d) {
  return QStringLiteral("%1 AND %2 AND %3")
      .arg(d.textEquals(QStringLiteral("TableName")), d.textEquals(QStringLiteral("FieldName")),
           d.keyEquals(QStringLiteral("IDKEY")));
}

QVariantList photoKeyValues() { return {QStringLiteral("tbMaster"), QStringLiteral("PatientPhoto"), photoId()}; }

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  return true;
}

bool notStored(QString* error, const QString& why) {
  return fail(error, QStringLiteral("The photo of %1 was not stored in the database: %2").arg(photoId(), why));
}

// Puts the photo in place of the patient's older rows, inside the caller's transaction.
bool replacePhotoRow(db::Connection& connection, const QByteArray& bytes, QString* error) {
  QDateTime now = QDateTime::currentDateTime();
  now.setTime(QTime(now.time().hour(), now.time().minute()));
  const QString table = photoTable(connection);
  auto removed = connection.exec(db::Statement(
      QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, photoKey(connection.dialect())), photoKeyValues()));
  if (!removed.ok()) return notStored(error, removed.error());
  auto added = connection.exec(db::Statement(
      QStringLiteral("INSERT INTO %1 (TableName, FieldName, IDKEY, FileType, ImgNote, TransDate, DbImage, FileSize) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          .arg(table),
      {QStringLiteral("tbMaster"), QStringLiteral("PatientPhoto"), photoId(), QStringLiteral(".jpeg"),
       QStringLiteral("Image"), now, bytes, QString::number(bytes.size())}));
  if (!added.ok()) return notStored(error, added.error());
  return true;
}

bool StorePhotoInDB(QString* error) {
  if (!needIdNumber(error)) return false;
  db::Connection* connection = userConnection(error);
  if (!connection) return false;
  const QString path = imagePath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  const QByteArray bytes = file.readAll();
  // One transaction, so that a refused insert keeps the photo stored before.
  db::Transaction transaction(*connection);
  if (!transaction.active()) return notStored(error, QStringLiteral("the database refused to begin a transaction."));
  if (!replacePhotoRow(*connection, bytes, error)) return false;
  if (!transaction.commit()) return notStored(error, QStringLiteral("the database refused to keep it."));
  return true;
}

// Writes the box's picture in the format its ".jpeg" name and the row's file type say, and
// stores it when the save flag is set. The file takes its name only with the row in the same
// step: a photo the database refused leaves no file that looks like a kept one.
bool savePicture(const QImage& picture, QString* error) {
  QByteArray bytes;
  QBuffer encoded(&bytes);
  encoded.open(QIODevice::WriteOnly);
  if (!picture.save(&encoded, "JPEG", 90)) return fail(error, QStringLiteral("The photo could not be made a JPEG picture."));
  const QString path = imagePath();
  QSaveFile file(path);
  const auto cannotWrite = [&] {
    return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  };
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return cannotWrite();
  if (!state().saveFlag) return file.commit() || cannotWrite();
  db::Connection* connection = userConnection(error);
  if (!connection) return false;
  db::Transaction transaction(*connection);
  if (!transaction.active()) return notStored(error, QStringLiteral("the database refused to begin a transaction."));
  if (!replacePhotoRow(*connection, bytes, error)) return false;
  if (!file.commit()) return cannotWrite();
  if (!transaction.commit()) {
    QFile::remove(path);
    return notStored(error, QStringLiteral("the database refused to keep it."));
  }
  return true;
}

bool onGuiThread(QString* error) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread())
    return fail(error, QStringLiteral("The capture window needs the program's window thread."));
  return true;
}

frmTavRenWebCam* loadCaptureForm() {
  ThreadState& s = state();
  if (!s.captureForm)
    s.captureForm = new frmTavRenWebCam(s.sources ? s.sources : FrameSourceFactory(makeCameraSource), savePicture);
  return s.captureForm;
}

}  // namespace

std::unique_ptr<clsTavRenWebCam> clsTavRenWebCam::create(QString* error) {
  // InitTempFolder.
  const QString folder = tempFolder();
  std::string why;
  if (!files::ensureDir(folder.toStdString(), &why)) {
    fail(error, QStringLiteral("Cannot create %1: %2").arg(folder, QString::fromStdString(why)));
    return nullptr;
  }
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return std::unique_ptr<clsTavRenWebCam>(new clsTavRenWebCam());
}

void clsTavRenWebCam::SetTavrenUser(QObject* user) { state().user = user; }

void clsTavRenWebCam::setIDNumber(const QString& idNumber) { state().idNumber = idNumber; }

QString clsTavRenWebCam::idNumber() const { return state().idNumber; }

bool clsTavRenWebCam::saveFlag() const { return state().saveFlag; }

QString clsTavRenWebCam::GetWord(QString& wordGroup, QString& separator) {
  return text::TakeToken(wordGroup, separator);
}

bool clsTavRenWebCam::TakePhoto(QString* error) {
  if (!needIdNumber(error) || !onGuiThread(error)) return false;
  frmTavRenWebCam* form = loadCaptureForm();
  if (form->isVisible()) return fail(error, QStringLiteral("The capture window is already open."));
  state().captureOutcome.clear();
  const bool taken = form->exec() == QDialog::Accepted;
  // Closing unloads the window; the next capture loads it afresh.
  const QString why = form->error();
  if (!taken && why.isEmpty())
    state().captureOutcome = form->message().isEmpty() ? QStringLiteral("The capture was cancelled.") : form->message();
  delete form;
  return why.isEmpty() || fail(error, why);
}

QString clsTavRenWebCam::CaptureOutcome() const { return state().captureOutcome; }

bool clsTavRenWebCam::CapturePic(QString* error) { return TakePhoto(error); }

bool clsTavRenWebCam::GetPhoto(QImage* picture, QString* error) {
  if (picture) *picture = QImage();
  if (!needIdNumber(error)) return false;
  db::Connection* connection = userConnection(error);
  if (!connection) return false;
  auto row = connection->exec(db::Statement(
      QStringLiteral("SELECT DbImage FROM %1 WHERE %2").arg(photoTable(*connection), photoKey(connection->dialect())),
      photoKeyValues()));
  if (!row.ok())
    return fail(error, QStringLiteral("The photo of %1 could not be read from the database: %2").arg(photoId(), row.error()));
  if (!row.next()) return true;
  const QByteArray bytes = row.value(0).toByteArray();
  // Checked before it goes over the file, which then keeps what it held.
  QImage stored;
  if (!stored.loadFromData(bytes)) return fail(error, QStringLiteral("The stored photo of %1 is not a picture.").arg(photoId()));
  if (!writeFile(ImagePath(), bytes, error)) return false;
  if (picture) *picture = stored;
  return true;
}

QImage clsTavRenWebCam::PictureCapture() {
  if (!onGuiThread(nullptr)) return {};
  return loadCaptureForm()->picture();
}

QString clsTavRenWebCam::ImagePath() const { return imagePath(); }

QString clsTavRenWebCam::TempPath() const { return tempFolder(); }

bool clsTavRenWebCam::setSaveToDatabase(const QString& text, QString* error) {
  try {
    state().saveFlag = vb::CBool(text.toStdString());
    return true;
  } catch (const vb::VbError& e) {
    return fail(error, QString::fromStdString(e.what()));
  }
}

void clsTavRenWebCam::setSaveToDatabaseValue(const QVariant& value) {
  // A property write has no way to answer; a text that is no Boolean leaves the flag alone.
  if (value.typeId() == QMetaType::Bool) state().saveFlag = value.toBool();
  else setSaveToDatabase(value.toString(), nullptr);
}

bool clsTavRenWebCam::SaveImagetoDB(QString* error) { return StorePhotoInDB(error); }

void clsTavRenWebCam::setFrameSourceFactory(FrameSourceFactory factory) { state().sources = std::move(factory); }

}  // namespace tavren::webcam
