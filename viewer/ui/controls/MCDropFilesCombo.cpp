/*
 * Brings the ways of naming a file together in one FileChosen signal. A drop puts its path in the
 * edit text and emits at once, while a pick from the list or the line edit's returnPressed runs
 * PumpMessages first. The signal carries no path, so the text has to be in place before it is
 * emitted.
 */
#include "viewer/ui/controls/MCDropFilesCombo.h"

#include "viewer/ui/controls/PumpMessages.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace tavren::ui {

namespace {

// The first local file wins and the rest are passed over; an empty result is what the drag
// handlers take as a refusal.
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
    // QComboBox emits activated only for a choice by the user, so an index set from code raises no
    // FileChosen.
    connect(this, &QComboBox::activated, this, [this](int) {
        PumpMessages();
        emit FileChosen();
    });
    // The owner keeps its own list of recent files: a typed path is not added to the list here.
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] {
        PumpMessages();
        emit FileChosen();
    });
}

void MCDropFilesCombo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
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
