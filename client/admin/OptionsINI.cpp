#include "OptionsINI.h"

#include "client/core/ClientError.h"
#include "client/core/IniStore.h"

#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

template <class W>
W* namedControl(W* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

QComboBox* listBox(QWidget* parent, const char* name, const QStringList& items) {
  auto* combo = namedControl(new QComboBox(parent), name);
  combo->setEditable(true);
  combo->addItems(items);
  return combo;
}

}  // namespace

OptionsINI::OptionsINI(QWidget* parent) : ClientForm(QStringLiteral("OptionsINI"), parent) {
  setWindowTitle(QStringLiteral("Institution Wide Settings (.ini file)"));
  // The frames scroll where the screen is lower than they are tall.
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  scroll->setWidget(page);
  page_ = page;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  const auto frame = [&](const char* caption, int row, int column) {
    auto* box = new QGroupBox(QLatin1String(caption), this);
    auto* form = new QFormLayout(box);
    grid->addWidget(box, row, column);
    return std::pair{box, form};
  };
  const auto edit = [&](QWidget* parent, const char* name) { return namedControl(new QLineEdit(parent), name); };

  auto [printer, printerForm] = frame("Printer", 0, 0);
  printerForm->addRow(QStringLiteral("Node Name or IP Address"), aPrintNode = edit(printer, "aPrintNode"));
  printerForm->addRow(QStringLiteral("Port Number"), aPrintPort = edit(printer, "aPrintPort"));
  printerForm->addRow(QStringLiteral("AE Name"), aPrintAE = edit(printer, "aPrintAE"));
  printerForm->addRow(QStringLiteral("Calling AE Name to Use"), aPrintCallingAE = edit(printer, "aPrintCallingAE"));
  printerForm->addRow(QStringLiteral("Film Size"),
                      aFilmSize = listBox(printer, "aFilmSize", {"8INX10IN", "10INX12IN", "14INX17IN"}));
  printerForm->addRow(QStringLiteral("Orientation"),
                      aPrintOrientation = listBox(printer, "aPrintOrientation", {"PORTRAIT", "LANDSCAPE"}));
  QStringList formats;
  for (const char* f : {"1,1", "2,2", "3,3", "4,4", "1,2", "2,3", "3,4", "4,5", "2,1", "3,2", "4,3", "5,4"})
    formats << QStringLiteral("STANDARD\\") + QLatin1String(f);
  printerForm->addRow(QStringLiteral("Print Format Name"), aPrintFormat = listBox(printer, "aPrintFormat", formats));

  auto [remote, remoteForm] = frame("Remote SCP", 1, 0);
  remoteForm->addRow(QStringLiteral("Node Name or IP Address"), aRemoteNode = edit(remote, "aRemoteNode"));
  remoteForm->addRow(QStringLiteral("AE Name"), aRemoteAE = edit(remote, "aRemoteAE"));
  remoteForm->addRow(QStringLiteral("Port Number"), aRemotePort = edit(remote, "aRemotePort"));

  auto [local, localForm] = frame("Local AE", 2, 0);
  localForm->addRow(QStringLiteral("Calling AE Name to Use"), aCallingAE = edit(local, "aCallingAE"));
  localForm->addRow(QStringLiteral("Move Destination"), aMoveDestination = edit(local, "aMoveDestination"));

  auto [transmit, transmitForm] = frame("Transmit", 0, 1);
  transmitForm->addRow(QStringLiteral("This Application Entitiy Title:"), aAEName = edit(transmit, "aAEName"));
  transmitForm->addRow(QStringLiteral("Port to Listen On:"), aPort = edit(transmit, "aPort"));

  auto [storage, storageForm] = frame("Storage Remote SCP", 1, 1);
  storageForm->addRow(QStringLiteral("Node Name or IP Address"), aStorageNode = edit(storage, "aStorageNode"));
  storageForm->addRow(QStringLiteral("Port Number"), aStoragePort = edit(storage, "aStoragePort"));
  storageForm->addRow(QStringLiteral("AE Name"), aStorageAE = edit(storage, "aStorageAE"));

  auto [retrieve, retrieveForm] = frame("Retrieve Method", 2, 1);
  retrieveForm->addRow(aCGET = namedControl(new QRadioButton(QStringLiteral("C-GET"), retrieve), "aCGET"));
  retrieveForm->addRow(aS_CMOVE = namedControl(new QRadioButton(QStringLiteral("Synchronous C-MOVE"), retrieve), "aS_CMOVE"));
  retrieveForm->addRow(aA_CMOVE = namedControl(new QRadioButton(QStringLiteral("Asynchronous C-MOVE"), retrieve), "aA_CMOVE"));
  chkAsyncRequests = namedControl(new QCheckBox(QStringLiteral("Send requests asynchronously"), retrieve), "chkAsyncRequests");
  retrieveForm->addRow(chkAsyncRequests);
  chkAsyncRequests->hide();

  auto [root, rootForm] = frame("Query Root", 3, 1);
  rootForm->addRow(PatientRoot = namedControl(new QRadioButton(QStringLiteral("Patient"), root), "PatientRoot"));
  rootForm->addRow(StudyRoot = namedControl(new QRadioButton(QStringLiteral("Study"), root), "StudyRoot"));

  auto [result, resultForm] = frame("", 3, 0);
  resultForm->addRow(chkDisallowDeptPast =
                         namedControl(new QCheckBox(QStringLiteral("Disallow departments from viewing past exams"), result),
                               "chkDisallowDeptPast"));
  resultForm->addRow(chkShowTechnologist = namedControl(new QCheckBox(QStringLiteral("Show Technologist in Report"), result),
                                                 "chkShowTechnologist"));
  resultForm->addRow(
      chkOnlySameUserCanEdit =
          namedControl(new QCheckBox(QStringLiteral("Only same Radio can edit result"), result), "chkOnlySameUserCanEdit"));
  resultForm->addRow(chkRequireTech =
                         namedControl(new QCheckBox(QStringLiteral("Require Technologist"), result), "chkRequireTech"));
  resultForm->addRow(QStringLiteral("ISO Text for Report:"), txtISONum = edit(result, "txtISONum"));

  auto [sens, sensForm] = frame("WL Sensitivity", 4, 1);
  sensForm->addRow(QStringLiteral("CT:"), txtCTSens = edit(sens, "txtCTSens"));
  sensForm->addRow(QStringLiteral("CR:"), txtCRSens = edit(sens, "txtCRSens"));
  sensForm->addRow(QStringLiteral("MR:"), txtMRSens = edit(sens, "txtMRSens"));
  cboMagnification = listBox(sens, "cboMagnification", {"NONE", "CUBIC", "BILINEAR"});
  sensForm->addRow(QStringLiteral("Magnifaction Type"), cboMagnification);
  sensForm->labelForField(cboMagnification)->hide();
  cboMagnification->hide();

  lblNotice = namedControl(new QLabel(QStringLiteral("Values entered here will be the default user settings (first run).  And "
                                              "can be altered per workstation under Admin Settings."),
                               this),
                    "lblNotice");
  lblNotice->setWordWrap(true);
  grid->addWidget(lblNotice, 4, 0);
  cmdSaveINI = namedControl(new QPushButton(QStringLiteral("Save Defaults to .INI "), this), "cmdSaveINI");
  grid->addWidget(cmdSaveINI, 5, 1, Qt::AlignRight);
  connect(cmdSaveINI, &QPushButton::clicked, this, &OptionsINI::cmdSaveINI_Click);

  for (const InstitutionIniKey& k : InstitutionIniKeys())
    if (QWidget* w = findChild<QWidget*>(QLatin1String(k.control))) controls_.insert(QLatin1String(k.key), w);
  showValues(InstitutionIni());
}

