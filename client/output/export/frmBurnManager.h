#pragma once
// The Export Manager: collects studies of the archive in the CD staging folder (one study in the
// folder itself for One Patient, one sub-folder per study for Multi-Patient), lists what the
// folder holds, empties it for a new disc and hands it to the disc burner. The search window and
// the launcher reach it through the window factory as the search window's BurnManager.

#include "client/core/Forms.h"
#include "client/output/export/ExportOptions.h"
#include "client/search/SearchPeers.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::burn {
class Burner;
}

namespace tavren::client {

class FlexGrid;

class frmBurnManager : public ClientForm, public search::BurnManager {
    Q_OBJECT
public:
    explicit frmBurnManager(QWidget* parent = nullptr);
    ~frmBurnManager() override;

    QGroupBox* Frame1;
    QRadioButton* optOnePatient;
    QRadioButton* optMultiPatient;
    QGroupBox* fraOptions;
    QCheckBox* chkUseJPEG;
    QCheckBox* chkAnonymize;
    QCheckBox* chkIncludeResult;
    QGroupBox* Frame2;
    QCheckBox* chkIncludeViewerTAVREN;
    QCheckBox* chkIncludeFreeViewer1;
    QCheckBox* chkIncludeFreeViewer2;
    QCheckBox* chkIncludeViewerEZ;
    QPushButton* cmdAddStudy;
    FlexGrid* Grid1;
    QLineEdit* lblPath;
    QPushButton* cmdBurnCD;
    QPushButton* cmdNewMultiCD;
    QPushButton* cmdRefresh;
    QPushButton* cmdOpenFolder;
    QPushButton* cmdCancel;
    QPushButton* cmdCopyToUSB;
    QGroupBox* fraLoad;

    // The staging folder read at load.
    const QString& StagingFolder() const { return staging_; }
    burn::Burner& Burner() { return *burner_; }
    // For tools: another staging folder than the setting's (made and listed), and the options in
    // force for the next study.
    void UseStagingFolder(const QString& folder);
    ExportOptions& Options() { return options_; }
    // Whether the last CreateStudy wrote the study whole: nothing refused, failed or not found.
    bool LastStudyComplete() const { return lastComplete_; }

    // BurnManager: what the search window and the launcher ask.
    void setOnePatient() override;
    void setMultiPatient() override;
    void NewCD() override;
    void CreateStudy(const QString& addSTUDYUID, const QString& PatName, const QString& PatID) override;
    void Show() override;
    bool StagingKept() const override { return stagingKept_; }

public slots:
    void cmdRefresh_Click();
    void cmdBurnCD_Click();
    void cmdNewMultiCD_Click();
    void cmdOpenFolder_Click();
    void cmdAddStudy_Click();
    void cmdCancel_Click();
    void chkUseJPEG_Click();
    void chkAnonymize_Click();
    void chkIncludeResult_Click();

private:
    void Form_Load();
    void createStudy(const QString& studyUID, const QString& patName, const QString& patID);
    void burnFinished(bool ok, const QString& message);

    burn::Burner* burner_;
    QString staging_;
    QString studyUID_;
    ExportOptions options_;
    bool writing_ = false;
    bool lastComplete_ = false;
    bool stagingKept_ = false;
    bool holdingStaging_ = false;  // CreateStudy holds the staging folder (NewCD then holds it too)
};

void RegisterBurnManagerForms();

}  // namespace tavren::client
