/*
 * Builds the settings window from tables of control names and keeps it in step with the options
 * model, which holds the values and does the saving. Each table entry becomes a widget, recorded
 * by name. A user's edit goes straight into the model, and the model's change callback brings
 * values back to the widgets, with a flag that stops the echo. The administrator tabs follow the
 * model's lock: the password box feeds it, and every way of closing through the window's own
 * buttons except Save User locks it again. Most buttons forward to the model, open another window
 * or call the host program.
 */
#include "OptionsBox.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "FlexGrid.h"
#include "InstitutionSecret.h"
#include "LogRoutines.h"
#include "StartUp.h"

#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

// One item of a frame: a control of the model by its name, or a command button ("cmd:Name:Caption")
// or a label ("lbl:Name:Caption"). A button whose window or host is missing stays disabled.
struct Frame {
  // The empty string counts as no border too, since buildTab tests for both; the tables below use
  // that form.
  const char* caption;  // nullptr: no frame border
  // Laid out from top to bottom in this order. A plain name must be known to FindOptionsControl,
  // because controlWidget uses the result without a null test.
  std::vector<const char*> items;
};

// Frames fill a tab downwards, three to a column, so the six here take two columns.
const std::vector<Frame> kViewTab = {
    {"", {"chkLabels", "chkLabelsAdd1", "chkVOILUT", "AnatomicMarkers", "chkAutoSelWL", "chkAutoOpenSlice", "chkSyncScroll",
          "chkDefaultChangeAll", "chkAutoOpenLastExam", "chkShowPatientPhoto", "chkDisableMemoryMapping", "chkAutoHide",
          "chkAutoPrintResult", "chkAutoOpenResultEntry", "chkAutoSplitPrevious", "chkAutoSearchPast", "chkDisableMouseWheel",
          "chkPortraitMonitor", "chkOpenSecondary", "chkBigLandscape", "chkAutoMPR", "chkTraceMode", "txtPlaySecs",
          "txtAutoPrintCopies", "txtFontSizeAdjust", "cmd:cmdTemplates:&Templates", "cmd:cmdInstallFont:Install Font",
          "cmd:cmdResetSortField:Reset Sort Field", "cmd:cmdResetWindowSettings:Reset Window Positions"}},
    {"Zoom Image", {"txtZoomHeight", "txtZoomWidth", "txtZoomMag"}},
    {"Split Image", {"txtSplitWidth", "txtSplitHeight", "txtSplitTop", "txtSplitLeft", "cmd:cmdCalibrateSplit:Calib&rate"}},
    {"Sync Commands", {"chkAutoGet", "chkGetUseCache", "chkAutoSync", "chkGetUseCachedOnly"}},
    {"Display Additional headings (refer to img info):", {"txtAddElement(0)", "txtAddElement(1)"}},
    {"Change Smoothing Type",
     {"lbl:lblMag:Magnification", "cmd:cmdMagNone:none", "cmd:Replicate:Pixel Value", "cmd:BSpline:B-Spline",
      "cmd:CubicSpline:Cubic Spline", "lbl:lblMin:Minification", "cmd:cmdMinNone:none", "cmd:PixelValues:Pixel Value",
      "cmd:MovingAverage:Moving Average"}}};

const std::vector<Frame> kConnectionTab = {
    {"Retrieve Mode", {"optCMove", "optCGet"}},
    {"Remote SCP", {"RemoteNode", "RemoteAE", "RemotePort"}},
    {"Local AE", {"CallingAE", "MoveDestination"}},
    {"This Node", {"AEName", "Port"}},
    {"Storage Remote SCP", {"StorageNode", "StoragePort", "StorageAE"}},
    {"", {"chkUseDicomRetrieve", "chkDICOMStudyList", "cmd:cmdTransferQuality:Transfer Quality..."}}};

const std::vector<Frame> kPrintingTab = {
    {"CD Burn Include Viewer", {"chkIncludeViewerTAVREN", "chkIncludeFreeViewer1", "chkIncludeFreeViewer2", "chkIncludeViewerEZ"}},
    {"Film", {"FilmSize", "PrintOrientation", "PrintFormat"}},
    {"Printer", {"PrintNode", "PrintPort", "PrintAE", "PrintCallingAE"}},
    {"", {"optPrintFormat1", "optPrintFormat2"}}};

const std::vector<Frame> kGenderTab = {
    {"Gender-specific keywords (for result entry warnings)",
     {"txtKeywordsMale", "txtKeywordsFemale", "cmd:cmdSaveKeywords:Save Keywords",
      "cmd:cmdLoadDefaultKeywords:Restore Default", "cmd:cmdCheckGenderResults:Check Gender Results past 6 months",
      "lbl:lblFetus:Checking is skipped when the result contains the word fetus."}}};

