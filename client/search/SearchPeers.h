#pragma once
// What the search window asks of the windows and objects beside it, as small interfaces their
// own code implements: the exam viewer (frmDicomViewerAdv), the CD burn manager (frmBurnManager)
// and the exam object's study fetch. The window finds them through the window factory; a window
// that does not implement its interface is driven through its slots where it has them.
// Recording stand-ins (RecordingPeers) take their place in tools and tests.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tavren::client {
class clsExam;
}

namespace tavren::client::search {

class ExamViewer {
 public:
  virtual ~ExamViewer() = default;
  // The viewer's window, which the opening maximises, shows and focuses.
  virtual QWidget* Window() = 0;
  // The viewer's exam object (DICOMObjExam), filled from the row before LoadData.
  virtual clsExam& DICOMObjExam() = 0;
  virtual void setCacheLocally(bool on) = 0;
  virtual void setViewerType(const QString& type) = 0;
  virtual void LoadData(const QString& StudyUID) = 0;
  virtual void AddExam(const QString& StudyUID) = 0;
  // Selects the first node of the exam tree (TreeView1), when it has one.
  virtual void SelectFirstExamNode() = 0;
  virtual void cmdExamList_Click() = 0;
  // The viewer that shows a past exam of this one's patient.
  virtual ExamViewer* PastDicomViewer() = 0;
};

class BurnManager {
 public:
  virtual ~BurnManager() = default;
  virtual void setOnePatient() = 0;    // optOnePatient
  virtual void setMultiPatient() = 0;  // optMultiPatient
  virtual void NewCD() = 0;
  virtual void CreateStudy(const QString& StudyUID, const QString& PatientName, const QString& PatientID) = 0;
  virtual void Show() = 0;
  // Whether the user kept the study the staging folder holds when the last CreateStudy asked:
  // adding more studies would only ask again.
  virtual bool StagingKept() const { return false; }
};

class StudyFetcher {
 public:
  virtual ~StudyFetcher() = default;
  virtual void GetStudy(clsExam& exam, bool overwrite) = 0;
  virtual void CacheStudy(clsExam& exam, bool overwrite) = 0;
};

// Where the window finds its peers. An empty member keeps the default: the factory's
// frmDicomViewerAdv (shared instance or a new one), frmBurnManager, and the exam object's own
// GetStudy and CacheStudy.
struct Peers {
  std::function<ExamViewer*()> sharedViewer;
  std::function<ExamViewer*()> newViewer;
  std::function<BurnManager*()> burnManager;
  StudyFetcher* fetcher = nullptr;
};
void SetPeers(Peers peers);

// The library's shared viewer, a new viewer window, the shared burn manager; nothing (logged as
// "Window not available: ...") when the window is not built.
ExamViewer* SharedViewer();
ExamViewer* NewViewer();
BurnManager* SharedBurnManager();
StudyFetcher& Fetcher();
// A viewer window as the interface: itself when it implements it, else driven by its slots.
ExamViewer* AsExamViewer(QObject* window);

// Recording stand-ins: each call becomes one line ("LoadData <uid>", "AddExam <uid>",
// "CreateStudy <uid>|<name>|<id>", "GetStudy <uid> <overwrite>", ...), kept in order and handed
// to the sink when one is set. Each viewer is a window of its own.
class RecordingPeers;

class RecordingViewer : public QWidget, public ExamViewer {
 public:
  RecordingViewer(RecordingPeers& peers, int number);
  ~RecordingViewer() override;
  const int number;       // 1 for the first viewer made
  QStringList calls;      // this viewer's own calls
  bool cacheLocally = false;
  QString viewerType;

  QWidget* Window() override { return this; }
  clsExam& DICOMObjExam() override { return *exam_; }
  void setCacheLocally(bool on) override;
  void setViewerType(const QString& type) override;
  void LoadData(const QString& StudyUID) override;
  void AddExam(const QString& StudyUID) override;
  void SelectFirstExamNode() override;
  void cmdExamList_Click() override;
  ExamViewer* PastDicomViewer() override;

 private:
  void record(const QString& line);
  RecordingPeers& peers_;
  clsExam* exam_;
  RecordingViewer* past_ = nullptr;
};

class RecordingPeers {
 public:
  RecordingPeers();
  // Puts the defaults back.
  ~RecordingPeers();
  RecordingPeers(const RecordingPeers&) = delete;
  RecordingPeers& operator=(const RecordingPeers&) = delete;
  // Installs them with SetPeers; without recordBurnManager the factory's frmBurnManager stays.
  void Install();
  bool recordBurnManager = true;

  QStringList calls;
  std::function<void(const QString&)> sink;
  // Called after each CreateStudy with the number made so far, and in each fetch.
  std::function<void(int count)> afterCreateStudy;
  std::function<void(const clsExam& exam)> onFetch;

  // Every viewer made, in order (the shared one is made on first use).
  const std::vector<RecordingViewer*>& viewers() const { return viewers_; }
  RecordingViewer* shared() const { return shared_; }
  RecordingViewer* makeViewer();
  void record(const QString& line);

 private:
  class Burn;
  class Fetch;
  std::vector<RecordingViewer*> viewers_;
  RecordingViewer* shared_ = nullptr;
  std::unique_ptr<Burn> burn_;
  std::unique_ptr<Fetch> fetch_;
};

}  // namespace tavren::client::search
