// The curves dialog on an open document: knots dragged, added and removed in the editor, the
// curves it samples, and the application to frames of other ranges and colour kinds.
#include "viewer/processing/dialogs/MCDlgCurves.h"
#include "viewer/processing/dialogs/Spline.h"
#include "viewer/processing/dialogs/tests/DialogFixture.h"

#include <QComboBox>

namespace tavren::processing {
namespace {

// Drives the curves dialog with synthetic mouse events and checks its knots, sampled curves and
// resulting pixels. The helpers tie the tests to the editor: one sends an event, one turns a
// knot's 0 to 1 coordinates into a pixel of m_plot, one reads a grey value. Tests either queue an
// "ok" and go through RunPreviewDialog, or show the dialog and close it with button 2. Knots
// written to m_y by hand are followed by a call of RecomputeCurves; mouse edits show in m_curves
// without one.
class CurvesDialog : public DialogTest {
 protected:
  static void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    // Qt keeps the button that caused an event apart from the buttons held during it. No button
    // causes a move, so a move reports NoButton and the left button as held, whatever `button`
    // says.
    const Qt::MouseButtons held = type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }
  // Where the editor shows knot k of its current channel.
  static QPoint KnotPoint(const MCCurveButton& e, std::size_t k) {
    const QRect& p = e.m_plot;
    // QRect's right() and bottom() are the last pixels inside, so 1.0 lands on the plot's edge;
    // with left 10 and right 265, x = 0.2 gives 10 + 51 = 61. Widget y grows downwards, hence the
    // subtraction from bottom.
    return {p.left() + ChartRound((p.right() - p.left()) * e.m_x[e.m_nChannel][k]),
            p.bottom() - ChartRound((p.bottom() - p.top()) * e.m_y[e.m_nChannel][k])};
  }
  // Reads one byte per pixel, so it fits 8-bit grey bitmaps only; GetRowBytes() rather than the
  // width steps over row padding.
  static int ValueAt(const MCBitmap& b, int x, int y) { return b.GetBits()[y * b.GetRowBytes() + x]; }
};

TEST_F(CurvesDialog, OkWithoutAnEditKeepsThePixelsAndAddsOneEntry) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "32", "--bits", "8", "--ramp", "0,255"});
  MCImageItem* item = doc->GetCurrentFrameItem();
  const MCBitmap before = *doc->GetCurrentBitmap();
  const int entries = item->GetHistoryCount();
  MCDlgCurves dialog;
  ui::prompts().queueAnswer("ok");
  EXPECT_TRUE(RunPreviewDialog(doc.get(), dialog));
  EXPECT_EQ(item->GetHistoryCount(), entries + 1);
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), before));
  EXPECT_NE(doc->GetCurrentBitmap(), &before);
}

