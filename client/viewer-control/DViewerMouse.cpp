// DViewer: the mouse tools on the inner viewer (scroll, window and level, pan, zoom, magnifier,
// cine, drawn labels, Angle, Cobb and Ratio) and the measurement labels they leave.
#include "client/viewer-control/DViewer.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/TextRoutines.h"
#include "client/imaging/VolumeView.h"
#include "client/viewer-control/DViewerHost.h"
#include "client/viewer-control/LabelForm.h"
#include "client/viewer-control/MouseToolRules.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace tavren::client {

namespace {

// Zero counts as a label kind here, so the test is >= 0; a negative result means the tool draws no
// label.
bool IsDrawingTool(int tool) { return tools::LabelKindOfTool(tool) >= 0; }

// Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. The cast narrows without a
// range check, so the value must fit the target type.
std::int16_t Int16(double value) { return static_cast<std::int16_t>(vb::BankersRound(value)); }
std::int32_t Int32(double value) { return static_cast<std::int32_t>(vb::BankersRound(value)); }

ClientError NoObject() { return ClientError(QStringLiteral("Object variable or With block variable not set")); }

}  // namespace

// ---- Choosing a tool ----

void DViewer::StartMouseFunctionGo(std::int16_t Index) {
  // Angle (14) and Cobb (15) share AngleStep, so choosing either one drops a half-finished
  // measurement of the other and waits for a first click.
  if (Index == 14 || Index == 15) AngleStep = 1;
  LabelDrawing = false;
}

void DViewer::CalibrateStart() {
  // The old scale is dropped and the flag raised before tool 22 starts; MeasureLabel later hands
  // this state to MeasurementText together with the finished shape.
  calibration_.PixelsPerCm = 0;
  calibration_.Calibrating = true;
  Host().StartMouseFunction(22);
}

// ---- Mouse down ----

void DViewer::MyViewerM_MouseDown(int Button, int Shift, int X, int Y) {
  (void)Shift;
  Guarded("MyViewerM_MouseDown", [&] {
    // Emitted ahead of the tests below, so a press on an empty pane selects the viewer too.
    emit ViewerSelected();
    // MouseUpTools reads this flag to tell a right click, which opens the context menu, from a
    // right drag.
    RightMoved = false;
    if (MyViewerM->Images().Count() == 0) return;
    DownX = X;
    DownY = Y;
    // LastX and LastY follow the pointer for tools that work in steps (scroll, cine, zoom, 3D
    // turn), while DownX and DownY keep the press point unless ZoomStartAt moves them to its
    // anchor.
    LastX = X;
    LastY = Y;
    DownButton = Button;
    // In the 3D view a press just records the position; MyViewerM_MouseMove then turns the volume
    // with whichever button is held.
    if (Is3DImage) return;
    const int under = MyViewerM->ImageIndex(X, Y);
    if (under == 0) return;
    // The image under the pointer becomes current before a tool starts, because the start routines
    // read IntImg or ShownImage.
    ChangeImage(under, 0, false);
    if (Button == 1)
      LeftToolDown(Host().MouseFunctionL(), X, Y);
    else if (Button == 2)
      RightToolDown(Host().MouseFunctionR(), X, Y);
  });
}

// The same action has a different number on each button: window is 17 here and 2 on the right, pan
// 3 and 6, zoom 16 and 23. Those starts just record values for the move handlers; Angle and Cobb
// advance one step per press.
void DViewer::LeftToolDown(std::int16_t tool, int X, int Y) {
  switch (tool) {
    case 16:
      ZoomStartAt(X, Y);
      break;
    case 3:
      PanStart(X, Y);
      break;
    case 17:
      WindowStart(X, Y);
      break;
    case 14:
      // Step 0 is a control on which the tool was never chosen: its clicks do nothing until it is.
      if (AngleStep == 1) {
        // AnglePoints holds x, y pairs from index 1 on: the end of the first arm, the vertex, then
        // the end of the second arm. They are viewer coordinates.
        AnglePoints[1] = static_cast<std::int16_t>(X);
        AnglePoints[2] = static_cast<std::int16_t>(Y);
        AngleStep = 2;
        StartLabel(X, Y, DicomLabel::Line);
      } else if (AngleStep == 2) {
        // The first arm must go onto the image before StartLabel replaces the current label with
        // the second arm, which begins at this same point, the vertex.
        AddLabelToImage();
        AngleStep = 3;
        AnglePoints[3] = static_cast<std::int16_t>(X);
        AnglePoints[4] = static_cast<std::int16_t>(Y);
        StartLabel(X, Y, DicomLabel::Line);
      } else if (AngleStep == 3) {
        AddLabelToImage();
        // Back to step 1, so the next press begins a new angle without the tool being chosen
        // again.
        AngleStep = 1;
        AnglePoints[5] = static_cast<std::int16_t>(X);
        AnglePoints[6] = static_cast<std::int16_t>(Y);
        FinishAngle();
        LabelDrawing = false;
      }
      break;
    case 15:
      CobbDown(X, Y);
      break;
    default:
      break;
  }
}