// The names serve as object names and as keys into the model and controls_, so changing one here
// means changing it there too. A line break inside a label's caption gives a label of several
// lines.
const std::vector<Frame> kWorkstationTab = {
    {"(Saved per Workstation)",
     {"chkUsePacsDBExamCodes", "chkTAVRENREsultEntry", "chkAutoSMS", "chkFingerSave", "chkQAOnly", "chkPasswordSaveResult",
      "chkDisablePasteResultEntry", "chkAllowUserPrintResult", "chkShowFindingsConclusion", "chkPrintDigitalSignature",
      "txtDicomServer", "txtCacheFolder", "lbl:lblCacheFolder:for multi-site images (remote connections)", "txtGetFolder",
      "lbl:lblGetFolder:gettiing images for Burn/e-mail, etc.", "txtLocalCacheFolder", "lbl:lblLocalCache:for faster loading",
      "cmd:cmdDeleteLocalCache:Delete", "txtTempAttachPath", "txtTextFileResultsFolder",
      "cmd:cmdResetWinSettings:Reset Settings"}},
    {"unused", {"chkHOMIS", "chkCaldmoor", "chkTavrenHISLink", "txtDatabaseType", "lbl:lblDBTypes:0=NONE\n1=TAVREN\n2=HOMIS\n3=Caldmoor"}}};

const std::vector<Frame> kInstitutionTab = {
    {"", {"cmd:cmdInstControlled:Institution Controlled Settings Override", "cmd:cmdImportExportTemplates:Import/Export Templates",
          "cmd:cmdInstNames:Institution List", "cmd:cmdINI:Institution Settings"}}};

// A single frame leaves the second grid column free for Grid1, which the constructor adds there. A
// fourth frame would land in the same place.
const std::vector<Frame> kWidthLevelTab = {
    {"", {"txtWLModality", "txtWLOrder", "txtWLDescription", "txtWLLevel", "txtWLWidth", "cmd:cmdAddWL:Add",
          "cmd:cmdWLDel:Del", "cmd:cmdCreateDB:Create W&&L DB", "cmd:cmdAddDefaults:Add Defatuls"}}};

// Two entries have uses beyond saving: chkDebugMode switches on the step messages of DebugStep,
// and txtModality is handed to the window that cmdExams opens.
const std::vector<Frame> kDatabaseTab = {
    {"", {"cmd:cmdFindingsList:Findings List", "cmd:cmdUtilities:Database Utilities", "cmd:cmdDBUtils:&TVRN Module Settings",
          "cmd:cmdInitTvrn:Init TVRN", "txtModality", "cmd:cmdExams:Coded Exams",
          "cmd:cmdDocSig:Images / Doctors Signatures", "cmd:cmdDBUpdates:Database Updates", "cmd:cmdDoctors:Doctors",
          "cmd:cmdImportImages:Import Images", "chkDebugMode", "CopyAllFrames"}},
    {"PACS -> HIS Link by (set on all workstations)", {"optLinkBoth", "optLinkbyStudyID", "optLinkbyAssessionNum"}}};

const std::vector<Frame> kUpdateTab = {
    {"", {"cmd:cmdDLLUpdate:Program Update", "lbl:lblDL:Downloading, please wait..."}}};

// The buttons that open another subsystem's window by name; each stays disabled until its
// window is registered.
const char* windowOfButton(const QString& button) {
  static const std::pair<const char*, const char*> kWindows[] = {
      {"cmdInstControlled", "OptionsInstControlled"}, {"cmdImportExportTemplates", "frmExamExport"},
      {"cmdINI", "OptionsINI"},                       {"cmdUtilities", "frmUtilities"},
      {"cmdDBUpdates", "frmDBUpdates"},               {"cmdImportImages", "frmImportImages"},
      {"cmdTransferQuality", "frmTransferQuality"},   {"cmdCalibrateSplit", "frmCalibrateSplit"},
      {"cmdTemplates", "frmExamCoded"}};
  for (const auto& [name, form] : kWindows)
    if (button == QLatin1String(name)) return form;
  // Null sends controlWidget on to the command slots.
  return nullptr;
}

// The host framework's browse grids and database utilities: without a host these stay disabled.
const QStringList kHostButtons{QStringLiteral("cmdInstNames"), QStringLiteral("cmdFindingsList"),
                               QStringLiteral("cmdDoctors"), QStringLiteral("cmdDBUtils"), QStringLiteral("cmdInitTvrn")};

