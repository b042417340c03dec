#pragma once
// The two CD burning windows: "Burn CD" burns a staging folder (and series added to it), "BURN CD"
// burns any folder its caller names. No window opens them; a caller sets their public members and
// shows them. Both burn through the suite's disc burner and report its progress and messages.

#include "client/core/Forms.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavren::burn {
class Burner;
struct BurnOptions;
}

namespace tavren::client {

class clsExam;

// A folder of the disc as the windows build it before a burn.
struct BurnFolder {
    QString Name;
    std::vector<std::pair<QString, QString>> Files;  // name on the disc, source path
    std::vector<BurnFolder> Folders;
};

// The part after the last "\" when that "\" stands before the last "."; otherwise empty.
QString NameFromPath(const QString& strPath);
// Adds the disk folder's files, then its sub-folders (each filled the same way), each in name order.
void FillBurnFolder(BurnFolder& folder, const QString& diskFolder);
// Lays the folder's content out under Target (hard links where the file system allows, else copies).
bool StageBurnFolder(const BurnFolder& folder, const QString& target, QString* why);
// The writable drives, then the configured image-file device ("PACS"/"Burn"/"ImageDevice").
QStringList BurnDevices();
// Cuts at each carriage return, drops line feeds, trims each piece; an empty last piece is dropped.
QStringList SplitBurnText(const QString& text);

// The burn flags the two windows burn with, numbered as they always were, and what each means to
// the suite's burner.
namespace BurnFlags {
inline constexpr int Write = 4;                // a real write (the burner makes no trial runs)
inline constexpr int DiscAtOnce = 8;           // without it: track at once
inline constexpr int CloseSessionOnly = 16;    // the disc stays open for another session
inline constexpr int UnderrunProtection = 64;  // buffer-underrun protection
inline constexpr int KeepDiscIn = 512;         // without it: the disc comes out after the burn
}  // namespace BurnFlags
// The burn of Flags at Speed (in CD speeds, 0 the drive's fastest); a drive without a disc is
// waited on, as these windows always did.
burn::BurnOptions BurnOptionsFor(int flags, int speed);

// What both windows share: the burner, the staging of the tree and the burner's events.
class BurnWindowBase : public ClientForm {
    Q_OBJECT
public:
    BurnWindowBase(const QString& name, QWidget* parent);
    ~BurnWindowBase() override;
    burn::Burner& Burner() { return *burner_; }
    bool Burning() const;

    virtual void OnAddLogLine(int TextType, const QString& Text) = 0;
    virtual void OnProgress(int ProgressInPercent) = 0;
    virtual void OnMegaFatal() = 0;
    virtual void OnDoneBurn(int StatusCode) = 0;
    // The wait for a disc: it starts, it is still on, the disc is in.
    virtual void OnWaitCD(int WaitCD, const QString& WaitCDLocalizedText) = 0;
    virtual void OnWaitCDReminder() = 0;
    virtual void OnDoneWaitForMedia(bool Success) = 0;

protected:
    // Stages Root (read from DiskFolder, held meanwhile so that no export writes into it or
    // empties it) and starts burning it on Device under the volume Label as Options say; false
    // with the reason when it cannot start.
    bool startBurn(const BurnFolder& root, const QString& diskFolder, const QString& device, const QString& label,
                   const burn::BurnOptions& options, QString* why);
    // The two report texts read when a burn ends: the burner's last message and its outcome.
    QString reportText(int which) const;

private:
    burn::Burner* burner_;
    std::unique_ptr<QTemporaryDir> stage_;
    QString lastLine_;
};

class frmBurnCDNew : public BurnWindowBase {
    Q_OBJECT
public:
    explicit frmBurnCDNew(QWidget* parent = nullptr);

    QGroupBox* fraDevices;
    QComboBox* AvailableDevices;
    QGroupBox* fraProgress;
    QProgressBar* ProgressBar;
    QGroupBox* fraControl;
    QPushButton* Burn;
    QPushButton* btnAbort;
    QPlainTextEdit* edtMessages;

    QString valDirPath;
    QString valStudyID;
    // The exam whose series number names the folder AddSeries makes; none: the name is "X".
    const clsExam* Exam = nullptr;

    void LoadBurnFolder();
    void AddSeries();
    static QString NameFromPath(const QString& strPath) { return client::NameFromPath(strPath); }
    const BurnFolder& RootFolder() const { return root_; }
    const QString& MessageLog() const { return log_; }

    void OnAddLogLine(int TextType, const QString& Text) override;
    void OnProgress(int ProgressInPercent) override;
    void OnMegaFatal() override;
    void OnDoneBurn(int StatusCode) override;
    void OnWaitCD(int WaitCD, const QString& WaitCDLocalizedText) override;
    void OnWaitCDReminder() override;
    void OnDoneWaitForMedia(bool Success) override;

public slots:
    void Burn_Click();
    void btnAbort_Click();

private:
    void Form_Load();
    void log(const QString& text);

    BurnFolder root_;
    QString log_;
};

class frmBurnCD : public BurnWindowBase {
    Q_OBJECT
public:
    explicit frmBurnCD(QWidget* parent = nullptr);

    QLineEdit* txtBurnWhat;
    QListWidget* lst_AvailableDevices;
    QListWidget* lst_Messages;
    QGroupBox* fme_Progress;
    QProgressBar* pgs_Burn;
    QGroupBox* fraControl;
    QPushButton* cmd_Burn;
    QPushButton* cmd_Abort;

    QString DirPath;
    QString StudyID;

    QStringList Messages() const;

    void OnAddLogLine(int TextType, const QString& Text) override;
    void OnProgress(int ProgressInPercent) override;
    void OnMegaFatal() override;
    void OnDoneBurn(int StatusCode) override;
    void OnWaitCD(int WaitCD, const QString& WaitCDLocalizedText) override;
    void OnWaitCDReminder() override;
    void OnDoneWaitForMedia(bool Success) override;

public slots:
    void cmd_Burn_Click();
    void cmd_Abort_Click();

private:
    void Form_Load();
    void addMessage(const QString& text);
    void addSplit(const QString& text);
    void closingSteps(const QString& errorText);
    void toIdle();

    QStringList devices_;
    bool abort_ = false;
};

void RegisterBurnCDForms();

}  // namespace tavren::client