void DViewer::RightToolDown(std::int16_t tool, int X, int Y) {
  switch (tool) {
    case 2:
      WindowStart(X, Y);
      return;
    case 6:
      PanStart(X, Y);
      return;
    case 23:
      ZoomStartAt(X, Y);
      return;
    case 13: {
      // The magnifier gets its image before it is positioned and shown, so it does not come up
      // with the picture of an earlier press.
      PrepareMagnifier();
      DViewerHost& host = Host();
      host.SetMagnifier(X, Y);
      host.SetIsMagnifyingImage(true);
      // Above the panes and any tool panel opened since the tool was chosen.
      if (DicomViewer* magnifier = host.ViewerMagnify()) {
        magnifier->show();
        magnifier->raise();
      }
      return;
    }
    default:
      if (IsDrawingTool(tool)) StartLabel(X, Y, tools::LabelKindOfTool(tool));
  }
}

// Four presses make a Cobb measurement, two per line, and AngleStep runs 1, 2, 3, 4 and back to 1.
// CobbPoints keeps them as x, y pairs at indices 0, 2, 4 and 6, so each line takes four
// consecutive numbers.
void DViewer::CobbDown(int X, int Y) {
  const auto keep = [&](int at) {
    CobbPoints[static_cast<std::size_t>(at)] = static_cast<std::int16_t>(X);
    CobbPoints[static_cast<std::size_t>(at + 1)] = static_cast<std::int16_t>(Y);
  };
  switch (AngleStep) {
    case 2:
      keep(2);
      AngleStep = 3;
      // The first line is built anew from its two stored presses rather than from the dragged
      // outline, whose end is wherever the last move left it.
      AddCobbLine(0);
      LabelDrawing = false;
      break;
    case 3:
      keep(4);
      AngleStep = 4;
      if (const auto& first = CurrentLabel()) first->LineWidth = 5;
      StartLabel(X, Y, DicomLabel::Line);
      break;
    case 4: {
      keep(6);
      AngleStep = 1;
      AddCobbLine(4);
      // The angle is taken between measured points, not screen points, so pixels that are not
      // square do not distort it.
      std::array<double, 8> points{};
      for (std::size_t i = 0; i < points.size(); i += 2) {
        const QPointF p = MeasuredPoint(CobbPoints[i], CobbPoints[i + 1]);
        points[i] = p.x();
        points[i + 1] = p.y();
      }
      const double angle = AngleBetweenMeasuredLines(points);
      // The text goes midway between the first presses of the two lines: (100, 40) and (200, 80)
      // put it at (150, 60). Screen positions are used, since AddLabelToImage does the conversion.
      AddAngleLabel((CobbPoints[0] + CobbPoints[4]) / 2.0, (CobbPoints[1] + CobbPoints[5]) / 2.0,
                    tools::GeneralNumber(angle, 15));
      // The angle is written: the pointer no longer drags an outline.
      LabelDrawing = false;
      Repaint();
      break;
    }
    // Step 0 lands here as well as step 1, so unlike Angle this tool starts on a press even if
    // StartMouseFunctionGo never set the step.
    default:
      keep(0);
      StartLabel(X, Y, DicomLabel::Line);
      // Set after StartLabel, which creates the label and applies the general style to it.
      CurrentLabel()->LineWidth = 5;
      AngleStep = 2;
      break;
  }
}

