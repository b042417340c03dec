#pragma once
// The "General Options" sheet: the Annotations and Others pages with OK and Cancel (no Apply, no
// Help). OK runs each page's OK; an Annotations page that refuses its factor keeps the sheet
// open and writes nothing.

#include <QDialog>

class QDialogButtonBox;
class QTabWidget;

namespace tavren::viewer {
class MCUserOptions;
}

namespace tavren::ui {

class MCPPAnnotations;
class MCPPOthers;

class MCGeneralOptions : public QDialog {
    Q_OBJECT
public:
    explicit MCGeneralOptions(viewer::MCUserOptions* options, QWidget* parent = nullptr);

    QTabWidget* m_Tabs = nullptr;
    MCPPAnnotations* m_pageAnnotations = nullptr;
    MCPPOthers* m_pageOthers = nullptr;
    QDialogButtonBox* m_Buttons = nullptr;

public slots:
    void accept() override;
};

}  // namespace tavren::ui
