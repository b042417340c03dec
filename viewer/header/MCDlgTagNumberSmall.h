#pragma once
// "Number": every value of a numeric element, one a line, under a caption naming its VR.

#include "MCDicomTag.h"

#include <QDialog>

class QLabel;
class QListWidget;

namespace tavren::header {

class MCDlgTagNumberSmall : public QDialog {
    Q_OBJECT
public:
    MCDlgTagNumberSmall(dicom::MCDicomTag* tag, QWidget* parent = nullptr);

    // Fills the window; false for no element or one of another VR (exec then gives -1 at once).
    bool OnInitDialog();
    int exec() override;

    QListWidget* List() const { return list_; }
    QString m_strTagName;

private:
    QListWidget* list_;
    QLabel* name_;
    dicom::MCDicomTag* m_pTag;
    bool initialised_ = false;
    bool valid_ = false;
};

}  // namespace tavren::header
