#pragma once
// frmDocSig, "Images / Logos / Doctors Signature": stores a doctor's signature picture (keyed by
// the doctor's code) or the hospital's logo ("HL2" unless changed) in build_file.tbDBImage, one
// row per table, field and key. A new picture replaces the old one in one transaction, so a
// failed store keeps the old picture. The stored bytes are the file's bytes.

#include "DbImages.h"
#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::client {

// Whether the bytes are a picture the platform reads, whatever its format.
bool IsPictureFile(const QByteArray& bytes);

class frmDocSig : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
  Q_PROPERTY(QString FileName MEMBER FileName)
 public:
  explicit frmDocSig(QWidget* parent = nullptr);

  QRadioButton *optDocSIg, *optHospLogo;
  QLineEdit* txtDocID;
  QPushButton* cmdSetSig;
  // The open dialog's filter and the file it gave ("" when cancelled).
  QString Filter;
  QString FileName;
  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void optDocSIg_Click();
  void optHospLogo_Click();
  void cmdSetSig_Click();
  void SavePictureToDB();
};

}  // namespace tavren::client