// Takes four numbers from CobbPoints starting at `first`. With (100, 40) and (180, 60) the line
// has Left 100, Top 40, Width 80 and Height 20; a line drawn to the left or upwards keeps a
// negative extent, which preserves its direction.
void DViewer::AddCobbLine(int first) {
  const auto at = [&](int i) { return static_cast<double>(CobbPoints[static_cast<std::size_t>(first + i)]); };
  auto line = std::make_shared<DicomLabel>();
  // Made current because AddLabelToImage takes its label from there; this also lets go of the
  // dragged outline.
  CurrentLabel() = line;
  line->LabelType = DicomLabel::Line;
  line->Top = at(1);
  line->Left = at(0);
  line->Height = at(3) - at(1);
  line->Width = at(2) - at(0);
  line->LineWidth = 5;
  AddLabelToImage();
  Repaint();
}

// Keeps the press point and the window at that moment. WindowMove works out each new window from
// these, so rounding does not build up during a drag and returning to the press point starts from
// the same values.
void DViewer::WindowStart(int X, int Y) {
  GrabX = X;
  GrabY = Y;
  const auto image = MyViewerM->Images().Item(IntImg);
  if (!image) throw ClientError(QStringLiteral("Subscript out of range"));
  StartWidth = image->WindowWidth();
  StartLevel = image->WindowLevel();
}

void DViewer::PanStart(int X, int Y) {
  FixFittedZoom();
  if (IntImg >= 1 && IntImg <= MyViewerM->Images().Count()) {
    const auto image = MyViewerM->Images().Item(IntImg);
    // Stores pointer minus offset, which PanMove turns round. With offset 30 and a press at 100
    // this is 70; a move to 110 then gives offset 40, so the picture does not jump when the drag
    // begins.
    GrabX = Int32(-image->OffsetX + X);
    GrabY = Int32(-image->OffsetY + Y);
  }
}

// Records the zoom and offset actually on screen, taken from the placement in the tile, and then
// the anchor point for the zoom drag.
void DViewer::ZoomStartAt(int X, int Y) {
  FixFittedZoom();
  const auto image = MyViewerM->Images().Item(IntImg);
  if (!image) throw ClientError(QStringLiteral("Subscript out of range"));
  const DicomImage::Placement shown = image->ActualPlacement(MyViewerM->TileRect(IntImg).size());
  ZoomOffsetX = Int16(-shown.offsetX);
  ZoomOffsetY = Int16(-shown.offsetY);
  ZoomStart = static_cast<float>(shown.zoom);
  double ix = 0, iy = 0;
  // With no image point under the pointer, DownX and DownY stay at the press point that
  // MyViewerM_MouseDown stored.
  if (!MyViewerM->ImagePosition(X, Y, ix, iy)) return;
  // The anchor: where the pointer's image point stands in the tile.
  const QPointF picture = image->ImageToPicture().map(QPointF(ix, iy));
  // With zoom 2, picture x 50 and offset 10 the anchor is 2 * 50 + 10 = 110.
  DownX = Int32(image->Zoom * picture.x() + shown.offsetX);
  DownY = Int32(image->Zoom * picture.y() + shown.offsetY);
}

// Runs on the press and again when the pointer crosses into another image. It works from the
// current image, so ChangeImage must have been called first.
void DViewer::PrepareMagnifier() {
  DicomViewer* magnifier = Host().ViewerMagnify();
  const auto image = ShownImage();
  if (!magnifier || !image) throw NoObject();
  magnifier->Images().Clear();
  // A view of its own of the current image: the pane's image keeps its zoom and labels.
  std::string error;
  const auto copy = DicomImage::Open(image->Path(), &error);
  if (!copy) throw ClientError(QString::fromStdString(error));
  copy->SetFrame(image->Frame());
  copy->SetWindow(image->WindowLevel(), image->WindowWidth());
  copy->SetRotation(image->Rotation());
  copy->SetFlip(image->Flip());
  // The zoom set below is to decide the size, not a fit to the magnifier's own window.
  copy->StretchToFit = false;
  // The settings' factor; missing, empty or zero is their default, 3 (as the settings window
  // fills its box), so a magnifier never shows an image at zoom 0.
  double factor = vb::Val(Client().Options.text(QStringLiteral("txtZoomMag")).toStdString());
  if (factor == 0) factor = 3;
  // The factor multiplies the zoom the pane shows, not the image's full size: factor 3 on a
  // picture fitted at 0.5 gives 1.5.
  copy->Zoom = factor * image->ActualPlacement(MyViewerM->TileRect(IntImg).size()).zoom;
  copy->Labels().Clear();
  magnifier->Images().Add(copy);
  magnifier->update();
}

