// The file information box.
#include "viewer/header/MCDlgFileInfo.h"

#include "platform/ui/FontMap.h"
#include "platform/ui/HelpService.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QGridLayout>
#include <QPushButton>

namespace tavren::header {

// Shows a prepared text in a read-only box, with Close and Help buttons below it. The constructor
// builds the controls but leaves the box empty; the first showEvent runs OnInitDialog, which
// copies m_strText into it. The text therefore has to be set before the dialog is first shown, and
// a later change to m_strText does not appear by itself.
MCDlgFileInfo::MCDlgFileInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MCDlgFileInfo"));
    setWindowTitle(QStringLiteral("File Information"));
    auto* grid = new QGridLayout(this);
    m_editText = new ui::MCEditDisabledText(this);
    m_editText->setObjectName(QStringLiteral("1382"));
    m_editText->setReadOnly(true);
    m_editText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editText->setMinimumSize(420, 310);
    grid->addWidget(m_editText, 0, 0, 1, 3);
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    m_btnClose->setObjectName(QStringLiteral("1"));
    m_btnClose->setDefault(true);
    m_btnHelp = new QPushButton(QStringLiteral("Help..."), this);
    m_btnHelp->setObjectName(QStringLiteral("1367"));
    m_btnHelp->setAutoDefault(false);
    grid->setColumnStretch(0, 1);
    grid->addWidget(m_btnClose, 1, 1);
    grid->addWidget(m_btnHelp, 1, 2);
    connect(m_btnClose, &QPushButton::clicked, this, &MCDlgFileInfo::accept);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgFileInfo::OnHelp);
}

void MCDlgFileInfo::OnInitDialog() {
    initialised_ = true;
    QString text = m_strText;
    // Works on a copy, so m_strText keeps its own line ends. "A\r\nB" becomes "A\nB"; a lone
    // carriage return is not touched.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_editText->setPlainText(text);
    m_editText->setFont(ui::FormFont(QStringLiteral("MS Sans Serif"), 8));
}

void MCDlgFileInfo::OnHelp() { ui::help().show(std::to_string(131490), this); }

void MCDlgFileInfo::showEvent(QShowEvent* event) {
    // Qt sends a show event each time the window appears, so the flag keeps the filling to the
    // first one, and it happens before the base class handles the event.
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(event);
}

}  // namespace tavren::header
