/*
 * Runs admin::FolderTool from a window in two phases: a search that fills the list in one blocking
 * call, then a run driven by a timer. readInputs copies the controls into tool_ at the start of
 * each phase, so a box ticked during a run waits for the next start. Each tick calls Step, shows
 * the texts and arms the timer again until done() holds. The button, Esc and closing the window
 * all stop a run through cmdStop_Click. The two subclasses choose the kind, the title and the
 * frame.
 */
#include "frmFolderTransmit.h"

#include "FormHelpers.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettings.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavren::server {

namespace {

using forms::named;

// Without wrapping, a long path stays on one line.
QPlainTextEdit* folderBox(const char* name) {
  auto* b = named(new QPlainTextEdit, name);
  b->setReadOnly(true);
  b->setLineWrapMode(QPlainTextEdit::NoWrap);
  return b;
}

QString folderSetting(Setting s) { return QString::fromStdString(serverSettings().text(s)); }

}  // namespace

// Builds the same controls for both kinds; the kind changes captions and hides the institution box
// for Move. It does not call Form_Load, so each subclass has to do that at the end of its own
// constructor.
FolderToolWindow::FolderToolWindow(admin::FolderTool::Kind kind, ServerLog& log, QWidget* parent)
    : QWidget(parent), tool_(kind, log) {
  setWindowFlag(Qt::Window);
  const bool transmit = kind == admin::FolderTool::Kind::Transmit;
  txtDir = forms::lineBox("txtDir");
  txtExt = forms::lineBox("txtExt");
  Check1 = named(new QCheckBox(QStringLiteral("Su&bfolders")), "Check1");
  Command1 = named(new QPushButton(QStringLiteral("Se&arch")), "Command1");
  List1 = named(new QListWidget, "List1");
  Text3 = forms::lineBox("Text3", true);
  Text4 = forms::lineBox("Text4", true);
  Text5 = forms::lineBox("Text5", true);
  txtFileName = folderBox("txtFileName");
  txtFileName->setMaximumHeight(48);
  chkView = named(new QCheckBox(QStringLiteral("Test")), "chkView");
  // A new window starts with Test ticked, and in that state cmdTrasmit_Click does not ask about
  // deleting.
  chkView->setChecked(true);
  chkPreview = named(new QCheckBox(QStringLiteral("Preview")), "chkPreview");
  chkDeleteAfterTransmit = named(new QCheckBox(QStringLiteral("Delete After Transmit")), "chkDeleteAfterTransmit");
  chkStopOnFail = named(new QCheckBox(QStringLiteral("Stop on Fail")), "chkStopOnFail");
  txtSleepTime = forms::lineBox("txtSleepTime");
  txtSleepTime->setText(QStringLiteral("1500"));
  txtInstitutionName = forms::lineBox("txtInstitutionName");
  cmdTrasmit = named(new QPushButton(transmit ? QStringLiteral("Trasmit") : QStringLiteral("GO")), "cmdTrasmit");
  cmdStop = named(new QPushButton(QStringLiteral("&Stop")), "cmdStop");
  cmdStop->hide();
  txtTrans = folderBox("txtTrans");
  txtFailed = folderBox("txtFailed");
  Viewer2 = named(new QLabel, "Viewer2");
  Viewer2->setMinimumSize(160, 160);
  Viewer2->setAlignment(Qt::AlignCenter);
  Viewer2->setStyleSheet(QStringLiteral("background: black;"));

  auto* layout = new QGridLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(transmit ? QStringLiteral("Send images in folder below to Remote SCP Storage (under settings)")
                                      : QStringLiteral("Update Location of Images in this folder")));
  left->addWidget(txtDir);
  auto* pattern = new QHBoxLayout;
  pattern->addWidget(new QLabel(QStringLiteral("Extensions:")));
  pattern->addWidget(txtExt);
  pattern->addWidget(new QLabel(QStringLiteral("* = all files")));
  left->addLayout(pattern);
  left->addWidget(new QLabel(QStringLiteral("(verify  *.DCM files are in folder)")));
  left->addWidget(forms::sideBySide({Check1, Command1}));
  left->addWidget(List1, 1);
  auto* counters = new QHBoxLayout;
  for (auto [caption, box] : {std::pair{"files", Text3}, std::pair{"matches", Text4}, std::pair{"time", Text5}}) {
    counters->addWidget(new QLabel(QString::fromLatin1(caption)));
    counters->addWidget(box);
  }
  left->addLayout(counters);
  left->addWidget(txtFileName);
  layout->addLayout(left, 0, 0);

  auto* right = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{chkView, chkPreview, chkDeleteAfterTransmit, chkStopOnFail})
    right->addWidget(w);
  right->addWidget(new QLabel(QStringLiteral("Sleep time between send")));
  right->addWidget(txtSleepTime);
  auto* institution = named(new QGroupBox(QStringLiteral("Update Institution name")), "fraInstitution");
  (new QVBoxLayout(institution))->addWidget(txtInstitutionName);
  institution->setVisible(transmit);
  right->addWidget(institution);
  right->addWidget(forms::sideBySide({cmdTrasmit, cmdStop}));
  right->addWidget(Viewer2, 1);
  layout->addLayout(right, 0, 1);

  auto* outcome = new QHBoxLayout;
  for (auto [caption, box] : {std::pair{"success", txtTrans}, std::pair{"failed", txtFailed}}) {
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QString::fromLatin1(caption)));
    column->addWidget(box);
    outcome->addLayout(column);
  }
  layout->addLayout(outcome, 1, 0, 1, 2);

  // The tool gets functions rather than values, so a setting is read when the tool asks for it,
  // not once when the window is built.
  tool_.StorageNode = [] { return folderSetting(Setting::StorageNode); };
  tool_.StoragePort = [] { return folderSetting(Setting::StoragePort); };
  tool_.CallingAE = [] { return folderSetting(Setting::AEName); };
  tool_.CalledAE = [] { return folderSetting(Setting::StorageAE); };
  tool_.ShowPreview = [this](const QString& path) { showPreview(path); };
  ask = [this](const QString& q) {
    return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };

  // Single shot, so nextFile must arm it again for each file: a tick cannot come due while a step
  // is still working, and the pause counts from the end of that step.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &FolderToolWindow::nextFile);
  connect(Command1, &QPushButton::clicked, this, &FolderToolWindow::Command1_Click);
  connect(cmdTrasmit, &QPushButton::clicked, this, &FolderToolWindow::cmdTrasmit_Click);
  connect(cmdStop, &QPushButton::clicked, this, &FolderToolWindow::cmdStop_Click);
  // textEdited fires for the user's typing only. With textChanged, the setText in Form_Load would
  // save the folder that was just loaded.
  connect(txtDir, &QLineEdit::textEdited, this, &FolderToolWindow::txtDir_Change);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &FolderToolWindow::cmdStop_Click);
}

