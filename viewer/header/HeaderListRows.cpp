// Rows and double-click views shared by the header lists.
#include "viewer/header/HeaderListRows.h"

#include "platform/ui/PromptService.h"
#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgSQListTag.h"
#include "viewer/header/MCDlgTagNumberSmall.h"
#include "viewer/header/TagViews.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <cstdio>

namespace tavren::header {

// Builds the six-column element list, adds a row for each element it is given, finds or reads back
// a row by its tag numbers and opens the view that suits an element. Rows carry only text:
// AddTagRow prints group and element as hexadecimal, and ChosenTag, ChooseTag and RowTag work from
// those two cells, so a change to that format affects them all. OpenTagView takes the element
// itself, lets RouteTag select the kind of view and blocks until that view closes.
MCHeaderTagList::MCHeaderTagList(QWidget* parent, const int (&widths)[6]) : QTreeWidget(parent) {
    auto* list = this;
    list->setObjectName(QStringLiteral("1010"));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    list->setColumnCount(6);
    list->setHeaderLabels({QStringLiteral("Group"), QStringLiteral("Element"), QStringLiteral("Tag Description"),
                           QStringLiteral("VR"), QStringLiteral("Length"), QStringLiteral("Value")});
    list->header()->setSectionsClickable(false);
    for (int c = 0; c < 6; ++c) list->setColumnWidth(c, widths[c]);
    ui::ShowGridLines(list);
}

QString MCHeaderTagList::ChosenTag() const {
    const QTreeWidgetItem* row = currentItem();
    return row ? row->text(0) + QLatin1Char(',') + row->text(1) : QString();
}

// Parentheses and spaces are dropped first, so "(0010, 0010)" splits into "0010" and "0010". The
// old selection goes before the format check, so text without exactly one comma leaves nothing
// selected. Cells are compared as text, ignoring case but not leading zeros: "10,10" does not find
// the row 0010, 0010. With duplicate tags the first row wins.
void MCHeaderTagList::ChooseTag(const QString& tag) {
    QString t = tag;
    t.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char(' '));
    const QStringList parts = t.split(QLatin1Char(','));
    setCurrentItem(nullptr);
    clearSelection();
    if (parts.size() != 2) return;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        if (row->text(0).compare(parts[0], Qt::CaseInsensitive) == 0 &&
            row->text(1).compare(parts[1], Qt::CaseInsensitive) == 0) {
            setCurrentItem(row);
            scrollToItem(row);
            return;
        }
    }
}

QTreeWidget* MakeTagListControl(QWidget* parent, const int (&widths)[6]) { return new MCHeaderTagList(parent, widths); }

QTreeWidgetItem* AddTagRow(QTreeWidget* list, dicom::MCDicomTag& tag, const std::string& vr, const std::string& value) {
    char group[8], element[8];
    std::snprintf(group, sizeof group, "%04X", tag.group);
    std::snprintf(element, sizeof element, "%04X", tag.element);
    auto* row = new QTreeWidgetItem(
        QStringList{QString::fromLatin1(group), QString::fromLatin1(element),
                    QString::fromStdString(tag.GetDescriptionText()), QString::fromStdString(vr),
                    QString::fromStdString(LengthText(tag)), QString::fromStdString(value)});
    list->addTopLevelItem(row);
    return row;
}

// Both cells are parsed as base 16, so "0010" gives 16. Except for a null row, the outputs are
// written even when the result is false, so callers must test it before using them.
bool RowTag(const QTreeWidgetItem* row, std::uint16_t& group, std::uint16_t& element) {
    if (!row) return false;
    bool okGroup = false, okElement = false;
    group = static_cast<std::uint16_t>(row->text(0).toUInt(&okGroup, 16));
    element = static_cast<std::uint16_t>(row->text(1).toUInt(&okElement, 16));
    return okGroup && okElement && row->text(0).size() == 4;
}

void OpenTagView(QWidget* parent, dicom::MCDicom* ds, const std::string& charset, dicom::MCDicomTag* tag,
                 bool textNumbers) {
    if (!ds || !tag) return;
    // Exceptions from the element or its dialog end here, because Qt does not support them passing
    // through its event handling.
    try {
        switch (RouteTag(*tag, !ds->explicitVR, textNumbers)) {
            case TagView::Sequence: {
                if (tag->GetChildCount() == 0) {
                    ui::prompts().message("The sequence is empty.    ", parent ? parent->windowTitle().toStdString() : "",
                                          ui::MsgIcon::None, parent);
                    return;
                }
                MCDlgSQListTag dlg(ds, charset, parent);
                dlg.m_pSequence = tag;
                dlg.exec();
                return;
            }
            case TagView::Binary: {
                MCDlgHexEditor dlg(parent, true, false);
                dlg.SetLabelText(QString::fromStdString(tag->GetDescription()));
                // The stated length may exceed the bytes held in value, so the smaller count is
                // passed on: a length of 5000 with 12 bytes held gives 12.
                const std::uint32_t n = std::min<std::uint32_t>(tag->GetDataLength(), std::uint32_t(tag->value.size()));
                dlg.SetData(n, tag->value.data());
                dlg.exec();
                return;
            }
            case TagView::Numeric: {
                MCDlgTagNumberSmall dlg(tag, parent);
                dlg.exec();
                return;
            }
            case TagView::None: return;
        }
    } catch (const std::exception&) {
    }
}

}  // namespace tavren::header
