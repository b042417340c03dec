// Grid lines between the cells of a report list, drawn on top of the list's own delegate.
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

using namespace tavren::ui;

namespace {

// A list's own drawing: it must still run under the grid lines.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++painted;
        QStyledItemDelegate::paint(painter, option, index);
    }
    // paint() is const in the base class, so the counter has to be mutable to be raised from it.
    mutable int painted = 0;
};

TEST(ListGridLines, LinesOnCellEdgesOverTheListsOwnDelegate) {
    test::app();
    QTreeWidget list;
    list.setRootIsDecorated(false);
    list.setColumnCount(2);
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    list.setColumnWidth(0, 60);
    list.setColumnWidth(1, 60);
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("a"), QStringLiteral("1")}));
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("b"), QStringLiteral("2")}));
    // setItemDelegate() takes no ownership. The list as parent keeps this delegate alive while it
    // is wrapped, so it can be set again below.
    auto* own = new CountingDelegate(&list);
    list.setItemDelegate(own);
    list.resize(200, 120);

    ShowGridLines(&list);
    ShowGridLines(&list);  // a second call wraps nothing more
    ASSERT_TRUE(HasGridLines(&list));
    // Setting a delegate directly drops the grid lines, because they belong to the delegate the
    // list currently holds. The call after the check puts them back for the drawing part.
    list.setItemDelegate(own);
    EXPECT_FALSE(HasGridLines(&list));
    ShowGridLines(&list);

    list.show();
    // Grabbing the viewport paints it on the spot and leaves the header out, so visualRect()
    // coordinates can index the image directly.
    const QImage image = list.viewport()->grab().toImage();
    const QRect first = list.visualRect(list.model()->index(0, 0));
    const QRect second = list.visualRect(list.model()->index(1, 1));
    ASSERT_FALSE(first.isEmpty());
    const QRgb grid = GridLineColour().rgb();
    const int midY = first.center().y();
    // QRect's right() and bottom() are the last pixels inside it. Column 0 is 60 wide from x = 0,
    // so its line is expected at 59 and the inside samples are taken at 49, away from the short
    // text on the left.
    EXPECT_EQ(image.pixel(first.right(), midY), grid) << "right edge of a cell";
    EXPECT_EQ(image.pixel(first.right() - 10, first.bottom()), grid) << "bottom edge of a cell";
    EXPECT_EQ(image.pixel(second.right(), second.center().y()), grid) << "right edge of the last column";
    EXPECT_NE(image.pixel(first.right() - 10, midY), grid) << "inside a cell";
    EXPECT_NE(image.pixel(first.right() - 10, midY + 2), grid) << "inside a cell";
    EXPECT_GT(own->painted, 0);
}

}  // namespace
