// The single-instance and dictionary page of the options sheet.
#include "viewer/ui/options/MCPPOthers.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::ui {

// Edits the instance flags and the dictionary path, and loads dictionaries into the program while
// the user is still choosing. m_strPath is the path on show; m_strRemembered holds the file while
// the check is off, so that checking again can bring it back. Both handlers read the controls with
// UpdateData(true) before they refill them with UpdateData(false). OnOK writes the settings and
// loads once more, so the program ends on the dictionary chosen there.
MCPPOthers::MCPPOthers(viewer::MCUserOptions* options, QWidget* parent) : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("MCPPOthers"));
    setWindowTitle(QStringLiteral("Others"));
    auto* top = new QVBoxLayout(this);
    m_chkSingleInstance = new QCheckBox(QStringLiteral("Do not open second instance of the application"), this);
    m_chkSingleInstance->setObjectName(QStringLiteral("1567"));
    m_chkCloseOldFiles = new QCheckBox(QStringLiteral("Close old files when the application is called again"), this);
    m_chkCloseOldFiles->setObjectName(QStringLiteral("1568"));
    top->addWidget(m_chkSingleInstance);
    top->addWidget(m_chkCloseOldFiles);
    auto* box = new QGroupBox(QStringLiteral("Dictionary"), this);
    auto* grid = new QGridLayout(box);
    m_chkUseExtDictionary = new QCheckBox(QStringLiteral("Use an external dictionary"), box);
    m_chkUseExtDictionary->setObjectName(QStringLiteral("1577"));
    m_editPath = new MCEditDisabled(box);
    m_editPath->setObjectName(QStringLiteral("1102"));
    m_btnSelect = new QPushButton(QStringLiteral("Select..."), box);
    m_btnSelect->setObjectName(QStringLiteral("1579"));
    grid->addWidget(m_chkUseExtDictionary, 0, 0, 1, 2);
    grid->addWidget(m_editPath, 1, 0);
    grid->addWidget(m_btnSelect, 1, 1);
    grid->setColumnStretch(0, 1);
    top->addWidget(box);
    top->addStretch(1);

    OnInitDialog();
    // setChecked() does not send clicked, so filling the page loads no dictionary.
    connect(m_chkUseExtDictionary, &QCheckBox::clicked, this, &MCPPOthers::OnUseExtDictionary);
    connect(m_btnSelect, &QPushButton::clicked, this, &MCPPOthers::OnSelect);
}

// With the check off, the file is remembered but the path box stays empty. Opening the page loads
// nothing.
void MCPPOthers::OnInitDialog() {
    if (options_) {
        m_bSingleInstance = options_->singleInstance ? 1 : 0;
        m_bCloseOldFiles = options_->closeOldFiles ? 1 : 0;
        m_bUseExtDictionary = options_->useExtDictionary ? 1 : 0;
        m_strRemembered = QString::fromStdString(options_->GetExtDictionaryFile());
    }
    if (m_bUseExtDictionary) m_strPath = m_strRemembered;
    UpdateData(false);
    m_btnSelect->setEnabled(m_bUseExtDictionary != 0);
}

// m_strRemembered has no control of its own, so neither direction changes it.
void MCPPOthers::UpdateData(bool save) {
    if (save) {
        m_bSingleInstance = m_chkSingleInstance->isChecked() ? 1 : 0;
        m_bCloseOldFiles = m_chkCloseOldFiles->isChecked() ? 1 : 0;
        m_bUseExtDictionary = m_chkUseExtDictionary->isChecked() ? 1 : 0;
        m_strPath = m_editPath->text();
        return;
    }
    m_chkSingleInstance->setChecked(m_bSingleInstance != 0);
    m_chkCloseOldFiles->setChecked(m_bCloseOldFiles != 0);
    m_chkUseExtDictionary->setChecked(m_bUseExtDictionary != 0);
    m_editPath->setText(m_strPath);
}

// The click has already changed the check, so the read gives the new state.
void MCPPOthers::OnUseExtDictionary() {
    UpdateData(true);
    if (m_bUseExtDictionary) {
        m_strPath = m_strRemembered;
        dicom::LoadDicomDictionary(m_strRemembered.toStdString().c_str());
    } else {
        // Must precede the clear. This is also how a file picked with "Select..." comes to be
        // remembered and returns on the next check.
        m_strRemembered = m_strPath;
        m_strPath.clear();
        // Null drops the names that came from the external file.
        dicom::LoadDicomDictionary(nullptr);
    }
    m_btnSelect->setEnabled(m_bUseExtDictionary != 0);
    UpdateData(false);
}

// The shown path changes only after the file has loaded; a cancelled dialog, an empty name or a
// failed load leaves it as it was.
void MCPPOthers::OnSelect() {
    // The dialog starts in the data folder's dictionaries, when there are any (none is made); the
    // process's current folder stays.
    const QString start = QString::fromStdString(viewer::AppState().dataFolder) + QStringLiteral("Dictionaries");
    QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : window();
    media::MCFileDialogSimple dialog(true, {}, {}, media::kOfnHideReadOnly | media::kOfnOverwritePrompt,
                                     "Dictionary Files (*.dic,*.txt)|*.dic;*.txt||", owner);
    dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string chosen = dialog.GetPathName();
    if (chosen.empty()) return;
    if (!dicom::LoadDicomDictionary(chosen.c_str())) {
        prompts().message("The file could not be readed.    ", "General Options", MsgIcon::Critical, this);
        return;
    }
    // Picks up the check boxes as they stand now; otherwise UpdateData(false) would set them back
    // to older member values.
    UpdateData(true);
    m_strPath = QString::fromStdString(chosen);
    UpdateData(false);
}

void MCPPOthers::OnOK() {
    UpdateData(true);
    if (!options_) return;
    options_->singleInstance = m_bSingleInstance ? 1 : 0;
    options_->closeOldFiles = m_bCloseOldFiles ? 1 : 0;
    options_->useExtDictionary = m_bUseExtDictionary ? 1 : 0;
    // With the check off or no path on show, extDictionaryFile is not written, so the settings
    // keep the file they named before.
    if (m_bUseExtDictionary && !m_strPath.isEmpty()) {
        options_->extDictionaryFile = m_strPath.toStdString();
        // Loads even if neither handler ran, and again if one did.
        dicom::LoadDicomDictionary(options_->extDictionaryFile.c_str());
    } else {
        dicom::LoadDicomDictionary(nullptr);
    }
}

}  // namespace tavren::ui
