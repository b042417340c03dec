// The information labels over the images of a viewer control and the routines that outline and
// style a label being drawn.
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/ViewerFunctions.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/viewer-control/LabelForm.h"
#include "platform/text/VbRuntime.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A group or element token read as up to four hexadecimal digits into a signed 16-bit number, as
// the settings box has always been read: 8000 to FFFF come out negative. Blanks do not count;
// anything else reads as 0.
std::int16_t HexNumber(QString token) {
  token.remove(QRegularExpression(QStringLiteral("\\s")));
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
  if (!hex.match(token).hasMatch()) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(token.toUInt(nullptr, 16)));
}

QString ValueText(const QVariant& value) {
  // A list of values is what a sequence or an unusual VR hands back: no single text for it.
  if (value.typeId() == QMetaType::QVariantList) return QString();
  return value.toString();
}

// The text of the data element a settings box names; nothing when the box is empty or names no
// element: a group or element of 0, or one from 8000 up (negative as read).
std::optional<QString> ExtraElementText(const DicomImage& image, const QString& box) {
  if (box.isEmpty()) return std::nullopt;
  QString rest = box;
  const std::int16_t group = HexNumber(NextToken(rest, QStringLiteral(",")));
  const std::int16_t element = HexNumber(NextToken(rest, QStringLiteral(",")));
  if (group <= 0 || element <= 0) return std::nullopt;
  const DicomAttribute attribute =
      image.Attributes().Item(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(element));
  return ValueText(attribute.IsMultiValued() ? attribute.ValueAt(1) : attribute.Value());
}

// The general date of a date without a time: the locale's short date with the full year.
QString GeneralDate(const QString& value, const QLocale& locale) {
  if (value.isEmpty()) return QString();
  QDate date = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
  if (!date.isValid()) date = QDate::fromString(value.left(10), QStringLiteral("yyyy.MM.dd"));
  if (!date.isValid()) return value;
  QString format = locale.dateFormat(QLocale::ShortFormat);
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return locale.toString(date, format);
}

// The locale's long time, without the time zone a time of day does not carry.
QString LongTime(const QString& value, const QLocale& locale) {
  if (value.isEmpty()) return QString();
  QString digits = value.section(QLatin1Char('.'), 0, 0);
  digits.remove(QLatin1Char(':'));
  bool ok = digits.size() >= 2 && digits.size() <= 6 && digits.size() % 2 == 0;
  for (const QChar c : digits) ok = ok && c.isDigit();
  const QTime time = ok ? QTime(digits.left(2).toInt(), digits.mid(2, 2).toInt(), digits.mid(4, 2).toInt()) : QTime();
  if (!time.isValid()) return value;
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
  return locale.toString(time, format.trimmed());
}

std::shared_ptr<DicomLabel> NewInfoLabel(const std::shared_ptr<DicomImage>& image, double top, double left,
                                         double height, double width) {
  auto label = image->Labels().AddNew();
  label->LabelType = DicomLabel::Text;
  label->CellCoordinates = true;
  label->Top = top;
  label->Left = left;
  label->Height = height;
  label->Width = width;
  label->FontSize = 20;
  label->Maker = kInfoLabelMaker;
  label->Bind(image);
  return label;
}

}  // namespace

void RemoveLabelsMadeBy(DicomImage& image, const QString& maker) {
  DicomLabels& labels = image.Labels();
  // From the last, so a removal does not shift a label still to be looked at.
  for (int i = labels.Count(); i >= 1; --i)
    if (labels.Item(i)->Maker == maker) labels.Remove(i);
}

QString modViewerFunctions::ImageLabelText(const DicomImage& image, const QLocale& locale) {
  const DicomAttributes attributes = image.Attributes();
  QString name = image.PatientName();
  while (name.endsWith(QLatin1Char(' '))) name.chop(1);  // the padding to an even length
  name.replace(QLatin1Char('^'), QLatin1Char(' '));
  QString extra;
  const OptionsModel& options = Client().Options;
  for (int i = 0; i < 2; ++i)
    if (const auto text = ExtraElementText(image, options.text(QStringLiteral("txtAddElement(%1)").arg(i))))
      extra += *text + QStringLiteral("  ");
  return kCrLf + name + kCrLf + QStringLiteral(" Pat.ID: ") + attributes.Item(tags::PatientID).Value().toString() +
         kCrLf + GeneralDate(attributes.Item(tags::ContentDate).Value().toString(), locale) + kCrLf +
         LongTime(attributes.Item(tags::ContentTime).Value().toString(), locale) + kCrLf + extra;
}

