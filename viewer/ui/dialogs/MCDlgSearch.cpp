/*
 * Adds six criteria fields to the shared search dialog and feeds them to the result list. Text
 * travels in two steps: UpdateData(true) copies the fields into the string members, and
 * SetListCriteria copies those strings into m_List's criteria. SetListCriteria does not look at
 * the fields, so the transfer has to come first. One-time setup runs on the first show and ends by
 * loading the members into the fields.
 */
#include "viewer/ui/dialogs/MCDlgSearch.h"

#include "viewer/ui/controls/MCEditTag.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace tavren::ui {
namespace {

constexpr int kFileSearchHelpContext = 131230;

}  // namespace

MCDlgSearch::MCDlgSearch(header::MCSearchServices services, QWidget* parent)
    : MCSearchDialog(std::move(services), kFileSearchHelpContext, parent)
{
    setObjectName(QStringLiteral("MCDlgSearch"));
    setWindowTitle(QStringLiteral("Search for files"));
    // Each row holds the address of a member pointer, so the loop can create the field and store
    // it in the right member.
    const struct {
        QLineEdit** edit;
        const char* id;
        const char* label;
        bool date;
    } rows[] = {{&m_editPatientName, "1102", "Patient's name (0x0010,0x0010)", false},
                {&m_editPatientID, "1095", "Patient ID (0x0010,0x0020)", false},
                {&m_editPhysician, "1096", "Physician's Name (0x0008,0x1050)", false},
                {&m_editStudyID, "1097", "Study ID (0x0020,0x0010)", false},
                {&m_editDateFrom, "1098", "Study date (0x0008,0x0020) from...", true},
                {&m_editDateTo, "1099", "Study date (0x0008,0x0020) to...", true}};
    auto* box = new QGroupBox(QStringLiteral("Criteria"), this);
    auto* grid = new QGridLayout(box);
    int line = 0;
    for (const auto& r : rows) {
        *r.edit = new QLineEdit(box);
        (*r.edit)->setObjectName(QString::fromLatin1(r.id));
        grid->addWidget(new QLabel(QString::fromLatin1(r.label), box), line, 0);
        grid->addWidget(*r.edit, line, 1);
        if (r.date)
            grid->addWidget(new QLabel(QStringLiteral(" YYYYMMDD"), box), line, 2);
        ++line;
    }
    auto* criteria = new QVBoxLayout;
    criteria->addWidget(box);
    BuildLayout(criteria);
}

void MCDlgSearch::showEvent(QShowEvent* event)
{
    // Later shows skip the setup, so the fields keep what was typed before.
    if (!m_bInitialised)
        OnInitDialog();
    MCSearchDialog::showEvent(event);
}

void MCDlgSearch::OnInitDialog()
{
    if (m_bInitialised)
        return;
    // Set before the work starts, so the setup is attempted once even if a call below throws.
    m_bInitialised = true;
    try {
        InitCommon();
        m_List->InsertColumns();
        m_List->m_Criteria.criteriaOn = true;
        m_List->m_Criteria.valueColumn = false;
        m_btnOpen->setEnabled(false);
        m_btnPreview->setEnabled(false);
        m_btnSearch->setEnabled(true);
        // Strings assigned to the members before the first show appear in the fields through this
        // call.
        UpdateData(false);
    } catch (const std::exception&) {
    }
}

void MCDlgSearch::UpdateData(bool save)
{
    MCSearchDialog::UpdateData(save);
    const std::pair<QLineEdit*, QString*> texts[] = {
        {m_editPatientName, &m_strPatientName}, {m_editPatientID, &m_strPatientID}, {m_editPhysician, &m_strPhysician},
        {m_editStudyID, &m_strStudyID},         {m_editDateFrom, &m_strDateFrom},   {m_editDateTo, &m_strDateTo}};
    for (const auto& [edit, text] : texts) {
        // One table serves both directions, so a new criterion needs a pair here and a line in
        // SetListCriteria.
        if (save)
            *text = edit->text();
        else
            edit->setText(*text);
    }
}

void MCDlgSearch::SetListCriteria()
{
    // A reference, so the assignments change the list's own criteria. toStdString gives UTF-8, and
    // an empty field arrives as an empty string.
    media::FileSearchCriteria& c = m_List->m_Criteria;
    c.criteriaOn = true;
    c.valueColumn = false;
    c.patientName = m_strPatientName.toStdString();
    c.patientID = m_strPatientID.toStdString();
    c.physician = m_strPhysician.toStdString();
    c.studyID = m_strStudyID.toStdString();
    c.dateFrom = m_strDateFrom.toStdString();
    c.dateTo = m_strDateTo.toStdString();
}

void MCDlgSearch::OnFolderChosen()
{
    // The callback is optional; calling an empty std::function would throw.
    if (m_Services.setLastFolder)
        m_Services.setLastFolder(m_strFolder.toStdString());
    m_btnSearch->setEnabled(true);
}

}  // namespace tavren::ui
