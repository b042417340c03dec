#pragma once
// The small modeless windows a long loop on the user-interface thread runs under. They do no
// work: the loop creates one, moves its bars, writes its lines through the setters (or assigns
// the members and calls UpdateData), lets events through with PumpMessages, tests the cancel
// flag of the three windows that have a Cancel button, and destroys the window at the end.
//
// An object is a window only after Create: every setter checks that, and a loop must stop only
// on a window that exists (IsWindow) and has its flag set.

#include <QDialog>
#include <QProgressBar>
#include <QString>

class QLabel;
class QPushButton;

namespace tavren::ui {

// Texts of the loops that run under these windows.
inline constexpr const char* kPleaseWait = "Please wait...";
inline constexpr const char* kOpenDicomdirContents = "Open DICOMDIR contents";
inline constexpr const char* kOpenSeries = "Open Series";
inline constexpr const char* kOpenSeriesOf = "Open Series %d from %d";
inline constexpr const char* kOpenFiles = "Open Files";
inline constexpr const char* kOpenFileOf = "Open File %d from %d Files";

// A progress bar that, like the bars the loops were written for, clamps a position outside its
// range instead of ignoring it.
class MCProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit MCProgressCtrl(QWidget* parent = nullptr);
    void SetRange(int lower, int upper) { setRange(lower, upper); }
    void SetPos(int position);
    int GetPos() const { return value(); }
    void GetRange(int& lower, int& upper) const { lower = minimum(); upper = maximum(); }
};

// The common part: window existence, creation and destruction.
class MCWaitWindow : public QDialog {
    Q_OBJECT
public:
    bool IsWindow() const { return created_; }
    void DestroyWindow();

protected:
    explicit MCWaitWindow(int widthDlu, int heightDlu);
    // Builds the controls on `parent` (the window is top-level, centred).
    void BeginCreate(QWidget* parent, const QString& title);
    void reject() override;
    virtual void OnCancel() {}
    bool created_ = false;
    int widthDlu_;
    int heightDlu_;
};

class MCDlgWait : public MCWaitWindow {
    Q_OBJECT
public:
    MCDlgWait();
    bool Create(QWidget* parent = nullptr);
    void UpdateData();

    QString m_strText;
    QLabel* m_Text = nullptr;
};

class MCDlgWaitCancel : public MCWaitWindow {
    Q_OBJECT
public:
    MCDlgWaitCancel();
    bool Create(QWidget* parent = nullptr);
    void UpdateData();
    void SetText(const QString& text);

    QString m_strText;
    // The caller's flag: cleared by the caller before Create, set to 1 by Cancel.
    int* m_pCancel = nullptr;
    QPushButton* m_btnCancel = nullptr;
    MCProgressCtrl* m_Progress = nullptr;
    QLabel* m_Text = nullptr;

public slots:
    void OnCancel() override;
};

class MCDlgWaitCancel2 : public MCWaitWindow {
    Q_OBJECT
public:
    MCDlgWaitCancel2();
    bool Create(QWidget* parent = nullptr);
    void UpdateData();
    void SetMainText(const QString& text);
    void SetDetailText(const QString& text);

    QString m_strMain;
    QString m_strDetail;
    int m_nCancel = 0;
    QPushButton* m_btnCancel = nullptr;
    MCProgressCtrl* m_ProgressMain = nullptr;
    MCProgressCtrl* m_ProgressDetail = nullptr;
    QLabel* m_Main = nullptr;
    QLabel* m_Detail = nullptr;

public slots:
    void OnCancel() override;
};

// Not shown by Create: the users that run their loop under it show it themselves; others only
// hand the object on, and a loader that gets an object without a window puts up its own
// MCDlgWaitProgress.
class MCDlgWaitForDICOMDIR : public MCWaitWindow {
    Q_OBJECT
public:
    MCDlgWaitForDICOMDIR();
    bool Create(QWidget* parent = nullptr);
    void UpdateData();
    // True when the window exists and Cancel was pressed: the loop's stop condition.
    bool Cancelled() const { return IsWindow() && m_nCancel != 0; }

    QString m_strUpper;
    QString m_strLower;
    QString m_strCaption;
    int m_nCancel = 0;
    QPushButton* m_btnCancel = nullptr;
    MCProgressCtrl* m_ProgressUpper = nullptr;
    MCProgressCtrl* m_ProgressLower = nullptr;
    QLabel* m_Upper = nullptr;
    QLabel* m_Lower = nullptr;

public slots:
    void OnCancel() override;
};

class MCDlgWaitProgress : public MCWaitWindow {
    Q_OBJECT
public:
    MCDlgWaitProgress();
    bool Create(QWidget* parent = nullptr);
    void UpdateData();

    QString m_strText;
    MCProgressCtrl* m_Progress = nullptr;
    QLabel* m_Text = nullptr;
};

}  // namespace tavren::ui