void modViewerFunctions::AddImageLabels(const std::shared_ptr<DicomImage>& image, bool Force) {
  if (!Force && Client().Settings.ViewLabels == 0) return;
  if (!image) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  const QString text = ImageLabelText(*image);
  NewInfoLabel(image, 0, 0, 500, 500)->LabelText = text;
  NewInfoLabel(image, 500, 0, 500, 500)->Alignment = 8;
  NewInfoLabel(image, 0, 400, 500, 600)->Alignment = 2;
}

void modViewerFunctions::ApplyLabel(DicomViewer* viewer, DicomLabel* label) {
  if (!viewer || !label) return;
  const int kind = label->LabelType;
  const bool transparent = label->Transparent;
  const bool outline = label->Outline;
  if (label->LabelType == DicomLabel::Text) label->LabelType = DicomLabel::Rectangle;
  if (label->LabelType == DicomLabel::Polygon) label->LabelType = DicomLabel::Polyline;
  label->Outline = true;
  label->Transparent = true;
  int index = 0;
  if (const auto image = label->Image()) {
    const DicomImages& images = viewer->Images();
    for (int i = 1; i <= images.Count() && index == 0; ++i)
      if (images.Item(i) == image) index = i;
  }
  viewer->DrawOutline(*label, index);
  label->LabelType = kind;
  label->Transparent = transparent;
  label->Outline = outline;
}

void modViewerFunctions::ApplyLabelStyle() {
  LabelForm& form = LabelForm::Default();
  const std::shared_ptr<DicomLabel> label = DViewer::CurrentLabel();
  if (!label) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  label->BackColour = form.BackColour->BackColor();
  label->ForeColour = form.ForeColour->BackColor();
  label->FontName = form.FontDisplay->text();
  label->FontSize = static_cast<float>(form.FontDisplay->font().pointSizeF());
  label->LineWidth = 1;
  label->Alignment = static_cast<int>(vb::Val(form.AlignmentBoxTag().toStdString()));
}

void DViewer::Labels_RefreshAll() {
  DicomImages& images = MyViewerM->Images();
  if (images.Count() == 0) return;
  // The information labels of an earlier refresh go first, or every refresh would add three more.
  for (int i = 1; i <= images.Count(); ++i) {
    const auto image = images.Item(i);
    RemoveLabelsMadeBy(*image, kInfoLabelMaker);
    modViewerFunctions::AddImageLabels(image, false);
  }
  UpdateMarkers();
  MyViewerM->update();
}

QJsonArray LabelsState(const DicomImage& image) {
  QJsonArray labels;
  for (const auto& l : image.Labels().All()) {
    if (!l) continue;
    labels.append(QJsonObject{{QStringLiteral("kind"), l->LabelType},
                              {QStringLiteral("text"), l->LabelText},
                              {QStringLiteral("left"), l->Left},
                              {QStringLiteral("top"), l->Top},
                              {QStringLiteral("width"), l->Width},
                              {QStringLiteral("height"), l->Height},
                              {QStringLiteral("cell"), l->CellCoordinates},
                              {QStringLiteral("alignment"), l->Alignment},
                              {QStringLiteral("fore"), static_cast<qint64>(l->ForeColour)},
                              {QStringLiteral("back"), static_cast<qint64>(l->BackColour)},
                              {QStringLiteral("transparent"), l->Transparent},
                              {QStringLiteral("font"), l->FontName},
                              {QStringLiteral("size"), l->FontSize},
                              {QStringLiteral("maker"), l->Maker}});
  }
  return labels;
}

}  // namespace tavren::client