void OptionsINI::showValues(const InstitutionIni& ini) {
  for (const InstitutionIniKey& k : InstitutionIniKeys()) {
    const QString key = QLatin1String(k.key), v = ini.value(key);
    switch (k.kind) {
      case IniControl::Text:
      case IniControl::Sensitivity:
        static_cast<QLineEdit*>(controls_.value(key))->setText(v);
        break;
      case IniControl::List:
        static_cast<QComboBox*>(controls_.value(key))->setCurrentText(v);
        break;
      case IniControl::Check: {
        auto* box = static_cast<QCheckBox*>(controls_.value(key));
        box->setTristate(v == QStringLiteral("2"));
        box->setCheckState(v == QStringLiteral("2")   ? Qt::PartiallyChecked
                           : v == QStringLiteral("1") ? Qt::Checked
                                                      : Qt::Unchecked);
        break;
      }
      case IniControl::Retrieve:
        (v == QStringLiteral("3") ? aA_CMOVE : v == QStringLiteral("2") ? aS_CMOVE : aCGET)->setChecked(true);
        break;
      case IniControl::Root:
        (v == QStringLiteral("2") ? StudyRoot : PatientRoot)->setChecked(true);
        break;
    }
  }
}

InstitutionIni OptionsINI::values() const {
  InstitutionIni ini;
  for (const InstitutionIniKey& k : InstitutionIniKeys()) {
    const QString key = QLatin1String(k.key);
    QString v;
    switch (k.kind) {
      case IniControl::Text:
      case IniControl::Sensitivity:
        v = static_cast<QLineEdit*>(controls_.value(key))->text();
        break;
      case IniControl::List:
        v = static_cast<QComboBox*>(controls_.value(key))->currentText();
        break;
      case IniControl::Check: {
        const Qt::CheckState state = static_cast<QCheckBox*>(controls_.value(key))->checkState();
        v = QString::number(state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0);
        break;
      }
      case IniControl::Retrieve:
        v = aA_CMOVE->isChecked()   ? QStringLiteral("3")
            : aS_CMOVE->isChecked() ? QStringLiteral("2")
                                    : QStringLiteral("1");
        break;
      case IniControl::Root:
        v = StudyRoot->isChecked() ? QStringLiteral("2") : QStringLiteral("1");
        break;
    }
    ini.setValue(key, v);
  }
  return ini;
}