// ---- Mouse move ----

void DViewer::MyViewerM_MouseMove(int Button, int Shift, int X, int Y) {
  (void)Shift;
  Guarded("MyViewerM_MouseMove", [&] {
    if (Button != 0 && Is3DImage) {
      Turn3DView(X, Y);
      return;
    }
    if (IntImg == 0) return;
    const DViewerHost& host = Host();
    // Here Button is a mask of the buttons held, unlike the single button of a press, so one move
    // can serve both the left and the right tool.
    if (Button & 1) {
      switch (host.MouseFunctionL()) {
        case 3: PanMove(X, Y); break;
        case 5: ScrollMove(Y); break;
        case 16: ZoomMove(Y); break;
        case 17: WindowMove(X, Y); break;
        default: break;
      }
    }
    if (Button & 2) {
      // Set before the tool is looked at, so one move with the right button down is enough to keep
      // the context menu from opening on release.
      RightMoved = true;
      const std::int16_t tool = host.MouseFunctionR();
      switch (tool) {
        case 0: ScrollMove(Y); break;
        case 2: WindowMove(X, Y); break;
        case 6: PanMove(X, Y); break;
        case 23: ZoomMove(Y); break;
        case 13:
          if (!MagnifierMove(X, Y)) return;
          break;
        case 51: CineMove(Y); break;
        default:
          if (IsDrawingTool(tool) && LabelDrawing) OutlineMove(X, Y);
      }
    }
    const std::int16_t left = host.MouseFunctionL();
    // Stands outside the button tests because Angle and Cobb go from press to press: their outline
    // follows the pointer with no button held.
    if ((left == 14 || left == 15) && LabelDrawing) OutlineMove(X, Y);
  });
}

void DViewer::Turn3DView(int X, int Y) {
  // The first MPR image turns: across the pane about its vertical axis, up and down about its
  // horizontal one; the others show where its plane now cuts them.
  DicomImages& images = MyViewerM->Images();
  if (const auto first = images.Item(1); first && first->View3D()) {
    // The turn is the step since the last move: 40 pixels to the right pass -0.1. Dividing by
    // 400.0 keeps the fractions that whole-number division would lose.
    first->View3D()->Rotate((LastX - X) / 400.0, 0, 1, 0);
    first->View3D()->Rotate((LastY - Y) / 400.0, -1, 0, 0);
    // Done after both rotations, so the reference lines match the final plane of this move.
    for (int i = 1; i <= images.Count(); ++i) UpdateReferenceLines(*images.Item(i));
  }
  LastX = X;
  LastY = Y;
  MyViewerM->update();
}

void DViewer::ScrollMove(int Y) {
  // Scrolling changes the single image on show, so it does nothing in a grid of several tiles.
  if (MyViewerM->Rows() != 1 || MyViewerM->Columns() != 1) return;
  const int d = LastY - Y;
  LastY = Y;
  // Y grows downwards, so a negative difference is a move down and leads to the next image. One
  // move event is one image, whatever the distance.
  if (d < 0)
    NextImage();
  else
    PreviousImage();
}

void DViewer::CineMove(int Y) {
  const int d = LastY - Y;
  LastY = Y;
  if (d < 0)
    cmdCineNext_Click();
  else
    cmdCINEPrevious_Click();
}

void DViewer::WindowMove(int X, int Y) {
  const tools::Window w = tools::DraggedWindow(StartWidth, StartLevel, GrabX, GrabY, X, Y, Modi);
  // Index 0 stands for all images and is passed when ChangeAll is 1.
  SetWL(w.width, w.level, ChangeAll == 1 ? 0 : IntImg);
  MyViewerM->update();
}

// Sets the offset from the stored grab point instead of adding steps, so a skipped move event
// loses nothing. With ChangeAll at 1 the other images take the same offset as the dragged one.
void DViewer::PanMove(int X, int Y) {
  DicomImages& images = MyViewerM->Images();
  for (int i = 1; i <= images.Count(); ++i) {
    if (ChangeAll != 1 && i != IntImg) continue;
    const auto image = images.Item(i);
    image->OffsetX = -(GrabX - X);
    image->OffsetY = -(GrabY - Y);
  }
  MyViewerM->update();
}