TEST_F(CurvesDialog, KnotsAreDraggedAddedAndRemoved) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "32", "--bits", "8", "--ramp", "0,255"});
  MCDlgCurves dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  MCCurveButton* editor = dialog.Editor();
  ASSERT_FALSE(editor->m_plot.isNull());
  EXPECT_EQ(Child<QComboBox>(dialog, 1191)->count(), 1);
  ASSERT_EQ(dialog.m_curves[0].size(), 256u);
  const int height = editor->m_plot.bottom() - editor->m_plot.top();

  // A right click on the only interior knot does nothing.
  const QPoint middle = KnotPoint(*editor, 1) + QPoint(4, 4);
  EXPECT_EQ(editor->HitKnot(middle), 1);
  Mouse(editor, QEvent::MouseButtonPress, Qt::RightButton, middle);
  EXPECT_EQ(editor->m_x[0].size(), 3u);

  // The middle knot dragged up to about (0.5, 0.75) brightens the mid-tones.
  Mouse(editor, QEvent::MouseButtonPress, Qt::LeftButton, middle);
  ASSERT_TRUE(editor->m_bDragging);
  // A quarter of the plot's height lifts the knot from 0.5 to 0.75. The press was 4 pixels off the
  // knot, and the tolerance of one pixel, 1 / height, fails if that offset shows in the result.
  const int up = ChartRound(height * 0.25);
  Mouse(editor, QEvent::MouseMove, Qt::LeftButton, middle - QPoint(0, up));
  Mouse(editor, QEvent::MouseButtonRelease, Qt::LeftButton, middle - QPoint(0, up));
  EXPECT_NEAR(editor->m_y[0][1], 0.75, 1.0 / height);
  EXPECT_GT(dialog.m_curves[0][128], 0.7);
  Click(dialog, 1228);
  ASSERT_NE(dialog.PreviewResult(), nullptr);
  const MCBitmap& source = *dialog.Source();
  for (int x = 8; x < 24; ++x) EXPECT_GT(ValueAt(*dialog.PreviewResult(), x, 0), ValueAt(source, x, 0)) << x;

  // Dragged far beyond the top the spline would overshoot: the knot stops at its last valid place.
  const QPoint at = KnotPoint(*editor, 1) + QPoint(4, 4);
  Mouse(editor, QEvent::MouseButtonPress, Qt::LeftButton, at);
  // Twelve steps of a twentieth of the height would add 0.6 to 0.75, far past 1.0. Small steps let
  // the knot climb until a position is refused.
  for (int step = 1; step <= 12; ++step) Mouse(editor, QEvent::MouseMove, Qt::LeftButton, at - QPoint(0, step * height / 20));
  // Released back at the press point, yet the knot must keep the height the moves gave it.
  Mouse(editor, QEvent::MouseButtonRelease, Qt::LeftButton, at);
  EXPECT_GT(editor->m_y[0][1], 0.75);
  EXPECT_LT(editor->m_y[0][1], 1.0);
  EXPECT_TRUE(dialog.RecomputeCurves(false));
  for (double v : dialog.m_curves[0]) ASSERT_LE(v, 1.0);

  // A double click on the curve adds a fourth knot; a right click on it removes it again.
  const std::vector<double>& curve = dialog.m_curves[0];
  const QRect& plot = editor->m_plot;
  const int i = 200;
  // Sample 200 of 0 to 255 lies at 200 / 255, about 0.78 of the width, so a knot added here falls
  // between the middle knot and the right end and gets index 2.
  const QPoint sample(plot.left() + ChartRound(static_cast<double>(plot.right() - plot.left()) / 255 * i),
                      plot.bottom() - ChartRound(height * curve[i]));
  QPoint off = sample + QPoint(30, 30);
  EXPECT_FALSE(dialog.IsNearCurve(off));
  Mouse(editor, QEvent::MouseButtonDblClick, Qt::LeftButton, off);
  EXPECT_EQ(editor->m_x[0].size(), 3u);
  Mouse(editor, QEvent::MouseButtonDblClick, Qt::LeftButton, sample + QPoint(2, 2));
  ASSERT_EQ(editor->m_x[0].size(), 4u);
  EXPECT_GT(editor->m_x[0][2], 0.75);
  // A double click on an existing knot adds nothing.
  Mouse(editor, QEvent::MouseButtonDblClick, Qt::LeftButton, KnotPoint(*editor, 2) + QPoint(1, 1));
  EXPECT_EQ(editor->m_x[0].size(), 4u);
  // With two interior knots the right click removes one; on the only interior knot it did nothing
  // above.
  Mouse(editor, QEvent::MouseButtonPress, Qt::RightButton, KnotPoint(*editor, 2) + QPoint(1, 1));
  EXPECT_EQ(editor->m_x[0].size(), 3u);
  Click(dialog, 2);
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), source));
}

