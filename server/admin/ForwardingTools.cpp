// Forwarding marks by hand: one image back to unsent, everything to sent, the listed studies and
// their images to sent or unsent, and the report of how many of each listed study's images are
// sent. The send timer queues images whose SyncStatus is "0" or null; "1" is sent; "P" is an
// image the storage node refused for good, parked by the send queue until it is put back.
#include "EditSupport.h"

#include "platform/db/ArchiveSchema.h"

#include "server/service/ServerLog.h"
#include "server/service/ServerRelease.h"

namespace tavren::server::admin {

namespace {

// The joins of the browse search, so that the browse filter reads the same here.
const QString kBrowseJoins = QStringLiteral(
    " FROM StudyTable PL LEFT OUTER JOIN PatientTable P ON PL.PatientID_FKey = P.PatientID"
    " LEFT OUTER JOIN SeriesTable SE ON PL.StudyUID = SE.StudyUID_FKey");

const QString kCrLf = QStringLiteral("\r\n");

// The send queue's mark of a parked image (server/forward).
constexpr const char* kParkedMark = "P";

const QString kNoSyncStatusCommands =
    QStringLiteral("The 2014 release has no command that sets the forwarding marks of all or the listed studies.");

}  // namespace

bool Maintenance::runUpdate(const db::Statement& statement, EditOutcome& out) {
  std::int16_t flag = 0;
  const QString error = db_.ExecuteUpdate(statement, flag);
  if (flag != -1 && error.isEmpty()) return true;
  out.ok = false;
  out.message = QStringLiteral("The forwarding marks were not changed: ") + error;
  return false;
}

bool Maintenance::oweNoMore(const QString& imageCondition, const QVariantList& values, EditOutcome& out) {
  // Each server sends what its own record owes, whatever the mark: the record is made to agree.
  // Its table is made first where no archive server has run on the database yet.
  db::Connection* conn = db_.MainConnection();
  const db::MigrationResult made = conn ? db::migrateArchiveTables(*conn) : db::MigrationResult{};
  if (!made.ok) {
    out.ok = false;
    out.message = QStringLiteral("The forwarding marks were not changed: ") +
                  (conn ? made.error : QStringLiteral("no database connection."));
    return false;
  }
  return runUpdate(db::OweNoMoreWhere(*conn, imageCondition, values), out);
}

EditOutcome Maintenance::cmdResetSyncStatus_Click() {
  return Trapped([&] {
    return checkedUpdate(txtInstanceUID, imageLookup(txtInstanceUID), "InstanceUID UID not Found",
                         db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus = '0' WHERE InstanceUID = ?"),
                                       {txtInstanceUID}));
  });
}

EditOutcome Maintenance::cmdSyncStatusUpdate_Click() {
  return Trapped([&] {
    if (!Release().syncStatusCommands) return EditOutcome::Failure(kNoSyncStatusCommands);
    EditOutcome out;
    if (runUpdate(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus = '1'")), out) &&
        runUpdate(db::Statement(QStringLiteral("UPDATE StudyTable SET SendStatus = '1'")), out) &&
        oweNoMore(QStringLiteral("SyncStatus = '1'"), {}, out))
      out.message = QStringLiteral("Done.");
    return out;
  });
}

EditOutcome Maintenance::ResendParked() {
  return Trapped([&] {
    const QString notChanged = QStringLiteral("The forwarding marks were not changed: ");
    db::Connection* conn = db_.MainConnection();
    if (!conn) return EditOutcome::Failure(notChanged + QStringLiteral("no database connection."));
    // The server that parked an image recorded it as owed: it notices the unsent mark at once.
    const QVariantList parked{QString::fromLatin1(kParkedMark)};
    DataBase::EventHold events(db_);
    db::Transaction t(*conn);
    if (!t.active()) return EditOutcome::Failure(notChanged + QStringLiteral("the transaction could not begin."));
    db::Cursor c = db_.ExecuteQuery(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus = '0' WHERE SyncStatus = ?"), parked));
    if (!c.ok()) return EditOutcome::Failure(notChanged + c.error());
    const qint64 count = c.rowsAffected();
    c = db::Cursor();
    if (!t.commit()) return EditOutcome::Failure(notChanged + QStringLiteral("the change could not be committed."));
    EditOutcome out;
    out.message = QStringLiteral("%1 parked image(s) wait to be forwarded again.").arg(count);
    return out;
  });
}

EditOutcome Maintenance::cmdUpdatetoSent_Click(int Index) {
  return Trapped([&] {
    if (!Release().syncStatusCommands) return EditOutcome::Failure(kNoSyncStatusCommands);
    // Refused, not done: the caller (and srvtool's exit status) must not read it as a success.
    if (filter.AllDates) return EditOutcome::Failure(QStringLiteral("Select a date range in Browse."));
    if (Index != 0 && Index != 1) return EditOutcome::Nothing();
    const QString mark = QString::number(Index);
    // The listed rows are chosen by the same joins and filter as the list itself.
    QString studies = QStringLiteral("SELECT PL.StudyUID") + kBrowseJoins;
    QVariantList studyValues{mark};
    AppendStudyFilter(studies, studyValues);
    QString series = QStringLiteral("SELECT SE.SeriesUID") + kBrowseJoins;
    QVariantList seriesValues{mark};
    AppendStudyFilter(series, seriesValues);
    EditOutcome out;
    if (runUpdate(db::Statement(QStringLiteral("UPDATE StudyTable SET SendStatus = ? WHERE StudyUID IN (") + studies +
                                    QLatin1Char(')'),
                                studyValues),
                  out) &&
        runUpdate(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus = ? WHERE SeriesUID_FKey IN (") +
                                    series + QLatin1Char(')'),
                                seriesValues),
                  out) &&
        (Index == 0 ||
         oweNoMore(QStringLiteral("SeriesUID_FKey IN (") + series + QLatin1Char(')'), seriesValues.mid(1), out)))
      out.message = kDone;
    return out;
  });
}

void Maintenance::ParkedImagesReport(const QString& gap) {
  // Only where there are any, and every one of the archive, listed or not: the storage node
  // refused them for good, and nothing sends them until they are put back.
  bool ok = false;
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT IT.InstanceUID AS InstanceUID, ST.PatientID_FKey AS PatientID, "
                                                    "P.Name_Last AS Name_Last, P.Name_First AS Name_First FROM ImageTable IT "
                                                    "LEFT OUTER JOIN SeriesTable SE ON SE.SeriesUID = IT.SeriesUID_FKey "
                                                    "LEFT OUTER JOIN StudyTable ST ON ST.StudyUID = SE.StudyUID_FKey "
                                                    "LEFT OUTER JOIN PatientTable P ON P.PatientID = ST.PatientID_FKey "
                                                    "WHERE IT.SyncStatus = ? ORDER BY ST.PatientID_FKey, IT.InstanceUID"),
                                     {QString::fromLatin1(kParkedMark)}),
                       ok);
  if (!ok) {
    txtSyncStatus += gap + QStringLiteral("Images Parked: ") + c.error();
    return;
  }
  QStringList parked;
  while (c.next())
    parked << c.text(QStringLiteral("InstanceUID")) + QLatin1Char(' ') + c.text(QStringLiteral("PatientID")) +
                  QLatin1Char(' ') + c.text(QStringLiteral("Name_Last")) + QStringLiteral(", ") +
                  c.text(QStringLiteral("Name_First"));
  if (parked.isEmpty()) return;
  txtSyncStatus += gap + QStringLiteral("Images Parked: ") + QString::number(parked.size());
  for (const QString& line : parked) txtSyncStatus += kCrLf + line;
}

