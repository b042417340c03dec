#include "frmRegistration.h"

#include "frmAdd.h"
#include "frmInstructions.h"
#include "platform/ui/ControlNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

#include <malloc.h>

namespace tavren::registration {
namespace {

using ui::named;

struct Column {
  const char* title;
  int twips;
};
constexpr Column kColumns[FieldCount] = {
    {"Pat. ID", 1200},  {"Last Name", 1500}, {"First", 1500}, {"Middle", 1500},     {"Sex", 1000},
    {"BirthDate", 1200}, {"Accession#", 1200}, {"Done", 800},  {"Proc.ID", 800},     {"Proc.Desc", 2200},
    {"Doctor", 2000},   {"Study Date", 2000},
};
constexpr int kTwipsPerPixel = 15;

// The lines of the box a text takes: the text parts at each line break as the box parts it.
int boxLines(const QString& text) {
  int lines = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) continue;
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) ++lines;
  }
  return lines;
}

QString versionSuffix() {
  const QStringList parts = QStringLiteral(TAVREN_VERSION).split(QLatin1Char('.'));
  return QStringLiteral(" v.") + parts.mid(0, 3).join(QLatin1Char('.'));
}

}  // namespace

frmRegistration::frmRegistration(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), list_(options_.listFile), responder_(list_, *this) {
  setObjectName(QStringLiteral("frmRegistration"));
  setWindowTitle(QStringLiteral("TAVREN PACS Modality Worklist Registration"));

  Label10 = named(new QLabel(QStringLiteral("Exam List:")), "Label10");
  lblCount = named(new QLabel, "lblCount");
  lblComm = named(new QLabel(QStringLiteral("...")), "lblComm");
  List1 = named(new QTableWidget, "List1");
  List1->setSelectionBehavior(QAbstractItemView::SelectRows);
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List1->verticalHeader()->hide();
  Logger = named(new QPlainTextEdit, "Logger");
  Logger->setReadOnly(true);
  // The box is written by the program alone: an undo history would keep every line it ever held.
  Logger->setUndoRedoEnabled(false);
  Logger->setFixedHeight(160);

  fra = named(new QFrame, "fra");
  lblNow = named(new QLabel, "lblNow");
  Label9 = named(new QLabel(QStringLiteral("Accession #:")), "Label9");
  lblQ = named(new QLabel, "lblQ");
  lblQ->setAlignment(Qt::AlignCenter);
  lblQ->setMinimumHeight(72);
  lblQ->setStyleSheet(QStringLiteral("QLabel { background: #0000c0; color: white; }"));
  QFont queueFont = lblQ->font();
  queueFont.setPointSize(kQueuePoints);
  queueFont.setBold(true);
  lblQ->setFont(queueFont);
  cmdRefresh = named(new QPushButton(QStringLiteral("&Refresh")), "cmdRefresh");
  cmdAddNew = named(new QPushButton(QStringLiteral("&Add New")), "cmdAddNew");
  cmdInstructions = named(new QPushButton(QStringLiteral("&Instructions")), "cmdInstructions");
  chkShowRequests = named(new QCheckBox(QStringLiteral("Requested Elements")), "chkShowRequests");
  for (QPushButton* b : {cmdRefresh, cmdAddNew, cmdInstructions}) b->setAutoDefault(false);

  auto* panel = new QVBoxLayout(fra);
  for (QWidget* w : std::initializer_list<QWidget*>{lblNow, Label9, lblQ, cmdRefresh, cmdAddNew, cmdInstructions,
                                                     chkShowRequests})
    panel->addWidget(w);
  panel->addStretch();
  fra->setFixedWidth(200);

  auto* top = new QHBoxLayout;
  top->addWidget(Label10);
  top->addWidget(lblCount);
  top->addStretch();
  top->addWidget(lblComm);
  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addWidget(List1, 1);
  left->addWidget(Logger);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addWidget(fra);

  Timer1 = named(new QTimer(this), "Timer1");
  Timer1->setInterval(1000);
  Timer2 = named(new QTimer(this), "Timer2");
  Timer2->setInterval(60000);

  connect(cmdRefresh, &QPushButton::clicked, this, &frmRegistration::cmdRefresh_Click);
  connect(cmdAddNew, &QPushButton::clicked, this, &frmRegistration::cmdAddNew_Click);
  connect(cmdInstructions, &QPushButton::clicked, this, &frmRegistration::cmdInstructions_Click);
  connect(chkShowRequests, &QCheckBox::clicked, this, &frmRegistration::chkShowRequests_Click);
  connect(List1, &QTableWidget::cellClicked, this, &frmRegistration::List1_Click);
  connect(List1, &QTableWidget::cellDoubleClicked, this, &frmRegistration::List1_DblClick);
  connect(Timer1, &QTimer::timeout, this, &frmRegistration::Timer1_Timer);
  connect(Timer2, &QTimer::timeout, this, &frmRegistration::Timer2_Timer);

  list_.setLog(this);
  list_.changed = [this] { ShowList(); };
  SetupGrid();
  resize(1100, 700);
}

