/*
 * Lets the user name a DICOM element by group and element number, optionally with a value, and
 * turns both into criteria for the result list of the base search dialog. The two number edits
 * lead: a change in either drops the value and decides whether Value and Search can be pressed. A
 * value is entered in a dialog chosen by the element's VR and, for numbers and tags, rewritten as
 * the text a stored element would display, because the criterion is a text pattern.
 * SetListCriteria writes the numbers and the pattern into the list, and ResetListCriteria takes
 * them out again.
 */
#include "viewer/header/MCDlgSearchForTag.h"

#include "viewer/dicom/MCDicomTag.h"
#include "viewer/header/MCDlgTagList.h"
#include "viewer/header/MCDlgTagValue.h"
#include "viewer/header/VRValueEntry.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstring>
#include <exception>

namespace tavren::header {
namespace {

constexpr int kSearchForTagHelpContext = 131540;

// The display text of a fresh element of (group, element) holding `bytes`, padded as stored.
QString StoredValueText(int group, int element, const void* bytes, std::uint32_t length)
{
    dicom::MCDicomTag tag;
    tag.ConstructWithValue(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(element), length, bytes);
    tag.PadValue();
    return QString::fromStdString(tag.GetValueText(""));
}

}  // namespace

MCDlgSearchForTag::MCDlgSearchForTag(MCSearchServices services, QWidget* parent)
    : MCSearchDialog(std::move(services), kSearchForTagHelpContext, parent)
{
    setObjectName(QStringLiteral("MCDlgSearchForTag"));
    setWindowTitle(QStringLiteral("Search in files for tag"));
    m_editGroup = new ui::MCEditTag(this);
    m_editGroup->setObjectName(QStringLiteral("1405"));
    m_editElement = new ui::MCEditTag(this);
    m_editElement->setObjectName(QStringLiteral("1406"));
    m_btnFromList = new QPushButton(QStringLiteral("From List..."), this);
    m_btnFromList->setObjectName(QStringLiteral("1409"));
    m_editValue = new ui::MCEditDisabled(this);
    m_editValue->setObjectName(QStringLiteral("1158"));
    m_btnValue = new QPushButton(QStringLiteral("Value..."), this);
    m_btnValue->setObjectName(QStringLiteral("1404"));
    m_btnClear = new QPushButton(QStringLiteral("Clear"), this);
    m_btnClear->setObjectName(QStringLiteral("1004"));
    // Keeps these buttons from becoming the default when focused, so that Enter does not press
    // them.
    for (QPushButton* b : {m_btnFromList, m_btnValue, m_btnClear})
        b->setAutoDefault(false);
    for (QLineEdit* e : {static_cast<QLineEdit*>(m_editGroup), static_cast<QLineEdit*>(m_editElement)})
        e->setFixedWidth(80);

    auto* criteria = new QGridLayout;
    criteria->addWidget(new QLabel(QStringLiteral("Group"), this), 0, 0);
    criteria->addWidget(new QLabel(QStringLiteral("Element"), this), 0, 1);
    criteria->addWidget(m_editGroup, 1, 0);
    criteria->addWidget(m_editElement, 1, 1);
    criteria->addWidget(m_btnFromList, 1, 2, Qt::AlignLeft);
    criteria->addWidget(new QLabel(QStringLiteral("Value"), this), 2, 0);
    criteria->addWidget(m_editValue, 3, 0, 1, 3);
    criteria->addWidget(m_btnValue, 3, 3);
    criteria->addWidget(m_btnClear, 3, 4);
    criteria->setColumnStretch(2, 1);
    BuildLayout(criteria);

    connect(m_editGroup, &QLineEdit::textChanged, this, &MCDlgSearchForTag::OnChangeTag);
    connect(m_editElement, &QLineEdit::textChanged, this, &MCDlgSearchForTag::OnChangeTag);
    connect(m_btnFromList, &QPushButton::clicked, this, &MCDlgSearchForTag::OnFromList);
    connect(m_btnValue, &QPushButton::clicked, this, &MCDlgSearchForTag::EnterValue);
    connect(m_btnClear, &QPushButton::clicked, this, &MCDlgSearchForTag::OnClear);
    connect(m_List, &QTreeWidget::itemSelectionChanged, this, &MCSearchDialog::OnListClick);
}

MCDlgSearchForTag::~MCDlgSearchForTag() = default;

// Qt sends this event each time the dialog is shown again, so the flag limits the setup to the
// first time. It runs ahead of the base handler.
void MCDlgSearchForTag::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    MCSearchDialog::showEvent(event);
}