void FolderToolWindow::Form_Load() {
  tool_.LoadFolder();
  txtDir->setText(tool_.txtDir);
  txtExt->setText(QStringLiteral("*.dcm"));
  Command1->setText(QStringLiteral("Begin Search"));
}

void FolderToolWindow::readInputs() {
  tool_.txtDir = txtDir->text();
  tool_.txtExt = txtExt->text();
  tool_.Subfolders = Check1->isChecked();
  tool_.Test = chkView->isChecked();
  tool_.Preview = chkPreview->isChecked();
  tool_.DeleteAfterTransmit = chkDeleteAfterTransmit->isChecked();
  tool_.StopOnFail = chkStopOnFail->isChecked();
  tool_.txtSleepTime = txtSleepTime->text();
  // Move has its institution box hidden, so the tool gets an empty name for it.
  tool_.txtInstitutionName = tool_.kind() == admin::FolderTool::Kind::Transmit ? txtInstitutionName->text() : QString();
}

// Refused during a run, since a search replaces the tool's list. List1 stays hidden while it is
// filled, which avoids redrawing it on the way.
void FolderToolWindow::Command1_Click() {
  if (running()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Text3->clear();
  Text4->clear();
  Text5->clear();
  List1->clear();
  List1->hide();
  readInputs();
  tool_.Search();
  List1->addItems(tool_.List);
  List1->show();
  // The English locale groups digits the same way on every system: 12345 shows as 12,345. The time
  // has two decimals, so 1.5 shows as 1.50.
  const QLocale grouped(QLocale::English);
  Text3->setText(grouped.toString(tool_.Examined));
  Text4->setText(grouped.toString(tool_.Matched));
  Text5->setText(QString::number(tool_.Seconds, 'f', 2) + QStringLiteral("  seconds"));
  QApplication::restoreOverrideCursor();
}

void FolderToolWindow::cmdTrasmit_Click() {
  if (running()) return;
  readInputs();
  // Deleting is asked once for the run; Move Folder's files are copied nowhere before they go.
  if (tool_.DeleteAfterTransmit && !tool_.Test && !tool_.List.isEmpty()) {
    const QString question =
        tool_.kind() == admin::FolderTool::Kind::Transmit
            ? QStringLiteral("Delete After Transmit is ticked: each of the %1 files listed from %2 is deleted once "
                             "it was sent. Go on?")
            : QStringLiteral("Delete After Transmit is ticked: each of the %1 files listed from %2 that can be "
                             "read as an image is deleted, and it is copied nowhere. Go on?");
    // A missing ask counts as a refusal, and nothing has been started by then. The folder is
    // filled in last, so a percent sign in its name cannot be taken for a placeholder.
    if (!ask || !ask(question.arg(tool_.List.size()).arg(txtDir->text()))) return;
  }
  tool_.BeginRun();
  showRun();
  cmdStop->show();
  // A delay of 0 handles the first file from the event loop, after this slot has returned. The
  // active timer also makes running() true from here on.
  timer_.start(0);
}

// A single-shot timer is already inactive while its timeout is handled, so stepping_ keeps
// running() true during the step. Without it, a search or second start arriving in that time would
// be accepted.
void FolderToolWindow::nextFile() {
  stepping_ = true;
  const int pause = tool_.Step();
  stepping_ = false;
  showRun();
  if (tool_.done()) {
    cmdStop->hide();
    return;
  }
  // The pause is in milliseconds: when Step returns 1500, the next file starts a second and a half
  // after this one ended.
  timer_.start(pause);
}

void FolderToolWindow::showRun() {
  txtFileName->setPlainText(tool_.txtFileName);
  forms::setIfChanged(txtTrans, tool_.txtTrans);
  forms::setIfChanged(txtFailed, tool_.txtFailed);
}

// During a step the timer is inactive, so only the tool is told, and nextFile hides the button
// once done() holds. Between steps no such call is sure to follow soon, so the button is hidden
// here.
void FolderToolWindow::cmdStop_Click() {
  tool_.Stop();
  // A run waiting for its pause ends here rather than at the next tick.
  if (timer_.isActive()) {
    timer_.stop();
    cmdStop->hide();
  }
}

// Each edit is saved at once; SaveFolder takes no argument, so tool_.txtDir has to be set first.
void FolderToolWindow::txtDir_Change() {
  tool_.txtDir = txtDir->text();
  tool_.SaveFolder();
}

// Closing does not stop the timer by itself: without this call a run would go on behind the closed
// window.
void FolderToolWindow::closeEvent(QCloseEvent* event) {
  cmdStop_Click();
  event->accept();
}

// Shows the first frame of the file. A file that does not open, has no frames or gives no picture
// clears the label, so the previous file's image does not stay beside the new name.
void FolderToolWindow::showPreview(const QString& path) {
  try {
    imaging::MCDicomFile dicom;
    QImage picture;
    if (dicom.OpenOnDemand(path.toStdString(), true) && dicom.GetFrameCount() > 0) {
      imaging::MCBitmap* frame = dicom.GetFrame(0);
      if (frame && frame->GetBlock())
        picture = imaging::MCBitmapToGdiplusBitmap(*frame, &dicom, dicom.dicom.IsMonochrome1(), false);
    }
    if (picture.isNull())
      Viewer2->clear();
    else
      Viewer2->setPixmap(QPixmap::fromImage(picture).scaled(Viewer2->size(), Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation));
    // Paints at once instead of waiting for the event loop, which gets no turn until the current
    // step returns. The picture keeps its proportions: 512 by 256 in a 160 by 160 label becomes
    // 160 by 80.
    Viewer2->repaint();
  } catch (...) {
    // Stops an exception from a damaged file here, so it does not break off the run through the
    // tool's callback.
    Viewer2->clear();
  }
}

frmFolderTransmit::frmFolderTransmit(ServerLog& log, QWidget* parent)
    : FolderToolWindow(admin::FolderTool::Kind::Transmit, log, parent) {
  setObjectName(QStringLiteral("frmFolderTransmit"));
  setWindowTitle(QStringLiteral("Folder Transmit"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The base constructor has already set the layout. This constraint ties the window to the
  // layout's preferred size, so the user cannot resize it; Move Folder stays resizable.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  Form_Load();
}

frmCopyFolder::frmCopyFolder(ServerLog& log, QWidget* parent)
    : FolderToolWindow(admin::FolderTool::Kind::Move, log, parent) {
  setObjectName(QStringLiteral("frmCopyFolder"));
  setWindowTitle(QStringLiteral("Move Folder"));
  Form_Load();
}

}  // namespace tavren::server
