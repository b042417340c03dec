/*
 * Supplies the viewer, burn manager and study fetcher, each from the installed Peers when that
 * entry is set and otherwise from the client's own windows or a built-in fetcher. A viewer window
 * without the ExamViewer interface is wrapped in a FormViewer that calls its slots by name. The
 * recording classes replace these peers and write the calls they receive as lines of text into one
 * common list. RecordingPeers takes effect only after Install, and its destructor clears the Peers
 * again because the installed functions point back to it.
 */
#include "SearchPeers.h"

#include "client/core/Exam.h"
#include "client/core/Forms.h"
#include "client/core/LogRoutines.h"

#include <QMetaMethod>
#include <QPointer>

namespace tavren::client::search {

namespace {

Peers& installed() {
  static Peers p;
  return p;
}

QString viewerForm() { return QStringLiteral("frmDicomViewerAdv"); }

// A window's slot with one text argument (or none), when it has it.
bool callSlot(QObject* target, const char* name, const QString* argument) {
  if (!target) return false;
  const QByteArray signature = QByteArray(name) + (argument ? "(QString)" : "()");
  // Looking the method up first avoids the warning Qt prints when invokeMethod finds no match, and
  // lets the caller log the gap in its own words.
  if (target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData())) < 0) return false;
  return argument ? QMetaObject::invokeMethod(target, name, Q_ARG(QString, *argument)) : QMetaObject::invokeMethod(target, name);
}

// A viewer window that does not implement ExamViewer, driven through its slots; lives as the
// window's child.
class FormViewer : public QObject, public ExamViewer {
 public:
  // The window as parent deletes the adapter along with itself. The object name is the one
  // AsExamViewer searches for, so the two must stay the same.
  explicit FormViewer(QWidget* window) : QObject(window) { setObjectName(QStringLiteral("ExamViewerAdapter")); }
  QWidget* Window() override { return qobject_cast<QWidget*>(parent()); }
  clsExam& DICOMObjExam() override { return exam_; }
  // Qt stores an undeclared property as a dynamic one, so a window without CacheLocally raises no
  // error here.
  void setCacheLocally(bool on) override { parent()->setProperty("CacheLocally", on); }
  void setViewerType(const QString& type) override { parent()->setProperty("ViewerType", type); }
  void LoadData(const QString& StudyUID) override { call("LoadData", &StudyUID); }
  void AddExam(const QString& StudyUID) override { call("AddExam", &StudyUID); }
  void SelectFirstExamNode() override {}
  void cmdExamList_Click() override { call("cmdExamList_Click", nullptr); }
  ExamViewer* PastDicomViewer() override {
    // A missing or null property yields a null pointer and leads to a new viewer; a window found
    // there may itself need an adapter.
    auto* past = parent()->property("PastDicomViewer").value<QObject*>();
    return past ? AsExamViewer(past) : NewViewer();
  }

 private:
  void call(const char* name, const QString* argument) {
    if (!callSlot(parent(), name, argument))
      LogMessage(QStringLiteral("Not available in ") + FormName(Window()) + QStringLiteral(": ") + QLatin1String(name));
  }
  clsExam exam_;
};

class ExamObjectFetch : public StudyFetcher {
 public:
  void GetStudy(clsExam& exam, bool overwrite) override { exam.GetStudy(overwrite); }
  void CacheStudy(clsExam& exam, bool overwrite) override { exam.CacheStudy(overwrite); }
};

ExamViewer* unavailable() {
  LogMessage(QStringLiteral("Window not available: ") + viewerForm());
  return nullptr;
}

}  // namespace

void SetPeers(Peers peers) { installed() = std::move(peers); }

// Repeated calls for one window return the same adapter, so the exam object inside it keeps its
// contents between calls.
ExamViewer* AsExamViewer(QObject* window) {
  if (!window) return nullptr;
  // A dynamic_cast is needed to cross from QObject to ExamViewer, since neither derives from the
  // other.
  if (auto* viewer = dynamic_cast<ExamViewer*>(window)) return viewer;
  auto* widget = qobject_cast<QWidget*>(window);
  if (!widget) return nullptr;
  // Only direct children are searched, so the adapter of a viewer nested deeper in this window is
  // not taken for its own.
  if (auto* adapter = widget->findChild<FormViewer*>(QStringLiteral("ExamViewerAdapter"), Qt::FindDirectChildrenOnly))
    return adapter;
  return new FormViewer(widget);
}

ExamViewer* SharedViewer() {
  // An installed function has the last word: its result is returned as it is, even null, with no
  // fallback and no log line.
  if (installed().sharedViewer) return installed().sharedViewer();
  ExamViewer* v = AsExamViewer(DefaultForm(viewerForm()));
  return v ? v : unavailable();
}

ExamViewer* NewViewer() {
  if (installed().newViewer) return installed().newViewer();
  ExamViewer* v = AsExamViewer(NewForm(viewerForm()));
  return v ? v : unavailable();
}

BurnManager* SharedBurnManager() {
  if (installed().burnManager) return installed().burnManager();
  if (auto* burn = dynamic_cast<BurnManager*>(DefaultForm(QStringLiteral("frmBurnManager")))) return burn;
  LogMessage(QStringLiteral("Window not available: frmBurnManager"));
  return nullptr;
}

