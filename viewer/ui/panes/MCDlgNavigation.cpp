/*
 * Keeps one zoom percentage, m_nZoom, in step between the slider, the two buttons, the view and an
 * outside zoom display. A user's change is limited, written back to the slider and then sent out
 * by Apply. Changes from outside, through SetDocument or ShowZoom, stop at the slider, so a zoom
 * reported back by the view is not applied a second time.
 */
#include "viewer/ui/panes/MCDlgNavigation.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/ui/panes/MCBtnNavigator.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace tavren::ui {

MCDlgNavigation::MCDlgNavigation(QWidget* parent) : QWidget(parent) {
  setObjectName("MCDlgNavigation");
  setMinimumSize(207, 220);
  m_btnMinus = new QPushButton("-", this);
  m_btnMinus->setObjectName("1083");
  m_btnMinus->setGeometry(16, 16, 24, 22);
  m_sliderZoom = new QSlider(Qt::Horizontal, this);
  m_sliderZoom->setObjectName("1085");
  m_sliderZoom->setGeometry(44, 17, 112, 21);
  m_sliderZoom->setRange(0, 800);
  m_btnPlus = new QPushButton("+", this);
  m_btnPlus->setObjectName("1084");
  m_btnPlus->setGeometry(162, 16, 24, 22);
  m_btnNavigator = new MCBtnNavigator(this);
  m_btnNavigator->setGeometry(10, 48, 186, 160);
  TransferToSlider();
  connect(m_sliderZoom, &QSlider::valueChanged, this, &MCDlgNavigation::OnHScroll);
  connect(m_btnMinus, &QPushButton::clicked, this, &MCDlgNavigation::OnZoomOut);
  connect(m_btnPlus, &QPushButton::clicked, this, &MCDlgNavigation::OnZoomIn);
}

void MCDlgNavigation::TransferToSlider() {
  // Without the blocker, setValue would emit valueChanged and run OnHScroll, which applies the
  // zoom again.
  const QSignalBlocker block(m_sliderZoom);
  m_sliderZoom->setValue(m_nZoom);
}

void MCDlgNavigation::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  m_pDocument = doc;
  m_btnNavigator->SetDocument(doc);
  m_btnNavigator->update();
  const viewer::CZeltoDICOMDoc::ViewLink* view = doc ? doc->GetView() : nullptr;
  m_nZoom = view ? ZoomPercent(view->GetZoom()) : 100;
  TransferToSlider();
}

void MCDlgNavigation::ShowZoom(double zoom) {
  m_nZoom = ZoomPercent(zoom);
  TransferToSlider();
}

void MCDlgNavigation::OnHScroll() {
  // The slider's own range starts at 0, so a value of 10 is raised to 25 here and applied as 0.25.
  m_nZoom = std::clamp(m_sliderZoom->value(), 25, 800);
  TransferToSlider();
  Apply();
}

void MCDlgNavigation::OnZoomOut() {
  m_nZoom = std::max(m_sliderZoom->value() - 10, 25);
  TransferToSlider();
  Apply();
}

void MCDlgNavigation::OnZoomIn() {
  m_nZoom = std::min(m_sliderZoom->value() + 10, 800);
  TransferToSlider();
  Apply();
}

void MCDlgNavigation::Apply() {
  const double zoom = m_nZoom / 100.0;
  if (m_pDocument)
    if (viewer::CZeltoDICOMDoc::ViewLink* view = m_pDocument->GetView()) view->SetZoomFactor(true, zoom);
  if (showZoom_) showZoom_(zoom);
  // Takes the keyboard focus away from the slider or button just used.
  if (QWidget* main = window()) main->setFocus();
}

void MCDlgNavigation::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const QRect g = m_btnNavigator->geometry();
  // The top left corner stays put while the control grows to 7 pixels from the right and bottom
  // edges, and never below 1 x 1.
  m_btnNavigator->setGeometry(g.left(), g.top(), std::max(width() - 7 - g.left(), 1), std::max(height() - 7 - g.top(), 1));
  m_btnNavigator->update();
}

}  // namespace tavren::ui