void Maintenance::cmdSyncStatusReport_Click() {
  CountImagesOnly = true;
  long studies = 0, sentStudies = 0, unsentStudies = 0, imagesSeen = 0, imagesSent = 0;
  txtSyncStatus = QStringLiteral("Patients with unsent images:") + kCrLf;
  SendStatusColour.clear();
  Loading = true;
  try {
    for (int row = 1; Loading && row < fgridPacs.rowCount(); ++row) {
      fgridPacs.Row = row;
      txtStudyUID = fgridPacs.cell(row, 3);
      // One count per study: a series of any size counts all its images.
      ImageCount = 0;
      SentImageCount = 0;
      bool ok = false;
      db::Cursor c = query(
          db::Statement(QStringLiteral("SELECT COUNT(IT.InstanceUID) AS seen, "
                                       "SUM(CASE WHEN IT.SyncStatus = '1' THEN 1 ELSE 0 END) AS sent "
                                       "FROM SeriesTable SE JOIN ImageTable IT ON SE.SeriesUID = IT.SeriesUID_FKey "
                                       "WHERE SE.StudyUID_FKey = ?"),
                        {txtStudyUID}),
          ok);
      if (!ok || !c.next()) {
        txtSyncStatus += kCrLf + c.error();
        break;
      }
      ImageCount = c.value(QStringLiteral("seen")).toLongLong();
      SentImageCount = c.value(QStringLiteral("sent")).toLongLong();
      c = db::Cursor();
      QStringList& cells = fgridPacs.rows[static_cast<std::size_t>(row - 1)];
      while (cells.size() <= 20) cells << QString();
      cells[20] = QStringLiteral("%1/%2").arg(SentImageCount).arg(ImageCount);
      if (ImageCount == SentImageCount) {
        ++sentStudies;
        SendStatusColour.insert(txtStudyUID, kSentColour);
      } else {
        txtSyncStatus += kCrLf + fgridPacs.cell(row, 5) + QLatin1Char(' ') + fgridPacs.cell(row, 6) +
                         QStringLiteral(", ") + fgridPacs.cell(row, 7);
        ++unsentStudies;
        SendStatusColour.insert(txtStudyUID, kUnsentColour);
      }
      imagesSeen += ImageCount;
      imagesSent += SentImageCount;
      ++studies;
      doEvents();
    }
  } catch (const std::exception& e) {
    txtSyncStatus += kCrLf + QString::fromLocal8Bit(e.what());
  }
  Loading = false;
  const QString gap = kCrLf + kCrLf;
  txtSyncStatus += gap + QStringLiteral("Total Studies: ") + QString::number(studies);
  txtSyncStatus += gap + QStringLiteral("Total Studies Sent: ") + QString::number(sentStudies);
  txtSyncStatus += gap + QStringLiteral("Total Studies Unsent: ") + QString::number(unsentStudies);
  txtSyncStatus += gap + QStringLiteral("Total Images: ") + QString::number(imagesSent) + QLatin1Char('/') +
                   QString::number(imagesSeen);
  ParkedImagesReport(gap);
  CountImagesOnly = false;
}

}  // namespace tavren::server::admin
