#include "FetchVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientError.h"
#include "client/core/Exam.h"
#include "client/imaging/DicomViewer.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void fetchErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// Images left out are said once, as the viewer says them: false when the exam's last fetch or
// load was not whole.
bool sayUnread(const client::clsExam& exam) {
  if (exam.LoadProblems.isEmpty() && exam.MissingFolders.isEmpty()) return true;
  for (const QString& line :
       client::UnreadImagesLines(exam.MissingFolders, exam.MissingFolderImages, exam.LoadProblems, exam.ImagesNotTried))
    fetchErr(line);
  return false;
}

int wholeStudy(const QString& studyUid, bool cache, bool overwrite) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::clsExam exam;
  exam.StudyUID = studyUid;
  try {
    // An unknown study would still get a folder, named from its empty members.
    if (!client::clsExam::StudyInArchive(studyUid)) return fetchErr(client::clsExam::NoSuchStudy(studyUid)), 1;
    exam.GetExamInfo();
  } catch (const std::exception& e) {
    fetchErr(client::ErrorDescription(e));
    return 1;
  }
  if (cache) exam.CacheStudy(overwrite);
  else exam.GetStudy(overwrite);
  // The folder only where the fetch left one: a get taken back, or one that brought nothing, has none.
  if (const QString folder = cache ? exam.CacheStudyFolder() : exam.GetStudyFolder(); QDir(folder).exists())
    std::fprintf(stdout, "%s\n", folder.toUtf8().constData());
  if (!exam.ErrCode.isEmpty()) fetchErr(QStringLiteral("ErrCode: ") + exam.ErrCode);
  if (!sayUnread(exam)) return 1;
  return exam.ErrCode.isEmpty() ? 0 : 1;
}

int showSeries(const QString& studyUid, const QString& seriesUid, bool thumbs, int rows, int columns, int first,
               const QString& grab) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::ExamTreeList tree;
  client::clsExam exam;
  exam.myTreeView = &tree;
  exam.StudyUID = studyUid;
  client::DicomViewer viewer;
  viewer.resize(512, 512);
  try {
    if (!client::clsExam::StudyInArchive(studyUid)) return fetchErr(client::clsExam::NoSuchStudy(studyUid)), 1;
    exam.GetExamInfo();
    // As the exam viewer opens a study: its tree nodes, then its series list.
    exam.AddPatTree(exam.PatientID, exam.PatientName());
    exam.AddStudyTree(exam.StudyUID, exam.PatientID, exam.ExamName, client::clsExam::DateText(exam.StudyDate.date()));
    exam.LoadgrdSeries();
    // A study whose series could not be listed (the archive out of reach) shows nothing: no success.
    exam.CheckSeriesListed();
    if (thumbs) {
      exam.LoadThumbs(&viewer);
    } else {
      // The series' number names its cache folder; its modality comes with it.
      QString number, modality;
      for (std::int16_t row = 1; row <= exam.SeriesCount(); ++row)
        if (exam.SeriesListItem(row, 1) == seriesUid) {
          number = exam.SeriesListItem(row, 3);
          modality = exam.SeriesListItem(row, 4);
        }
      exam.LoadSeries(seriesUid, number, modality, &viewer, false);
    }
  } catch (const std::exception& e) {
    fetchErr(client::ErrorDescription(e));
    return 1;
  }
  if (rows > 0) viewer.SetRows(rows);
  if (columns > 0) viewer.SetColumns(columns);
  if (first > 0) viewer.SetCurrentIndex(first);
  std::fprintf(stdout, "images=%d\n", viewer.Images().Count());
  if (!viewer.Render().save(grab)) {
    fetchErr(QStringLiteral("cannot write ") + grab);
    return 1;
  }
  // A series shown short is no success; a thumbnail stands for its series with one image, and a
  // series without one is no success either.
  bool whole = sayUnread(exam);
  if (const int missing = exam.SeriesCount() - viewer.Images().Count(); thumbs && missing > 0) {
    if (whole) fetchErr(QStringLiteral("%1 of %2 series have no thumbnail.").arg(missing).arg(exam.SeriesCount()));
    whole = false;
  }
  return whole ? 0 : 1;
}

}  // namespace

bool runFetchVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty()) return false;
  const std::string& verb = args[0];
  if (verb != "get-study" && verb != "cache-study" && verb != "show-series") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const FontConfigurationRelease fonts;
  // No window to answer a prompt on: each gets its default, as the other verbs answer them,
  // instead of a box nobody can see or close.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  const auto arg = [&](size_t i) { return QString::fromStdString(args[i]); };
  rc = 2;
  if (verb == "get-study" && (args.size() == 2 || (args.size() == 3 && args[2] == "--overwrite")))
    rc = wholeStudy(arg(1), false, args.size() == 3);
  else if (verb == "cache-study" && args.size() == 2)
    rc = wholeStudy(arg(1), true, false);
  else if (verb == "show-series" && args.size() >= 3) {
    bool thumbs = false, ok = true;
    int rows = 0, columns = 0, first = 0;
    QString grab;
    for (size_t i = 3; i < args.size() && ok; ++i) {
      if (args[i] == "--thumbs") thumbs = true;
      else if (args[i] == "--grid" && i + 1 < args.size()) {
        const QStringList rc2 = arg(++i).split(QLatin1Char('x'));
        ok = rc2.size() == 2;
        if (ok) rows = rc2[0].toInt(), columns = rc2[1].toInt();
      } else if (args[i] == "--first" && i + 1 < args.size()) first = arg(++i).toInt();
      else if (args[i] == "--grab" && i + 1 < args.size()) grab = arg(++i);
      else ok = false;
    }
    if (ok && !grab.isEmpty()) rc = showSeries(arg(1), arg(2), thumbs, rows, columns, first, grab);
  }
  if (rc == 2)
    std::fprintf(stderr,
                 "usage: pacstool [--config DIR] get-study UID [--overwrite] | cache-study UID\n"
                 "       pacstool [--config DIR] show-series UID SERIESUID [--thumbs] [--grid RxC] [--first N] --grab PNG\n");
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool
