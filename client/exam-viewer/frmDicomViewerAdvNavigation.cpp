// frmDicomViewerAdv: moving between exams and windows ("&Next Pat.", "Study List", the tree
// highlight, "Open New Viewer", full screen) and the hand-off of a series to the outside 3D
// program.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/core/ImageLocation.h"
#include "client/core/LogRoutines.h"
#include "client/core/TextRoutines.h"
#include "client/exam-viewer/SeriesImages.h"
#include "client/exam-viewer/ViewerRules.h"
#include "platform/com/Components.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <filesystem>

namespace tavren::client {

namespace {

// Hourglass for the length of a command, whatever way it ends.
struct WaitCursor {
  // Override cursors stack in Qt, so this push needs the one pop in the destructor. Events are
  // processed at once because the command that follows blocks the event loop and the hourglass
  // might not be drawn.
  WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
  }
  ~WaitCursor() {
    QApplication::restoreOverrideCursor();
    QApplication::processEvents();
  }
};

// Flattens the tree depth first, parents ahead of their children, into the list NextPatientWalk
// works on. Positions count from 1, and parent 0 marks a top-level node: an exam with two series
// under it gives parents 0, 1, 1. When items is given, it gets the widgets in the same order, so
// position p is items[p - 1].
std::vector<ExamTreeNode> TreeNodes(QTreeWidget* tree, std::vector<QTreeWidgetItem*>* items) {
  std::vector<ExamTreeNode> nodes;
  std::map<QTreeWidgetItem*, int> index;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    ExamTreeNode n;
    n.key = (*it)->data(0, Qt::UserRole).toString();
    n.text = (*it)->text(0);
    // The lookup relies on the parent having been visited and numbered before its child.
    n.parent = (*it)->parent() ? index[(*it)->parent()] : 0;
    nodes.push_back(n);
    index[*it] = static_cast<int>(nodes.size());
    if (items) items->push_back(*it);
  }
  return nodes;
}

}  // namespace

// ---- Exams ----

void frmDicomViewerAdv::cmdOpenExam_Click() {
  PaneEvent("cmdOpenExam_Click", [&] {
    WaitCursor wait;
    // With fewer than two exams the search window takes over the step to the next patient. The
    // call goes by name, so a missing window and a window without that method end in the same
    // error.
    if (Client().ExamCount < 2) {
      QWidget* search = DefaultForm(QStringLiteral("frmSearchExamAdv"));
      if (!search || !QMetaObject::invokeMethod(search, "cmdOpenNextPatient_Click"))
        throw ClientError(QStringLiteral("Object doesn't support this property or method: cmdOpenNextPatient_Click"));
      return;
    }
    std::vector<QTreeWidgetItem*> items;
    const std::vector<ExamTreeNode> nodes = TreeNodes(TreeView1, &items);
    // Stays 0 when the tree has no current item; otherwise it is the 1-based position that
    // TreeNodes uses for parents.
    int selected = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == TreeView1->currentItem()) selected = static_cast<int>(i) + 1;
    int reached = 0;
    const std::optional<NextPatientSeries> next = NextPatientWalk(nodes, selected, &reached);
    // The selection moves as the walk goes, also where it stops short of a series.
    if (reached >= 1 && reached <= static_cast<int>(items.size()))
      TreeView1->setCurrentItem(items[static_cast<std::size_t>(reached - 1)]);
    if (!next) return;
    CurrentViewerH()->LoadSeries(next->SeriesUID, next->StudyUID, next->SeriesNum, next->Modality);
    // Passes a position, not a widget, because SelectTree walks the tree afresh. It comes after
    // LoadSeries, so an exception there leaves the old highlight in place.
    SelectTree(next->index);
  });
}

void frmDicomViewerAdv::mNextPatient_Click() { cmdOpenExam_Click(); }

void frmDicomViewerAdv::cmdStuyList_Click() {
  PaneEvent("cmdStuyList_Click", [&] {
    QWidget* search = DefaultForm(QStringLiteral("frmSearchExamAdv"));
    if (!search) throw ClientError(QStringLiteral("The search window is not available"));
    search->show();
    search->raise();
  });
}

// Moves the coloured background to the node at the 1-based position Index. The old node turns
// white before the range check, so Index 0 or one past the end just removes the highlight and
// leaves the current item alone. With highlighted_ at 2 and Index 3, items[1] turns white and
// items[2] is coloured. White must come first, or selecting the same node again would erase its
// colour.
void frmDicomViewerAdv::SelectTree(int Index) {
  std::vector<QTreeWidgetItem*> items;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) items.push_back(*it);
  const int count = static_cast<int>(items.size());
  // The tree may have been refilled with fewer nodes since highlighted_ was stored, hence the
  // check against the present count.
  if (highlighted_ >= 1 && highlighted_ <= count) items[static_cast<std::size_t>(highlighted_ - 1)]->setBackground(0, QColor(0xFF, 0xFF, 0xFF));
  if (Index > count || Index < 1) return;
  QTreeWidgetItem* node = items[static_cast<std::size_t>(Index - 1)];
  TreeView1->setCurrentItem(node);
  // &HEEEE11 in the colour order blue, green, red.
  node->setBackground(0, QColor(0x11, 0xEE, 0xEE));
  highlighted_ = static_cast<std::int16_t>(Index);
}

// ---- Windows ----

