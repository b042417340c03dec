#include "viewer/processing/dialogs/MCDlgPreview.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/ui/controls/PumpMessages.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {

QString Id(int id) { return QString::number(id); }

// The wait cursor while an operation runs, taken down however it ends.
struct WaitCursor {
    explicit WaitCursor(bool on) : on_(on) {
        if (on_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (on_) QApplication::restoreOverrideCursor();
    }
    bool on_;
};

}  // namespace

void ReleaseBitmap(MCBitmap* bitmap) { delete bitmap; }

MCSpinButton::MCSpinButton(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Only the arrows are used: the box part takes no text (a read-only spin would not step).
    lineEdit()->setReadOnly(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(18);
}

void MCSpinButton::stepBy(int steps) {
    // A step that says something in a box of its own waits there while the arrow is still held,
    // and the box takes the mouse's release: the arrow's repeat must step neither behind the box
    // nor on once it is closed.
    if (m_bStepping)
        return;
    m_bStepping = true;
    emit Stepped(steps);
    m_bStepping = false;
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(this, &release);
    }
}

MCEditDisabled::MCEditDisabled(QWidget* parent) : QLineEdit(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    setPalette(p);
    setCursor(Qt::ArrowCursor);
}

MCDlgParameters::MCDlgParameters(int resource, QWidget* parent) : QDialog(parent), m_nResource(resource) {
    setModal(true);
    m_nHelpContext = 0x20000 + resource;
}

MCDlgPreview::MCDlgPreview(int resource, QWidget* parent) : MCDlgParameters(resource, parent) {}

MCDlgPreview::~MCDlgPreview() {
    // A dialog that goes away without OK leaves the frame as it found it.
    if (result() != QDialog::Accepted) PutSourceBack();
}

void MCDlgPreview::SetDocument(viewer::CZeltoDICOMDoc* document) {
    m_pDocument = document;
    m_pSource = document ? document->GetCurrentBitmap() : nullptr;
    ResetParameters();
    if (WindowExists()) ShowValues();
}

void MCDlgParameters::SetHelpContext(std::int32_t context) {
    m_nHelpContext = context;
    if (m_pHelpButton) m_pHelpButton->setVisible(context != 0);
}

void MCDlgParameters::showEvent(QShowEvent* event) {
    if (!m_bInitialised) {
        m_bInitialised = true;
        if (m_pHelpButton) m_pHelpButton->setVisible(m_nHelpContext != 0);
        OnInitDialog();
        ShowValues();
    }
    QDialog::showEvent(event);
}

