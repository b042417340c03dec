// The options sheet.
#include "viewer/ui/options/MCGeneralOptions.h"

#include "viewer/ui/options/MCPPAnnotations.h"
#include "viewer/ui/options/MCPPOthers.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavren::ui {

// Gives both pages the same settings pointer and leaves all writing to their OnOK. The pages keep
// that pointer without owning it, so the settings object must live as long as the sheet is in use.
// OK arrives in accept(), while Cancel goes to QDialog's reject() and calls neither page.
MCGeneralOptions::MCGeneralOptions(viewer::MCUserOptions* options, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MCGeneralOptions"));
    setWindowTitle(QStringLiteral("General Options"));
    auto* top = new QVBoxLayout(this);
    m_Tabs = new QTabWidget(this);
    m_pageAnnotations = new MCPPAnnotations(options, m_Tabs);
    m_pageOthers = new MCPPOthers(options, m_Tabs);
    m_Tabs->addTab(m_pageAnnotations, QStringLiteral("Annotations"));
    m_Tabs->addTab(m_pageOthers, QStringLiteral("Others"));
    top->addWidget(m_Tabs);
    m_Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_Buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    m_Buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    top->addWidget(m_Buttons);
    connect(m_Buttons, &QDialogButtonBox::accepted, this, &MCGeneralOptions::accept);
    connect(m_Buttons, &QDialogButtonBox::rejected, this, &MCGeneralOptions::reject);
}

// Annotations runs first because it alone can refuse. If Others ran before it, its settings would
// be written although the sheet stays open.
void MCGeneralOptions::accept() {
    if (!m_pageAnnotations->OnOK()) {
        m_Tabs->setCurrentWidget(m_pageAnnotations);
        return;
    }
    m_pageOthers->OnOK();
    QDialog::accept();
}

}  // namespace tavren::ui