frmRegistration::~frmRegistration() {
  responder_.StopListening();
  list_.changed = nullptr;
}

bool frmRegistration::Form_Load() {
  setWindowTitle(QStringLiteral("TAVREN PACS Modality Worklist Registration") + versionSuffix());
  ReadPatientList();
  Timer1->start();
  Timer2->start();
  if (!options_.listen) return true;
  dispatcher_ = std::make_unique<dicom::DicomQtDispatcher>(this);
  QString error;
  return responder_.StartListening(options_.port, *dispatcher_, this, &error);
}

void frmRegistration::SetupGrid() {
  List1->clear();
  List1->setRowCount(0);
  List1->setColumnCount(FieldCount);
  QStringList titles;
  for (const Column& c : kColumns) titles << QString::fromLatin1(c.title);
  List1->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < FieldCount; ++i) List1->setColumnWidth(i, kColumns[i].twips / kTwipsPerPixel);
}

// The grid shows the rows of the last reading, no more.
void frmRegistration::ShowList() {
  SetupGrid();
  List1->setRowCount(list_.rowCount());
  for (int r = 0; r < list_.rowCount(); ++r)
    for (int c = 0; c < FieldCount; ++c) List1->setItem(r, c, new QTableWidgetItem(list_.row(r)[c]));
  lblQ->setText(list_.queue());
  FitQueueLabel();
  // The lines read, blank lines and lines that are no exam included, though the grid leaves
  // them out.
  lblCount->setText(QString::number(list_.count()));
}

// The queue number is shown whole: a long one gets a smaller font rather than losing its ends.
void frmRegistration::FitQueueLabel() {
  QFont font = lblQ->font();
  // The panel has a fixed width; the label fills it between the layout's margins.
  const QMargins margins = fra->layout() ? fra->layout()->contentsMargins() : QMargins();
  const int room = fra->width() - margins.left() - margins.right() - 8;
  for (int points = kQueuePoints; points >= 8; points -= 2) {
    font.setPointSize(points);
    if (QFontMetrics(font).horizontalAdvance(lblQ->text()) <= room) break;
  }
  lblQ->setFont(font);
}



void frmRegistration::ReadPatientList() {
  list_.ReadPatientList();
  // A long list's grid is built anew at each reading: what the old one took goes back to the
  // system rather than staying with the idle desk (an answer's reading gives it back once the
  // answer is sent).
  ::malloc_trim(0);
}

bool frmRegistration::SaveFile(QString* error) { return list_.SaveFile(error); }

void frmRegistration::AddLogLine(const QString& text) {
  topLines_.push_back({text, nextLogLine_++});
  // An answer of thousands of matches logs far more than the box keeps: what would be dropped
  // as soon as it is shown is not held until then.
  if (topLines_.size() > static_cast<size_t>(kLogBoxLines)) topLines_.pop_front();
  QueueLogLines();
  // The window keeps painting and its clock keeps running while a long answer is logged; user
  // input waits, so no click can close the window under a running query. A turn every few
  // hundredths of a second is enough for that: an answer logging a line for each of thousands of
  // matches does not lay out and repaint the window at each of them.
  if (!pumping_ && (!sincePump_.isValid() || sincePump_.hasExpired(kPumpMs))) {
    pumping_ = true;
    ShowLogLines();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePump_.start();
    pumping_ = false;
  }
}

std::filesystem::path frmRegistration::logFile() const {
  return options_.listFile.parent_path() / "TavrenRegistration.log";
}

void frmRegistration::KeepLogLine(const QString& text) {
  const QString line =
      QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text;
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
  QFile file(QString::fromStdString(logFile().string()));
  if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
    file.write((line + QLatin1Char('\n')).toUtf8());
  else
    AddLogLine(QStringLiteral("Cannot write ") + file.fileName() + QStringLiteral(": ") + file.errorString());
}

void frmRegistration::AppendLogLine(const QString& text) {
  appended_.push_back({text, nextLogLine_++});
  if (appended_.size() > static_cast<size_t>(kLogBoxLines)) appended_.pop_front();
  QueueLogLines();
}

