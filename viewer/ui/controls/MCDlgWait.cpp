#include "viewer/ui/controls/MCDlgWait.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::ui {

namespace {

// Dialog units of the 8-point dialog font at 96 dots per inch.
int DluX(int dlu) { return dlu * 3 / 2; }
int DluY(int dlu) { return dlu * 13 / 8; }

QLabel* AddLabel(QVBoxLayout* layout, const char* id, Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(id));
    label->setAlignment(align | Qt::AlignVCenter);
    layout->addWidget(label);
    return label;
}

MCProgressCtrl* AddBar(QVBoxLayout* layout, const char* id) {
    auto* bar = new MCProgressCtrl;
    bar->setObjectName(QString::fromLatin1(id));
    layout->addWidget(bar);
    return bar;
}

QVBoxLayout* EtchedFrame(QWidget* window) {
    auto* outer = new QVBoxLayout(window);
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    outer->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    return inner;
}

QPushButton* AddCancel(QDialog* window, QVBoxLayout* layout) {
    auto* button = new QPushButton(QStringLiteral("Cancel"));
    button->setObjectName(QStringLiteral("2"));
    button->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    row->addStretch();
    layout->addLayout(row);
    QObject::connect(button, &QPushButton::clicked, window, [window] { window->reject(); });
    return button;
}

void BarToEnd(MCProgressCtrl* bar) {
    int lower = 0, upper = 0;
    bar->GetRange(lower, upper);
    bar->SetPos(upper);
}

}  // namespace

MCProgressCtrl::MCProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void MCProgressCtrl::SetPos(int position) { setValue(std::clamp(position, minimum(), maximum())); }

MCWaitWindow::MCWaitWindow(int widthDlu, int heightDlu)
    : QDialog(nullptr), widthDlu_(widthDlu), heightDlu_(heightDlu) {}

void MCWaitWindow::BeginCreate(QWidget* parent, const QString& title) {
    setParent(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(title);
    setModal(false);
    setFixedSize(DluX(widthDlu_), DluY(heightDlu_));
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    created_ = true;
}

void MCWaitWindow::DestroyWindow() {
    if (!created_) return;
    created_ = false;
    hide();
}

// Escape reaches the Cancel handler of the windows that have one; the others stay open until
// their loop ends.
void MCWaitWindow::reject() {
    if (created_) OnCancel();
}

MCDlgWait::MCDlgWait() : MCWaitWindow(169, 57), m_strText(QString::fromLatin1(kPleaseWait)) {}

bool MCDlgWait::Create(QWidget* parent) {
    if (created_) return true;
    BeginCreate(parent, QString());
    auto* layout = EtchedFrame(this);
    m_Text = AddLabel(layout, "1001", Qt::AlignHCenter);
    UpdateData();
    show();
    return true;
}

void MCDlgWait::UpdateData() {
    if (m_Text) m_Text->setText(m_strText);
}

MCDlgWaitCancel::MCDlgWaitCancel() : MCWaitWindow(169, 86), m_strText(QString::fromLatin1(kPleaseWait)) {}

bool MCDlgWaitCancel::Create(QWidget* parent) {
    if (created_) return true;
    BeginCreate(parent, QString());
    auto* layout = EtchedFrame(this);
    m_Text = AddLabel(layout, "1001");
    m_Progress = AddBar(layout, "1167");
    m_btnCancel = AddCancel(this, layout);
    UpdateData();
    show();
    return true;
}

void MCDlgWaitCancel::UpdateData() {
    if (m_Text) m_Text->setText(m_strText);
}

void MCDlgWaitCancel::SetText(const QString& text) {
    if (m_pCancel && *m_pCancel != 0) return;
    m_strText = text;
    if (IsWindow()) UpdateData();
}

void MCDlgWaitCancel::OnCancel() {
    if (m_pCancel) *m_pCancel = 1;
    if (m_btnCancel) m_btnCancel->setEnabled(false);
    m_strText = QString::fromLatin1(kPleaseWait);
    if (m_Progress) BarToEnd(m_Progress);
    UpdateData();
}

MCDlgWaitCancel2::MCDlgWaitCancel2() : MCWaitWindow(169, 114) {}

bool MCDlgWaitCancel2::Create(QWidget* parent) {
    if (created_) return true;
    BeginCreate(parent, QString());
    auto* layout = EtchedFrame(this);
    m_Main = AddLabel(layout, "1744");
    m_ProgressMain = AddBar(layout, "1167");
    m_Detail = AddLabel(layout, "1002");
    m_ProgressDetail = AddBar(layout, "1168");
    m_btnCancel = AddCancel(this, layout);
    UpdateData();
    show();
    return true;
}

void MCDlgWaitCancel2::UpdateData() {
    if (m_Main) m_Main->setText(m_strMain);
    if (m_Detail) m_Detail->setText(m_strDetail);
}

void MCDlgWaitCancel2::SetMainText(const QString& text) {
    if (m_nCancel) return;
    m_strMain = text;
    if (IsWindow()) UpdateData();
}

void MCDlgWaitCancel2::SetDetailText(const QString& text) {
    if (m_nCancel) return;
    m_strDetail = text;
    if (IsWindow()) UpdateData();
}

void MCDlgWaitCancel2::OnCancel() {
    m_nCancel = 1;
    if (m_btnCancel) m_btnCancel->setEnabled(false);
    m_strMain = QString::fromLatin1(kPleaseWait);
    m_strDetail.clear();
    if (m_ProgressMain) BarToEnd(m_ProgressMain);
    if (m_ProgressDetail) BarToEnd(m_ProgressDetail);
    if (IsWindow()) UpdateData();
}

MCDlgWaitForDICOMDIR::MCDlgWaitForDICOMDIR()
    : MCWaitWindow(186, 105), m_strCaption(QString::fromLatin1(kOpenDicomdirContents)) {}

bool MCDlgWaitForDICOMDIR::Create(QWidget* parent) {
    if (created_) return true;
    BeginCreate(parent, m_strCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    auto* layout = new QVBoxLayout(this);
    m_Upper = AddLabel(layout, "1580");
    m_ProgressUpper = AddBar(layout, "1633");
    m_Lower = AddLabel(layout, "1442");
    m_ProgressLower = AddBar(layout, "1168");
    m_btnCancel = AddCancel(this, layout);
    UpdateData();
    return true;
}

void MCDlgWaitForDICOMDIR::UpdateData() {
    if (m_Upper) m_Upper->setText(m_strUpper);
    if (m_Lower) m_Lower->setText(m_strLower);
}

void MCDlgWaitForDICOMDIR::OnCancel() { m_nCancel = 1; }

MCDlgWaitProgress::MCDlgWaitProgress() : MCWaitWindow(169, 68), m_strText(QString::fromLatin1(kPleaseWait)) {}

bool MCDlgWaitProgress::Create(QWidget* parent) {
    if (created_) return true;
    BeginCreate(parent, QString());
    auto* layout = EtchedFrame(this);
    m_Text = AddLabel(layout, "1001");
    m_Progress = AddBar(layout, "1167");
    UpdateData();
    show();
    return true;
}

void MCDlgWaitProgress::UpdateData() {
    if (m_Text) m_Text->setText(m_strText);
}

}  // namespace tavren::ui
