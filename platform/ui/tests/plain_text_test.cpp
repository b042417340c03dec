// Stored text shows as written: labels of any window, a message box's text and tool tips take
// markup-looking text literally; a label set to rich text on purpose keeps its markup.
#include "platform/ui/PlainText.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

namespace tavren::ui {
namespace {

const QString kMarkups[] = {QStringLiteral("O'Hara^\"Bob\" <b>bold</b> & <script>x</script>"),
                            QStringLiteral("<i>desc</i>"), QStringLiteral("<p>CHEST</p>&amp;"),
                            QStringLiteral("plain NAME^JOHN")};

// What a tool tip's text draws as.
QString drawnTip(const QString& tip) {
  QTextDocument d;
  if (Qt::mightBeRichText(tip)) d.setHtml(tip);
  else d.setPlainText(tip);
  return d.toPlainText();
}

TEST(PlainText, LabelsMessageBoxesAndToolTipsShowMarkupLiterally) {
  test::ensureApplication();
  for (const QString& text : kMarkups) {
    SCOPED_TRACE(text.toStdString());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* stored = new QLabel(&window);
    auto* link = new QLabel(&window);
    link->setTextFormat(Qt::RichText);
    layout->addWidget(stored);
    layout->addWidget(link);
    stored->setText(text);
    link->setText(QStringLiteral("<a href=\"x\">link</a>"));
    window.show();
    EXPECT_EQ(stored->textFormat(), Qt::PlainText);
    EXPECT_EQ(stored->text(), text);
    EXPECT_EQ(link->textFormat(), Qt::RichText);

    QMessageBox box;
    box.setText(text);
    box.show();
    auto* boxLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(boxLabel);
    EXPECT_EQ(boxLabel->textFormat(), Qt::PlainText);

    EXPECT_EQ(drawnTip(plainToolTip(text)), text);
    stored->setToolTip(text);
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), stored->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(stored, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(drawnTip(QToolTip::text()), text);
    QToolTip::hideText();
  }
}

}  // namespace
}  // namespace tavren::ui