void OptionsINI::LoadINI() {
  InstitutionIni ini = values();
  const int failed = ini.LoadINI();
  showValues(ini);
  // One message for each step that failed.
  for (int i = 0; i < failed; ++i) ui::prompts().message("Check INI file.", {}, ui::MsgIcon::None, this);
}

void OptionsINI::LoadSettings() {
  InstitutionIni ini = values();
  CurrentINIFile() = InstitutionIniPath();
  const bool ok = ini.LoadSettings();
  showValues(ini);
  if (!ok) ui::prompts().message("Check INI file.", {}, ui::MsgIcon::None, this);
}

void OptionsINI::cmdSaveINI_Click() {
  QString error;
  if (!values().SaveINI(&error)) {
    // The reason on a line of its own: run on after the dots it reads as one garbled sentence.
    ui::prompts().message(("Cannot save to .ini file...\n" + error).toStdString(), {}, ui::MsgIcon::None, this);
    return;
  }
  ui::prompts().message("Saved.", {}, ui::MsgIcon::None, this);
}

void OptionsINI::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    // As large as the frames need, then no larger than the screen.
    // Room for a vertical scroll bar, so that a short screen does not also need a horizontal one.
    resize(page_->sizeHint() + QSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4, 4));
    FitOnScreen();
  }
  // A window restored from the task bar keeps what the user typed.
  if (!event->spontaneous()) LoadINI();
}

void OptionsINI::closeEvent(QCloseEvent* event) {
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

QJsonObject OptionsINI::scriptState() const {
  QJsonObject out;
  for (const auto& [key, value] : values().Lines()) out[key] = value;
  return out;
}

}  // namespace tavren::client