// The installed fetcher is held by plain pointer and not owned, so it must stay alive until the
// Peers are replaced.
StudyFetcher& Fetcher() {
  static ExamObjectFetch own;
  return installed().fetcher ? *installed().fetcher : own;
}

// ---- recording stand-ins ----

namespace {
QString yesNo(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }
}  // namespace

RecordingViewer::RecordingViewer(RecordingPeers& peers, int n) : number(n), peers_(peers), exam_(new clsExam) {
  setObjectName(QStringLiteral("frmDicomViewerAdv"));
  setWindowTitle(QStringLiteral("DICOM Viewer %1").arg(n));
}

RecordingViewer::~RecordingViewer() { delete exam_; }

// The line goes into the viewer's own list and the common one, where the order of calls across
// several viewers can be read.
void RecordingViewer::record(const QString& line) {
  calls << line;
  peers_.record(line);
}

void RecordingViewer::setCacheLocally(bool on) {
  cacheLocally = on;
  record(QStringLiteral("CacheLocally ") + yesNo(on));
}

void RecordingViewer::setViewerType(const QString& type) {
  viewerType = type;
  record(QStringLiteral("ViewerType ") + type);
}

void RecordingViewer::LoadData(const QString& StudyUID) { record(QStringLiteral("LoadData ") + StudyUID); }
void RecordingViewer::AddExam(const QString& StudyUID) { record(QStringLiteral("AddExam ") + StudyUID); }
void RecordingViewer::SelectFirstExamNode() { record(QStringLiteral("SelectFirstExamNode")); }
void RecordingViewer::cmdExamList_Click() { record(QStringLiteral("ExamList")); }

// Made on first request and then kept. RecordingPeers owns it, which is why this viewer's
// destructor leaves it alone.
ExamViewer* RecordingViewer::PastDicomViewer() {
  if (!past_) past_ = peers_.makeViewer();
  return past_;
}

class RecordingPeers::Burn : public BurnManager {
 public:
  explicit Burn(RecordingPeers& peers) : peers_(peers) {}
  void setOnePatient() override { peers_.record(QStringLiteral("OnePatient")); }
  void setMultiPatient() override { peers_.record(QStringLiteral("MultiPatient")); }
  void NewCD() override { peers_.record(QStringLiteral("NewCD")); }
  void CreateStudy(const QString& StudyUID, const QString& PatientName, const QString& PatientID) override {
    peers_.record(QStringLiteral("CreateStudy ") + StudyUID + QLatin1Char('|') + PatientName + QLatin1Char('|') + PatientID);
    // Counted before the hook runs, so the first study reports 1.
    ++count_;
    if (peers_.afterCreateStudy) peers_.afterCreateStudy(count_);
  }
  void Show() override { peers_.record(QStringLiteral("ShowBurnManager")); }

 private:
  RecordingPeers& peers_;
  int count_ = 0;
};

class RecordingPeers::Fetch : public StudyFetcher {
 public:
  explicit Fetch(RecordingPeers& peers) : peers_(peers) {}
  void GetStudy(clsExam& exam, bool overwrite) override { fetched(QStringLiteral("GetStudy "), exam, overwrite); }
  void CacheStudy(clsExam& exam, bool overwrite) override { fetched(QStringLiteral("CacheStudy "), exam, overwrite); }

 private:
  // The call is recorded before the hook, so lines the hook causes come after it, for example
  // after "GetStudy 1.2.3 True".
  void fetched(const QString& verb, const clsExam& exam, bool overwrite) {
    peers_.record(verb + exam.StudyUID + QLatin1Char(' ') + yesNo(overwrite));
    if (peers_.onFetch) peers_.onFetch(exam);
  }
  RecordingPeers& peers_;
};

// Handing out *this during construction works because Burn and Fetch merely store the reference.
RecordingPeers::RecordingPeers() : burn_(std::make_unique<Burn>(*this)), fetch_(std::make_unique<Fetch>(*this)) {}

RecordingPeers::~RecordingPeers() {
  // The Peers are cleared before the viewers are deleted, so no lookup can reach a deleted viewer
  // or the members destroyed after this body.
  SetPeers({});
  for (RecordingViewer* v : viewers_) delete v;
}

void RecordingPeers::Install() {
  Peers p;
  p.sharedViewer = [this]() -> ExamViewer* {
    if (!shared_) shared_ = makeViewer();
    return shared_;
  };
  p.newViewer = [this]() -> ExamViewer* { return makeViewer(); };
  // When recording is off the entry stays empty, and SharedBurnManager falls back to the client's
  // own window.
  if (recordBurnManager) p.burnManager = [this]() -> BurnManager* { return burn_.get(); };
  p.fetcher = fetch_.get();
  SetPeers(std::move(p));
}

RecordingViewer* RecordingPeers::makeViewer() {
  // The number is taken before the viewer is added, so viewers count from 1 in the order they are
  // made.
  viewers_.push_back(new RecordingViewer(*this, static_cast<int>(viewers_.size()) + 1));
  return viewers_.back();
}

void RecordingPeers::record(const QString& line) {
  calls << line;
  if (sink) sink(line);
}

}  // namespace tavren::client::search
