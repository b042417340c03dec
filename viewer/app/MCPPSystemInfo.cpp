/*
 * Builds the System Info dialog: a sheet holding one tab page that collects a system snapshot and
 * shows it as text. The page fills itself while it is constructed, so the sheet only has to place
 * it and wire its buttons.
 */
#include "viewer/app/MCPPSystemInfo.h"

#include "viewer/app/SystemInfoText.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavren::viewer {

MCPPSystemInfo::MCPPSystemInfo(QWidget* parent) : QWidget(parent) {
  setObjectName("MCPPSystemInfo");
  setWindowTitle("General");
  auto* layout = new QVBoxLayout(this);
  m_edit = new ui::MCEditDisabledText(this);
  m_edit->setObjectName("1009");
  m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_edit->setMinimumSize(480, 320);
  layout->addWidget(m_edit);
  // Must come after m_edit is created, since the text is written into it.
  OnInitDialog();
}

void MCPPSystemInfo::OnInitDialog() {
  try {
    m_sysInfo.Collect();
    m_strText = BuildSystemInfoText(m_sysInfo);
  } catch (const std::exception& e) {
    // A failed snapshot does not stop the dialog from opening; the reason takes the place of the
    // listing, with the same CR LF ending.
    m_strText = std::string("System information is not available: ") + e.what() + "\r\n";
  }
  // The box shows LF line ends; the text itself keeps CR LF.
  m_edit->setPlainText(QString::fromStdString(m_strText).replace("\r\n", "\n"));
}

MCSystemInfoSheet::MCSystemInfoSheet(QWidget* parent) : QDialog(parent) {
  setObjectName("MCSystemInfoSheet");
  setWindowTitle("System Info");
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  m_page = new MCPPSystemInfo(tabs);
  // The tab's label is the window title the page set in its own constructor.
  tabs->addTab(m_page, m_page->windowTitle());
  layout->addWidget(tabs);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace tavren::viewer