void frmDicomViewerAdv::cmdNewViewer_Click() {
  PaneEvent("cmdNewViewer_Click", [&] {
    if (!SecondaryViewer) {
      SecondaryViewer = new frmDicomViewerAdv(this);
      // A widget created with a parent is drawn inside it unless it carries the Qt::Window flag.
      SecondaryViewer->setWindowFlag(Qt::Window);
      SecondaryViewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Set before LoadData, because CheckPast, MoveLinkedViewers and CloseLinkedViewers decide by
    // this text what a linked window may do.
    SecondaryViewer->ViewerType = QStringLiteral("SECONDARY VIEW");
    SecondaryViewer->show();
    const DViewer* pane = CurrentViewerH();
    // A pane without an exam hands over an empty study UID.
    SecondaryViewer->LoadData(pane->MyobjExam ? pane->MyobjExam->StudyUID : QString());
    SecondaryViewer->show();
    SecondaryViewer->raise();
    SecondaryViewer->activateWindow();
  });
}

void frmDicomViewerAdv::chkFullScreen_Click() {
  PaneEvent("chkFullScreen_Click", [&] {
    const bool full = chkFullScreen_->isChecked();
    style_.SetTitlebar(!full);
    if (full) {
      cmdCloseExam->hide();
      // The state is noted before showMaximized changes it. Leaving full screen then shrinks the
      // window only if it was not maximized beforehand.
      wasMaximized_ = isMaximized();
      if (!wasMaximized_) showMaximized();
    } else {
      cmdCloseExam->show();
      if (!wasMaximized_) showNormal();
    }
    // Called directly because a window that was already maximized may get no resize of its own
    // when the check box changes.
    Form_Resize();
  });
}

// ---- The 3D program ----

bool frmDicomViewerAdv::CopySeriesFiles(const QString& SeriesUID, const QString& Folder, QString* Error) {
  // Copies the images that exist to Folder as 1, 2, 3 and so on, without an extension. Folder must
  // end in a slash, since the number is simply appended. Missing files and rejected paths are
  // reported and passed over, so true does not mean that the series is complete; false comes with
  // the text in Error after an exception.
  try {
    const QStringList stored = SeriesImageFiles(SeriesUID);
    int counter = 0;
    for (const QString& file : stored) {
      QString why, shown;
      const QString source = ImageFilePath(file, &why, &shown);
      if (source.isEmpty()) {
        // A stored path that leaves the image root is never read.
        LogMessage(QStringLiteral("CopySeriesFiles ") + shown + QStringLiteral(": ") + why);
      } else if (!QFile::exists(source)) {
        ui::prompts().message((shown.isEmpty() ? source : shown).toStdString() + " not found", {}, ui::MsgIcon::None, this);
      } else {
        // Counts copied files and not stored entries, so the names have no gaps: with the second
        // of three images missing, the third becomes 2.
        ++counter;
        const QString target = Folder + QString::number(counter);
        // QFile::copy refuses to overwrite, so an existing target has to go first.
        QFile::remove(target);
        if (!QFile::copy(source, target)) throw ClientError(QStringLiteral("Cannot copy ") + source + QStringLiteral(" to ") + target);
      }
      QApplication::processEvents();
    }
    if (stored.isEmpty()) LogMessage(QStringLiteral("Series does not contain any image!"));
    return true;
  } catch (const std::exception& e) {
    if (Error) *Error = ErrorDescription(e);
    return false;
  }
}

void frmDicomViewerAdv::cmd3D_Click() {
  try {
    QString why;
    // The program is created before the folder is touched; if it is not installed, the files of
    // the previous run stay as they are.
    const std::shared_ptr<QObject> program = com::createObject(QStringLiteral("prjtavrendicom3d.clstavrendicom3d"), &why);
    if (!program) throw ClientError(why);
    // The user's own folder under the cache folder, readable by nobody else.
    const ClientSettings& s = Client().Settings;
    const QString cache = !s.txtLocalCacheFolder.trimmed().isEmpty() ? s.txtLocalCacheFolder : s.txtCacheFolder;
    if (cache.trimmed().isEmpty()) throw ClientError(QStringLiteral("No cache folder is set"));
    QString user = qEnvironmentVariable("USER", QStringLiteral("user"));
    // Keeps the name a single path component: "ann/b c" becomes "ann_b_c".
    user.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString folder = QDir(NativeFolder(cache)).filePath(QStringLiteral("PACS3DTEMP-") + user);
    std::error_code ec;
    // Must be tested before QDir::exists, which follows a link and would report on its target.
    if (std::filesystem::is_symlink(folder.toStdString(), ec)) {
      // A link in the folder's place is taken away, never followed.
      std::filesystem::remove(folder.toStdString(), ec);
    } else if (QDir(folder).exists() && !RemoveFolder(folder)) {
      throw ClientError(QStringLiteral("Cannot empty ") + folder);
    }
    if (!QDir().mkpath(folder)) throw ClientError(QStringLiteral("Cannot make ") + folder);
    // Set while the folder is still empty, before the first image is copied in.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString withSlash = folder + QLatin1Char('/');
    const DViewer* pane = CurrentViewerH();
    const QString series = pane->MyobjExam ? pane->MyobjExam->SeriesUID : QString();
    QString copyError;
    if (CopySeriesFiles(series, withSlash, &copyError)) {
      QString path = withSlash;
      // The program gets the folder path with its trailing slash. The files are left in place
      // after the call, and the next click empties the folder.
      if (!QMetaObject::invokeMethod(program.get(), "DICOM3D", Q_ARG(QString, path)))
        throw ClientError(QStringLiteral("Object doesn't support this property or method: DICOM3D"));
    } else {
      LogMessage(copyError);
    }
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString(), {}, ui::MsgIcon::None, this);
  }
}

}  // namespace tavren::client