void DViewer::ZoomMove(int Y) {
  // A hundred pixels down add 1.0 and 25 add 0.25. LastY moves along, so each event passes on just
  // its own share.
  const double amount = (Y - LastY) / 100.0;
  LastY = Y;
  AdjustZoom(amount);
}

bool DViewer::MagnifierMove(int X, int Y) {
  DViewerHost& host = Host();
  if (host.IsMagnifyingImage()) host.SetMagnifier(X, Y);
  const int under = MyViewerM->ImageIndex(X, Y);
  if (under == 0) return false;
  // PrepareMagnifier opens the image file again, so it runs on a change of image and not on each
  // move. A false result for a pointer off the images ends the handling of that move.
  if (under != IntImg) {
    ChangeImage(under, 0, false);
    PrepareMagnifier();
  }
  return true;
}

void DViewer::OutlineMove(int X, int Y) {
  const std::shared_ptr<DicomLabel> label = CurrentLabel();
  if (!label) return;
  // ApplyLabel gets the label once with its old extent and once with the new one, so the two calls
  // must stay on either side of the change.
  modViewerFunctions::ApplyLabel(MyViewerM, label.get());
  // Left and Top stay at the press point, so the extent turns negative when the pointer goes left
  // of it or above it. The points gather along the path for shapes made of many points.
  label->Width = X - label->Left;
  label->Height = Y - label->Top;
  label->AddPoint(X, Y);
  modViewerFunctions::ApplyLabel(MyViewerM, label.get());
}

// ---- Mouse up ----

void DViewer::MyViewerM_MouseUp(int Button, int Shift, int X, int Y) {
  (void)Shift;
  if (Is3DImage) return;
  try {
    MouseUpTools(Button, X, Y);
  } catch (const std::exception& e) {
    ui::MessageRequest box;
    box.text = (QStringLiteral("Event not valid!") + ErrorDescription(e)).toStdString();
    box.icon = ui::MsgIcon::Critical;
    ui::prompts().messageBox(box, this);
  }
}

void DViewer::MouseUpTools(int Button, int X, int Y) {
  if (Button == 1) {
    const std::int16_t tool = Host().MouseFunctionL();
    if (tool == 5) emit DoneFunction(QStringLiteral("Scroll"));
    if (tool == 17) WriteWindowBoxes();
  }
  if (Button != 2) return;
  const std::int16_t tool = Host().MouseFunctionR();
  if (tool == 0) emit DoneFunction(QStringLiteral("Scroll"));
  if (tool == 13) emit DoneFunction(QStringLiteral("Magnify"));
  if (tool == 2) WriteWindowBoxes();
  // Less than two pixels counts as no movement: with LastX at 100, X may be 99 to 101. The return
  // also skips FinishDrawnLabel, so a plain click with a drawing tool adds no label.
  if (!RightMoved && LastX - 2 < X && X < LastX + 2 && LastY - 2 < Y && Y < LastY + 2) {
    emit ShowContext(X, Y);
    return;
  }
  if (IsDrawingTool(tool) && LabelDrawing) FinishDrawnLabel(tool, X, Y);
}

// Runs on release, so the host's boxes get the final window of the drag and not its intermediate
// values.
void DViewer::WriteWindowBoxes() {
  const auto image = ShownImage();
  if (!image) throw NoObject();
  DViewerHost& host = Host();
  host.SetLevel1(QString::number(image->WindowLevel()));
  host.SetWidth1(QString::number(image->WindowWidth()));
}