// Frames of other ranges and colour kinds get the knots sampled for their own values.
TEST_F(CurvesDialog, AppliedToAllEachFrameGetsItsOwnCurve) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "16", "--frames", "3", "--bits", "16", "--ramp", "0,4095"});
  // Frame 1 holds 0 .. 1023, frame 2 is a colour frame.
  MCBitmap* narrow = doc->GetFrameBitmap(1);
  auto* values = reinterpret_cast<std::uint16_t*>(narrow->GetBits());
  // Integer division turns 4095 into 1023. GetRowBytes() counts bytes and values holds 16-bit
  // elements, hence the / 2.
  for (int y = 0; y < narrow->GetHeight(); ++y)
    for (int x = 0; x < narrow->GetWidth(); ++x) values[y * narrow->GetRowBytes() / 2 + x] /= 4;
  // The header keeps its own maximum, which writing pixels directly does not change; the 1024
  // samples expected for this frame are 1023 + 1.
  MCBitmap::UpdateMinMax(narrow->GetBlock());
  ASSERT_EQ(narrow->GetHeader().maximum, 1023);
  ASSERT_GT(doc->GetFrameBitmap(2)->ConvertTo24Bit(), 0);
  ASSERT_TRUE(MCBitmap::IsColor(doc->GetFrameBitmap(2)->GetBlock()));
  std::vector<MCBitmap> before;
  for (int p = 0; p < 3; ++p) before.push_back(*doc->GetFrameBitmap(p));
  doc->m_bApplyProcessingToAll = true;

  MCDlgCurves dialog;
  dialog.SetDocument(doc.get());
  ASSERT_EQ(dialog.m_curves[0].size(), 4096u);
  MCCurveButton* editor = dialog.Editor();
  // The middle knot of every channel is raised, so that the colour frame, which uses curves 1 to
  // 3, changes as well as the grey ones, which use curve 0.
  for (auto& y : editor->m_y) y[1] = 0.7;
  ASSERT_TRUE(dialog.RecomputeCurves(false));
  ui::prompts().queueAnswer("ok");
  ASSERT_TRUE(RunPreviewDialog(doc.get(), dialog));
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    std::array<std::vector<double>, 4> curves;
    ASSERT_TRUE(SampleCurvesFor(before[p], editor->m_x, editor->m_y, curves));
    const bool color = MCBitmap::IsColor(before[p].GetBlock());
    EXPECT_EQ(curves[color ? 1 : 0].size(), p == 1 ? 1024u : color ? 256u : 4096u);
    const MCImageProc proc(&before[p]);
    const auto expected = color ? proc.Curves(curves[1], curves[2], curves[3]) : proc.CurvesMono(curves[0]);
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(SamePixels(*doc->GetFrameBitmap(p), *expected));
    // Guards against a curve that changes nothing, with which an unprocessed frame would pass the
    // comparison above.
    EXPECT_FALSE(SamePixels(*doc->GetFrameBitmap(p), before[p]));
  }
}

TEST_F(CurvesDialog, AColourFramesLuminosityHasNoMarkersAndTakesNoKnot) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "32", "--bits", "8", "--ramp", "0,255"});
  ASSERT_GT(doc->GetCurrentBitmap()->ConvertTo24Bit(), 0);
  MCDlgCurves dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  auto* channels = Child<QComboBox>(dialog, 1191);
  ASSERT_EQ(channels->count(), 4);
  EXPECT_EQ(channels->currentText(), "Red");
  EXPECT_EQ(dialog.Editor()->m_nChannel, 1);
  channels->setCurrentIndex(0);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the test
  // emits it itself.
  emit channels->activated(0);
  MCCurveButton* editor = dialog.Editor();
  EXPECT_EQ(editor->m_nChannel, 0);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(dialog.m_curves[0][i], i / 255.0, 1e-9);
  const QRect& plot = editor->m_plot;
  const QPoint sample(plot.left() + ChartRound((plot.right() - plot.left()) * 100 / 255.0),
                      plot.bottom() - ChartRound((plot.bottom() - plot.top()) * dialog.m_curves[0][100]));
  QPoint near = sample + QPoint(2, 2);
  // The same offset counts as on the curve in the grey test, so it is the channel that refuses the
  // knot, not the distance.
  EXPECT_FALSE(dialog.IsNearCurve(near));
  Mouse(editor, QEvent::MouseButtonDblClick, Qt::LeftButton, sample + QPoint(2, 2));
  EXPECT_EQ(editor->m_x[0].size(), 3u);
  // No marker: the knot's square is not drawn in the luminosity view.
  const QImage picture = editor->grab().toImage();
  const QPoint knot = KnotPoint(*editor, 1) + QPoint(5 + 3, 5 + 3);
  EXPECT_NE(picture.pixelColor(knot), QColor(0, 0, 0));
  Click(dialog, 2);
}

}  // namespace
}  // namespace tavren::processing
