#pragma once
// The System Info command's window: a sheet titled "System Info" with the one page "General",
// whose read-only box (control 1009) lists the workstation as the snapshot finds it each time the
// page is set up. Each control's object name is its control id.

#include <QDialog>
#include <QWidget>

#include <string>

#include "viewer/app/CSysInfo.h"

namespace tavren::ui {
class MCEditDisabledText;
}

namespace tavren::viewer {

class MCPPSystemInfo : public QWidget {
  Q_OBJECT
 public:
  explicit MCPPSystemInfo(QWidget* parent = nullptr);

  void OnInitDialog();

  ui::MCEditDisabledText* m_edit = nullptr;  // 1009
  std::string m_strText;                    // CR LF line ends
  CSysInfo m_sysInfo;
};

// OK and Cancel only: no Apply and no Help button.
class MCSystemInfoSheet : public QDialog {
  Q_OBJECT
 public:
  explicit MCSystemInfoSheet(QWidget* parent = nullptr);

  MCPPSystemInfo* m_page = nullptr;
};

}  // namespace tavren::viewer