void DViewer::FinishDrawnLabel(std::int16_t tool, int X, int Y) {
  const std::shared_ptr<DicomLabel> label = CurrentLabel();
  if (!label) throw NoObject();
  modViewerFunctions::ApplyLabel(MyViewerM, label.get());
  // Tied to the control, the label belongs to the viewer and keeps viewer coordinates; it is
  // neither measured nor used for a ratio.
  if (LabelForm::Default().Control->isChecked()) {
    MyViewerM->Labels().Add(label);
  } else {
    // The label must be on the image, in image coordinates, before its length and area are read
    // below.
    AddLabelToImage();
    const int kind = label->LabelType;
    if (tools::MeasuresShape(tool) && kind >= DicomLabel::Ellipse && kind <= DicomLabel::Polygon) MeasureLabel(X, Y);
    if (tool == 52) {
      const auto length = static_cast<double>(static_cast<float>(label->Length()));
      // With a first length already held this is the second line, and the pane is redrawn before a
      // message box can cover it.
      if (ratio_.First != 0) Repaint();
      if (const auto message = tools::RatioStep(ratio_, length)) ui::prompts().message(message->toStdString());
    }
  }
  if (tool == 4 && label->LabelType == DicomLabel::Text) {
    // The label may already be on the image, but it is shared, so the text set here appears there
    // too. Cancelling leaves a label of two blanks.
    const auto answer = ui::prompts().inputBox("Enter label text", {});
    label->LabelText = QLatin1Char(' ') + QString::fromStdString(answer.value_or(std::string())) + QLatin1Char(' ');
    label->ForeColour = 0;
  }
  LabelDrawing = false;
  // The image or viewer keeps its own reference; clearing this one stops later moves from altering
  // the finished label.
  CurrentLabel() = nullptr;
  Repaint();
}

// ---- Labels of the tools ----

void DViewer::StartLabel(int X, int Y, int Kind) {
  auto label = std::make_shared<DicomLabel>();
  CurrentLabel() = label;
  // Text gets an opaque background whatever the form says; other kinds follow its Transparent box.
  label->Transparent = Kind == DicomLabel::Text ? false : LabelForm::Default().Transparent->isChecked();
  label->LabelType = Kind;
  LabelDrawing = true;
  label->Left = X;
  label->Top = Y;
  label->AddPoint(X, Y);
  label->Width = 0;
  label->Height = 0;
  modViewerFunctions::ApplyLabel(MyViewerM, label.get());
  modViewerFunctions::ApplyLabelStyle();
}

void DViewer::AddLabelToImage() {
  const std::shared_ptr<DicomLabel> label = CurrentLabel();
  const auto image = ShownImage();
  if (!label || !image) throw NoObject();
  // Must be set before PlaceOnImage, which uses it to choose between image and tile coordinates.
  label->ScaleWithCell = true;
  PlaceOnImage(*label, image);
  label->Bind(image);
  image->Labels().Add(label);
}

void DViewer::MeasureLabel(int X, int Y) {
  const std::shared_ptr<DicomLabel> shape = CurrentLabel();
  const auto image = ShownImage();
  if (!shape || !image) throw NoObject();
  LabelForm& form = LabelForm::Default();
  auto text = std::make_shared<DicomLabel>();
  text->LabelType = DicomLabel::Text;
  text->Transparent = form.Transparent->isChecked();
  text->BackColour = form.BackColour->BackColor();
  text->ForeColour = form.ForeColour->BackColor();
  text->FontName = QStringLiteral("Arial Bold");
  text->FontSize = form.FontDisplay->font().pointSizeF();
  // Val reads the leading number of the text, so an empty box gives 0.
  text->LineWidth = static_cast<int>(vb::Val(form.LineWidth->text().toStdString()));
  text->Alignment = static_cast<int>(vb::Val(form.AlignmentBoxTag().toStdString()));
  text->Left = X;
  text->Top = Y;
  text->AddPoint(X, Y);
  text->Width = 0;
  text->Height = 0;
  // Read from the shape after FinishDrawnLabel has put it on the image; the current label is still
  // that shape, as the text made here never becomes current.
  const tools::ShapeMeasure measure{shape->LabelType, shape->Length(), shape->Area(), shape->Mean(), shape->Units()};
  const tools::MeasureResult result = tools::MeasurementText(measure, calibration_);
  text->LabelText = result.text;
  // Without this flag PlaceOnImage merely shifts the text into its tile, so its position does not
  // follow zoom and pan.
  text->ScaleWithCell = form.ImageScale->isChecked();
  PlaceOnImage(*text, image);
  text->Bind(image);
  image->Labels().Add(text);
  if (result.calibrated) Host().StartMouseFunction(22);
}