using CommandSlot = void (OptionsBox::*)();
// Maps a button name to the member function its click runs. A name found neither here nor among
// the window buttons gets no connection and stays disabled, apart from cmdExams and cmdDocSig,
// which controlWidget handles itself.
CommandSlot commandSlot(const QString& button) {
  static const std::pair<const char*, CommandSlot> kSlots[] = {
      {"cmdLoadDefaultKeywords", &OptionsBox::cmdLoadDefaultKeywords_Click},
      {"cmdSaveKeywords", &OptionsBox::cmdSaveKeywords_Click},
      {"cmdCheckGenderResults", &OptionsBox::cmdCheckGenderResults_Click},
      {"cmdCreateDB", &OptionsBox::cmdCreateDB_Click},
      {"cmdAddDefaults", &OptionsBox::cmdAddDefaults_Click},
      {"cmdAddWL", &OptionsBox::cmdAddWL_Click},
      {"cmdWLDel", &OptionsBox::cmdWLDel_Click},
      {"cmdDeleteLocalCache", &OptionsBox::cmdDeleteLocalCache_Click},
      {"cmdResetWinSettings", &OptionsBox::cmdResetWinSettings_Click},
      {"cmdResetWindowSettings", &OptionsBox::cmdResetWindowSettings_Click},
      {"cmdResetSortField", &OptionsBox::cmdResetSortField_Click},
      {"cmdInstallFont", &OptionsBox::cmdInstallFont_Click},
      {"cmdMagNone", &OptionsBox::cmdMagNone_Click},
      {"Replicate", &OptionsBox::Replicate_Click},
      {"BSpline", &OptionsBox::BSpline_Click},
      {"CubicSpline", &OptionsBox::CubicSpline_Click},
      {"cmdMinNone", &OptionsBox::cmdMinNone_Click},
      {"PixelValues", &OptionsBox::PixelValues_Click},
      {"MovingAverage", &OptionsBox::MovingAverage_Click},
      {"cmdInstNames", &OptionsBox::cmdInstNames_Click},
      {"cmdFindingsList", &OptionsBox::cmdFindingsList_Click},
      {"cmdDoctors", &OptionsBox::cmdDoctors_Click},
      {"cmdDBUtils", &OptionsBox::cmdDBUtils_Click},
      {"cmdInitTvrn", &OptionsBox::cmdInitTvrn_Click},
      {"cmdDLLUpdate", &OptionsBox::cmdDLLUpdate_Click}};
  for (const auto& [name, slot] : kSlots)
    if (button == QLatin1String(name)) return slot;
  return nullptr;
}

// Captions keep "&&" for one ampersand; Qt shows "&&" the same way.
QString caption(const char* text) { return QString::fromUtf8(text); }

// The model's kinds single out check boxes and option buttons only, so the three fields that need
// a list are picked by name. Other text fields get a line edit.
bool isCombo(const QString& name) {
  return name == QStringLiteral("FilmSize") || name == QStringLiteral("PrintOrientation") ||
         name == QStringLiteral("PrintFormat");
}

}  // namespace