void MCDlgSearchForTag::OnInitDialog()
{
    if (m_bInitialised)
        return;
    // Set before the work begins, so a setup that throws is not tried again on the next show.
    m_bInitialised = true;
    try {
        InitCommon();
        UpdateData(false);
        m_List->m_Criteria.valueColumn = true;
        m_List->InsertColumns();
        // Value and Search come on in OnChangeTag or OnFromList once the tag is valid, and Clear
        // in EnterValue once there is a value.
        for (QPushButton* b : {m_btnValue, m_btnOpen, m_btnSearch, m_btnPreview, m_btnClear})
            b->setEnabled(false);
        m_editGroup->setFocus();
    } catch (const std::exception&) {
    }
}

// With true the edits are read into the members; with false the members are written to the edits.
// Code that changes m_strValue, m_strGroup or m_strElement directly has to call it with false to
// show the change.
void MCDlgSearchForTag::UpdateData(bool save)
{
    MCSearchDialog::UpdateData(save);
    if (save) {
        m_strValue = m_editValue->text();
        m_strGroup = m_editGroup->text();
        m_strElement = m_editElement->text();
        return;
    }
    m_editValue->setText(m_strValue);
    // Setting the edits' own text again would empty the value through their change handler.
    const QSignalBlocker quietGroup(m_editGroup);
    const QSignalBlocker quietElement(m_editElement);
    if (m_editGroup->text() != m_strGroup)
        m_editGroup->setText(m_strGroup);
    if (m_editElement->text() != m_strElement)
        m_editElement->setText(m_strElement);
}

// Runs on every edit of either number, typed or set by code, unless signals are blocked. The value
// was entered for the previous element and its VR, so it is dropped at once. A number of -1 marks
// an edit without a usable number, and both must be usable before a value or a search is offered.
void MCDlgSearchForTag::OnChangeTag()
{
    m_strValue.clear();
    m_editValue->clear();
    m_strGroup = m_editGroup->text();
    m_strElement = m_editElement->text();
    m_nGroup = ui::MCEditTag::GetTagNumber(m_editGroup);
    m_nElement = ui::MCEditTag::GetTagNumber(m_editElement);
    const bool valid = m_nGroup != -1 && m_nElement != -1;
    m_btnValue->setEnabled(valid);
    m_btnSearch->setEnabled(valid);
}

void MCDlgSearchForTag::OnFromList()
{
    try {
        MCDlgTagList picker(this, true);
        picker.m_nGroup = ui::MCEditTag::GetTagNumber(m_editGroup);
        picker.m_nElement = ui::MCEditTag::GetTagNumber(m_editElement);
        // A cancelled or incomplete choice leaves the numbers, the value and the buttons as they
        // were.
        if (picker.exec() != QDialog::Accepted || picker.m_nGroup < 0 || picker.m_nElement < 0)
            return;
        m_nGroup = picker.m_nGroup;
        m_nElement = picker.m_nElement;
        // Four hexadecimal digits, zero-padded and in upper case: 16 becomes "0010" and 32736
        // becomes "7FE0".
        m_strGroup = QStringLiteral("%1").arg(m_nGroup, 4, 16, QLatin1Char('0')).toUpper();
        m_strElement = QStringLiteral("%1").arg(m_nElement, 4, 16, QLatin1Char('0')).toUpper();
        // UpdateData blocks the edits' signals, so OnChangeTag does not run here. Its work,
        // clearing the old value and enabling the two buttons, is therefore done by hand.
        m_strValue.clear();
        UpdateData(false);
        m_btnValue->setEnabled(true);
        m_btnSearch->setEnabled(true);
    } catch (const std::exception&) {
    }
}

