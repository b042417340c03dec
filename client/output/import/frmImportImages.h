#pragma once
// "Import Images" (frmImportImages): sends the ".dcm" files of one folder to the storage node of
// the Settings window and logs what it does (ImageImport.h). Opened modeless by the Settings
// window's "Import Images"; it keeps nothing between presses but its log.

#include "client/core/Forms.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

class frmImportImages : public ClientForm {
    Q_OBJECT
public:
    explicit frmImportImages(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* txtDir;
    QPushButton* cmdImport;
    QPlainTextEdit* Text1;

    // The log as written: every entry a line break (CR LF) followed by its text.
    const QString& LogText() const { return log_; }

public slots:
    void cmdImport_Click();

private:
    void append(const QString& entry);

    QString log_;
    bool importing_ = false;
};

void RegisterImportForms();

}  // namespace tavren::client
