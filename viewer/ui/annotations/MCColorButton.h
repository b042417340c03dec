#pragma once
// The colour swatch: a button painted whole in its colour.

#include <QPushButton>

#include <cstdint>

namespace tavren::viewer {

class MCColorButton : public QPushButton {
  Q_OBJECT
 public:
  explicit MCColorButton(QWidget* parent = nullptr);
  std::uint32_t GetColor() const { return m_color; }  // 0x00BBGGRR
  void SetColor(std::uint32_t colorRef);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::uint32_t m_color = 0;
};

}  // namespace tavren::viewer