// The order matters: buildTab fills controls_, then the signals and the model's callback are
// connected, then every widget is filled once. Locking comes near the end because it touches the
// password box, the note, the tab strips and the admin save button, which must all exist.
OptionsBox::OptionsBox(QWidget* parent) : ClientForm(QStringLiteral("OptionsBox"), parent) {
  setWindowTitle(QStringLiteral("Settings"));
  auto* outer = new QVBoxLayout(this);
  SSTab2 = new QTabWidget(this);
  SSTab2->setObjectName(QStringLiteral("SSTab2"));
  outer->addWidget(SSTab2);
  cmdCancel = new QPushButton(QStringLiteral("Hide"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  outer->addWidget(cmdCancel, 0, Qt::AlignRight);

  // Returns the page inside the scroll area, not the scroll area itself, so that callers can add
  // more widgets to the page's grid.
  const auto buildTab = [&](QTabWidget* strip, const QString& title, const std::vector<Frame>& frames) {
    auto* page = new QWidget(strip);
    auto* grid = new QGridLayout(page);
    int column = 0, row = 0;
    for (const Frame& f : frames) {
      QWidget* holder = page;
      // Without a caption the items belong directly to the page and only their layout goes into
      // the grid.
      if (f.caption && *f.caption) {
        auto* box = new QGroupBox(caption(f.caption), page);
        holder = box;
      }
      auto* form = new QFormLayout;
      for (const char* item : f.items) {
        QWidget* w = controlWidget(item, holder);
        // A button or label entry is looked up with its whole text, prefix included, and finds no
        // control. Only text and number fields get a caption in front; check boxes and option
        // buttons carry their own.
        const OptionsControl* c = FindOptionsControl(QString::fromLatin1(item));
        if (c && (c->kind == OptionsKind::Text || c->kind == OptionsKind::Number)) form->addRow(caption(c->caption), w);
        else form->addRow(w);
      }
      if (holder != page) {
        holder->setLayout(form);
        grid->addWidget(holder, row, column);
      } else {
        grid->addLayout(form, row, column);
      }
      // Frames 1 to 3 go to rows 0 to 2 of column 0, and frame 4 starts column 1 at row 0.
      if (++row == 3) row = 0, ++column;
    }
    // Row 3 takes up the spare height, which keeps the frames together at the top.
    grid->setRowStretch(3, 1);
    // A tab taller or wider than the screen scrolls: the window fits on a small screen.
    auto* scroll = new QScrollArea(strip);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    strip->addTab(scroll, title);
    return page;
  };

  // User settings.
  auto* user = new QWidget(SSTab2);
  auto* userLayout = new QVBoxLayout(user);
  SSTab3 = new QTabWidget(user);
  SSTab3->setObjectName(QStringLiteral("SSTab3"));
  userLayout->addWidget(SSTab3);
  buildTab(SSTab3, QStringLiteral("View"), kViewTab)->setObjectName(QStringLiteral("FraUser"));
  buildTab(SSTab3, QStringLiteral("Connection"), kConnectionTab);
  buildTab(SSTab3, QStringLiteral("Printing"), kPrintingTab);
  buildTab(SSTab3, QStringLiteral("Gender Keywords"), kGenderTab);
  SSTab3->addTab(new QWidget(SSTab3), QStringLiteral("Lines/Labels"));
  cmdSaveUser = new QPushButton(QStringLiteral("&Save User Settings"), user);
  cmdSaveUser->setObjectName(QStringLiteral("cmdSaveUser"));
  userLayout->addWidget(cmdSaveUser, 0, Qt::AlignRight);
  SSTab2->addTab(user, QStringLiteral("User Settings"));

  // Administrator.
  auto* admin = new QWidget(SSTab2);
  auto* adminLayout = new QVBoxLayout(admin);
  fraPW = new QGroupBox(QStringLiteral("ADMIN PASSWORD"), admin);
  fraPW->setObjectName(QStringLiteral("fraPW"));
  auto* pwLayout = new QVBoxLayout(fraPW);
  txtPW = new QLineEdit(fraPW);
  txtPW->setObjectName(QStringLiteral("txtPW"));
  txtPW->setEchoMode(QLineEdit::Password);
  pwLayout->addWidget(txtPW);
  lblAdminDefault = new QLabel(shell::adminPasswordDefaultNotice(), fraPW);
  lblAdminDefault->setObjectName(QStringLiteral("lblAdminDefault"));
  lblAdminDefault->setWordWrap(true);
  pwLayout->addWidget(lblAdminDefault);
  // While the administrator part is locked the frame fills the tab: the note stays under the box.
  pwLayout->addStretch(1);
  adminLayout->addWidget(fraPW);
  SSTab1 = new QTabWidget(admin);
  SSTab1->setObjectName(QStringLiteral("SSTab1"));
  adminLayout->addWidget(SSTab1);
  QWidget* workstation = buildTab(SSTab1, QStringLiteral("Workstation Settings"), kWorkstationTab);
  // The blank pages hold positions. With them Width & Level is tab 5 and Database tab 6, the
  // numbers showLock uses, so removing one would switch the wrong tabs.
  SSTab1->addTab(new QWidget(SSTab1), QStringLiteral("-"));
  buildTab(SSTab1, QStringLiteral("Institution-Wide Settings"), kInstitutionTab);
  SSTab1->addTab(new QWidget(SSTab1), QStringLiteral("-"));
  SSTab1->addTab(new QWidget(SSTab1), QStringLiteral("-"));
  QWidget* wl = buildTab(SSTab1, QStringLiteral("Width && Level"), kWidthLevelTab);
  Grid1 = new FlexGrid(wl);
  Grid1->setObjectName(QStringLiteral("Grid1"));
  // Row 0 holds the headings, and column 0 the ID that cmdWLDel_Click reads back.
  Grid1->setCols(6);
  for (int c = 0; c < 6; ++c)
    Grid1->setTextMatrix(0, c, QStringList{"ID", "Desc", "Modality", "Width", "Level", "SortOrder"}[c]);
  // The cast holds because buildTab gives each page a QGridLayout. The grid spans the three frame
  // rows beside the entry fields.
  static_cast<QGridLayout*>(wl->layout())->addWidget(Grid1, 0, 1, 3, 1);
  buildTab(SSTab1, QStringLiteral("Database"), kDatabaseTab);
  buildTab(SSTab1, QStringLiteral("Update"), kUpdateTab);
  // Shown only while cmdDLLUpdate_Click is running.
  if (QWidget* dl = controls_.value(QStringLiteral("lblDL"))) dl->hide();
  cmdSaveAdmin = new QPushButton(QStringLiteral("&Save Admin Settings"), workstation);
  cmdSaveAdmin->setObjectName(QStringLiteral("cmdSaveAdmin"));
  // Row 3 lies below the frames, which buildTab never places lower than row 2.
  static_cast<QGridLayout*>(workstation->layout())->addWidget(cmdSaveAdmin, 3, 0, Qt::AlignLeft);
  SSTab2->addTab(admin, QStringLiteral("Administrator"));

  connect(cmdSaveUser, &QPushButton::clicked, this, &OptionsBox::cmdSaveUser_Click);
  connect(cmdSaveAdmin, &QPushButton::clicked, this, &OptionsBox::cmdSaveAdmin_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &OptionsBox::cmdCancel_Click);
  // textChanged also fires when the program clears the box, so the model hears of the emptied
  // password as well as of typing.
  connect(txtPW, &QLineEdit::textChanged, this, &OptionsBox::txtPW_Change);
  connect(SSTab2, &QTabWidget::currentChanged, this, &OptionsBox::SSTab2_Click);

  // The window shows the model and follows it.
  Client().Options.changed = [this](const QString& control) { showValue(control); };
  // The callback reports later changes only; this pass brings in the values the model already
  // holds. Buttons and labels are in the map too, and showValue leaves them alone.
  for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) showValue(it.key());

  // Form_Load: each tab strip on its first tab, the administrator part locked.
  SSTab1->setCurrentIndex(0);
  SSTab2->setCurrentIndex(0);
  SSTab3->setCurrentIndex(0);
  HideAdminSettings();
  resize(900, 640);
  FitOnScreen();
}

// The callback holds this window's address, so it has to go before the window does; a later change
// in the model would call into a destroyed object.
OptionsBox::~OptionsBox() { Client().Options.changed = nullptr; }

void OptionsBox::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  // Its tabs scroll: it fits a small screen.
  FitOnScreen();
}

