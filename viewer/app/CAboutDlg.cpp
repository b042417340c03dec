/*
 * Builds the About box in one pass of its constructor: icon and product lines on top, then the
 * notices, the two links and the OK button. The text of the notices comes from a static function,
 * so it can be had without a dialog. Each link is a label that holds its own state and writes its
 * HTML anew when that state changes.
 */
#include "viewer/app/CAboutDlg.h"

#include "viewer/ui/controls/MCEditTag.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace tavren::viewer {
namespace {

// Used twice: as a line under the version and as the last paragraph of the notices.
constexpr const char* kRights = "Copyright (C) QuarnEtix. All rights reserved.";

// Blue for a link, purple once it has been followed, red while the mouse is over it.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& shown, const QString& target, QWidget* parent)
      : QLabel(parent), shown_(shown), target_(target) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    // As wide as its text, so the mouse is over the link whenever it is over the label.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QLabel::linkActivated, this, [this] {
      visited_ = true;
      Paint();
    });
    // The first call gives the label its text, and with it the size that the fixed policy holds.
    Paint();
  }

 protected:
  // The flag is set before Paint, which picks the colour from it.
  void enterEvent(QEnterEvent* event) override {
    under_ = true;
    Paint();
    QLabel::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    under_ = false;
    Paint();
    QLabel::leaveEvent(event);
  }

 private:
  // The colour is part of the HTML, so a change of state rebuilds the whole text. `under_` is
  // tested first, so red wins over the other two. Escaping keeps a quote or ampersand in an
  // address from breaking the tag.
  void Paint() {
    const char* colour = under_ ? "#ff0000" : visited_ ? "#800080" : "#0000ff";
    setText(QString("<a href=\"%1\" style=\"color:%2\">%3</a>")
                .arg(target_.toHtmlEscaped(), colour, shown_.toHtmlEscaped()));
  }

  QString shown_, target_;
  bool visited_ = false, under_ = false;
};

QLabel* MakeLink(const QString& shown, const QString& target, const char* name, QWidget* parent) {
  auto* link = new LinkLabel(shown, target, parent);
  link->setObjectName(name);
  return link;
}

}  // namespace

// Paragraphs are joined by an empty line, with no separator before the first. The disclaimer ends
// with a CR LF of its own, so three line ends, or two empty lines, stand before the rights notice.
std::string CAboutDlg::NoticesText() {
  const char* paragraphs[] = {
      "Warning: this computer program is protected by copyright law and international treaties. "
      "Unauthorized reproduction or distribution of this program, or any portion of it, may result "
      "in severe civil and criminal penalties.",
      "This software is based in part on the work of the Independent JPEG Group.",
      "Lossless JPEG and JPEG-LS coding: DCMTK, Copyright (C) 1994-2024, OFFIS e.V. and the "
      "Independent JPEG Group's software as adapted in DCMTK.",
      "JPEG 2000 coding: OpenJPEG, Copyright (c) 2002-2014, Universite catholique de Louvain (UCL), "
      "Belgium; Copyright (c) 2002-2014, Professor Benoit Macq; Copyright (c) 2003-2014, Antonin "
      "Descampe; Copyright (c) 2005, Herve Drolon, FreeImage Team; and the OpenJPEG contributors. "
      "Distributed under the 2-clauses BSD license.",
      "Disclaimer. This program has no CE mark or FDA approval, and is not to be used for clinical "
      "purposes,or in any way to affect patient management.\r\n",
      kRights,
  };
  std::string text;
  for (const char* p : paragraphs) {
    if (!text.empty()) text += "\r\n\r\n";
    text += p;
  }
  return text;
}

// The widgets have the dialog as parent and are deleted with it.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CAboutDlg");
  setWindowTitle("About ZeltoViewer");
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  // An application without a window icon shows the style's desktop icon at the same 32 by 32 size.
  icon->setPixmap(QApplication::windowIcon().isNull()
                      ? style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(32, 32)
                      : QApplication::windowIcon().pixmap(32, 32));
  top->addWidget(icon);
  auto* names = new QVBoxLayout;
  auto* product = new QLabel("ZeltoViewer", this);
  QFont bold = product->font();
  bold.setBold(true);
  // Scaled from the font in use: 9 points become 13.5.
  bold.setPointSizeF(bold.pointSizeF() * 1.5);
  product->setFont(bold);
  names->addWidget(product);
  names->addWidget(new QLabel("Version 2.1", this));
  // Pointer size is that of the program, so a 32-bit build says so on a 64-bit system too.
  auto* bits = new QLabel(sizeof(void*) == 8 ? "(64 bit)" : "(32 bit)", this);
  bits->setObjectName("1000");
  names->addWidget(bits);
  names->addWidget(new QLabel(kRights, this));
  top->addLayout(names, 1);
  layout->addLayout(top);

  auto* notices = new ui::MCEditDisabledText(this);
  notices->setObjectName("1003");
  // The edit shows LF line ends; the text itself keeps CR LF.
  notices->setPlainText(QString::fromStdString(NoticesText()).replace("\r\n", "\n"));
  notices->setMinimumSize(420, 200);
  // The stretch of 1 gives the notices the extra height when the dialog grows.
  layout->addWidget(notices, 1);

  layout->addWidget(MakeLink(kMakerWebAddress, kMakerWebAddress, "1002", this));
  // The bare address is shown, while the target carries the "mailto:" that makes it open as mail.
  layout->addWidget(MakeLink(kMakerEmailAddress, QString("mailto:%1").arg(kMakerEmailAddress), "1001", this));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("IDOK");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  notices->setFocus();
}

}  // namespace tavren::viewer
