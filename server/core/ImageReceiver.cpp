#include "ImageReceiver.h"

#include "ArchiveFile.h"
#include "ServerCore.h"
#include "platform/db/ArchiveSchema.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomServer.h"
#include "platform/dicom/DicomValueCompare.h"
#include "platform/dicom/IdentityEdit.h"
#include "platform/dicom/IdentityRewrite.h"
#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "server/admin/TempPatientID.h"
#include "server/service/ArchivePaths.h"
#include "server/service/ServerRelease.h"
#include "server/service/TextHelpers.h"
#include "platform/dicomcore/Uid.h"
#include "server/settings/ServerSettings.h"

#include <QDateTime>
#include <QRegularExpression>

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tavren::server {

namespace iv = imagevalues;
using dicom::DicomDataSet;
using dicom::DicomTag;
namespace tags = dicom::tags;
using dicom::DicomStatus;

namespace {

constexpr uint16_t kStopped = 0xA801;   // "Stop Connection" refuses the next image
constexpr uint16_t kRefused = 0xC000;   // a check refused the image
constexpr uint16_t kNotStored = 0xA700; // a row or file could not be written

// The values of the image being received, read once each while the receipt lasts: the steps
// read the same few tags again and again. Dropped whenever the receipt changes the image.
struct ReceiptValues {
  const DicomDataSet* image = nullptr;
  std::vector<std::pair<uint32_t, QString>> values;
};
thread_local ReceiptValues* receiptValues = nullptr;

class ReceiptScope {
 public:
  explicit ReceiptScope(const DicomDataSet& image) : previous_(receiptValues) {
    own_.image = &image;
    receiptValues = &own_;
  }
  ~ReceiptScope() { receiptValues = previous_; }
  ReceiptScope(const ReceiptScope&) = delete;
  ReceiptScope& operator=(const ReceiptScope&) = delete;

 private:
  ReceiptValues own_;
  ReceiptValues* previous_;
};

QString get(const DicomDataSet& image, DicomTag tag) { return iv::text(image, tag); }
bool present(const DicomDataSet& image, DicomTag tag) { return !get(image, tag).isEmpty(); }
void put(DicomDataSet& image, DicomTag tag, const QString& value) {
  if (receiptValues) receiptValues->values.clear();
  image.setString(tag, value.toStdString());
}

// Stored names are compared in upper case, with Ñ read as N.
QString comparable(QString s) {
  s = s.toUpper();
  s.replace(QChar(0x00D1), QLatin1Char('N'));
  return s;
}

// A UID a receipt makes by its rule: the rule's text where that is a UID, else one derived under
// the suite's root from the same inputs (`seed`, under its own `branch`), so that the images of
// one study or series made this way still meet in one.
QString MadeUID(const QString& text, const char* branch, const QString& seed) {
  if (dicom::DicomIsValidUID(text.toStdString())) return text;
  return QString::fromStdString(dicom::DicomDerivedUID(branch, seed.toStdString()));
}

QVariant dateOrNull(const std::optional<QDate>& d) { return d ? QVariant(*d) : QVariant(QMetaType(QMetaType::QDate)); }

// A failed step ends the receipt through the error ending.
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every statement of a receipt runs here: a failure (logged by the database with its Events
// row) takes the error ending, whatever step it came from.
db::Cursor run(DataBase& db, const db::Statement& statement, const char* what) {
  db::Cursor c = db.ExecuteQuery(statement);
  if (!c.ok()) throw StepError(what);
  return c;
}

}  // namespace

namespace imagevalues {

QString text(const DicomDataSet& image, DicomTag tag) {
  ReceiptValues* kept = receiptValues && receiptValues->image == &image ? receiptValues : nullptr;
  const uint32_t key = (uint32_t(tag.group) << 16) | tag.element;
  if (kept)
    for (const auto& [k, v] : kept->values)
      if (k == key) return v;
  QString value = QString::fromStdString(image.getString(tag)).trimmed();
  if (kept) kept->values.emplace_back(key, value);
  return value;
}

std::optional<QDate> date(const QString& text) {
  QString digits = text.trimmed();
  digits.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/'));
  if (digits.size() < 8) return std::nullopt;
  // Plain digits (nearly every date) are read directly: the format parser costs microseconds.
  int parts[3] = {0, 0, 0};
  bool plain = true;
  for (int i = 0; i < 8 && plain; ++i) {
    const char16_t c = digits.at(i).unicode();
    plain = c >= u'0' && c <= u'9';
    parts[i < 4 ? 0 : i < 6 ? 1 : 2] = parts[i < 4 ? 0 : i < 6 ? 1 : 2] * 10 + (c - u'0');
  }
  const QDate d = plain ? QDate(parts[0], parts[1], parts[2])
                        : QDate::fromString(digits.left(8), QStringLiteral("yyyyMMdd"));
  if (!d.isValid()) return std::nullopt;
  return d;
}

std::optional<QTime> time(const QString& text) {
  QString t = text.trimmed();
  t.remove(QLatin1Char(':'));
  t = t.section(QLatin1Char('.'), 0, 0);
  if (t.size() < 2 || t.size() > 6 || t.size() % 2) return std::nullopt;
  const QTime v = QTime::fromString(t.leftJustified(6, QLatin1Char('0')), QStringLiteral("HHmmss"));
  if (!v.isValid()) return std::nullopt;
  return v;
}

QString numberText(const QString& text) {
  static const QRegularExpression lead(QStringLiteral("^\\s*([+-]?\\d+)"));
  const auto m = lead.match(text);
  if (!m.hasMatch()) return QStringLiteral("0");
  bool ok = false;
  const qlonglong n = m.captured(1).toLongLong(&ok);
  return ok ? QString::number(n) : QStringLiteral("0");
}

}  // namespace imagevalues

void ImageReceiver::attach(dicom::DicomServer& server) {
  server.setAssociationHandler(this);
  server.setStoreHandler(this);
  server.setEchoHandler(this);
}

bool ImageReceiver::onAssociationRequest(const dicom::DicomAssociationInfo& a,
                                         std::vector<dicom::DicomPresentationContext>& contexts) {
  if (Release().AssociationRequest) return Release().AssociationRequest(core_, a, contexts);
  ServerLog& log = core_.log();
  log.AddLog(QStringLiteral("Association request from ") + QString::fromStdString(a.callingAe) +
             QStringLiteral(" (IP:") + QString::fromStdString(a.peerAddress) + QStringLiteral(") to ") +
             QString::fromStdString(a.calledAe));
  if (serverSettings().value(Setting::chkAcceptTS) != 1) return true;
  for (auto& c : contexts) {
    if (core_.TraceMode)
      log.AddLog(QStringLiteral("Connection Context: Abstract Syntax: ") + QString::fromStdString(c.abstractSyntax));
    if (core_.TraceMode)
      for (size_t i = 0; i < c.offeredTransferSyntaxes.size(); ++i)
        log.AddLog(QStringLiteral("Offered Trasfer Syntax: %1 ").arg(i) +
                   QString::fromStdString(c.offeredTransferSyntaxes[i]));
    if (c.offeredTransferSyntaxes.size() < 3) {
      log.AddLogDirect(QStringLiteral("Subscript out of range. Uncheck 'Show/Accept Context Transfer Syntax' in Options"));
      return true;
    }
    c.acceptedTransferSyntax = c.offeredTransferSyntaxes[2];
    if (core_.TraceMode) log.AddLog(QStringLiteral("Accepted TS:") + QString::fromStdString(c.acceptedTransferSyntax));
  }
  return true;
}

uint16_t ImageReceiver::onVerify(const dicom::DicomAssociationInfo&) { return dicom::Status::Success; }

void ImageReceiver::onAssociationClosed(const dicom::DicomAssociationInfo&) { core_.AssociationEnded(); }

dicom::DicomStatus ImageReceiver::onImageReceived(const dicom::DicomAssociationInfo&, DicomDataSet& image,
                                                  const std::string& transferSyntax) {
  core_.StopConnectionVisible = true;
  emit core_.changed();
  DicomStatus status;
  ReceiptScope values(image);
  const qint64 valueRefusals = core_.database().ValueRefusals();
  lastLookup_.clear();
  imageStepRunning_ = false;
  archiveDiscFailed_ = false;
  try {
    // A file an edit left half done is finished before this image rewrites or replaces it.
    core_.FinishPendingEdits(0);
    // Identity edits (of any program) and receipts follow one another: an edit rewrites every
    // file the index holds at its commit, and an image after it meets the edited rows.
    std::optional<db::ArchiveLock> lock;
    if (!lockArchive(lock)) {
      // Said as refused, with why: the wait alone would read as if the image were still coming.
      const QString waited = QString::number(ArchiveLockWaitMs / 1000.0);
      status = refuse(
          image,
          QStringLiteral("Image not stored for %1: refused after waiting %2 s for an edit of the archive "
                         "(%3); the sender may send it again")
              .arg(get(image, tags::PatientName), waited, lock->error()),
          kNotStored,
          QStringLiteral("Not stored: an edit of the archive held it %1 s; send it again").arg(waited).toStdString());
    } else {
      status = receive(image, transferSyntax);
    }
  } catch (const std::exception& e) {
    // The error ending: the sender is told the image was not stored. The line names the error,
    // its source (none apart from the description here) and the last patient lookup statement.
    const QString name = get(image, tags::PatientName);
    core_.log().LogError(QStringLiteral("err Image Received ") + QString::fromUtf8(e.what()) + QStringLiteral(" : ") +
                             QStringLiteral(" ") + QStringLiteral(" / ") + lastLookup_ +
                             QStringLiteral(" Image.Name: ") + name,
                         -1, get(image, tags::PatientID));
    // An error of the image step keeps a copy of what arrived, unless the archive's own disc
    // failed (the sender keeps the image, and a copy would cost the whole object at every try).
    if (imageStepRunning_ && !archiveDiscFailed_) SaveQuarantineCopy(image);
    // A value the database cannot hold refuses the image whenever it is sent: not "out of
    // resources", which asks for it again.
    const bool valueRefused = core_.database().ValueRefusals() != valueRefusals;
    core_.database().Reconnect();
    status = valueRefused ? DicomStatus{kRefused, std::string("A value of the image does not fit the archive: ") + e.what()}
                          : DicomStatus{kNotStored, std::string("The image was not stored: ") + e.what()};
  } catch (...) {
    core_.log().LogError(QStringLiteral("err Image Received ") + QStringLiteral(" : ") + QStringLiteral(" ") +
                             QStringLiteral(" / ") + lastLookup_ + QStringLiteral(" Image.Name: ") +
                             get(image, tags::PatientName),
                         -1, get(image, tags::PatientID));
    core_.database().Reconnect();
    status = {kNotStored, "The image was not stored"};
  }
  core_.StopConnectionVisible = false;
  emit core_.changed();
  return status;
}

bool ImageReceiver::lockArchive(std::optional<db::ArchiveLock>& lock) {
  DataBase& db = core_.database();
  // Receipts keep apart from each other by the unique keys and their transactions, so those of
  // several servers on one database hold the lock together; an edit holds it alone. A receipt
  // that may rewrite other images' files ("Auto-update Study and Patient data") does an edit's
  // work and holds it alone too.
  const auto mode = core_.UpdateImageData ? db::Connection::LockMode::Exclusive : db::Connection::LockMode::Shared;
  for (int attempt = 0; attempt < 2; ++attempt) {
    db::Connection* c = db.MainConnection();
    if (!c) return true;
    lock.emplace(*c, ArchiveLockWaitMs, mode);
    if (lock->held()) break;
    // A connection lost meanwhile is opened again once; an edit that takes longer refuses.
    if (c->lastLockTimedOut()) return false;
    lock.reset();
    db.Reconnect();
  }
  // Without a database the receipt's first statement says what is wrong.
  if (!lock) return true;
  // Rows kept in mind from earlier images may have changed under an edit since.
  if (db::Connection* c = db.MainConnection()) {
    const auto edits = dicom::IdentityEditCount(*c);
    if (!edits || *edits != editsSeen_) {
      LastPatientID.clear();
      LastStudyUID.clear();
      editsSeen_ = edits.value_or(-1);
    }
  }
  return true;
}

DicomStatus ImageReceiver::refuse(DicomDataSet& image, const QString& reason, uint16_t code, const std::string& comment) {
  core_.log().LogError(reason, -1, get(image, tags::PatientID));
  return {code, comment.empty() ? reason.toStdString() : comment};
}

DicomStatus ImageReceiver::receive(DicomDataSet& image, const std::string& /*transferSyntax*/) {
  if (Release().ImageReceived) return Release().ImageReceived(*this, core_, image);
  ServerLog& log = core_.log();
  const ServerSettings& opt = serverSettings();
  const auto on = [&](Setting s) { return opt.value(s) == 1; };

  if (Release().blinksOnEveryImage) core_.BlinkReceiveIndicator();
  if (core_.StopRequested) {
    core_.StopRequested = false;
    return {kStopped, "Receiving was stopped at the archive"};
  }
  const QString name = get(image, tags::PatientName);
  log.AddLog(QStringLiteral("----RECEIVING---- (") + get(image, tags::Modality) + QStringLiteral(") ") + name);

  QString patientID = get(image, tags::PatientID);
  if (const QString why = PatientIdRefusal(patientID, name); !why.isEmpty())
    return refuse(image, why, kRefused, PatientIdComment(patientID));
  if (on(Setting::chkCheckGender)) {
    const QString sex = get(image, tags::PatientSex);
    if (sex.isEmpty() || sex == QLatin1String("O"))
      return refuse(image, QStringLiteral("Invalid Gender.") + name, kRefused);
  }
  const PersonNameParts parts = Utilities::SplitPersonName(name, &log);
  DataBase& db = core_.database();

  if (on(Setting::chkDisregardDifferentName)) {
    db::Cursor c = run(db, lookup(db::Statement(QStringLiteral("SELECT Name_Last FROM PatientTable WHERE PatientID = ?"), {patientID})),
                       "the patient lookup failed");
    if (c.next()) {
      const QString stored = comparable(c.text(QStringLiteral("Name_Last")));
      const QString received = comparable(parts.last);
      if (!stored.contains(received)) {
        const QString why = QStringLiteral("Same ID, Different Last Name.DB:") + stored + QStringLiteral(" <> sending ") +
                            received + QStringLiteral(" for ") + patientID;
        if (opt.selected(Setting::optDisregard)) return refuse(image, why, kRefused);
        log.LogError(why, -1, patientID);
        // The image goes to the patient of that name and birth date, or to a new temporary ID.
        const auto birth = iv::date(get(image, tags::PatientBirthDate));
        db::Cursor same = run(db,
                              lookup(db::Statement(QStringLiteral("SELECT PatientID FROM PatientTable WHERE Name_First = ? AND "
                                                                  "Name_Middle = ? AND Name_Last = ? AND DateOfBirth = ?"),
                                                   {parts.first, parts.middle, parts.last, dateOrNull(birth)})),
                              "the patient lookup failed");
        const QString arrived = patientID;
        if (same.next()) {
          patientID = same.text(QStringLiteral("PatientID"));
          log.LogError(QStringLiteral("Using existing ID:") + patientID + QStringLiteral(" instead of ") + arrived, -1,
                       patientID);
        } else {
          const auto temporary = admin::NewTempPatientID(db);
          if (!temporary) throw StepError("the temporary patient ID lookup failed");
          patientID = *temporary;
        }
        put(image, tags::PatientID, patientID);
      }
    }
  }

  if (on(Setting::chkHospNumExist) && !patientID.left(2).toUpper().startsWith(QLatin1String("OS"))) {
    db::Connection* c = db.MainConnection();
    if (c) c->ensureDatabase(QStringLiteral("Patient_Data"));  // no-op once attached
    const QString table = c ? c->dialect().table(QStringLiteral("Patient_Data"), QStringLiteral("tbMaster"))
                            : QStringLiteral("tbMaster");
    db::Cursor m = run(db, lookup(db::Statement(QStringLiteral("SELECT LastName FROM %1 WHERE HospNum = ?").arg(table), {patientID})),
                       "the hospital patient lookup failed");
    if (!m.next())
      return refuse(image,
                    QStringLiteral("Name ") + name + QStringLiteral(" not for in Master database for ID:") + patientID,
                    kRefused);
  }

  if (on(Setting::chkCheckRequestNum) && get(image, tags::AccessionNumber).isEmpty())
    return refuse(image, QStringLiteral("No AccessionNumber"), kRefused);

  // The UIDs the image is filed under are checked before any row is written: as they came, and
  // again once one is made where the image lacks it.
  if (auto refused = RefuseNonUIDs(image)) return *refused;
  bool uidsMade = false;
  QString studyUID = get(image, tags::StudyInstanceUID);
  if (studyUID.isEmpty()) {
    uidsMade = true;
    // One error line and one Events row, whether the image is refused or filed under a new UID.
    const QString why = QStringLiteral("No STUDY UID. ") + name + QLatin1Char(' ');
    if (!on(Setting::chkCreateNewStudyUID)) {
      TraceCopy(image);
      return refuse(image, why, kRefused);
    }
    log.LogError(why, -1, patientID);
    const QString studyID = get(image, tags::StudyID);
    const QString seed = studyID + QChar(0x1f) + patientID;
    studyUID = StudyUIDForBlank(patientID, get(image, tags::SeriesInstanceUID),
                                studyID.isEmpty() ? QString() : MadeUID(studyID + QLatin1Char('.') + patientID, "14", seed),
                                seed);
    log.LogError((studyID.isEmpty() ? QStringLiteral("Creating new StudyUID ") : QStringLiteral("Using StudyID+PatID ")) +
                     studyUID,
                 0);
    put(image, tags::StudyInstanceUID, studyUID);
  }
  QString seriesUID = get(image, tags::SeriesInstanceUID);
  if (core_.TraceMode) log.AddLog(QStringLiteral("Series UID:") + seriesUID);
  if (seriesUID.isEmpty()) {
    // Without one made for it the image has no series to be filed in, now or when sent again.
    if (!on(Setting::chkCreateNewStudyUID)) return refuse(image, QStringLiteral("No SERIES UID. ") + name, kRefused);
    log.LogError(QStringLiteral("No SERIES UID. ") + name, 0);
    uidsMade = true;
    const QString seriesNumber = get(image, tags::SeriesNumber);
    seriesUID = MadeUID(studyUID + QLatin1Char('.') + seriesNumber, "15", studyUID + QChar(0x1f) + seriesNumber);
    put(image, tags::SeriesInstanceUID, seriesUID);
    log.LogError(QStringLiteral("Using SERIESUID ") + seriesUID, 0);
  }
  if (uidsMade) {
    if (auto refused = RefuseNonUIDs(image)) return *refused;
  }
  QString studyMovesFrom;
  std::optional<QString> heldFile;
  if (auto refused = RefuseHeldUIDs(image, patientID, studyMovesFrom, &heldFile)) return *refused;

  // Each refusal of a step is one the image meets again whenever it is sent (the checks above
  // make them rare); a failed statement throws and takes the error ending.
  QString failure;
  bool imageFailed = false, seriesFailed = false;
  DicomStatus status{dicom::Status::Success, {}};
  const auto steps = [&] {
    if (NeedsPatientRow(patientID)) {
      if (!InsertPatient(image)) {
        log.LogError(QStringLiteral("Cannot InsertPatient."), 0);
        failure = QStringLiteral("The patient row could not be written");
        return false;
      }
      LastPatientID = patientID;
    }
    if (NeedsStudyRow(studyUID)) {
      if (!InsertStudy(image)) {
        log.LogError(QStringLiteral("Cannot InsertStudy."), 0);
        failure = QStringLiteral("The study row could not be written");
        return false;
      }
      LastStudyUID = studyUID;
    }
    if (!InsertSeries(image)) {
      failure = QStringLiteral("Cannot Insert Series");
      seriesFailed = true;
      return false;
    }
    if (!Release().blinksOnEveryImage) core_.BlinkReceiveIndicator();
    imageStepRunning_ = true;
    if (!InsertImage(image, status, heldFile)) {
      log.LogError(QStringLiteral("Cannot InsertImage"), 0);
      if (status.code == dicom::Status::Success) status = {kNotStored, "The image was not stored"};
      imageFailed = true;
      return false;
    }
    return true;
  };
  bool written = false;
  archiveDiscFailed_ = false;
  if (auto refused = WriteReceiptRows(image, studyMovesFrom, steps, written)) return *refused;
  if (!written && imageFailed) {
    // The archive's own disc (full, failing, its folder not made): the sender keeps the image
    // and sends it again once there is room, and a copy here would cost the whole object at
    // every try.
    if (archiveDiscFailed_)
      log.AddLog(QStringLiteral("Image not stored for ") + name +
                 QStringLiteral("; no copy was kept: the archive's disc failed, and the sender keeps the image"));
    else
      SaveQuarantineCopy(image);
    return status;
  }
  if (!written) {
    if (seriesFailed) TraceCopy(image);
    return refuse(image, failure, kRefused);
  }

  const QString nameLine = QStringLiteral(" L: ") + parts.last + QStringLiteral(" F: ") + parts.first +
                           QStringLiteral(" M:") + parts.middle;
  if (nameLine != LastNameLine) {
    LastNameLine = nameLine;
    core_.AddReceived(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                      QStringLiteral(": ") + nameLine);
    log.LogEvent(QStringLiteral("Received ") + nameLine, QString(), 0);
  }
  UpdateHISOrderStatus(image);
  return status;
}

QString ImageReceiver::PatientIdRefusal(const QString& patientID, const QString& patientName) {
  if (patientID.isEmpty()) return QStringLiteral("No Patient ID.") + patientName;
  // A received value's blanks around it are its padding.
  QString problem = dicom::PatientIdProblem(patientID.trimmed());
  if (problem.isEmpty()) return {};
  if (problem.endsWith(dicom::kNothingChanged)) problem.chop(dicom::kNothingChanged.size());
  return problem + QLatin1Char(' ') + patientName;
}

std::string ImageReceiver::PatientIdComment(const QString& patientID) {
  if (patientID.isEmpty()) return "No Patient ID";
  const QString why = patientID.toUcs4().size() > 64           ? QStringLiteral("over 64 characters")
                      : patientID.contains(QLatin1Char('\\')) ? QStringLiteral("holds a backslash")
                      : patientID.trimmed().isEmpty()           ? QStringLiteral("blank")
                                                                : QStringLiteral("holds a control character");
  return CommentWithValue({}, patientID, QStringLiteral(" cannot be a Patient ID: ") + why);
}

std::string ImageReceiver::CommentWithValue(const QString& before, const QString& value, const QString& after) {
  // An Error Comment is one value of the default repertoire: "\" would part it in two.
  const auto plain = [](const QString& text) {
    std::string out;
    for (const QChar c : text) {
      if (c.isLowSurrogate()) continue;
      const char16_t u = c.unicode();
      out += u == u'\\' ? '/' : u < 0x20 || u == 0x7f ? ' ' : u > 0x7e ? '?' : char(u);
    }
    return out;
  };
  constexpr size_t kLimit = 64, kShortest = 8;
  const std::string head = plain(before), tail = plain(after);
  std::string shown = plain(value);
  const size_t room = kLimit > head.size() + tail.size() + 2 ? kLimit - head.size() - tail.size() - 2 : 0;
  if (shown.size() > room) shown = shown.substr(0, std::max(room, kShortest + 3) - 3) + "...";
  return (head + '"' + shown + '"' + tail).substr(0, kLimit);
}

bool ImageReceiver::IsReceivedUID(const QString& value) {
  if (value.isEmpty() || value.size() > 64) return false;
  for (const QString& component : value.split(QLatin1Char('.'))) {
    if (component.isEmpty()) return false;
    for (const QChar c : component)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

QString ImageReceiver::StudyUIDForBlank(const QString& patientID, const QString& seriesUID, const QString& made,
                                        const QString& seed) {
  DataBase& db = core_.database();
  // A failed lookup leaves the rule's own UID: the checks against what the archive holds run next.
  if (!seriesUID.isEmpty()) {
    db::Cursor c = db.ExecuteQuery(db::Statement(
        QStringLiteral("SELECT SE.StudyUID_FKey FROM SeriesTable SE INNER JOIN StudyTable ST ON SE.StudyUID_FKey = "
                       "ST.StudyUID WHERE SE.SeriesUID = ? AND ST.PatientID_FKey = ?"),
        {seriesUID, patientID}));
    if (c.ok() && c.next()) return c.value(0).toString().trimmed();
  }
  if (made.isEmpty()) return QString::fromStdString(dicom::GenerateUID());
  db::Cursor c = db.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT count(*) FROM StudyTable WHERE StudyUID = ? AND PatientID_FKey <> ?"),
                    {made, patientID}));
  if (c.ok() && c.next() && c.value(0).toLongLong() > 0)
    return QString::fromStdString(dicom::DicomDerivedUID("14", seed.toStdString()));
  return made;
}

std::optional<DicomStatus> ImageReceiver::RefuseNonUIDs(DicomDataSet& image) {
  const struct {
    DicomTag tag;
    const char* what;
  } uids[] = {{tags::StudyInstanceUID, "Study UID"},
              {tags::SeriesInstanceUID, "Series UID"},
              {tags::SOPInstanceUID, "SOP Instance UID"}};
  for (const auto& u : uids) {
    const QString what = QString::fromLatin1(u.what);
    // The bytes as they came: the toolkit's reading drops a UID's embedded blanks (CR and LF
    // among them) and ends it at a NUL, so a value it reads as a UID may be filed as another
    // than the one the file keeps. Padding (a trailing NUL, blanks at either end) is no part.
    if (const auto raw = image.receivedValue(u.tag)) {
      std::string_view bytes = *raw;
      while (!bytes.empty() && (bytes.back() == '\0' || bytes.back() == ' ')) bytes.remove_suffix(1);
      while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
      if (bytes.find_first_not_of("0123456789.") != std::string_view::npos) {
        // Shown with every byte that is not plain text as "?": a NUL would end the text early.
        QString shown;
        for (const char c : bytes) shown += c > 0x20 && c < 0x7f ? QLatin1Char(c) : QLatin1Char('?');
        return refuse(image,
                      QStringLiteral("\"%1\" is not a %2: it holds characters other than digits and periods. ")
                              .arg(shown, what) +
                          QString::fromStdString(image.getString(tags::PatientName)).trimmed(),
                      kRefused, CommentWithValue({}, shown, QStringLiteral(" is not a ") + what));
      }
    }
    // Read from the data set: the earlier releases change it without the receipt's kept values.
    const QString value = QString::fromStdString(image.getString(u.tag)).trimmed();
    if (value.isEmpty() || IsReceivedUID(value)) continue;
    QString why = dicom::UidProblem(what, value);
    if (why.endsWith(dicom::kNothingChanged)) why.chop(dicom::kNothingChanged.size());
    return refuse(image, why + QLatin1Char(' ') + QString::fromStdString(image.getString(tags::PatientName)).trimmed(),
                  kRefused, CommentWithValue({}, value, QStringLiteral(" is not a ") + what));
  }
  return std::nullopt;
}

std::optional<DicomStatus> ImageReceiver::RefuseHeldUIDs(DicomDataSet& image, const QString& patientID,
                                                         QString& studyMovesFrom, std::optional<QString>* heldFile) {
  studyMovesFrom.clear();
  if (heldFile) heldFile->reset();
  // Read from the data set: the earlier releases change it without the receipt's kept values.
  const auto fresh = [&](DicomTag tag) { return QString::fromStdString(image.getString(tag)).trimmed(); };
  const QString studyUID = fresh(tags::StudyInstanceUID), seriesUID = fresh(tags::SeriesInstanceUID),
                instanceUID = fresh(tags::SOPInstanceUID);
  DataBase& db = core_.database();
  const auto refusal = [&](const QString& held, const QString& comment) {
    const QString why = held + QStringLiteral("; the image of Patient ID ") + patientID + QStringLiteral(", Study UID ") +
                        studyUID + QStringLiteral(", Series UID ") + seriesUID + QStringLiteral(" (") +
                        fresh(tags::PatientName) + QStringLiteral(", ") + instanceUID + QStringLiteral(") was refused");
    core_.log().LogError(why, -1, patientID);
    return DicomStatus{kRefused, comment.toStdString()};
  };

  if (!studyUID.isEmpty()) {
    db::Cursor c = run(db, db::Statement(QStringLiteral("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?"), {studyUID}),
                       "the study lookup failed");
    // A study without a patient is no other patient's.
    const QString held = c.next() ? c.text(QStringLiteral("PatientID_FKey")).trimmed() : QString();
    if (!held.isEmpty() && held != patientID) {
      if (!core_.UpdateImageData)
        return refusal(QStringLiteral("Study UID ") + studyUID + QStringLiteral(" is held under Patient ID ") + held,
                       QStringLiteral("Study UID held under Patient ID ") + held);
      studyMovesFrom = held;  // the study step moves the study to this patient
    }
  }
  if (!seriesUID.isEmpty()) {
    db::Cursor c = run(db,
                       db::Statement(QStringLiteral("SELECT SE.StudyUID_FKey, ST.PatientID_FKey FROM SeriesTable SE "
                                                    "LEFT JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID "
                                                    "WHERE SE.SeriesUID = ?"),
                                     {seriesUID}),
                       "the series lookup failed");
    if (c.next()) {
      const QString heldStudy = c.text(QStringLiteral("StudyUID_FKey")).trimmed();
      if (heldStudy != studyUID)
        return refusal(QStringLiteral("Series UID ") + seriesUID + QStringLiteral(" is held under Study UID ") + heldStudy +
                           QStringLiteral(" of Patient ID ") + c.text(QStringLiteral("PatientID_FKey")).trimmed(),
                       QStringLiteral("Series held under study ") + heldStudy);
    }
  }
  if (!instanceUID.isEmpty()) {
    db::Cursor c = run(db,
                       db::Statement(QStringLiteral("SELECT I.SeriesUID_FKey, I.Filename, SE.StudyUID_FKey, "
                                                    "ST.PatientID_FKey FROM ImageTable I "
                                                    "LEFT JOIN SeriesTable SE ON I.SeriesUID_FKey = SE.SeriesUID "
                                                    "LEFT JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID "
                                                    "WHERE I.InstanceUID = ?"),
                                     {instanceUID}),
                       "the image lookup failed");
    // The same instance in the same series (whose study the checks above passed) is a duplicate.
    if (c.next()) {
      const QString heldSeries = c.text(QStringLiteral("SeriesUID_FKey")).trimmed();
      const QString heldStudy = c.text(QStringLiteral("StudyUID_FKey")).trimmed();
      if (heldSeries != seriesUID)
        return refusal(QStringLiteral("SOP Instance UID ") + instanceUID + QStringLiteral(" is held under Series UID ") +
                           heldSeries + QStringLiteral(", Study UID ") + heldStudy + QStringLiteral(" of Patient ID ") +
                           c.text(QStringLiteral("PatientID_FKey")).trimmed(),
                       heldStudy != studyUID ? QStringLiteral("Instance held under study ") + heldStudy
                                             : QStringLiteral("Instance held under series ") + heldSeries);
      if (heldFile) *heldFile = c.text(QStringLiteral("Filename")).trimmed();
    }
  }
  return std::nullopt;
}

std::optional<DicomStatus> ImageReceiver::WriteReceiptRows(DicomDataSet& image, const QString& studyMovesFrom,
                                                           const std::function<bool()>& steps, bool& written) {
  written = false;
  DataBase& db = core_.database();
  // First, so that the Events rows asked for are written once everything below has ended.
  const DataBase::EventHold events(db);
  db::Connection* conn = db.MainConnection();
  QString error;
  if (!conn || !conn->writeTransaction(&error))
    throw StepError(("the rows of the image could not be written: " + (conn ? error : QStringLiteral("no connection")))
                        .toStdString());
  // The files of other images follow changed rows under "Auto-update Study and Patient data",
  // for which a receipt holds the archive lock alone (see lockArchive).
  const bool followRows = core_.UpdateImageData;
  if (followRows && conn->holdsArchiveLock() && !conn->holdsArchiveLockExclusively()) {
    conn->rollback();
    throw StepError("\"Auto-update Study and Patient data\" was set while the image was received");
  }
  const QString studyUID = QString::fromStdString(image.getString(tags::StudyInstanceUID)).trimmed();
  const QString patientID = QString::fromStdString(image.getString(tags::PatientID)).trimmed();
  // The patient's attributes as the files carry them, from its row; nothing without one.
  const auto patientValues = [&]() -> std::optional<dicom::FileValues> {
    db::Cursor p = run(db,
                       db::Statement(QStringLiteral("SELECT Name_Last, Name_First, Name_Middle, Name_Title, DateOfBirth, "
                                                    "Sex FROM PatientTable WHERE PatientID = ?"),
                                     {patientID}),
                       "the patient lookup failed");
    if (!p.next()) return std::nullopt;
    return dicom::PatientFileValues(patientID, p.text(QStringLiteral("Name_Last")), p.text(QStringLiteral("Name_First")),
                                    p.text(QStringLiteral("Name_Middle")), p.text(QStringLiteral("Name_Title")),
                                    p.date(QStringLiteral("DateOfBirth")), p.text(QStringLiteral("Sex")));
  };
  // The study's attributes as a query answers them from its row, those an image can change
  // (Body Part Examined, which differs from one series to the next, stays each file's own).
  const auto studyValues = [&]() -> std::optional<dicom::FileValues> {
    db::Cursor s = run(db,
                       db::Statement(QStringLiteral("SELECT AccessionNumber, StudyID, StudyDescription, "
                                                    "ReferringPhysician_Last, ReferringPhysician_First, "
                                                    "ReferringPhysician_Middle, ReferringPhysician_Title "
                                                    "FROM StudyTable WHERE StudyUID = ?"),
                                     {studyUID}),
                       "the study lookup failed");
    if (!s.next()) return std::nullopt;
    const auto column = [&](const char* name) { return s.text(QString::fromLatin1(name)).trimmed(); };
    return dicom::FileValues{
        {tags::AccessionNumber, column("AccessionNumber")},
        {tags::StudyID, column("StudyID")},
        {tags::StudyDescription, column("StudyDescription")},
        {tags::ReferringPhysicianName,
         dicom::DicomAnswerName(QStringList{column("ReferringPhysician_Last"), column("ReferringPhysician_First"),
                                            column("ReferringPhysician_Middle"), column("ReferringPhysician_Title")}
                                    .join(QLatin1Char('^')))}};
  };
  dicom::FileRewrite files;  // temporaries not put in place go with it
  std::optional<qint64> rewrite;  // its number in the record of files due
  std::vector<dicom::RecordedFile> recorded;  // the files it prepared, each with its image
  bool temporariesNoted = false;
  // The list of temporaries goes once the transaction has ended, whichever way.
  struct Unnote {
    const bool& noted;
    ~Unnote() {
      if (noted) dicom::DoneWithRewriteTemporaries();
    }
  } unnote{temporariesNoted};
  QStringList missing;
  QString what;     // the change the files follow
  QString whose;    // the Patient ID or Study UID it is the change of
  // The end of the transaction, whichever way: rows a rolled-back step wrote are not there for
  // the next image to skip, and the files written for them go (after the rollback, which the
  // inner block's end makes).
  struct Ending {
    ImageReceiver& receiver;
    const bool& written;
    ~Ending() {
      receiver.inReceipt_ = false;
      if (!written) {
        receiver.LastPatientID.clear();
        receiver.LastStudyUID.clear();
        for (auto undo = receiver.onRollback_.rbegin(); undo != receiver.onRollback_.rend(); ++undo) (*undo)();
      }
      receiver.onRollback_.clear();
      receiver.afterCommit_.clear();
    }
  } ending{*this, written};
  afterCommit_.clear();
  onRollback_.clear();
  inReceipt_ = true;
  {
    db::Transaction rows(*conn, true);
    const std::optional<dicom::FileValues> before = followRows ? patientValues() : std::nullopt;
    const std::optional<dicom::FileValues> studyBefore = followRows ? studyValues() : std::nullopt;
    if (!steps()) return std::nullopt;
    if (!followRows) {
      // Receipts of other programs run beside this one: the rows as they now stand must hold
      // the image as it was checked. A conflicting image another program filed meanwhile
      // (their rows went in first) refuses this one.
      QString moved;
      if (auto conflict = RefuseHeldUIDs(image, patientID, moved)) return conflict;
    }
    const std::optional<dicom::FileValues> after = followRows ? patientValues() : std::nullopt;
    if (followRows && !after) throw StepError("the patient row is missing");
    const std::optional<dicom::FileValues> studyAfter = followRows ? studyValues() : std::nullopt;
    // The files take only what the steps changed, so that every other element keeps its bytes,
    // and a name as the image carries it: the rows keep fewer name components than a file (no
    // suffix), and a name rebuilt from them would lose the others.
    const auto asImageHolds = [&](dicom::FileValues values) {
      for (auto& [tag, value] : values)
        if (tag == tags::PatientName || tag == tags::ReferringPhysicianName)
          value = QString::fromStdString(image.getString(tag)).trimmed();
      return values;
    };
    dicom::FileValues patientChanges =
        before ? asImageHolds(dicom::ChangedValues(*before, *after)) : dicom::FileValues{};
    dicom::FileValues studyChanges =
        studyBefore && studyAfter ? asImageHolds(dicom::ChangedValues(*studyBefore, *studyAfter)) : dicom::FileValues{};
    // The rows keep no suffix and fewer parts of a name than a file: a name that differs from
    // the files only there shows in no row. Where the rows show no change of it, one stored file
    // of the study (of the patient, where the study holds no other image or came from another
    // patient) says what the files hold.
    const auto namesHeld = [&](const QString& where, const QString& key) -> std::optional<std::pair<QString, QString>> {
      QString stored;
      {
        db::Cursor f = run(db,
                           db::Statement(QStringLiteral("SELECT I.Filename FROM ImageTable I INNER JOIN SeriesTable SE ON "
                                                        "I.SeriesUID_FKey = SE.SeriesUID INNER JOIN StudyTable ST ON "
                                                        "SE.StudyUID_FKey = ST.StudyUID WHERE ") +
                                             where + QStringLiteral(" AND I.InstanceUID <> ?"),
                                         {key, QString::fromStdString(image.getString(tags::SOPInstanceUID)).trimmed()}),
                           "the images to compare could not be listed");
        if (!f.next()) return std::nullopt;
        stored = f.text(QStringLiteral("Filename"));
      }
      for (const StoredCopy& copy : StoredCopies(stored)) {
        DicomDataSet held;
        if (!held.readFile(copy.file.string())) continue;
        return std::pair{QString::fromStdString(held.getString(tags::PatientName)).trimmed(),
                         QString::fromStdString(held.getString(tags::ReferringPhysicianName)).trimmed()};
      }
      return std::nullopt;
    };
    const auto holds = [](const dicom::FileValues& changes, DicomTag tag) {
      for (const auto& changed : changes)
        if (changed.first == tag) return true;
      return false;
    };
    const auto received = [&](DicomTag tag) { return QString::fromStdString(image.getString(tag)).trimmed(); };
    const bool askPatient = before && !holds(patientChanges, tags::PatientName);
    const bool askStudy = studyBefore && studyAfter && Release().autoUpdatesReferringPhysician &&
                          !holds(studyChanges, tags::ReferringPhysicianName);
    const bool studyOfPatient = studyBefore && studyMovesFrom.isEmpty();
    std::optional<std::pair<QString, QString>> ofStudy, ofPatient;
    if (askStudy || (askPatient && studyOfPatient)) ofStudy = namesHeld(QStringLiteral("ST.StudyUID = ?"), studyUID);
    if (askPatient)
      ofPatient = studyOfPatient && ofStudy ? ofStudy : namesHeld(QStringLiteral("ST.PatientID_FKey = ?"), patientID);
    if (askPatient && ofPatient && ofPatient->first != received(tags::PatientName))
      patientChanges.push_back({tags::PatientName, received(tags::PatientName)});
    if (askStudy && ofStudy && ofStudy->second != received(tags::ReferringPhysicianName))
      studyChanges.push_back({tags::ReferringPhysicianName, received(tags::ReferringPhysicianName)});
    const bool patientChanged = !patientChanges.empty();
    // The study's files take the values of its row that the steps changed, and the patient's:
    // all of them when the study moved to it, those that changed when the patient row changed
    // (which takes the patient's other files along). Each file is prepared once, with all it
    // takes.
    dicom::FileValues forStudy = !studyMovesFrom.isEmpty() && after ? asImageHolds(*after) : patientChanges;
    for (const auto& changed : studyChanges) forStudy.push_back(changed);
    const QString listing = QStringLiteral(
        "SELECT I.Filename FROM ImageTable I INNER JOIN SeriesTable SE ON I.SeriesUID_FKey = SE.SeriesUID "
        "INNER JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID WHERE ");
    const QString patientNotUpdated = QStringLiteral("Patient ID ") + patientID + QStringLiteral(" was not updated");
    struct Pass {
      db::Statement images;
      const dicom::FileValues* values;
      QString what;
      QString whose;
    };
    std::vector<Pass> passes;
    if (!forStudy.empty())
      passes.push_back({db::Statement(listing + QStringLiteral("ST.StudyUID = ?"), {studyUID}), &forStudy,
                        !studyMovesFrom.isEmpty()
                            ? QStringLiteral("Study UID ") + studyUID + QStringLiteral(" was not moved from Patient ID ") +
                                  studyMovesFrom + QStringLiteral(" to Patient ID ") + patientID
                        : patientChanged ? patientNotUpdated
                                         : QStringLiteral("Study UID ") + studyUID + QStringLiteral(" was not updated"),
                        !studyMovesFrom.isEmpty() || !patientChanged ? studyUID : patientID});
    if (patientChanged)
      passes.push_back({db::Statement(listing + QStringLiteral("ST.PatientID_FKey = ?"), {patientID}), &patientChanges,
                        patientNotUpdated, patientID});
    // Every file due, with what it takes (each is prepared once, with the first pass's values).
    struct Due {
      StoredCopy copy;
      QString image;  // the stored name of its image
      const dicom::FileValues* values;
      const QString* what;
      const QString* whose;
    };
    std::vector<Due> due;
    for (const Pass& pass : passes) {
      QStringList stored;
      {
        db::Cursor f = run(db, pass.images, "the images to rewrite could not be listed");
        while (f.next()) stored << f.text(QStringLiteral("Filename"));
      }
      for (const QString& name : stored) {
        const std::vector<StoredCopy> copies = StoredCopies(name);
        for (const StoredCopy& copy : copies) due.push_back({copy, name, pass.values, &pass.what, &pass.whose});
        if (copies.empty() && !missing.contains(name)) missing << name;
      }
    }
    if (!due.empty()) {
      // Numbered before any temporary is written, so that they carry the number the record
      // written with the rows gives them, and listed, so that a crash before the commit leaves
      // none that nobody knows of.
      rewrite = dicom::BeginRecordedRewrite(*conn, error);
      if (!rewrite) throw StepError(("the rewrite of the files could not be recorded: " + error).toStdString());
      const std::string suffix = dicom::IdentityEditSuffix(*rewrite);
      files.nameTemporaries(suffix);
      std::vector<std::filesystem::path> temporaries;
      for (const Due& d : due) temporaries.push_back(std::filesystem::path(d.copy.file.string() + suffix));
      if (const QString why = dicom::NoteRewriteTemporaries(*rewrite, temporaries); !why.isEmpty())
        throw StepError(("the rewrite of the files could not be recorded: " + why).toStdString());
      temporariesNoted = true;
    }
    for (const Due& d : due) {
      what = *d.what;
      whose = *d.whose;
      if (!files.prepare(d.copy.file, *d.values, error)) break;
      bool again = false;
      for (const dicom::RecordedFile& r : recorded) again = again || r.file == d.copy.logical;
      if (!again) recorded.push_back({d.copy.logical, d.image});
    }
    if (error.isEmpty() && rewrite) {
      if (const QString why = dicom::RecordRewrite(*conn, *rewrite, recorded, &files); !why.isEmpty())
        throw StepError(("the rewrite of the files could not be recorded: " + why).toStdString());
    }
    if (error.isEmpty() && !rows.commit()) {
      conn->rollback();
      throw StepError("the rows of the image could not be committed");
    }
  }
  if (error.isEmpty() && rewrite && dicom::IdentityEditStep) dicom::IdentityEditStep("committed", 0);
  // Rolled back by now, so the refusal's Events row stays.
  // The comment names what was not updated and why; the log keeps the file.
  if (!error.isEmpty())
    return refuse(image, what + QStringLiteral(": ") + error, kRefused,
                  CommentWithValue({}, whose, QStringLiteral(" not updated: a stored file cannot be rewritten")));
  written = true;
  const std::vector<std::filesystem::path> stayed = files.commit();
  for (const std::filesystem::path& file : stayed)
    core_.log().LogError(QStringLiteral("Not rewritten after a change of its patient or study (put in place at the "
                                        "next start): ") +
                             QString::fromStdString(file.string()),
                         -1, patientID);
  // Files that stayed behind keep the record, and their temporaries, for the next start.
  if (rewrite && stayed.empty())
    if (const QString why = dicom::ForgetRewrite(*conn, *rewrite); !why.isEmpty())
      core_.log().LogError(QStringLiteral("The record of a finished rewrite could not be removed: ") + why, -1);
  for (const QString& name : missing) core_.log().AddLog(QStringLiteral("Not on disk, not rewritten: ") + name);
  for (const auto& work : afterCommit_) work();
  return std::nullopt;
}

bool ImageReceiver::ForwardWhenFiled(const QString& instanceUID, bool changed) {
  const bool autoEcho = serverSettings().value(Setting::chkAuotEcho) == 1;
  if (!autoEcho && !changed) return true;
  db::Connection* c = core_.database().MainConnection();
  if (!c) return false;
  // A node may have, or be getting, the copy this one replaced: counted as a rewrite of the
  // file, so that a confirmation of the older copy marks nothing, and owed again where it went.
  if (changed && !dicom::CountFileRewrite(*c, QStringLiteral("InstanceUID = ?"), {instanceUID}).isEmpty())
    return false;
  if (!autoEcho) return true;
  if (!core_.database().ExecuteQuery(db::RecordForwarding(*c, core_.aeTitle(), true, QStringLiteral("InstanceUID = ?"), {instanceUID})).ok())
    return false;
  AfterCommit([this, instanceUID] {
    if (core_.queueReceivedImage) core_.queueReceivedImage(instanceUID);
  });
  return true;
}

bool ImageReceiver::ChangesForwardedCopy(const DicomDataSet& image, const QString& instanceUID, const QString& held) {
  if (serverSettings().value(Setting::chkAuotEcho) != 1 && !core_.SendEveryMin) {
    db::Connection* c = core_.database().MainConnection();
    if (!c) return true;
    const db::Dialect& d = c->dialect();
    db::Cursor r = core_.database().ExecuteQuery(db::Statement(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE InstanceUID = ? AND (SyncStatus = '1' OR InstanceUID IN "
                       "(SELECT InstanceUID FROM %2 WHERE InstanceUID = ?))")
            .arg(d.table(QStringLiteral("DICOM"), QStringLiteral("ImageTable")),
                 d.table(QStringLiteral("DICOM"), QString::fromLatin1(db::kForwardingOwedTable))),
        {instanceUID, instanceUID}));
    if (!r.ok()) throw StepError("the forwarding of the image could not be read");
    if (r.next() && r.value(0).toLongLong() == 0) return false;
  }
  const auto file = files::logicalToFile(held.toStdString());
  return !file || !dicom::sameValuesAsFile(image, file->string());
}

void ImageReceiver::AfterCommit(std::function<void()> work) {
  if (!inReceipt_) return work();
  afterCommit_.push_back(std::move(work));
}

void ImageReceiver::OnRollback(std::function<void()> undo) {
  if (inReceipt_) onRollback_.push_back(std::move(undo));
}

QStringList ImageReceiver::StoredCopyNames(const QString& name) {
  const auto text = [](Setting s) { return QString::fromStdString(serverSettings().text(s)); };
  const Utilities::LocationFolders folders{text(Setting::txtCache), text(Setting::txtArchive), text(Setting::txtDrive)};
  // The copy the receipt kept in the cache folder is listed too: a release may not read from it,
  // and another one would then send it.
  QStringList names{name, Utilities::ResolveImageLocation(name, folders, QDate::currentDate().year())};
  if (!folders.cache.isEmpty()) names << folders.cache + name.mid(3);
  names.removeAll(QString());
  names.removeDuplicates();
  return names;
}

std::vector<ImageReceiver::StoredCopy> ImageReceiver::StoredCopies(const QString& name) {
  std::vector<StoredCopy> found;
  for (const QString& logical : StoredCopyNames(name)) {
    const auto file = files::logicalToFile(logical.toStdString());
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) continue;
    bool again = false;
    for (const StoredCopy& f : found) again = again || std::filesystem::equivalent(f.file, *file, ec);
    if (!again) found.push_back({logical, *file});
  }
  return found;
}

void ImageReceiver::RemoveReplacedCopies(const QString& replaced, const ImagePaths& now) {
  for (const auto& [logical, file] : StoredCopies(replaced)) {
    std::error_code ec;
    // A copy that is also one of the new files (the same path on another drive letter) stays.
    if (std::filesystem::equivalent(file, now.fileOnDisk, ec) ||
        (!now.cacheCopy.isEmpty() && std::filesystem::equivalent(file, now.cacheCopyOnDisk, ec)))
      continue;
    if (std::filesystem::remove(file, ec))
      core_.log().AddLog(QStringLiteral("Replaced by ") + now.file + QStringLiteral(", removed: ") +
                         QString::fromStdString(file.string()));
    else if (ec)
      core_.log().LogError(QStringLiteral("InsertImage the replaced file ") + QString::fromStdString(file.string()) +
                               QStringLiteral(" could not be removed: ") + QString::fromStdString(ec.message()),
                           -1);
  }
}

void ImageReceiver::LogStudyPatientChange(const QString& studyUID, const QString& from, const QString& to) {
  const QString text = QStringLiteral("Study UID ") + studyUID + QStringLiteral(" moved from Patient ID ") + from +
                       QStringLiteral(" to Patient ID ") + to;
  // Said once the move is committed: a receipt whose rows roll back moved nothing.
  AfterCommit([this, text, to] {
    core_.log().AddLog(text);
    core_.log().LogEvent(text, to, 0);
  });
}

}  // namespace tavren::server