// Turns one table entry into a widget, connects it and records it under its name. An entry with a
// prefix is cut at the colons: cmd:cmdMagNone:none gives a button named cmdMagNone with the
// caption none.
QWidget* OptionsBox::controlWidget(const char* item, QWidget* parent) {
  const QString spec = QString::fromLatin1(item);
  if (spec.startsWith(QStringLiteral("cmd:")) || spec.startsWith(QStringLiteral("lbl:"))) {
    const QStringList parts = spec.split(QLatin1Char(':'));
    QWidget* w = nullptr;
    if (parts[0] == QStringLiteral("cmd")) {
      // Joining the rest again keeps any colon that belongs to the caption.
      auto* b = new QPushButton(parts.mid(2).join(QLatin1Char(':')), parent);
      // A button starts disabled and is enabled only by a branch that finds something for it to
      // do.
      b->setEnabled(false);
      // The buttons that open a window of the result subsystem, once it is built.
      if (parts[1] == QStringLiteral("cmdExams")) {
        // Asked once, while this window is being built, so the forms must be registered before it
        // is created. The same holds for the other window buttons.
        b->setEnabled(FormBuilt(QStringLiteral("frmSelectExamCoded")));
        connect(b, &QPushButton::clicked, this, &OptionsBox::cmdExams_Click);
      } else if (parts[1] == QStringLiteral("cmdDocSig")) {
        b->setEnabled(FormBuilt(QStringLiteral("frmDocSig")));
        connect(b, &QPushButton::clicked, this, &OptionsBox::cmdDocSig_Click);
      } else if (const char* form = windowOfButton(parts[1])) {
        b->setEnabled(FormBuilt(QLatin1String(form)));
        connect(b, &QPushButton::clicked, this, [this, form] { openForm(QLatin1String(form)); });
      } else if (const auto slot = commandSlot(parts[1])) {
        // Buttons served by the host need it present at this moment; the other command buttons are
        // enabled at once.
        b->setEnabled(!kHostButtons.contains(parts[1]) || Client().HostAvailable);
        connect(b, &QPushButton::clicked, this, slot);
      }
      w = b;
    } else {
      w = new QLabel(parts.mid(2).join(QLatin1Char(':')), parent);
    }
    w->setObjectName(parts[1]);
    controls_.insert(parts[1], w);
    return w;
  }
  const OptionsControl& c = *FindOptionsControl(spec);
  QWidget* w = nullptr;
  // The lambdas below keep a reference to the model itself, so the model has to outlive the
  // window.
  OptionsModel& model = Client().Options;
  switch (c.kind) {
    case OptionsKind::Check: {
      auto* box = new QCheckBox(caption(c.caption), parent);
      // clicked comes from the user's action and not from setChecked, so filling the box in
      // showValue does not write back.
      connect(box, &QCheckBox::clicked, this, [this, spec, box, &model] {
        if (!showing_) model.setValue(spec, box->isChecked() ? 1 : 0);
      });
      w = box;
      break;
    }
    case OptionsKind::Option: {
      auto* option = new QRadioButton(caption(c.caption), parent);
      // With Qt's own exclusion, choosing one button would clear its neighbours without telling
      // the model, and showValue could not uncheck the last one chosen. Left off, each button
      // shows just its own value, and a click on a checked one sends 0.
      option->setAutoExclusive(false);
      connect(option, &QRadioButton::clicked, this, [this, spec, option, &model] {
        if (!showing_) model.setValue(spec, option->isChecked() ? 1 : 0);
      });
      w = option;
      break;
    }
    default:
      if (isCombo(spec)) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // This signal fires for changes made by the program too, so the showing_ test is what
        // keeps showValue from writing the text back into the model.
        connect(combo, &QComboBox::currentTextChanged, this, [this, spec, &model](const QString& t) {
          if (!showing_) model.setText(spec, t);
        });
        w = combo;
      } else {
        auto* edit = new QLineEdit(parent);
        // textEdited is sent for typing only and not for setText, so no showing_ test is needed.
        connect(edit, &QLineEdit::textEdited, this, [spec, &model](const QString& t) { model.setText(spec, t); });
        w = edit;
      }
  }
  w->setObjectName(spec);
  controls_.insert(spec, w);
  return w;
}