void MCDlgSearchForTag::EnterValue()
{
    try {
        // Takes the edits' present text into the members first, so that the UpdateData(false) at
        // the end does not write older text back.
        UpdateData(true);
        m_nGroup = ui::MCEditTag::GetTagNumber(m_editGroup);
        m_nElement = ui::MCEditTag::GetTagNumber(m_editElement);
        if (m_nGroup < 0 || m_nElement < 0)
            return;
        // Kept in a member because the dialog below works on a raw pointer to it. The next call
        // replaces it.
        m_pValueTag = std::make_unique<dicom::MCDicomTag>(static_cast<std::uint16_t>(m_nGroup),
                                                          static_cast<std::uint16_t>(m_nElement));
        const QString vr = QString::fromStdString(m_pValueTag->GetVR());
        const VRValueEntry* entry = FindVRValueEntry(vr);
        // A VR without an entry has no value dialog, so nothing opens and the earlier value stays.
        // The same holds when the dialog is cancelled.
        if (entry) {
            // The dialog opens on the fresh element, whose value is empty, whatever the box held.
            MCDlgTagValue dlg(entry->vr, m_pValueTag.get(), QString(), this);
            if (dlg.exec() == QDialog::Accepted) {
                const QString code = QString::fromLatin1(entry->vr);
                // The parameter keeps the type of the cast at the call, so sizeof gives the stored
                // length: 2 bytes for the 16-bit cases, 4 for Int32, UInt32 and Float32. The casts
                // must therefore stay, as 4 bytes in a 16-bit element would count as two values.
                const auto number = [&](auto v) { return StoredValueText(m_nGroup, m_nElement, &v, sizeof v); };
                switch (entry->number) {
                case VRNumber::None:
                    // An AT value is itself a tag, a 2-byte group and a 2-byte element, hence the
                    // 4 bytes. Other VRs in this case take the dialog's text as it is.
                    if (code == QLatin1String("AT"))
                        m_strValue = StoredValueText(m_nGroup, m_nElement, dlg.m_abyValue.data(), 4);
                    else
                        m_strValue = dlg.m_strValue;
                    break;
                case VRNumber::Float64:
                    m_strValue = number(dlg.m_dValue);
                    break;
                case VRNumber::Float32:
                    m_strValue = number(static_cast<float>(dlg.m_dValue));
                    break;
                case VRNumber::Int32:
                    m_strValue = number(static_cast<std::int32_t>(dlg.m_nValue));
                    break;
                case VRNumber::Int16:
                    m_strValue = number(static_cast<std::int16_t>(dlg.m_nValue));
                    break;
                case VRNumber::UInt32:
                    m_strValue = number(static_cast<std::uint32_t>(dlg.m_nValue));
                    break;
                case VRNumber::UInt16:
                    m_strValue = number(static_cast<std::uint16_t>(dlg.m_nValue));
                    break;
                // Here the number is stored as digits, so it goes in as text and not as raw bytes:
                // 12 is passed as "12". The buffer is ample, as the longest 32-bit int,
                // -2147483648, needs 12 characters with its terminator.
                case VRNumber::IntText: {
                    char text[32];
                    std::snprintf(text, sizeof text, "%d", static_cast<int>(dlg.m_nValue));
                    dicom::MCDicomTag tag;
                    tag.ConstructFromText(static_cast<std::uint16_t>(m_nGroup), static_cast<std::uint16_t>(m_nElement),
                                          text, "");
                    m_strValue = QString::fromStdString(tag.GetValueText(""));
                    break;
                }
                }
            }
        }
        UpdateData(false);
        m_btnClear->setEnabled(!m_strValue.isEmpty());
    } catch (const std::exception&) {
    }
}

// Only the value goes. The tag stays, so a search for the element with no particular value remains
// possible.
void MCDlgSearchForTag::OnClear()
{
    m_strValue.clear();
    m_editValue->clear();
}

void MCDlgSearchForTag::SetListCriteria()
{
    m_nGroup = ui::MCEditTag::GetTagNumber(m_editGroup);
    m_nElement = ui::MCEditTag::GetTagNumber(m_editElement);
    m_List->m_Criteria.criteriaOn = false;
    m_List->m_Criteria.valueColumn = true;
    m_List->m_Criteria.searchedGroup = m_nGroup;
    m_List->m_Criteria.searchedElement = m_nElement;
    // Upper case makes the typed case irrelevant: "Smith" and "smith" both give the pattern
    // "SMITH". With no value entered the pattern is empty.
    m_List->m_Criteria.valuePattern = m_strValue.toUpper().toStdString();
}

// Uses -1, the same mark as an edit without a usable number, for no searched tag. The valueColumn
// setting is left alone.
void MCDlgSearchForTag::ResetListCriteria()
{
    m_List->m_Criteria.searchedGroup = -1;
    m_List->m_Criteria.searchedElement = -1;
    m_List->m_Criteria.valuePattern.clear();
}

}  // namespace tavren::header