// Lines are gathered and laid out together once the window's loop gets a turn: an answer of
// thousands of matches writes a block at each end of the box, not a layout and a scroll per line.
void frmRegistration::QueueLogLines() {
  if (logQueued_) return;
  logQueued_ = true;
  QTimer::singleShot(0, this, &frmRegistration::ShowLogLines);
}

void frmRegistration::ShowLogLines() {
  logQueued_ = false;
  if (!topLines_.empty()) {
    // The newest on top.
    QString block;
    for (auto line = topLines_.crbegin(); line != topLines_.crend(); ++line) block += line->text + QLatin1Char('\n');
    for (const LogLine& line : topLines_) shownTop_.push_front({line.order, boxLines(line.text)});
    topLines_.clear();
    QTextCursor top(Logger->document());
    top.movePosition(QTextCursor::Start);
    top.insertText(block);
  }
  if (!appended_.empty()) {
    QString block;
    for (const LogLine& line : appended_) {
      block += line.text + QLatin1Char('\n');
      shownBottom_.push_back({line.order, boxLines(line.text)});
    }
    appended_.clear();
    QTextCursor end(Logger->document());
    end.movePosition(QTextCursor::End);
    end.insertText(block);
    Logger->moveCursor(QTextCursor::End);
  }
  TrimLogBox();
}

// The oldest lines of the box stand where its top lines meet its bottom ones: the last of the
// top (newest first) and the first of the bottom (oldest first). They go, one range of the text.
void frmRegistration::TrimLogBox() {
  size_t excess = shownTop_.size() + shownBottom_.size();
  if (excess <= static_cast<size_t>(kLogBoxLines)) return;
  excess -= static_cast<size_t>(kLogBoxLines);
  int fromTop = 0, fromBottom = 0;
  size_t top = shownTop_.size(), bottom = 0;
  for (; excess > 0; --excess) {
    const bool takeTop = top > 0 && (bottom == shownBottom_.size() || shownTop_[top - 1].order < shownBottom_[bottom].order);
    if (takeTop) fromTop += shownTop_[--top].blocks;
    else fromBottom += shownBottom_[bottom++].blocks;
  }
  int first = 0;
  for (size_t i = 0; i < top; ++i) first += shownTop_[i].blocks;
  shownTop_.erase(shownTop_.begin() + static_cast<std::ptrdiff_t>(top), shownTop_.end());
  shownBottom_.erase(shownBottom_.begin(), shownBottom_.begin() + static_cast<std::ptrdiff_t>(bottom));
  // Every line ends with a line break, so a block follows the last one removed.
  QTextDocument* document = Logger->document();
  const auto at = [document](int block) {
    const QTextBlock b = document->findBlockByNumber(block);
    return b.isValid() ? b.position() : document->characterCount() - 1;
  };
  QTextCursor range(document);
  range.setPosition(at(first));
  range.setPosition(at(first + fromTop + fromBottom), QTextCursor::KeepAnchor);
  range.removeSelectedText();
}

void frmRegistration::ClearLogBox() {
  topLines_.clear();
  appended_.clear();
  shownTop_.clear();
  shownBottom_.clear();
  Logger->clear();
}

frmAdd* frmRegistration::entryWindow() const { return entry_; }

frmInstructions* frmRegistration::instructionsWindow() const { return instructions_; }

void frmRegistration::cmdRefresh_Click() { ReadPatientList(); }

frmAdd& frmRegistration::OpenEntryWindow() {
  if (!entry_) entry_ = new frmAdd(*this);
  entry_->show();
  entry_->raise();
  return *entry_;
}

void frmRegistration::cmdAddNew_Click() { OpenEntryWindow().Add(); }

void frmRegistration::cmdInstructions_Click() {
  if (!instructions_) instructions_ = new frmInstructions(options_.port, list_.path());
  instructions_->show();
  instructions_->raise();
  instructions_->activateWindow();
}

void frmRegistration::List1_Click() {}

void frmRegistration::List1_DblClick() { EditSelectedRow(); }

void frmRegistration::chkShowRequests_Click() { responder_.showRequests = chkShowRequests->isChecked(); }

void frmRegistration::Timer1_Timer() {
  lblNow->setText(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP")));
}

void frmRegistration::Timer2_Timer() {
  ClearLogBox();
  ReadPatientList();
}

void frmRegistration::EditSelectedRow() {
  const int row = List1->currentRow();
  if (row < 0 || row >= list_.rowCount()) return;
  OpenEntryWindow().Edit(row + 1, list_.row(row));
}

void frmRegistration::closeEvent(QCloseEvent* event) {
  if (entry_) entry_->close();
  if (instructions_) instructions_->close();
  event->accept();
}

}  // namespace tavren::registration