// Copies one value from the model into its widget; a name without a widget is ignored. Check boxes
// and option buttons are checked at exactly 1, so any other value shows as unchecked.
void OptionsBox::showValue(const QString& control) {
  QWidget* w = controls_.value(control);
  if (!w) return;
  const OptionsModel& model = Client().Options;
  showing_ = true;
  if (auto* box = qobject_cast<QCheckBox*>(w)) box->setChecked(model.value(control) == 1);
  else if (auto* option = qobject_cast<QRadioButton*>(w)) option->setChecked(model.value(control) == 1);
  else if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentText(model.text(control));
  else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // Setting the text moves the cursor to the end. Skipping an equal text keeps the cursor in
    // place when the model reports back what the user has just typed in the middle.
    if (edit->text() != model.text(control)) edit->setText(model.text(control));
  }
  showing_ = false;
}

// The password frame and the administrator tabs take turns: one is visible exactly when the other
// is not. The tabs for window presets and database have a further condition of their own in the
// model.
void OptionsBox::showLock() {
  const bool open = Client().Options.AdminUnlocked();
  fraPW->setVisible(!open);
  cmdSaveAdmin->setVisible(open);
  SSTab1->setVisible(open);
  for (int tab : {5, 6}) SSTab1->setTabEnabled(tab, Client().Options.AdminTabEnabled(tab));
}

// The window is reached by name and its method through Qt's meta-object system, so this code needs
// no knowledge of its class.
void OptionsBox::cmdExams_Click() {
  // Modeless and without owner; nothing comes back from it.
  if (QWidget* w = DefaultForm(QStringLiteral("frmSelectExamCoded")))
    QMetaObject::invokeMethod(w, "ShowModeless", Q_ARG(QString, Client().Options.text(QStringLiteral("txtModality"))));
}

void OptionsBox::cmdDocSig_Click() {
  if (QWidget* w = DefaultForm(QStringLiteral("frmDocSig"))) {
    w->show();
    w->raise();
  }
}

// The presets are read from the database, so the list is skipped when the client runs without one.
// The lock display comes last and asks the model again after the load.
void OptionsBox::LoadSettings() {
  Client().Options.LoadSettings();
  if (Client().NoDatabaseMode != 1) ListPredefWL();
  showLock();
}

// The property is set before the window is shown, so that it is in place when the window first
// appears.
void OptionsBox::openForm(const QString& name) {
  if (QWidget* w = DefaultForm(name)) {
    // The templates window opens on its design modality.
    if (name == QStringLiteral("frmExamCoded")) w->setProperty("Modality", QStringLiteral("CR"));
    w->show();
    w->raise();
  }
}

// These forwarding slots take nothing back: a value the model changes reaches its widget through
// the callback and showValue.
void OptionsBox::cmdLoadDefaultKeywords_Click() { Client().Options.cmdLoadDefaultKeywords_Click(); }
void OptionsBox::cmdSaveKeywords_Click() { Client().Options.cmdSaveKeywords_Click(); }
void OptionsBox::cmdCheckGenderResults_Click() {
  setCursor(Qt::WaitCursor);
  Client().Options.cmdCheckGenderResults_Click();
  unsetCursor();
}

