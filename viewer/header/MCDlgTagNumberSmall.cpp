// The numeric values window.
#include "viewer/header/MCDlgTagNumberSmall.h"

#include "viewer/header/TagViews.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::header {

MCDlgTagNumberSmall::MCDlgTagNumberSmall(dicom::MCDicomTag* tag, QWidget* parent) : QDialog(parent), m_pTag(tag) {
    setObjectName(QStringLiteral("MCDlgTagNumberSmall"));
    setWindowTitle(QStringLiteral("Number"));
    auto* frame = new QGroupBox(this);
    name_ = new QLabel(QStringLiteral("Tag"), frame);
    name_->setObjectName(QStringLiteral("33091"));
    name_->setWordWrap(true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(name_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("33030"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(list_, 1);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    resize(260, 380);
}

// Reads the element once and fills the label, caption and list; valid_ turns true only at the end,
// so an early return or an exception leaves the window marked unusable.
bool MCDlgTagNumberSmall::OnInitDialog() {
    try {
        // Set before anything can fail, so that exec takes a failed first attempt as the answer
        // and does not read the element again.
        initialised_ = true;
        valid_ = false;
        // The pointer goes in unchecked and is dereferenced only after a result came back, so the
        // test for a usable element rests on this call.
        const auto values = NumericValuesOf(m_pTag);
        if (!values) return false;
        m_strTagName = QString::fromStdString(m_pTag->GetDescriptionText());
        name_->setText(m_strTagName);
        setWindowTitle(QString::fromStdString(values->caption));
        // A second call replaces the rows instead of adding to them.
        list_->clear();
        for (const std::string& v : values->items) list_->addItem(QString::fromStdString(v));
        valid_ = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int MCDlgTagNumberSmall::exec() {
    // A caller may have run OnInitDialog already; then its stored outcome counts, otherwise it
    // runs here.
    if (!(initialised_ ? valid_ : OnInitDialog())) return -1;
    return QDialog::exec();
}

}  // namespace tavren::header
