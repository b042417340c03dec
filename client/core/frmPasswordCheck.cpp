#include "frmPasswordCheck.h"

#include "InstitutionSecret.h"

#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

// The password box shows "@" for each typed character.
class AtMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '@';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

QPointer<frmPasswordCheck>& sharedCheck() {
  static QPointer<frmPasswordCheck> dialog;
  return dialog;
}

}  // namespace

frmPasswordCheck::frmPasswordCheck(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmPasswordCheck"));
  setWindowTitle(QStringLiteral("Password Check"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lblInfo = new QLabel(QStringLiteral("Label1"), this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo->setWordWrap(true);
  QFont info = lblInfo->font();
  info.setPointSize(12);
  lblInfo->setFont(info);
  txtPW = new QLineEdit(this);
  txtPW->setObjectName(QStringLiteral("txtPW"));
  auto* mask = new AtMaskStyle;
  mask->setParent(txtPW);
  txtPW->setStyle(mask);
  txtPW->setEchoMode(QLineEdit::Password);
  txtPW->setAlignment(Qt::AlignCenter);
  QFont typed = txtPW->font();
  typed.setPointSize(24);
  typed.setBold(true);
  txtPW->setFont(typed);
  cmdOK = new QPushButton(QStringLiteral("&OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(txtPW);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(cmdOK, &QPushButton::clicked, this, &frmPasswordCheck::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmPasswordCheck::cmdCancel_Click);
}

frmPasswordCheck& frmPasswordCheck::Shared() {
  if (!sharedCheck()) sharedCheck() = new frmPasswordCheck;
  return *sharedCheck();
}

bool frmPasswordCheck::Ask(const QString& prompt, const QString& secret) {
  // Modal to the whole application and parented to no window, so it outlives its callers.
  frmPasswordCheck& d = Shared();
  d.Secret = secret;
  d.lblInfo->setText(prompt);
  d.txtPW->clear();
  d.CanAccess = false;
  d.exec();
  const bool granted = d.CanAccess;
  d.Secret.clear();
  d.txtPW->clear();
  return granted;
}

void frmPasswordCheck::cmdOK_Click() {
  try {
    if (CheckSecretMatches(Secret, txtPW->text())) {
      CanAccess = true;
      QDialog::accept();
      return;
    }
  } catch (const std::exception&) {
    // A failed look-up grants nothing.
  }
  // A wrong password leaves the dialog open without a word. A scripted run answers the next try
  // from its queue (or cancels when none is left) instead of waiting on a window nobody sees.
  if (ui::prompts().scripted() && isVisible()) {
    QShowEvent again;
    QCoreApplication::sendEvent(this, &again);
  }
}

void frmPasswordCheck::cmdCancel_Click() {
  CanAccess = false;
  QDialog::reject();
}

void frmPasswordCheck::accept() { cmdOK_Click(); }

// The close box and Esc answer False as Cancel does.
void frmPasswordCheck::reject() { cmdCancel_Click(); }

}  // namespace tavren::client