// Reads first and clears afterwards, so a failed read leaves the grid as it was.
void OptionsBox::ListPredefWL() {
  QString why;
  const QList<QStringList> rows = Client().Options.ListPredefWL(&why);
  // A list that could not be read is no empty one: the rows read last stay, and the log says why.
  if (!why.isEmpty()) {
    LogMessage(QStringLiteral("Cannot list the window presets: ") + why);
    return;
  }
  // One row left means only the headings stay; each preset is then added below them, its fields
  // joined by tabs in the order of the headings.
  Grid1->setRows(1);
  for (const QStringList& row : rows) Grid1->AddItem(row.join(QLatin1Char('\t')));
}

// Like the three preset buttons after it, this reads the list again after the action, so the grid
// shows what is stored and not what was asked for.
void OptionsBox::cmdCreateDB_Click() {
  Client().Options.cmdCreateDB_Click();
  ListPredefWL();
}
void OptionsBox::cmdAddDefaults_Click() {
  Client().Options.cmdAddDefaults_Click();
  ListPredefWL();
}
void OptionsBox::cmdAddWL_Click() {
  Client().Options.cmdAddWL_Click();
  ListPredefWL();
}
void OptionsBox::cmdWLDel_Click() {
  // The preset to delete is named by the ID in the first column of the grid's current row.
  Client().Options.cmdWLDel_Click(Grid1->TextMatrix(Grid1->Row(), 0));
  ListPredefWL();
}

void OptionsBox::cmdDeleteLocalCache_Click() { Client().Options.cmdDeleteLocalCache_Click(); }
void OptionsBox::cmdResetWinSettings_Click() { Client().Options.cmdResetWinSettings_Click(); }
void OptionsBox::cmdResetWindowSettings_Click() { Client().Options.cmdResetWindowSettings_Click(); }
void OptionsBox::cmdResetSortField_Click() { Client().Options.cmdResetSortField_Click(); }
void OptionsBox::cmdInstallFont_Click() { Client().Options.cmdInstallFont_Click(); }
// The smoothing buttons share one model method, which tells them apart by the name passed, so each
// slot passes its own button's name.
void OptionsBox::cmdMagNone_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("cmdMagNone")); }
void OptionsBox::Replicate_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("Replicate")); }
void OptionsBox::BSpline_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("BSpline")); }
void OptionsBox::CubicSpline_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("CubicSpline")); }
void OptionsBox::cmdMinNone_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("cmdMinNone")); }
void OptionsBox::PixelValues_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("PixelValues")); }
void OptionsBox::MovingAverage_Click() { Client().Options.SmoothingButton_Click(QStringLiteral("MovingAverage")); }

// Opens the host's browse window on one table. Without the host, its program object or its module
// object it does nothing. Edit permission is set on the module, delete permission on the program.
void OptionsBox::browseTable(const QString& table, const QString& database) {
  ClientState& s = Client();
  if (!s.HostAvailable || !s.HostProgram || !s.HostTVrn) return;
  setCursor(Qt::WaitCursor);
  s.HostTVrn->setStaffAllowEdit(true);
  s.HostProgram->setStaffAllowDelete(true);
  if (QObject* browse = s.HostProgram->Browse()) {
    QMetaObject::invokeMethod(browse, "Init");
    browse->setProperty("PropTable", table);
    browse->setProperty("PropDatabaseName", database);
    browse->setProperty("PropOperation", QStringLiteral("FAED"));
    browse->setProperty("PropParentWindow", QVariant::fromValue(static_cast<QObject*>(this)));
    // Takes no arguments, so table, database, operation and parent must already be set on the
    // browse object.
    s.HostProgram->newbrowse();
  }
  unsetCursor();
}

void OptionsBox::cmdInstNames_Click() { browseTable(QStringLiteral("InstitutionTable"), QStringLiteral("DICOM")); }
void OptionsBox::cmdFindingsList_Click() { browseTable(QStringLiteral("tbCoFindings"), QStringLiteral("PACS")); }
// The call may throw, and an exception must not leave a slot, so its description goes to the log.
void OptionsBox::cmdDoctors_Click() {
  try {
    BrowseDoctors(true, this);
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
  }
}

void OptionsBox::cmdDBUtils_Click() {
  ClientState& s = Client();
  // Each step yields null if the one before did, so the single test on the database covers a
  // missing module and a missing program too.
  auto* module = qobject_cast<shell::ShellModule*>(s.ThisClassInstance.data());
  shell::HostProgram* program = module ? module->Program() : nullptr;
  shell::HostDatabase* database = program ? program->DB() : nullptr;
  if (!database) {
    LogMessage(QStringLiteral("The host program is not available."));
    return;
  }
  // A second pointer is passed because the call may change it; module keeps the old value for the
  // comparison afterwards.
  shell::ShellModule* handed = module;
  QString error;
  if (!database->ShowDBUtils(handed, &error)) LogMessage(error);
  // The host may hand back another module object; the client keeps that one from then on.
  if (handed && handed != module)
    if (auto* object = dynamic_cast<QObject*>(handed)) s.ThisClassInstance = object;
}

