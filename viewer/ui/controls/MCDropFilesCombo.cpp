#include "viewer/ui/controls/MCDropFilesCombo.h"

#include "viewer/ui/controls/PumpMessages.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace tavren::ui {

namespace {

QString FirstLocalFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

}  // namespace

MCDropFilesCombo::MCDropFilesCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setAcceptDrops(true);
    // The line edit would take the drop as text otherwise.
    lineEdit()->setAcceptDrops(false);
    connect(this, &QComboBox::activated, this, [this](int) {
        PumpMessages();
        emit FileChosen();
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) {
        PumpMessages();
        emit FileChosen();
    });
}

void MCDropFilesCombo::dragEnterEvent(QDragEnterEvent* event) {
    if (!FirstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void MCDropFilesCombo::dragMoveEvent(QDragMoveEvent* event) {
    if (!FirstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void MCDropFilesCombo::dropEvent(QDropEvent* event) {
    const QString path = FirstLocalFile(event->mimeData());
    if (path.isEmpty()) return event->ignore();
    setEditText(path);
    event->acceptProposedAction();
    emit FileChosen();
}

}  // namespace tavren::ui
