#include "viewer/processing/dialogs/CControlLevelWindow.h"

#include "platform/text/CodePage.h"
#include "platform/ui/CommandRouter.h"
#include "viewer/processing/WindowPresets.h"

#include <algorithm>

namespace tavren::processing {

CControlLevelWindow::CControlLevelWindow(ui::CommandRouter* router, QWidget* parent)
    : QMenu("Windows", parent), router_(router) {
  setObjectName("CControlLevelWindow");
  connect(this, &QMenu::aboutToShow, this, &CControlLevelWindow::OnAboutToShow);
}

void CControlLevelWindow::OnAboutToShow() {
  // The buttons of the previous opening go first, so each preset shows once. They are taken off,
  // not deleted, and serve again: the one chosen last may still be running its command.
  for (QAction* a : actions()) {
    const int id = a->data().toInt();
    if (id >= kFirstPresetCommand && id < kFirstPresetCommand + kMenuPresetCount) removeAction(a);
  }
  const WindowPresetList& presets = WindowPresets();
  const int count = std::min(static_cast<int>(presets.size()), kMenuPresetCount);
  for (int i = 0; i < count; ++i) {
    const int id = kFirstPresetCommand + i;
    if (static_cast<int>(items_.size()) <= i) {
      auto* made = new QAction(this);
      made->setData(id);
      made->setObjectName(QStringLiteral("cmd%1").arg(id));
      if (router_) connect(made, &QAction::triggered, router_, [r = router_, id] { r->execute(id); });
      items_.push_back(made);
    }
    QAction* a = items_[static_cast<std::size_t>(i)];
    a->setText(QString::fromStdString(text::SystemToUtf8(presets[static_cast<std::size_t>(i)].Name())));
    if (router_) a->setEnabled(router_->state(id).enabled());
    addAction(a);
  }
}

}  // namespace tavren::processing