namespace tavren::server {

namespace {

// Parts of a person name as the database keeps them. Only a missing patient name is worth the
// log's "No Name."; a study without a referring physician is common.
PersonNameParts nameParts(const DicomDataSet& image, DicomTag tag, ServerLog& log) {
  const QString value = get(image, tag);
  const bool patient = tag == tags::PatientName;
  return Utilities::SplitPersonName(value.isEmpty() ? std::optional<QString>() : std::optional<QString>(value),
                                    patient ? &log : nullptr);
}

QVariant timeOrNull(const std::optional<QTime>& t) { return t ? QVariant(*t) : QVariant(QMetaType(QMetaType::QTime)); }

}  // namespace

bool ImageReceiver::NeedsPatientRow(const QString& patientID) {
  if (patientID != LastPatientID || core_.UpdateImageData) return true;
  return !run(core_.database(), db::Statement(QStringLiteral("SELECT 1 FROM PatientTable WHERE PatientID = ?"), {patientID}),
              "the patient lookup failed")
              .next();
}

bool ImageReceiver::NeedsStudyRow(const QString& studyUID) {
  if (studyUID != LastStudyUID || core_.UpdateImageData) return true;
  return !run(core_.database(), db::Statement(QStringLiteral("SELECT 1 FROM StudyTable WHERE StudyUID = ?"), {studyUID}),
              "the study lookup failed")
              .next();
}

bool ImageReceiver::InsertPatient(DicomDataSet& image) {
  ServerLog& log = core_.log();
  DataBase& db = core_.database();
  const QString id = get(image, tags::PatientID);
  if (id.isEmpty()) {
    log.AddLog(QStringLiteral("No Patient ID"));
    return false;
  }
  const PersonNameParts n = nameParts(image, tags::PatientName, log);
  const QString birthText = get(image, tags::PatientBirthDate);
  const auto birth = iv::date(birthText);
  // An empty birth date is a valid one: unknown.
  if (!birth && !birthText.trimmed().isEmpty())
    log.LogError(n.last + QStringLiteral(", ") + n.first + QStringLiteral(" - Invalid Birthdate: ") + birthText, 0);
  const QString sex = get(image, tags::PatientSex);

  db::Cursor row = run(db,
                       db::Statement(QStringLiteral("SELECT Name_First, Name_Middle, Name_Last, DateOfBirth, Sex "
                                                    "FROM PatientTable WHERE PatientID = ?"),
                                     {id}),
                       "the patient lookup failed");
  db::Connection* c = db.MainConnection();
  if (!row.next()) {
    // Two stores racing on one patient make one row.
    const db::Statement insert(
        c->dialect().upsert(QStringLiteral("PatientTable"), {QStringLiteral("PatientID")},
                            {QStringLiteral("PatientID"), QStringLiteral("Name_First"), QStringLiteral("Name_Middle"),
                             QStringLiteral("Name_Last"), QStringLiteral("Name_Title"), QStringLiteral("DateOfBirth"),
                             QStringLiteral("Sex")},
                            {}),
        {id, n.first, n.middle, n.last, n.title, dateOrNull(birth), sex});
    run(db, insert, "the patient row could not be written");
    return true;
  }
  if (!core_.UpdateImageData) return true;
  // A side that is NULL counts as equal.
  QStringList sets;
  QVariantList values;
  const auto differs = [&](const char* column, const QVariant& now) {
    const QString col = QString::fromLatin1(column);
    if (row.isNull(col) || now.isNull()) return;
    const bool same = now.typeId() == QMetaType::QDate ? row.date(col) == now.toDate() : row.text(col) == now.toString();
    if (same) return;
    sets << col + QStringLiteral(" = ?");
    values << now;
  };
  differs("Name_First", n.first);
  differs("Name_Middle", n.middle);
  differs("Name_Last", n.last);
  differs("DateOfBirth", dateOrNull(birth));
  differs("Sex", sex);
  if (sets.isEmpty()) return true;
  log.AddLog(QStringLiteral("Data Updated"));
  values << id;
  run(db, db::Statement(QStringLiteral("UPDATE PatientTable SET %1 WHERE PatientID = ?").arg(sets.join(u',')), values),
      "the patient row could not be updated");
  return true;
}

bool ImageReceiver::InsertStudy(DicomDataSet& image) {
  ServerLog& log = core_.log();
  DataBase& db = core_.database();
  const QString name = get(image, tags::PatientName);

  QString description = iv::text(image, tags::StudyDescription);
  if (description.isEmpty()) {
    const struct {
      DicomTag tag;
      const char* note;
    } fallbacks[] = {{tags::BodyPartExamined, "No Study Description, using: Body Part Examined"},
                     {tags::CodeMeaning, "Study Description using: Code Meaning"},
                     {tags::ProtocolName, "Study Description using: ' Protocol Name"}};
    for (const auto& f : fallbacks) {
      description = iv::text(image, f.tag);
      if (!description.isEmpty()) {
        log.AddLog(QString::fromLatin1(f.note));
        break;
      }
    }
    if (description.isEmpty())
      log.LogError(QStringLiteral("No Study Description. ") + name, -1, get(image, tags::PatientID));
  }

  const QString studyUID = get(image, tags::StudyInstanceUID);
  if (core_.TraceMode) log.AddLog(QStringLiteral("SELECT * FROM STUDYTABLE WHERE STUDYUID='") + studyUID + "' ");
  db::Cursor row = run(db,
                       db::Statement(QStringLiteral("SELECT PatientID_FKey, AccessionNumber, StudyID, StudyDescription, "
                                                    "BodyPartExamined, ReferringPhysician_Last, ReferringPhysician_First, "
                                                    "ReferringPhysician_Middle, ReferringPhysician_Title FROM StudyTable "
                                                    "WHERE StudyUID = ?"),
                                     {studyUID}),
                       "the study lookup failed");
  const PersonNameParts doctor = nameParts(image, tags::ReferringPhysicianName, log);

  if (!row.next()) {
    // Content date and time first; dates that do not parse are stored NULL and logged.
    QString dateText = iv::text(image, tags::ContentDate);
    if (dateText.isEmpty()) dateText = iv::text(image, tags::StudyDate);
    const auto date = iv::date(dateText);
    if (!date && !dateText.isEmpty()) log.LogError(QStringLiteral("Invalid Study Date ") + dateText + ' ' + name, 0);
    QString timeText = iv::text(image, tags::ContentTime);
    if (timeText.isEmpty()) timeText = iv::text(image, tags::StudyTime);
    std::optional<QTime> time = iv::time(timeText);
    if (timeText.isEmpty()) {
      log.LogError(QStringLiteral("No Study Time. ") + name, -1, get(image, tags::PatientID));
      time = QTime(12, 0, 0);
    } else if (!time) {
      log.LogError(QStringLiteral("Invalid Study Time ") + timeText + ' ' + name, 0);
    }
    const QStringList columns{
        QStringLiteral("StudyUID"), QStringLiteral("PatientID_FKey"), QStringLiteral("StudyDate"),
        QStringLiteral("StudyTime"), QStringLiteral("AccessionNumber"), QStringLiteral("StudyID"),
        QStringLiteral("ReferringPhysician_First"), QStringLiteral("ReferringPhysician_Middle"),
        QStringLiteral("ReferringPhysician_Last"), QStringLiteral("ReferringPhysician_Title"),
        QStringLiteral("StudyDescription"), QStringLiteral("BodyPartExamined"), QStringLiteral("ProtocolName"),
        QStringLiteral("InstitutionName"), QStringLiteral("ModalitiesInStudy")};
    const db::Statement insert(
        db.MainConnection()->dialect().upsert(QStringLiteral("StudyTable"), {QStringLiteral("StudyUID")}, columns, {}),
        {studyUID, get(image, tags::PatientID), dateOrNull(date), timeOrNull(time), get(image, tags::AccessionNumber),
         get(image, tags::StudyID), doctor.first, doctor.middle, doctor.last, doctor.title, description,
         iv::text(image, tags::BodyPartExamined), iv::text(image, tags::ProtocolName), iv::text(image, tags::InstitutionName),
         get(image, tags::Modality)});
    run(db, insert, "the study row could not be written");
    return true;
  }

  if (core_.TraceMode) log.AddLog(QStringLiteral("study exists: ") + studyUID);
  if (!core_.UpdateImageData) return true;
  QStringList sets;
  QVariantList values;
  const auto differs = [&](const char* column, const QString& now, bool emptyCounts = false) {
    const QString col = QString::fromLatin1(column);
    if (row.isNull(col) || (now.isEmpty() && !emptyCounts)) return;
    if (row.text(col) == now) return;
    sets << col + QStringLiteral(" = ?");
    values << now;
  };
  const QString heldBy = row.text(QStringLiteral("PatientID_FKey")).trimmed();
  differs("PatientID_FKey", get(image, tags::PatientID));
  const bool patientChanged = !sets.isEmpty();
  differs("AccessionNumber", get(image, tags::AccessionNumber));
  differs("StudyID", get(image, tags::StudyID));
  differs("StudyDescription", description);
  differs("BodyPartExamined", iv::text(image, tags::BodyPartExamined));
  // No referring physician empties the stored name. The name changes whole, whichever of its
  // parts differs, so that the row (and the files rewritten from it) never joins one doctor's
  // family name to another's given name, nor keeps a doctor's old given name.
  if (!row.isNull(QStringLiteral("ReferringPhysician_Last"))) {
    const QStringList columns{QStringLiteral("ReferringPhysician_Last"), QStringLiteral("ReferringPhysician_First"),
                              QStringLiteral("ReferringPhysician_Middle"), QStringLiteral("ReferringPhysician_Title")};
    const QStringList now{doctor.last, doctor.first, doctor.middle, doctor.title};
    bool changed = false;
    for (qsizetype i = 0; i < columns.size(); ++i) changed = changed || row.text(columns[i]) != now[i];
    if (changed)
      for (qsizetype i = 0; i < columns.size(); ++i) {
        sets << columns[i] + QStringLiteral(" = ?");
        values << now[i];
      }
  }
  if (sets.isEmpty()) return true;
  log.AddLog(QStringLiteral("Data Updated"));
  values << studyUID;
  run(db, db::Statement(QStringLiteral("UPDATE StudyTable SET %1 WHERE StudyUID = ?").arg(sets.join(u',')), values),
      "the study row could not be updated");
  if (patientChanged) LogStudyPatientChange(studyUID, heldBy, get(image, tags::PatientID));
  return true;
}

bool ImageReceiver::InsertSeries(DicomDataSet& image) {
  ServerLog& log = core_.log();
  DataBase& db = core_.database();
  const QString seriesUID = get(image, tags::SeriesInstanceUID);
  if (core_.TraceMode) log.AddLog(QStringLiteral("Series UID:") + seriesUID);
  if (seriesUID.isEmpty()) {
    log.LogError(QStringLiteral("InsertSeries: No SeriesUID"), 0);
    return false;
  }
  QString number;
  if (!present(image, tags::SeriesNumber)) {
    log.LogError(QStringLiteral("No Series Number"), 0);
    number = QStringLiteral("1");
  } else {
    number = iv::numberText(get(image, tags::SeriesNumber));
  }
  db::Cursor row = run(db, db::Statement(QStringLiteral("SELECT SeriesUID FROM SeriesTable WHERE SeriesUID = ?"), {seriesUID}),
                       "the series lookup failed");
  if (row.next()) return true;  // a known series is never changed
  const db::Statement insert(
      db.MainConnection()->dialect().upsert(
          QStringLiteral("SeriesTable"), {QStringLiteral("SeriesUID")},
          {QStringLiteral("SeriesUID"), QStringLiteral("StudyUID_FKey"), QStringLiteral("Modality"),
           QStringLiteral("SeriesNumber"), QStringLiteral("SeriesDescription")},
          {}),
      {seriesUID, get(image, tags::StudyInstanceUID), get(image, tags::Modality), number, iv::text(image, tags::SeriesDescription)});
  if (core_.TraceMode) log.AddLog(QStringLiteral("InsertSeries: ") + insert.sql);
  run(db, insert, "the series row could not be written");
  return true;
}

bool ImageReceiver::InsertImage(DicomDataSet& image, DicomStatus& status, const std::optional<QString>& heldFile) {
  ServerLog& log = core_.log();
  DataBase& db = core_.database();
  const ServerSettings& opt = serverSettings();
  const QString instanceUID = get(image, tags::SOPInstanceUID);
  const QString name = get(image, tags::PatientName);
  // Every refusal's Events row names the patient.
  const QString patientID = get(image, tags::PatientID);
  if (instanceUID.isEmpty()) {
    log.LogError(QStringLiteral("No InstanceUID"), 0);
    status = {kRefused, "No SOP Instance UID"};
    return false;
  }

  ImagePathParts parts;
  // An image without a usable study date is filed under its content date, else today.
  auto date = iv::date(iv::text(image, tags::StudyDate));
  if (!date) date = iv::date(iv::text(image, tags::ContentDate));
  parts.studyDate = date ? *date : QDate::currentDate();
  parts.storeByInstitution = opt.value(Setting::chkStorebyInst) == 1;
  parts.institutionName = iv::text(image, tags::InstitutionName);
  parts.modality = get(image, tags::Modality);
  parts.patientID = patientID;
  parts.studyUID = get(image, tags::StudyInstanceUID);
  if (present(image, tags::SeriesNumber)) parts.seriesNumber = get(image, tags::SeriesNumber);
  parts.instanceNumber = get(image, tags::InstanceNumber);
  parts.sopInstanceUID = instanceUID;
  QString error;
  bool tooLong = false;
  const QString cacheFolder = QString::fromStdString(opt.text(Setting::txtCache));
  auto paths =
      Utilities::BuildImagePaths(QString::fromStdString(opt.text(Setting::txtDrive)), cacheFolder, parts, &error, &tooLong);
  if (!paths) {
    log.LogError(QStringLiteral("InsertImage ") + error, -1, patientID);
    // A path the image's own values make too long stays so whenever it is sent.
    status = {tooLong ? kRefused : kNotStored, error.toStdString()};
    return false;
  }
  if (core_.TraceMode) log.AddLog(QStringLiteral("filename: ") + paths->file);

  if (opt.value(Setting::chkDisregardDuplicates) == 1 && heldFile) {
    log.AddLog(QStringLiteral("Duplicate received for ") + instanceUID);
    status = {dicom::Status::Success, {}};
    return true;
  }

  // The same instance again leaves one file, the one its row names: a row this receipt does not
  // rename keeps its file, which the image replaces (with its cache copy); a row that takes the
  // new name (auto-update) loses its old file and copies once it names the new one.
  const QStringList columns{QStringLiteral("InstanceUID"), QStringLiteral("SeriesUID_FKey"),
                            QStringLiteral("InstanceNumber"), QStringLiteral("Filename")};
  const QStringList updates = core_.UpdateImageData ? columns.mid(1) : QStringList();
  QString replaced;  // the stored path the row leaves
  {
    const QString heldName = heldFile.value_or(QString());
    if (!heldName.isEmpty() && heldName != paths->file) {
      if (!updates.isEmpty()) {
        replaced = heldName;
      } else {
        std::string why;
        ImagePaths kept;
        kept.file = heldName;
        if (!cacheFolder.isEmpty()) kept.cacheCopy = cacheFolder + heldName.mid(3);
        const auto file = files::logicalToFile(kept.file.toStdString(), &why);
        const auto cacheCopy = kept.cacheCopy.isEmpty() ? std::nullopt : files::logicalToFile(kept.cacheCopy.toStdString());
        if (!file) {
          log.LogError(QStringLiteral("InsertImage the image row of ") + instanceUID + QStringLiteral(" names ") + heldName +
                           QStringLiteral(", not a path under an archive root: ") + QString::fromStdString(why),
                       -1, patientID);
          status = {kNotStored, "The image row names a file outside the archive roots"};
          return false;
        }
        kept.fileOnDisk = *file;
        if (cacheCopy) kept.cacheCopyOnDisk = *cacheCopy;
        else kept.cacheCopy.clear();
        if (core_.TraceMode) log.AddLog(QStringLiteral("filename of the image row: ") + heldName);
        *paths = std::move(kept);
      }
    }
  }

  // Pixels are kept in JPEG Lossless where they can be; objects without pixels, and pixels
  // that arrived lossy-compressed, as received. Where the conversions after the answer run,
  // the file is written as it arrived and converted once the sender has its answer, but for
  // small pixels, which are converted sooner than their conversion is put off.
  const std::string received = image.transferSyntax();
  const std::string archiveSyntax = dicom::TransferSyntax::JpegLossless;
  const bool convertible = image.exists(tags::PixelData) && !dicom::isLossyTransferSyntax(received);
  ArchiveConversions* later = convertible && received != archiveSyntax ? core_.conversions() : nullptr;
  if (later && later->convertsBeforeAnswer(image.pixelBytes())) later = nullptr;
  const std::string syntax = convertible && !later ? archiveSyntax : received;
  // The row that makes the next start convert the file commits with the image row; a receipt
  // that fails takes both back.
  if (later) {
    if (!later->record(paths->file) || (!paths->cacheCopy.isEmpty() && !later->record(paths->cacheCopy)))
      throw StepError("the conversion row could not be written");
  }
  QVariant number;
  if (present(image, tags::InstanceNumber)) {
    number = iv::numberText(get(image, tags::InstanceNumber));
  } else {
    number = QString();
    log.AddLog(QStringLiteral("No image number"));
  }
  const db::Statement row(db.MainConnection()->dialect().upsert(QStringLiteral("ImageTable"),
                                                                {QStringLiteral("InstanceUID")}, columns, updates),
                          {instanceUID, get(image, tags::SeriesInstanceUID), number, paths->file});

  // "Save image data to DB before saving image.": the row is written before the file. Either
  // way it commits with the receipt's other rows, once the file is in place, and a file that
  // cannot be written takes it back with them (the receipt's transaction).
  const bool rowFirst = opt.SaveDataBeforeImage() == 1;
  const auto writeRow = [&] {
    if (core_.TraceMode) log.AddLog(row.sql);
    db::Cursor c = db.ExecuteQuery(row);
    if (c.ok()) return true;
    log.AddLog(instanceUID + QStringLiteral("|") + row.sql);
    return false;
  };
  // Nothing stays written: the sender keeps its copy and may send again.
  if (rowFirst && !writeRow()) throw StepError("the image row could not be written");

  // The paths on disk were checked to lie under their drive roots; missing folders are made
  // on the way.
  const std::filesystem::path& target = paths->fileOnDisk;
  std::string why;
  bool existed = false;
  bool folderFailed = false;
  int errorNumber = 0;
  std::string written;
  // Read before the file is written over: the copy stored so far is the one to compare with.
  const bool changed = heldFile && ChangesForwardedCopy(image, instanceUID, *heldFile);
  // Encoded straight into the file: a large object's pixels are never held in memory whole.
  bool encodeFailed = false;
  const bool inPlace = WriteImageFile(target, image, syntax, written, existed, &why, &encodeFailed, &folderFailed,
                                      &errorNumber);
  const bool encoded = !encodeFailed;
  // Pixels that cannot be converted (a damaged frame among them, or too large to convert in
  // memory) are kept as they came.
  if (inPlace && written != syntax && !image.pixelConversionFailure().empty())
    log.AddLog(QStringLiteral("Stored as received (") + QString::fromStdString(written) + QStringLiteral("): ") +
               QString::fromStdString(image.pixelConversionFailure()));
  if (!inPlace) {
    if (encoded && NameTooLong(errorNumber)) {
      // A folder or file name the image's own values make too long for the file system (many
      // bytes in few characters pass the path's length check) stays so whenever it is sent.
      // The reason goes first: the path that follows may be cut in the Events row.
      log.LogError(QStringLiteral("InsertImage: a value of the image makes its file name too long: ") +
                       QString::fromStdString(why),
                   -1, patientID);
      status = {kRefused, "A value of the image makes its file name too long"};
    } else if (folderFailed) {
      log.LogError(QStringLiteral("InsertImage cannot make the folder of ") + paths->file + ' ' + QString::fromStdString(why),
                   -1, patientID);
      status = {kNotStored, "The archive folder could not be made"};
      archiveDiscFailed_ = true;
    } else {
      log.LogError(QStringLiteral("InsertImage ") + QString::fromStdString(why), -1, patientID);
      status = {kNotStored, "The image file could not be written"};
      archiveDiscFailed_ = encoded;
    }
    if (rowFirst)
      log.AddLog(QStringLiteral("Image row of ") + instanceUID + QStringLiteral(" taken back: its file was not written"));
    return false;
  }
  // No row, no file: one this receipt made goes when its rows do not commit.
  const auto removeUnlessKept = [](const std::filesystem::path& file, bool kept) {
    return [file, kept] {
      std::error_code ec;
      if (!kept) std::filesystem::remove(file, ec);
    };
  };
  OnRollback(removeUnlessKept(target, existed));
  std::vector<std::filesystem::path> copies{target};
  if (!paths->cacheCopy.isEmpty()) {
    bool cacheExisted = false;
    if (WriteArchiveFile(paths->cacheCopyOnDisk, [&](int fd) { return CopyFileInto(fd, target); }, cacheExisted,
                         &why)) {
      copies.push_back(paths->cacheCopyOnDisk);
      OnRollback(removeUnlessKept(paths->cacheCopyOnDisk, cacheExisted));
      log.AddLog(QStringLiteral("Image saved for ") + name + QStringLiteral(" to ") + paths->cacheCopy);
    } else {
      log.LogError(QStringLiteral("Cache copy ") + paths->cacheCopy + ' ' + QString::fromStdString(why), 0);
    }
  }
  log.AddLog(QStringLiteral("Image saved for ") + name + QStringLiteral(" to ") + paths->file);

  if (!rowFirst && !writeRow()) throw StepError("the image row could not be written");
  // Whether this server keeps a copy of its own, for the edits made elsewhere to tell (where the
  // archive's own tables are up: the conversions run on them).
  if (const ArchiveConversions* tables = core_.conversions(); tables && tables->running()) {
    db::Connection* c = core_.database().MainConnection();
    if (!c || !db.ExecuteQuery(dicom::NoteFiledCopies(*c, instanceUID, copies)).ok())
      throw StepError("the image's copies could not be recorded");
  }
  // What follows waits for the rows: a conversion or forward of an image not filed after all,
  // or the removal of the file its row named until then, would lose what the archive holds.
  const ImagePaths filed = *paths;
  AfterCommit([this, later, filed, replaced, instanceUID] {
    if (later) {
      later->queue(filed.file);
      if (!filed.cacheCopy.isEmpty()) later->queue(filed.cacheCopy);
    }
    if (!replaced.isEmpty()) RemoveReplacedCopies(replaced, filed);
  });
  if (!ForwardWhenFiled(instanceUID, changed))
    throw StepError("the image could not be recorded as owed to the storage node");
  log.AddLog(QStringLiteral("Complete:  action:SaveImage"));
  log.AddLog(QString());
  status = {dicom::Status::Success, {}};
  return true;
}

}  // namespace tavren::server