void MCDlgPreview::showEvent(QShowEvent* event) {
    const bool first = !WindowExists();
    MCDlgParameters::showEvent(event);
    if (!first || !m_pDocument || !m_pDocument->GetView()) return;
    // Beside the image it previews rather than over it: right, left, below or above, the first
    // side where the screen takes it whole; else on the side with the most room, kept on screen.
    const QRect image = m_pDocument->GetView()->ShownImageRect();
    QScreen* screen = image.isEmpty() ? nullptr : QGuiApplication::screenAt(image.center());
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size().expandedTo(this->size());
    constexpr int kGap = 8;
    const struct {
        int room;
        QPoint at;
    } sides[] = {
        {area.right() - image.right() - kGap, {image.right() + kGap, image.top()}},
        {image.left() - area.left() - kGap, {image.left() - kGap - size.width(), image.top()}},
        {area.bottom() - image.bottom() - kGap, {image.left(), image.bottom() + kGap}},
        {image.top() - area.top() - kGap, {image.left(), image.top() - kGap - size.height()}},
    };
    const auto need = [&](int side) { return side < 2 ? size.width() : size.height(); };
    int chosen = 0;
    for (int side = 0; side < 4; ++side)
        if (sides[side].room - need(side) > sides[chosen].room - need(chosen)) chosen = side;
    for (int side = 3; side >= 0; --side)
        if (sides[side].room >= need(side)) chosen = side;
    const QPoint at = sides[chosen].at;
    move(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
         std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
}

void MCDlgPreview::PutSourceBack() {
    if (!m_pPreview) return;
    if (m_pDocument && m_pSource)
        if (viewer::MCImageItem* item = m_pDocument->GetCurrentFrameItem()) item->SetBitmap(m_pSource);
    if (m_pDocument) m_pDocument->RepaintView();
    ReleaseBitmap(m_pPreview);
    m_pPreview = nullptr;
}

void MCDlgPreview::OnPreview() {
    if (!ReadForPreview()) return;
    BeforePreview();
    if (!m_pDocument || !m_pSource) return;
    viewer::MCImageItem* item = m_pDocument->GetCurrentFrameItem();
    if (!item) return;
    std::string error;
    std::unique_ptr<MCBitmap> result;
    {
        WaitCursor wait(PreviewWaitCursor());
        result = viewer::OperateOnFrame(
            *m_pSource, UsesSelection() ? &item->selection : nullptr,
            [this](const MCImageProc& proc) { return Operate(proc); }, &error);
    }
    if (!result) {
        // The frame keeps what it showed: the source or the previous result.
        viewer::ShowErrorBox(error.empty() ? viewer::UnhandledFrameText() : error);
        return;
    }
    if (m_pPreview) {
        item->SetBitmap(m_pSource);
        ReleaseBitmap(m_pPreview);
        m_pPreview = nullptr;
    }
    if (item->SetBitmap(result.get())) m_pPreview = result.release();
    AfterPreview();
    update();
    m_pDocument->RepaintView();
}

void MCDlgParameters::done(int result) {
    QDialog::done(result);
    // Where no window manager reactivates it, the main window would stay without the keyboard:
    // its shortcuts (Ctrl+Z for what the dialog just did) would not answer until clicked.
    if (QWidget* owner = parentWidget()) owner->window()->activateWindow();
}

void MCDlgParameters::accept() {
    // Refused values stay in the open dialog for the user to correct.
    if (!ReadControls()) return;
    if (OnOK()) QDialog::accept();
}

bool MCDlgPreview::OnOK() {
    // An existing result is kept even when the controls changed after it was made.
    if (!m_pPreview) OnPreview();
    return true;
}

void MCDlgPreview::reject() {
    PutSourceBack();
    QDialog::reject();
}

void MCDlgParameters::OnHelp() {
    if (m_nHelpContext) ui::help().show(std::to_string(m_nHelpContext), this);
}

MCParameterTrio MCDlgParameters::AddTrio(QGridLayout* into, int row, const QString& group, int sliderId, int boxId,
                                      int spinId, const QString& unit) {
    auto* box = new QGroupBox(group, this);
    auto* line = new QHBoxLayout(box);
    MCParameterTrio trio;
    trio.sliderId = sliderId;
    trio.slider = new QSlider(Qt::Horizontal, box);
    trio.slider->setObjectName(Id(sliderId));
    trio.slider->setTickPosition(QSlider::NoTicks);
    // Wide enough that a drag moves in small steps; the keys reach each value in between.
    trio.slider->setMinimumWidth(200);
    trio.box = new MCEditDisabled(box);
    trio.box->setObjectName(Id(boxId));
    trio.box->setFixedWidth(64);
    trio.spin = new MCSpinButton(box);
    trio.spin->setObjectName(Id(spinId));
    line->addWidget(trio.slider, 1);
    line->addWidget(trio.box);
    line->addWidget(trio.spin);
    if (!unit.isEmpty()) line->addWidget(new QLabel(unit, box));
    into->addWidget(box, row, 0);
    // Every change that SetSlider and SetSliderPosition do not make is a move: a drag, a key, a
    // page click, the wheel or a script's value.
    connect(trio.slider, &QSlider::valueChanged, this, [this, sliderId](int) { OnSliderMoved(sliderId); });
    connect(trio.slider, &QSlider::sliderReleased, this, [this, sliderId] { OnSliderReleased(sliderId); });
    trio.slider->installEventFilter(this);
    connect(trio.spin, &MCSpinButton::Stepped, this, [this, sliderId](int steps) { OnSpinStep(sliderId, steps); });
    return trio;
}

bool MCDlgParameters::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the slider itself: a handle still down ends in sliderReleased instead.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        if (auto* slider = qobject_cast<QSlider*>(watched); slider && !slider->isSliderDown()) {
            bool numbered = false;
            const int sliderId = slider->objectName().toInt(&numbered);
            if (numbered) OnSliderReleased(sliderId);
        }
    return QDialog::eventFilter(watched, event);
}

