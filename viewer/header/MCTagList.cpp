// The comparison dialogs' tag list with its tooltips.
#include "viewer/header/MCTagList.h"

#include "viewer/header/FileComparison.h"

#include <QHelpEvent>
#include <QToolTip>

namespace tavren::header {

MCTagList::MCTagList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

// Turns a row's tag text into its tooltip by building a temporary tag that supplies the VR and
// description. Text that does not parse, or a zero group or element, gives an empty string.
QString MCTagList::TipText(const QString& tagText) {
    std::uint16_t group = 0, element = 0;
    if (!ParseTagText(tagText.toStdString(), group, element) || group == 0 || element == 0) return {};
    MCDicomTag probe(group, element);
    // Two 16-bit numbers take four hex digits each, as in (0008, 0060), so 12 characters and the
    // terminator fit.
    char head[24];
    std::snprintf(head, sizeof head, "(%04X, %04X)", group, element);
    return QString::fromStdString(std::string(head) + ", " + probe.GetVR() + ", " + probe.GetDescription());
}

bool MCTagList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QTreeWidgetItem* item = itemAt(help->pos());
        const QString tip = item ? TipText(item->text(0)) : QString();
        // Hiding removes a tip left over from another row.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport());
        // Handled here in either case, so the base class does not show a tip of its own.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

}  // namespace tavren::header
