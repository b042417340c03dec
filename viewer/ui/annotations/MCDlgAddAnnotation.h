#pragma once
// The Add Annotation dialog (149): the text of a text annotation (64 characters at most), its
// font and colour, the text of a header element ("From Header..."), and whether it goes on every
// frame. The caller reads the record and the apply flag after OK.

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/view/MCAnnotation.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tavren::viewer {

// The header tag list "From Header..." opens (the DICOM Tags dialog).
class MCTagPicker {
 public:
  struct Choice {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::string value;  // the value as text
  };
  virtual ~MCTagPicker() = default;
  // The document's tags, starting on (group, element) when they are not 0; true on OK.
  virtual bool PickTag(QWidget* parent, CZeltoDICOMDoc& doc, const std::string& path, std::uint16_t group,
                       std::uint16_t element, Choice& choice) = 0;
};
// Without a picker "From Header..." stays disabled.
void SetTagPicker(MCTagPicker* picker);
MCTagPicker* GetTagPicker();

class MCDlgAddAnnotation : public QDialog {
  Q_OBJECT
 public:
  MCDlgAddAnnotation(QWidget* parent, CZeltoDICOMDoc* doc);
  ~MCDlgAddAnnotation() override;

  void SetCaption(const std::string& caption);
  // -1 at once without a document; otherwise the dialog's result.
  int DoModal();
  // Fills the controls (DoModal calls it; tests call it to look without running the dialog).
  bool OnInitDialog();

  view::MCAnnotation& Record() { return *m_record; }
  bool ApplyToAll() const { return m_bApply; }
  // The log font height the font dialog starts from.
  std::int32_t LogFontHeight() const { return m_nLogHeight; }
  double Dpi() const;

  QLineEdit* edtAnnotation = nullptr;   // 1074
  QPushButton* btnFromHeader = nullptr; // 1075
  QPushButton* btnFont = nullptr;       // 352
  QPushButton* btnColor = nullptr;      // 369
  QCheckBox* chkApplyToAll = nullptr;   // 1043
  QPushButton* btnHelp = nullptr;       // 1367
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 public slots:
  void OnFromHeader();
  void OnFont();
  void OnColor();
  void OnApplyToAll();
  void OnHelp();
  void accept() override;

 private:
  void SelectText();

  CZeltoDICOMDoc* m_pDocument;
  std::unique_ptr<view::MCAnnotation> m_record;
  std::string m_strCaption = "Add Annotation";
  bool m_bApply = false;
  std::int32_t m_nLogHeight = 0;
};

// The font dialog (screen fonts, no effects box) on a font given in points.
bool ChooseFont(QWidget* parent, MCFontChoice& font);

}  // namespace tavren::viewer
