#pragma once
// "Open a file from Internet": one file fetched from a web or FTP address into a local file, with
// its progress shown and Close stopping it, and the eight most recent addresses under
// "Recent URL List". The dialog ends with OK only after a download that completed; the caller then
// opens the local file through the viewer's normal open path.
//
// The local name taken from an address is its last path component without query and fragment,
// percent-decoded; a name that is empty, "." or "..", or that holds a separator, is refused before
// anything is fetched. An address keeps no "user:password@" in the list or in a message.

#include "platform/net/Downloader.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tavren::media {

class MCDlgOpenFromInternet;

// The progress receiver of one download: the status line and the bar of its dialog, and the stop
// once the dialog has been closed.
class MCBindStatusCallback {
public:
    explicit MCBindStatusCallback(MCDlgOpenFromInternet* dialog) : m_pDialog(dialog) {}
    // False stops the transfer.
    bool OnProgress(std::uint64_t transferred, std::uint64_t total);

    // "0 Bytes", "%.2f Bytes", "%.2f KBytes" or "%.2f MBytes" by the power of 1024 of the count.
    static QString SizeText(std::uint64_t count);
    // "Downloaded %s of %s", or "Downloaded %s(total size unknown)" without a total.
    static QString StatusText(std::uint64_t transferred, std::uint64_t total);
    // transferred x 100 / total, 0 without a total.
    static int Percent(std::uint64_t transferred, std::uint64_t total);

private:
    QPointer<MCDlgOpenFromInternet> m_pDialog;
};

class MCDlgOpenFromInternet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRecentCount = 8;

    explicit MCDlgOpenFromInternet(QWidget* parent = nullptr);

    // The local file, the result of a run that ended with OK.
    QString LocalFile() const { return m_strLocalFile; }
    bool Cancelled() const { return m_bCancel; }

    // The file name an address gives, or nothing with the reason in `reason`.
    static std::optional<QString> LocalNameFromAddress(const QString& address, QString* reason = nullptr);
    // The recent list after a completed download of `address`: unchanged when it holds the address
    // in any letter case, else the address in the first empty slot, or, all eight being filled,
    // the oldest dropped and the address last.
    static std::array<QString, kRecentCount> AddRecentAddress(std::array<QString, kRecentCount> held,
                                                              const QString& address);

    QComboBox* m_cmbURL = nullptr;         // 1238
    QLineEdit* m_editLocalFile = nullptr;  // 1001
    QPushButton* m_btnBrowse = nullptr;    // 1372
    QPushButton* m_btnDownload = nullptr;  // 1002
    QPushButton* m_btnClose = nullptr;     // 2
    QPushButton* m_btnHelp = nullptr;      // 1367
    QLabel* m_txtStatus = nullptr;         // 1006
    QProgressBar* m_Progress = nullptr;    // 1004

public slots:
    void OnSelChangeURL();
    // The address as it is typed: the local file's name follows it unless the user typed one.
    void OnEditChangeURL(const QString& address);
    void OnBrowse();
    void OnDownload();
    void OnClose();
    void OnHelp();
    void reject() override;

private:
    friend class MCBindStatusCallback;
    void OnInitDialog();
    void OnOK();
    void UpdateData(bool save);
    void ShowFailure(std::uint32_t code, const QString& message);
    // Names the local file after the address, when its name is none or the one an earlier
    // address gave.
    void FollowAddress(const QString& address);

    QString m_strURL;
    QString m_strLocalFile;
    QString m_strNameFromAddress;  // the local file's name as the address last gave it
    bool m_bCancel = false;
    bool m_bBusy = false;
    std::array<QString, kRecentCount> m_strRecent;
};

}  // namespace tavren::media
