#pragma once
// The fixture of tests that drive the view of the running program: one document made by
// make_image.py, the view's own pixels, screenshots.

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <QImage>

#include <cstdlib>

namespace tavren::viewer {

class ViewTest : public ProgramTest {
 protected:
  void TearDown() override {
    ProgramTest::TearDown();
    SetAvailableMemorySource(nullptr);
  }

  // Starts the program on an image made with `options`; `tiles` shows the 2 x 2 tile display.
  void Start(std::vector<std::string> options, bool tiles = false) {
    const auto file = test::MakeImage(folders_.root() / "img.dcm", options);
    ASSERT_FALSE(file.empty()) << "the test image could not be made";
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", file.string()}));
    QApplication::processEvents();
    if (tiles) {
      ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
      ASSERT_EQ(View()->GetTileCount(), 4);
    }
  }
  CZeltoDICOMView* View() const { return app_->MainFrame()->ActiveView(); }
  CZeltoDICOMDoc* Doc() const { return app_->MainFrame()->ActiveDocument(); }
  // Client pixels to the view's own pixels (the frame scroll bar sits left of the tiles).
  QPoint W(QPoint client) const { return client + QPoint(View()->width() - View()->TileArea().width(), 0); }
  QPoint Centre(std::int32_t tile) const {
    const MCRect& d = View()->GetTile(View()->GetLayoutIndex(), tile)->rcDest;
    return {(d.left + d.right) / 2, (d.top + d.bottom) / 2};
  }
  QImage Shot() const { return View()->grab().toImage(); }
  QColor At(const QImage& shot, QPoint client) const { return shot.pixelColor(W(client)); }
  void SaveShot(const char* name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
      app_->MainFrame()->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
};

}  // namespace tavren::viewer
