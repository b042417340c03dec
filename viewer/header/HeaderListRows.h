#pragma once
// What the header list and the sequence item list share: the six-column list and its rows, and the
// views a double-click opens.

#include "MCDicom.h"

#include <QColor>
#include <QString>
#include <QTreeWidget>

#include <string>

class QTreeWidgetItem;
class QWidget;

namespace tavren::header {

inline const QColor kUnknownVRText(196, 0, 0);
inline const QColor kGroupLengthBackground(223, 223, 223);

// A report list of the columns Group, Element, Tag Description, VR, Length and Value. A script
// chooses a row by its tag ("0010,0010" or "(0010,0010)").
class MCHeaderTagList : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(QString chosenTag READ ChosenTag WRITE ChooseTag USER true)
public:
    MCHeaderTagList(QWidget* parent, const int (&widths)[6]);
    QString ChosenTag() const;
    // Selects the row of the tag; none when no row has it.
    void ChooseTag(const QString& tag);
};
QTreeWidget* MakeTagListControl(QWidget* parent, const int (&widths)[6]);
// A row for `tag`: "%04X" numbers, description, `vr`, length and value text.
QTreeWidgetItem* AddTagRow(QTreeWidget* list, dicom::MCDicomTag& tag, const std::string& vr, const std::string& value);
// The tag numbers of a row; false for a row without them.
bool RowTag(const QTreeWidgetItem* row, std::uint16_t& group, std::uint16_t& element);

// Opens the view of a double-clicked element, modally over `parent`: the sequence item list, the
// read-only hex editor with its value bytes, or the numeric values; "The sequence is empty.    "
// for a sequence without items. `textNumbers`: IS and DS open the numeric values too.
void OpenTagView(QWidget* parent, dicom::MCDicom* ds, const std::string& charset, dicom::MCDicomTag* tag,
                 bool textNumbers);

}  // namespace tavren::header