void DViewer::FinishAngle() {
  const QPointF a = MeasuredPoint(AnglePoints[1], AnglePoints[2]);
  const QPointF vertex = MeasuredPoint(AnglePoints[3], AnglePoints[4]);
  const QPointF c = MeasuredPoint(AnglePoints[5], AnglePoints[6]);
  const auto angle = tools::AngleAtVertex(a.x(), a.y(), vertex.x(), vertex.y(), c.x(), c.y());
  // Coinciding points or three on one line form no angle: no text.
  if (!angle) {
    Repaint();
    return;
  }
  // The text is placed from the ends of the two arms: (100, 50) and (200, 90) give Left 150 - 53 =
  // 97 and Top 70.
  AddAngleLabel((AnglePoints[1] + AnglePoints[5]) / 2.0 - 53, (AnglePoints[2] + AnglePoints[6]) / 2.0,
                tools::AngleText(*angle));
  Repaint();
}

// Goes from viewer to tile to image pixels and then to physical distance. With row spacing 0.5 and
// column spacing 0.25, pixel (40, 20) becomes (10, 10). Without spacing it returns pixels, and
// without an image or an invertible mapping the viewer point itself.
QPointF DViewer::MeasuredPoint(double X, double Y) const {
  const auto image = ShownImage();
  if (!image) return QPointF(X, Y);
  const QRect tile = MyViewerM->TileRect(IntImg);
  bool invertible = false;
  const QTransform toImage = image->ImageToTile(tile.size()).inverted(&invertible);
  if (!invertible) return QPointF(X, Y);
  const QPointF p = toImage.map(QPointF(X - tile.left(), Y - tile.top()));
  double rowSpacing = 0, columnSpacing = 0;
  if (!image->PixelSpacing(rowSpacing, columnSpacing)) return p;
  return QPointF(p.x() * columnSpacing, p.y() * rowSpacing);
}

void DViewer::AddAngleLabel(double Left, double Top, const QString& Text) {
  // Made current first, since ApplyLabelStyle is given no label and AddLabelToImage takes the
  // current one. The settings that follow come after the style so that they prevail.
  CurrentLabel() = std::make_shared<DicomLabel>();
  modViewerFunctions::ApplyLabelStyle();
  DicomLabel& text = *CurrentLabel();
  text.LabelType = DicomLabel::Text;
  text.Alignment = 1;
  text.Top = Top;
  text.Left = Left;
  text.Height = 20;
  text.Width = 100;
  text.LabelText = Text;
  AddLabelToImage();
}

// Expects the label in viewer coordinates and changes it in place, so it must run once per label;
// a second call would convert it again.
void DViewer::PlaceOnImage(DicomLabel& label, const std::shared_ptr<DicomImage>& image) const {
  int index = 0;
  const DicomImages& images = MyViewerM->Images();
  for (int i = 1; i <= images.Count() && index == 0; ++i)
    if (images.Item(i) == image) index = i;
  const QRect tile = MyViewerM->TileRect(index);
  QTransform toLabel = QTransform::fromTranslate(-tile.left(), -tile.top());
  // The left factor applies first: shift into the tile, then undo the image's placement.
  if (label.ScaleWithCell && !tile.isEmpty()) toLabel = toLabel * image->ImageToTile(tile.size()).inverted();
  const QPointF corner = toLabel.map(QPointF(label.Left, label.Top));
  // Both corners are mapped and the size taken from their difference, so zoom, flip and rotation
  // carry over. In a tile at x 100 with zoom 2 and no offset, Left 140 and Width 60 become 20 and
  // 30.
  const QPointF far = toLabel.map(QPointF(label.Left + label.Width, label.Top + label.Height));
  label.Left = corner.x();
  label.Top = corner.y();
  label.Width = far.x() - corner.x();
  label.Height = far.y() - corner.y();
  // A copy, because ClearPoints empties the label's own list before the converted points go back
  // in.
  const std::vector<QPointF> points = label.Points();
  label.ClearPoints();
  for (const QPointF& p : points) {
    const QPointF q = toLabel.map(p);
    label.AddPoint(q.x(), q.y());
  }
}

void DViewer::Repaint() {
  // Drag outlines go first, so the refresh shows the labels the images and the viewer hold and no
  // leftover outline.
  MyViewerM->ClearOutlines();
  MyViewerM->Refresh();
}

}  // namespace tavren::client