void OptionsBox::cmdInitTvrn_Click() {
  // The program object the client created at start, with the host's own module object beside it.
  ClientState& s = Client();
  // Checks the host flag and the program object before using them. The module cast below gives
  // null for a null object, so one test covers both.
  shell::HostDatabase* database = s.HostAvailable && s.HostProgram ? s.HostProgram->DB() : nullptr;
  auto* module = dynamic_cast<shell::ShellModule*>(s.HostTVrn);
  if (!database || !module) {
    LogMessage(QStringLiteral("The host program is not available."));
    return;
  }
  // The client owns the host module object it created: one the host hands back in its place
  // is the host's, and the client keeps its own.
  shell::ShellModule* handed = module;
  QString error;
  if (!database->ShowDBUtils(handed, &error)) LogMessage(error);
}

void OptionsBox::cmdDLLUpdate_Click() {
  QWidget* label = controls_.value(QStringLiteral("lblDL"));
  setCursor(Qt::WaitCursor);
  if (label) label->show();
  // The update call blocks this thread, so the label has to be painted before it starts.
  QCoreApplication::processEvents();
  QString message;
  Client().Options.cmdDLLUpdate_Click(&message, false);
  unsetCursor();
  if (label) label->hide();
  // Shown whatever the outcome, once the cursor and the label are back to normal.
  ui::prompts().message(message.toStdString(), {}, ui::MsgIcon::None, this);
}

void OptionsBox::DefaultConnection() { Client().Options.DefaultConnection(); }

// The namespace in front is needed: the bare name would find this method itself and recurse
// without end.
void OptionsBox::LoadDICOMConfiguration() { client::LoadDICOMConfiguration(); }

// Locks the model first and then empties the password box, which runs txtPW_Change if there was
// any text. With an empty box no signal comes, so showLock is called here as well.
void OptionsBox::HideAdminSettings() {
  Client().Options.HideAdminSettings();
  txtPW->clear();
  SSTab2->setCurrentIndex(0);
  // Looked up when the lock closes, not at each key of the password box: the check hashes.
  lblAdminDefault->setVisible(AdminPasswordIsDefault());
  showLock();
}

// Hides only after a save that did not throw. On an error the window stays open with the entries
// still in it.
void OptionsBox::cmdSaveUser_Click() {
  try {
    Client().Options.SaveUser();
    hide();
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString(), {}, ui::MsgIcon::None, this);
  }
}

// On failure the window stays open and unlocked, so the user can try again. Only a full success
// locks the administrator part and hides the window.
void OptionsBox::cmdSaveAdmin_Click() {
  QString error;
  if (!Client().Options.SaveAdmin(&error)) {
    ui::prompts().message(
        ("Workstation settings saved. Cannot Save other settings, you do not have rights, contact IT Dept. " + error)
            .toStdString(),
        {}, ui::MsgIcon::None, this);
    return;
  }
  HideAdminSettings();
  hide();
}

// Takes no edit back: values went into the model as they were entered. The button hides the window
// and locks the administrator part.
void OptionsBox::cmdCancel_Click() {
  HideAdminSettings();
  hide();
}

// Runs at each change of the text, so the tabs appear at the keystroke that unlocks the model,
// with no button to confirm.
void OptionsBox::txtPW_Change() {
  Client().Options.txtPW_Change(txtPW->text());
  showLock();
}

void OptionsBox::SSTab2_Click() {
  // Tab 1 is the administrator page. With the part already unlocked the password frame is hidden
  // and the focus stays where it is.
  if (SSTab2->currentIndex() == 1 && fraPW->isVisible()) txtPW->setFocus();
}

QJsonObject OptionsBox::scriptState() const {
  // Control values only: the password box is never dumped.
  QJsonObject values;
  // Values come from the model and not from the widgets, so controls without a place in this
  // window are listed too.
  for (const OptionsControl& c : OptionsControls()) values[QLatin1String(c.name)] = Client().Options.text(QLatin1String(c.name));
  return {{QStringLiteral("adminUnlocked"), Client().Options.AdminUnlocked()}, {QStringLiteral("controls"), values}};
}

// Registers only how to build the window under its name. It is made without a parent, so it stands
// as a window of its own.
void RegisterOptionsForms() {
  RegisterFormType(QStringLiteral("OptionsBox"), [] { return new OptionsBox; });
}

}  // namespace tavren::client