QVBoxLayout* MCDlgParameters::AddButtons(int previewId) {
    auto* column = new QVBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    if (previewId) {
        m_pPreviewButton = new QPushButton(tr("Preview"), this);
        m_pPreviewButton->setObjectName(Id(previewId));
    }
    m_pHelpButton = new QPushButton(tr("Help..."), this);
    m_pHelpButton->setObjectName(QStringLiteral("1367"));
    for (QPushButton* b : {ok, cancel, m_pPreviewButton, m_pHelpButton}) {
        if (!b) continue;
        b->setAutoDefault(false);
        column->addWidget(b);
    }
    ok->setDefault(true);
    column->addStretch();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (m_pPreviewButton) connect(m_pPreviewButton, &QPushButton::clicked, this, [this] { PreviewClicked(); });
    connect(m_pHelpButton, &QPushButton::clicked, this, &MCDlgParameters::OnHelp);
    return column;
}

QWidget* MCDlgPreview::AddModePair() {
    auto* pair = new QWidget(this);
    auto* line = new QHBoxLayout(pair);
    line->setContentsMargins(0, 0, 0, 0);
    m_pAuto = new QRadioButton(tr("Auto"), pair);
    m_pAuto->setObjectName(QStringLiteral("1148"));
    m_pManual = new QRadioButton(tr("Manual"), pair);
    m_pManual->setObjectName(QStringLiteral("1149"));
    m_pAuto->setChecked(m_nPreviewMode == 0);
    m_pManual->setChecked(m_nPreviewMode == 1);
    line->addWidget(m_pAuto);
    line->addWidget(m_pManual);
    // Each radio as wide as its caption: a click beyond the caption is no click on it.
    line->addStretch();
    connect(m_pAuto, &QRadioButton::clicked, this, &MCDlgPreview::OnModeClicked);
    connect(m_pManual, &QRadioButton::clicked, this, &MCDlgPreview::OnModeClicked);
    if (m_pPreviewButton) m_pPreviewButton->setEnabled(m_nPreviewMode == 1);
    return pair;
}

void MCDlgPreview::AutoPreview() {
    if (m_pAuto && m_nPreviewMode == 0) OnPreview();
}

void MCDlgPreview::OnModeClicked() {
    ReadControls();
    m_nPreviewMode = m_pManual && m_pManual->isChecked() ? 1 : 0;
    if (m_pPreviewButton) m_pPreviewButton->setEnabled(m_nPreviewMode == 1);
}

void MCDlgParameters::SetSlider(const MCParameterTrio& trio, int minimum, int maximum, int value) {
    const QSignalBlocker quiet(trio.slider);
    // A range without positions (1 .. 0 when there is no image) leaves the slider at its start.
    trio.slider->setRange(minimum, std::max(minimum, maximum));
    trio.slider->setSingleStep(1);
    // A page is a fifth of the range, as a track bar's is.
    trio.slider->setPageStep(std::max(1, static_cast<int>((static_cast<long long>(trio.slider->maximum()) - minimum) / 5)));
    trio.slider->setValue(value);
}

void MCDlgParameters::SetSliderPosition(const MCParameterTrio& trio, int value) {
    const QSignalBlocker quiet(trio.slider);
    trio.slider->setValue(value);
}

int MCDlgParameters::SliderPosition(const MCParameterTrio& trio) { return trio.slider->value(); }

void MCDlgParameters::RefuseText(const char* message, QLineEdit* box) {
    ui::prompts().message(message, windowTitle().toStdString(), ui::MsgIcon::Exclamation, this);
    if (box) {
        box->setFocus();
        box->selectAll();
    }
}

std::optional<std::int32_t> MCDlgParameters::ReadInt(QLineEdit* box) {
    bool ok = false;
    const qlonglong v = box->text().trimmed().toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX) {
        RefuseText("Enter an integer.", box);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

std::optional<double> MCDlgParameters::ReadDouble(QLineEdit* box) {
    bool ok = false;
    // Numbers are read with a point whatever the user's locale.
    const double v = QLocale::c().toDouble(box->text().trimmed(), &ok);
    if (!ok) {
        RefuseText("Enter a number.", box);
        return std::nullopt;
    }
    return v;
}

bool RunPreviewDialog(viewer::CZeltoDICOMDoc* document, MCDlgPreview& dialog, const viewer::FrameOperation& operation) {
    if (!document || document->m_ImageList.framesOnDemand) return false;
    dialog.SetDocument(document);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The view repaints before the long work.
    ui::PumpMessages();
    const viewer::FrameOperation run =
        operation ? operation : viewer::FrameOperation([&dialog](const MCImageProc& proc) { return dialog.Operate(proc); });
    return document->ApplyProcessing(dialog.PreviewResult(), run);
}

}  // namespace tavren::processing
