#pragma once
// "Export Studio" (frmExportStudio): sends the patients saved in the local images folder to one
// of four targets, one per tab: the CD staging folder ("CD"), a removable drive ("USB"), a packed
// archive handed to the e-mail window ("Email"), or the storage node ("Transmit"). The window is
// thin: the builder (LocalPatientExport.h), the packing, sending and clearing (ExportStudio.h),
// the disc burner and the e-mail window do the work. One shared window (the factory's
// "frmExportStudio", opened by the search window's "E&xport Studio").

#include "client/core/Forms.h"
#include "client/output/export/ExportOptions.h"
#include "client/output/export/ExportStudio.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tavren::burn {
class Burner;
}

namespace tavren::client {

class FlexGrid;

class frmExportStudio : public ClientForm {
    Q_OBJECT
public:
    enum Tab { TabCD = 0, TabUSB = 1, TabEmail = 2, TabTransmit = 3 };

    explicit frmExportStudio(QWidget* parent = nullptr);
    ~frmExportStudio() override;

    QLabel* Text1;
    QLabel* lblFolder;
    FlexGrid* grdPatients;
    QPushButton* cmdAddStudy;
    QPushButton* cmdRefreshPatients;
    QPushButton* cmdClearCache;
    QPushButton* cmdOpenCacheFolder;
    QPushButton* cmdSend;
    QPushButton* cmdCancel;
    QGroupBox* fraOptions;
    QCheckBox* chkwDICOM;
    QCheckBox* chkUseJPEG;
    QCheckBox* chkAnonymize;
    QCheckBox* chkIncludeResult;
    QGroupBox* Frame2;
    QCheckBox* chkIncludeViewerTAVREN;
    QCheckBox* chkIncludeFreeViewer1;
    QCheckBox* chkIncludeFreeViewer2;
    QCheckBox* chkIncludeViewerEZ;
    QCheckBox* chkKPACS;
    QGroupBox* fraLoad;
    QTabWidget* SSTab1;
    // Tab "CD".
    QLineEdit* lblPath;
    QGroupBox* fraCDType;
    QRadioButton* optOnePatient;
    QRadioButton* optMultiPatient;
    QPushButton* cmdNewCD;
    QPushButton* cmdNewMultiCD;
    QPushButton* cmdBurnCD;
    QPushButton* cmdRefresh;
    FlexGrid* Grid1;
    // The three "&Open Folder" buttons of the tabs (CD, USB, Email): one handler.
    QPushButton* cmdOpenFolder[3];
    // Tab "USB".
    QLineEdit* txtUSBPath;
    // Tab "Email".
    QLineEdit* txtTempAttach;
    QLineEdit* txtZipFile;
    QCheckBox* chkZIPEmail;
    QPushButton* cmdEMail;
    // Tab "Transmit".
    QLineEdit* AEName;
    QLineEdit* StorageNode;
    QLineEdit* StoragePort;
    QLineEdit* StorageAE;

    // The staging folder as the last CD-tab action read it (empty before the first).
    const QString& StagingFolder() const { return staging_; }
    burn::Burner& Burner() { return *burner_; }
    // The patient of the list's current row (column 1, trimmed); empty when the list is empty.
    QString SelectedPatient() const;
    // Selects the patient by its folder name; false when the list does not hold it.
    bool SelectPatient(const QString& name);
    // The packing of "e-Mail" without the mail window: the archive's path, or empty with the
    // reason shown.
    QString PackAttachment();
    // Whether the last "Add" of the CD, USB or Email tab exported its patient whole.
    bool LastExportWhole() const { return lastWhole_; }
    // How the last "Add" of the Transmit tab ended (said in its message box too): sent whole when
    // a send was tried, found images to send and left none unsent.
    const TransmitReport& LastTransmit() const { return lastTransmit_; }
    bool LastTransmitWhole() const { return lastTransmit_.Whole(); }
    // The archive the last "e-Mail" handed to the mail window.
    const QString& LastArchive() const { return lastArchive_; }

    // Empties the staging folder (when it is safe to) and lists it again.
    void NewCD();
    // Keeps the study UID and does nothing else (nothing calls it).
    void CreateStudy(const QString& addSTUDYUID, const QString& PatName, const QString& PatID);

public slots:
    void Form_Load();
    void FillPatients();
    void cmdAddStudy_Click();
    void cmdRefreshPatients_Click();
    void cmdClearCache_Click();
    void cmdOpenCacheFolder_Click();
    void cmdSend_Click();
    void cmdCancel_Click();
    void cmdNewCD_Click();
    void cmdNewMultiCD_Click();
    void cmdBurnCD_Click();
    void cmdRefresh_Click();
    void cmdOpenFolder_Click(int Index);
    void cmdEMail_Click();
    void txtUSBPath_LostFocus();
    void chkBox_Click(QCheckBox* box);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void burnerSetUp();
    // Asks before a patient goes into a staging folder that holds a study; false to add nothing.
    bool stagingReadyForPatient();
    void refreshCDList();
    void transmitSelected();
    ExportOptions currentOptions() const;
    bool confirm(const QString& question);
    void tell(const QString& text);

    burn::Burner* burner_;
    QString staging_;
    QString studyUID_;
    QString lastArchive_;
    bool busy_ = false;
    bool lastWhole_ = false;
    TransmitReport lastTransmit_;
    bool holdingStaging_ = false;  // the CD tab's Add holds the staging folder (NewCD then holds it too)
};

void RegisterExportStudioForms();

}  // namespace tavren::client
