#include "modHL7.h"

#include "modTavrenWorklist.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/files/DriveMap.h"
#include "platform/text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tavren::worklist {

namespace {

const QString kField = QStringLiteral("|");
const QString kComponent = QStringLiteral("^");

const QString kRepetition = QStringLiteral("~");
// The one-byte Japanese set of MSH-18 "ISO IR14", which this reader decodes itself.
constexpr const char* kJisX0201 = "JIS X 0201";
const QString kSubcomponent = QStringLiteral("&");

// The first repetition of a field.
QString firstRepetition(const QString& field) {
  const qsizetype tilde = field.indexOf(kRepetition);
  return tilde < 0 ? field : field.left(tilde);
}

// How the values of one file are decoded: the character set its bytes were read in, which the
// bytes of a \X..\ escape are in as well.
struct Decoding {
  QByteArray codePage;

  // A value with its escapes undone, as one DICOM value: a decoded backslash (or a control
  // character) would split it, so it becomes a blank.
  QString value(const QString& raw) const { return dicom::DicomValueText(HL7Unescape(raw, codePage)); }
  // One component of a person name, decoded: a decoded "^" or "=" would split the name as well.
  QString name(const QString& raw) const { return dicom::DicomNameComponent(HL7Unescape(raw, codePage)); }
  // Component n (from 1) of a field or subcomponent n of a component, decoded as a value or a
  // name component.
  QString part(const QString& text, const QString& separator, int n, bool nameComponent = false) const {
    const QStringList parts = text.split(separator);
    if (n > parts.size()) return {};
    return nameComponent ? name(parts.at(n - 1)) : value(parts.at(n - 1));
  }
};

// A PID-3 (CX): the first repetition's ID and its assigning authority's namespace (else its
// universal ID).
void patientId(const QString& field, QString& id, QString& issuer, const Decoding& d = {}) {
  const QString cx = firstRepetition(field);
  id = d.part(cx, kComponent, 1);
  const QString authority = cx.split(kComponent).value(3);
  issuer = d.part(authority, kSubcomponent, 1);
  if (issuer.isEmpty()) issuer = d.part(authority, kSubcomponent, 2);
}

// Family, given, middle, prefix and suffix as a DICOM person name, without its empty tail.
QString personName(const QString& family, const QString& given, const QString& middle, const QString& suffix,
                   const QString& prefix) {
  QString name = QStringList{family, given, middle, prefix, suffix}.join(kComponent);
  while (name.endsWith(kComponent)) name.chop(1);
  return name;
}

// An XCN (ID^family^given^middle^suffix^prefix...) as a person name; the ID alone stands for a
// doctor given by code only.
QString xcnName(const QString& field, const Decoding& d) {
  const QString f = firstRepetition(field);
  if (!f.contains(kComponent)) return d.name(f);
  const auto component = [&](int n) { return d.part(f, kComponent, n, true); };
  const QString name = personName(component(2), component(3), component(4), component(5), component(6));
  return name.isEmpty() ? component(1) : name;
}

// OBR-34's first component, a name whose parts are subcomponents (ID&family&given&middle...).
QString technicianName(const QString& field, const Decoding& d) {
  const QString first = firstRepetition(field).split(kComponent).constFirst();
  if (!first.contains(kSubcomponent)) return d.name(first);
  const auto component = [&](int n) { return d.part(first, kSubcomponent, n, true); };
  const QString name = personName(component(2), component(3), component(4), component(5), component(6));
  return name.isEmpty() ? component(1) : name;
}

// Every value of a line is assigned, also an empty one, so within one order group a later
// segment replaces what an earlier one set.
void readLine(HL7Order& o, const QString& line, bool first, const Decoding& d) {
  QString rest = line;
  const auto take = [&rest](const QString& separator = kField) { return TakeWord(rest, separator); };
  const auto skip = [&take](int times) {
    while (times-- > 0) take();
  };
  const QString segment = take();
  if (first && segment == QStringLiteral("MSH")) {
    // MSH-1 is the "|" itself, so MSH-9 is the eighth value after the segment name.
    const QStringList fields = line.split(kField);
    o.StartsWithMSH = fields.size() > 8 && !fields.at(8).trimmed().isEmpty();
  } else if (segment == QStringLiteral("PID")) {
    o.HasPID = true;
    skip(2);
    patientId(take(), o.PatID, o.PatIDIssuer, d);
    skip(1);
    o.FullName = take();
    skip(1);
    o.BirthDate = take();
    o.PatSex = d.value(take());
    QString name = firstRepetition(o.FullName);
    o.PatNameL = d.name(TakeWord(name, kComponent));
    o.PatNameF = d.name(TakeWord(name, kComponent));
    o.PatNameM = d.name(TakeWord(name, kComponent));
  } else if (segment == QStringLiteral("PV1")) {
    skip(7);
    const QString physician = take();
    o.RequestingPhysician = physician == QStringLiteral("0^") ? QString() : xcnName(physician, d);
  } else if (segment == QStringLiteral("ORC")) {
    o.HasOrderSegment = true;
    o.OrderControl = d.value(take()).trimmed().toUpper();
    o.AccessionNum = d.part(take(), kComponent, 1);
    skip(6);
    o.OrderDate = take();
  } else if (segment == QStringLiteral("OBR")) {
    o.HasOrderSegment = true;
    skip(1);
    o.AccessionNum = d.part(take(), kComponent, 1);
    skip(1);
    o.ExaminationCode = d.value(take(kComponent));
    o.Examination = d.part(take(), kComponent, 1);
    skip(2);
    o.OrderDate = take();
    skip(12);
    o.StepID = d.part(take(), kComponent, 1);
    skip(3);
    o.Modality = d.value(take());
    skip(9);
    o.PerformingPhysician = technicianName(take(), d);
  }
}

// A null text would be stored as NULL; the row keeps empty text instead.
QVariant text(const QString& value) { return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value); }

bool allDigits(const QString& s) {
  for (const QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QString ordersTable(const db::Dialect& d) { return d.table(QStringLiteral("DICOM"), QStringLiteral("Orders")); }

struct OrdersColumn {
  const char* name;
  db::ColumnType type;
  int width;
};

// The columns in table order, after ID.
constexpr OrdersColumn kColumns[] = {
    {"Modality", db::ColumnType::Text, 100},
    {"AccessionNum", db::ColumnType::Text, 100},
    {"ExamDate", db::ColumnType::DateTime, 0},
    {"PatID", db::ColumnType::Text, 100},
    {"PatNameL", db::ColumnType::Text, 50},
    {"PatNameF", db::ColumnType::Text, 50},
    {"PatNameM", db::ColumnType::Text, 50},
    {"PatBDate", db::ColumnType::DateTime, 0},
    {"PatSex", db::ColumnType::Text, 100},
    {"Agency", db::ColumnType::Text, 100},
    {"ExaminationCode", db::ColumnType::Text, 100},
    {"Examination", db::ColumnType::Text, 100},
    {"CompanyCode", db::ColumnType::Text, 100},
    {"RequestingPhysician", db::ColumnType::Text, 100},
    {"RecStatus", db::ColumnType::Text, 5},
    {"HL7Text", db::ColumnType::Text, 1000},
    {"PatIDIssuer", db::ColumnType::Text, 64},
    {"StepID", db::ColumnType::Text, 16},
    {"PerformingPhysician", db::ColumnType::Text, 100},
};

// The columns each later version of the table added, in kColumns.
constexpr const char* kStepColumns[] = {"PatIDIssuer", "StepID", "PerformingPhysician"};

// The indexes serve the conditions of the HL7 worklist query.
const struct {
  const char* name;
  QStringList columns;
} kIndexes[] = {{"by_Modality_ExamDate", {QStringLiteral("Modality"), QStringLiteral("ExamDate")}},
                {"by_ExamDate", {QStringLiteral("ExamDate")}},
                {"by_AccessionNum", {QStringLiteral("AccessionNum")}},
                {"by_PatNameL", {QStringLiteral("PatNameL")}}};

int widthOf(const char* column) {
  for (const OrdersColumn& c : kColumns)
    if (qstrcmp(c.name, column) == 0) return c.width;
  return 0;
}

QString columnsText(const db::Dialect& d) {
  QStringList parts{d.identityColumn(QStringLiteral("ID"))};
  for (const OrdersColumn& c : kColumns)
    parts << QString::fromLatin1(c.name) + QLatin1Char(' ') + d.type(c.type, c.width);
  return parts.join(QStringLiteral(", "));
}

bool createOrders(db::MigrationContext& ctx) {
  if (ctx.createTable(QStringLiteral("Orders"), columnsText(ctx.dialect())) == db::MigrationContext::Outcome::Failed)
    return false;
  for (const auto& i : kIndexes)
    if (ctx.createIndex(QString::fromLatin1(i.name), QStringLiteral("Orders"), i.columns) ==
        db::MigrationContext::Outcome::Failed)
      return false;
  return true;
}

// A name not yet taken in the folder: the file's own, else with "_1", "_2", ... before its extension.
QString freeName(const QDir& dir, const QString& name) {
  const auto taken = [&dir](const QString& n) {
    const QFileInfo info(dir.filePath(n));
    return info.exists() || info.isSymLink();
  };
  if (!taken(name)) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1;; ++n) {
    const QString candidate = QStringLiteral("%1_%2%3").arg(stem, QString::number(n), extension);
    if (!taken(candidate)) return candidate;
  }
}

// Moves the file into `into` (a folder inside the HL7 folder, made when missing) under a free name.
bool moveInto(const HL7Folder& folder, const QString& into, const QString& name, QString* target, QString* error) {
  const QDir base(folder.dir);
  if (!QFileInfo(into).isDir() && !QDir().mkdir(into)) {
    *error = QStringLiteral("cannot make the folder ") + into;
    return false;
  }
  const QDir dest(into);
  // A rename fails rather than replace a name taken meanwhile; the next free name is tried then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    *target = dest.filePath(freeName(dest, name));
    QFile file(base.filePath(name));
    if (file.rename(*target)) return true;
    *error = file.errorString();
  }
  return false;
}

// Moves the file into today's day folder, making "bak" and the day folder when missing.
bool moveToDayFolder(const HL7Folder& folder, const QString& name, QString* target, QString* error) {
  const QString bak = QDir(folder.dir).filePath(QStringLiteral("bak"));
  if (!QFileInfo(bak).isDir() && !QDir().mkdir(bak)) {
    *error = QStringLiteral("cannot make the folder ") + bak;
    return false;
  }
  return moveInto(folder, DayFolder(folder.dir, QDate::currentDate()), name, target, error);
}

// MSH-18, the character set the sender declares (its first repetition: the others name sets an
// ISO 2022 escape switches to); empty when the text has no MSH line.
QString declaredCharacterSet(const QString& text) {
  if (!text.startsWith(QStringLiteral("MSH|"))) return {};
  qsizetype end = text.indexOf(QLatin1Char('\r'));
  if (end < 0) end = text.size();
  const QStringList fields = text.left(end).split(kField);
  return fields.size() > 17 ? firstRepetition(fields.at(17)).trimmed() : QString();
}

// The code page of an MSH-18 value: HL7's names of the single-byte and Unicode sets ("8859/7",
// "UNICODE UTF-8", "ISO IR14"), and the ISO-IR and DICOM names of the same sets ("ISO IR100",
// "ISO_IR 126"), compared without case, blanks, "_", "-" and "/". Empty for ASCII and for a set
// this reader does not know; `known` tells the two apart.
QByteArray codePageOf(const QString& declared, bool* known) {
  QString key = declared.toUpper();
  key.remove(QRegularExpression(QStringLiteral("[ _/-]")));
  key.replace(QRegularExpression(QStringLiteral("^ISO2022IR")), QStringLiteral("ISOIR"));
  static const struct {
    const char* part;   // ISO 8859 part
    const char* isoIr;  // its ISO-IR registration
  } latin[] = {{"1", "100"}, {"2", "101"}, {"3", "109"}, {"4", "110"}, {"5", "144"},
               {"6", "127"}, {"7", "126"}, {"8", "138"}, {"9", "148"}, {"15", "203"}};
  *known = true;
  for (const auto& l : latin)
    if (key == QStringLiteral("8859") + QLatin1String(l.part) ||
        key == QStringLiteral("ISO8859") + QLatin1String(l.part) ||
        key == QStringLiteral("ISOIR") + QLatin1String(l.isoIr))
      return QByteArray("ISO-8859-") + l.part;
  if (key.isEmpty() || key == QStringLiteral("ASCII") || key == QStringLiteral("ISOIR6")) return {};
  if (key == QStringLiteral("UNICODE") || key == QStringLiteral("UNICODEUTF8") || key == QStringLiteral("UTF8") ||
      key == QStringLiteral("ISOIR192"))
    return "UTF-8";
  if (key == QStringLiteral("ISOIR14") || key == QStringLiteral("ISOIR13")) return kJisX0201;
  *known = false;
  return {};
}

// UTF-16 and UTF-32 text shows itself in its first bytes, by a byte-order mark or by the zero
// bytes around the "M" of MSH; empty for 8-bit text.
QByteArray unicodeFormOf(const QByteArray& bytes) {
  const auto starts = [&bytes](const char* prefix, qsizetype n) { return bytes.startsWith(QByteArray(prefix, n)); };
  if (starts("\xFF\xFE\0\0", 4) || starts("M\0\0\0", 4)) return "UTF-32LE";
  if (starts("\0\0\xFE\xFF", 4) || starts("\0\0\0M", 4)) return "UTF-32BE";
  if (starts("\xFF\xFE", 2) || starts("M\0S\0", 4)) return "UTF-16LE";
  if (starts("\xFE\xFF", 2) || starts("\0M\0S", 4)) return "UTF-16BE";
  return {};
}

}  // namespace

QString DecodeHL7Text(const QByteArray& bytes, const QByteArray& codePage) {
  const auto unicode = [&bytes](QStringConverter::Encoding e) {
    // A byte-order mark is no text of the message.
    QStringDecoder decoder(e, QStringConverter::Flag::Stateless);
    return QString(decoder.decode(bytes));
  };
  if (codePage.isEmpty()) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromStdString(text::SystemToUtf8(std::string_view(bytes.constData(), bytes.size())));
  }
  if (codePage == "UTF-8") return unicode(QStringConverter::Utf8);
  if (codePage == "UTF-16LE") return unicode(QStringConverter::Utf16LE);
  if (codePage == "UTF-16BE") return unicode(QStringConverter::Utf16BE);
  if (codePage == "UTF-32LE") return unicode(QStringConverter::Utf32LE);
  if (codePage == "UTF-32BE") return unicode(QStringConverter::Utf32BE);
  if (codePage == kJisX0201) {
    // Its lower half is read as ASCII, so that "\" stays the escape character of the message.
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      text += b < 0x80 ? QChar(b) : b >= 0xA1 && b <= 0xDF ? QChar(char16_t(0xFF61 + (b - 0xA1))) : QChar(0xFFFD);
    }
    return text;
  }
  std::string utf8;
  if (!text::ToUtf8(std::string_view(bytes.constData(), bytes.size()),
                    std::string_view(codePage.constData(), codePage.size()), utf8))
    return QString::fromStdString(text::SystemToUtf8(std::string_view(bytes.constData(), bytes.size())));
  return QString::fromStdString(utf8);
}

std::vector<HL7Order> ReadHL7Orders(const QString& content, const QByteArray& codePage) {
  // The message's own segments (MSH, PID, PV1) name the patient; an ORC or OBR opens the next
  // order of that patient where the order read so far already has one of its kind.
  HL7Order patient;
  struct Group {
    HL7Order values;
    bool orc = false, obr = false;
  };
  std::vector<Group> groups;
  const Decoding decoding{codePage};
  const qsizetype size = content.size();
  qsizetype pos = 0;
  bool first = true;
  while (pos < size) {
    const qsizetype cr = content.indexOf(QLatin1Char('\r'), pos);
    const qsizetype end = cr < 0 ? size : cr;
    const QString line = content.mid(pos, end - pos);
    pos = cr < 0 ? size : cr + 1;
    if (cr >= 0 && pos < size && content.at(pos) == QLatin1Char('\n')) ++pos;
    patient.HL7Text += line;
    const QString segment = line.section(kField, 0, 0);
    const bool orc = segment == QStringLiteral("ORC"), obr = segment == QStringLiteral("OBR");
    if (orc || obr) {
      if (groups.empty() || (orc && groups.back().orc) || (obr && groups.back().obr)) groups.emplace_back();
      (orc ? groups.back().orc : groups.back().obr) = true;
      readLine(groups.back().values, line, first, decoding);
    } else {
      readLine(patient, line, first, decoding);
    }
    first = false;
  }
  if (groups.empty()) return {patient};
  std::vector<HL7Order> orders;
  for (const Group& g : groups) {
    HL7Order o = patient;
    const HL7Order& v = g.values;
    o.OrderControl = v.OrderControl;
    o.OrderDate = v.OrderDate;
    o.AccessionNum = v.AccessionNum;
    o.ExaminationCode = v.ExaminationCode;
    o.Examination = v.Examination;
    o.Modality = v.Modality;
    o.StepID = v.StepID;
    o.PerformingPhysician = v.PerformingPhysician;
    o.HasOrderSegment = true;
    orders.push_back(o);
  }
  return orders;
}

HL7Order ReadHL7Order(const QString& content, const QByteArray& codePage) {
  return ReadHL7Orders(content, codePage).front();
}

namespace {

// Where each message of a file starts: at its start and at every segment that is an MSH.
template <typename Text, typename Latin>
std::vector<qsizetype> messageStarts(const Text& text, Latin msh) {
  std::vector<qsizetype> starts{0};
  qsizetype pos = 0;
  for (;;) {
    const qsizetype cr = text.indexOf('\r', pos);
    if (cr < 0) break;
    pos = cr + 1;
    if (pos < text.size() && text.at(pos) == '\n') ++pos;
    if (pos < text.size() && text.mid(pos, 4) == msh) starts.push_back(pos);
  }
  return starts;
}

}  // namespace

std::vector<HL7Message> SplitHL7Messages(const QByteArray& bytes) {
  std::vector<HL7Message> messages;
  if (const QByteArray form = unicodeFormOf(bytes); !form.isEmpty()) {
    // A Unicode form holds the whole file: one reading, then the messages in it.
    const QString text = DecodeHL7Text(bytes, form);
    const std::vector<qsizetype> starts = messageStarts(text, QStringLiteral("MSH|"));
    for (size_t i = 0; i < starts.size(); ++i) {
      const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
      messages.push_back({text.mid(starts[i], end - starts[i]), form});
    }
    return messages;
  }
  // Each message in the set its own MSH-18 declares: MSH and its fields are ASCII in every 8-bit
  // set, so the bytes part where a segment begins with "MSH|".
  const std::vector<qsizetype> starts = messageStarts(bytes, QByteArray("MSH|"));
  for (size_t i = 0; i < starts.size(); ++i) {
    const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    HL7Message m;
    m.text = DecodeHL7Bytes(bytes.mid(starts[i], end - starts[i]), &m.codePage);
    messages.push_back(std::move(m));
  }
  return messages;
}

QString DecodeHL7Bytes(const QByteArray& bytes, QByteArray* codePage) {
  QByteArray used = unicodeFormOf(bytes);
  QString text;
  if (!used.isEmpty()) {
    text = DecodeHL7Text(bytes, used);
  } else {
    // MSH and its fields up to MSH-18 are ASCII in every 8-bit set, so a Latin-1 reading finds
    // the declaration whatever the set.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArray body = bom ? bytes.mid(3) : bytes;
    const qsizetype firstLineEnd = body.indexOf('\r');
    const QString declared = declaredCharacterSet(QString::fromLatin1(firstLineEnd < 0 ? body : body.left(firstLineEnd)));
    bool known = false;
    used = bom ? QByteArray("UTF-8") : codePageOf(declared, &known);
    // A set this reader does not know is read in the system code page, as every file once was.
    if (!bom && !known) used = QByteArray(text::kSystemCodePage.data(), qsizetype(text::kSystemCodePage.size()));
    text = DecodeHL7Text(body, used);
  }
  if (codePage) *codePage = used;
  return text;
}

bool IsHL7Cancel(const HL7Order& o) {
  return o.OrderControl == QStringLiteral("CA") || o.OrderControl == QStringLiteral("DC") ||
         o.OrderControl == QStringLiteral("OC");
}

QString NotAnOrder(const HL7Order& o) {
  if (!o.StartsWithMSH) return QStringLiteral("no MSH segment with a message type at its start");
  if (!o.HasPID)
    return o.HL7Text.contains(QStringLiteral("\nPID|"))
               ? QStringLiteral("no PID segment: its segments end with LF alone, where HL7 ends them with CR")
               : QStringLiteral("no PID segment");
  if (!o.HasOrderSegment) return QStringLiteral("no ORC or OBR segment");
  if (IsHL7Cancel(o)) {
    if (o.PatID.trimmed().isEmpty()) return QStringLiteral("a cancel without a patient ID in PID-3");
    if (o.AccessionNum.trimmed().isEmpty()) return QStringLiteral("a cancel without the order's number");
    return dicom::DicomOrderIdentityProblem(o.AccessionNum, o.PatID);
  }
  const bool noId = o.PatID.trimmed().isEmpty();
  const bool noName = (o.PatNameL + o.PatNameF + o.PatNameM).trimmed().isEmpty();
  if (noId && noName) return QStringLiteral("no patient ID and no patient name");
  if (noId) return QStringLiteral("no patient ID in PID-3");
  if (noName) return QStringLiteral("no patient name in PID-5");
  return dicom::DicomOrderIdentityProblem(o.AccessionNum, o.PatID);
}

QString HL7Unescape(const QString& value, const QByteArray& codePage) {
  const QChar escape = QLatin1Char('\\');
  if (!value.contains(escape)) return value;
  QString out;
  qsizetype i = 0;
  while (i < value.size()) {
    const QChar c = value.at(i);
    qsizetype close = c == escape ? value.indexOf(escape, i + 1) : -1;
    if (close < 0) {
      out += c;
      ++i;
      continue;
    }
    const QString code = value.mid(i + 1, close - i - 1);
    if (code == QStringLiteral("F"))
      out += QLatin1Char('|');
    else if (code == QStringLiteral("S"))
      out += QLatin1Char('^');
    else if (code == QStringLiteral("T"))
      out += QLatin1Char('&');
    else if (code == QStringLiteral("R"))
      out += QLatin1Char('~');
    else if (code == QStringLiteral("E"))
      out += escape;
    else if (code.startsWith(QLatin1Char('X'))) {
      // Escapes that follow each other are one run of bytes: a character of a multi-byte set may
      // be split across two ("\XC3\\XA9\").
      QByteArray run = QByteArray::fromHex(code.mid(1).toLatin1());
      for (;;) {
        if (close + 2 >= value.size() || value.at(close + 1) != escape || value.at(close + 2) != QLatin1Char('X'))
          break;
        const qsizetype next = value.indexOf(escape, close + 2);
        if (next < 0) break;
        run += QByteArray::fromHex(value.mid(close + 3, next - close - 3).toLatin1());
        close = next;
      }
      out += DecodeHL7Text(run, codePage);
    }
    // Highlighting, line breaks and character-set switches carry no text of a DICOM value.
    i = close + 1;
  }
  return out;
}

QString OrderDateText(const QString& d) {
  return d.mid(4, 2) + QLatin1Char('/') + d.mid(6, 2) + QLatin1Char('/') + d.left(4) + QLatin1Char(' ') + d.mid(8, 2) +
         QLatin1Char(':') + d.mid(10, 2) + QLatin1Char(':') + d.mid(12, 2);
}

QString BirthDateText(const QString& d) {
  return d.mid(4, 2) + QLatin1Char('/') + d.mid(6, 2) + QLatin1Char('/') + d.left(4);
}

std::optional<QDateTime> MonthFirstDateTime(const QString& text) {
  const qsizetype blank = text.indexOf(QLatin1Char(' '));
  const QStringList date = text.left(blank < 0 ? text.size() : blank).split(QLatin1Char('/'));
  if (date.size() != 3) return std::nullopt;
  for (const QString& piece : date)
    if (piece.isEmpty() || !allDigits(piece)) return std::nullopt;
  const QDate day(date[2].toInt(), date[0].toInt(), date[1].toInt());
  if (!day.isValid() || date[2].size() != 4) return std::nullopt;
  int hms[3] = {0, 0, 0};
  if (blank >= 0) {
    const QStringList time = text.mid(blank + 1).split(QLatin1Char(':'));
    if (time.size() != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
      if (!allDigits(time[i])) return std::nullopt;
      hms[i] = time[i].isEmpty() ? 0 : time[i].toInt();
    }
  }
  const QTime clock(hms[0], hms[1], hms[2]);
  if (!clock.isValid()) return std::nullopt;
  return QDateTime(day, clock);
}

std::vector<db::Migration> worklistMigrations() {
  return {{1, QStringLiteral("Orders table"), createOrders},
          {2, QStringLiteral("Orders: issuer of the patient ID, step ID and performing physician"),
           [](db::MigrationContext& ctx) {
             for (const char* column : kStepColumns)
               if (ctx.addColumn(QStringLiteral("Orders"), QString::fromLatin1(column),
                                 ctx.dialect().type(db::ColumnType::Text, widthOf(column))) ==
                   db::MigrationContext::Outcome::Failed)
                 return false;
             // Orders stored before kept PID-3 whole ("PID1005^^^HOSP"), which no Patient ID
             // key matches.
             db::Connection& c = ctx.connection();
             const QString table = ctx.table(QStringLiteral("Orders"));
             std::vector<std::pair<QVariant, QString>> whole;
             {
               db::Cursor r = c.exec(db::Statement(QStringLiteral("SELECT ID, PatID FROM %1 WHERE %2")
                                                       .arg(table, c.dialect().textLike(QStringLiteral("PatID"))),
                                                   {QStringLiteral("%^%")}));
               if (!r.ok()) {
                 ctx.fail(r.error());
                 return false;
               }
               while (r.next()) whole.emplace_back(r.value(0), r.text(QStringLiteral("PatID")));
             }
             for (const auto& [id, field] : whole) {
               QString patient, issuer;
               patientId(field, patient, issuer);
               if (!ctx.exec(
                       db::Statement(QStringLiteral("UPDATE %1 SET PatID = ?, PatIDIssuer = ? WHERE ID = ?").arg(table),
                                     {patient.left(widthOf("PatID")), issuer.left(widthOf("PatIDIssuer")), id})))
                 return false;
             }
             return true;
           }}};
}

db::MigrationResult migrateWorklistTables(db::Connection& connection) {
  return db::runMigrations(connection, QString::fromLatin1(kWorklistComponent), QStringLiteral("DICOM"),
                           worklistMigrations());
}

void CreateOrdersTable(db::Connection& connection, const LogFunction& AppendLog) {
  const db::Dialect& d = connection.dialect();
  QStringList statements{QStringLiteral("DROP TABLE ") + ordersTable(d),
                         QStringLiteral("CREATE TABLE %1 (%2)").arg(ordersTable(d), columnsText(d))};
  for (const auto& i : kIndexes)
    statements << d.createIndex(QStringLiteral("DICOM"), QString::fromLatin1(i.name), QStringLiteral("Orders"), i.columns,
                                false);
  for (const QString& sql : statements) {
    db::Cursor r = connection.exec(db::Statement(sql));
    if (!r.ok()) AppendLog(r.error());
  }
}

HL7Folder ResolveHL7Folder(const QString& box) {
  HL7Folder f;
  QString t = box;
  if (t.trimmed().isEmpty()) {
    f.error = QStringLiteral("No HL7 folder is set.");
    return f;
  }
  const bool drive = t.size() >= 2 && t.at(0).isLetter() && t.at(0).unicode() < 128 && t.at(1) == QLatin1Char(':');
  if (drive) {
    if (!t.endsWith(QLatin1Char('\\'))) t += QLatin1Char('\\');
    f.shown = t;
    std::string why;
    const auto dir = files::logicalToFile(t.toStdString(), &why);
    if (!dir) f.error = QString::fromStdString(why);
    else f.dir = QString::fromStdString(dir->string());
    return f;
  }
  while (t.size() > 1 && (t.endsWith(QLatin1Char('/')) || t.endsWith(QLatin1Char('\\')))) t.chop(1);
  f.dir = t;
  f.shown = t == QStringLiteral("/") ? t : t + QLatin1Char('/');
  return f;
}

QStringList ListHL7Files(const HL7Folder& folder, QString* error) {
  if (!folder.ok()) {
    if (error) *error = folder.error;
    return {};
  }
  const QDir dir(folder.dir);
  if (!dir.exists()) {
    if (error) *error = QStringLiteral("The HL7 folder does not exist: ") + folder.shown;
    return {};
  }
  // Name filters compare without regard to case unless told otherwise; hidden files (a
  // sender's temporary names) are left alone as the folder listing always did.
  return dir.entryList({QStringLiteral("*.HL7")}, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
}

QString ErrorFolder(const QString& dir) { return QDir(dir).filePath(QStringLiteral("error")); }

QString DayFolder(const QString& dir, const QDate& day) {
  return QDir(dir).filePath(QStringLiteral("bak/%1%2%3").arg(day.year()).arg(day.month()).arg(day.day()));
}

ImportResult ImportHL7File(db::Connection* connection, const HL7Folder& folder, const QString& name, HL7Order& order,
                           const LogFunction& AppendLog) {
  ImportResult result;
  const QString shown = folder.shown + name;
  order = HL7Order();
  AppendLog(shown);
  QFile file(QDir(folder.dir).filePath(name));
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = QStringLiteral("Cannot read %1: %2").arg(shown, file.errorString());
    return result;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  // Every order of every message; where one cannot be used the file is kept whole for the
  // sender to see, and nothing of it is stored.
  const std::vector<HL7Message> messages = SplitHL7Messages(bytes);
  QString why;
  for (size_t m = 0; m < messages.size(); ++m) {
    const std::vector<HL7Order> orders = ReadHL7Orders(messages[m].text, messages[m].codePage);
    for (size_t n = 0; n < orders.size(); ++n) {
      result.orders.push_back(orders[n]);
      if (!why.isEmpty()) continue;
      why = NotAnOrder(orders[n]);
      if (why.isEmpty()) continue;
      QStringList where;
      if (messages.size() > 1) where << QStringLiteral("message %1").arg(m + 1);
      if (orders.size() > 1) where << QStringLiteral("order %1").arg(n + 1);
      if (!where.isEmpty()) why = where.join(QStringLiteral(", ")) + QStringLiteral(": ") + why;
    }
  }
  if (!result.orders.empty()) order = result.orders.front();
  if (!why.isEmpty()) {
    result.outcome = ImportResult::Outcome::NotAnOrder;
    QString moved;
    if (moveInto(folder, ErrorFolder(folder.dir), name, &result.backup, &moved))
      result.error = QStringLiteral("%1 is no order (%2): moved to %3").arg(shown, why, result.backup);
    else
      result.error = QStringLiteral("%1 is no order (%2) and stays: %3").arg(shown, why, moved);
    return result;
  }

  // Values longer than their columns and dates that are no dates would fail the row; the row
  // keeps what fits and says so.
  const auto fit = [&](const char* column, const QString& value) {
    const int width = widthOf(column);
    if (value.size() <= width) return text(value);
    AppendLog(QStringLiteral("%1: %2 cut to %3 characters").arg(name, QString::fromLatin1(column), QString::number(width)));
    // Never half of a character that takes two UTF-16 units.
    QString kept = value.left(width);
    if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
    return text(kept);
  };
  const auto when = [&](const char* column, const QString& source, const QString& converted) {
    if (source.isEmpty()) return QVariant();
    const auto dt = MonthFirstDateTime(converted);
    if (dt) return QVariant(*dt);
    AppendLog(QStringLiteral("%1: %2 \"%3\" is no date; stored empty").arg(name, QString::fromLatin1(column), source));
    return QVariant();
  };

  if (!connection) {
    result.outcome = ImportResult::Outcome::NotStored;
    result.error = QStringLiteral("The HL7 connection is not open.");
    return result;
  }
  const db::Dialect& d = connection->dialect();
  db::Transaction transaction(*connection);
  if (!transaction.active()) {
    result.outcome = ImportResult::Outcome::NotStored;
    result.error = QStringLiteral("%1 not stored: %2").arg(shown, QStringLiteral("no transaction could begin"));
    return result;
  }
  for (const HL7Order& o : result.orders) {
    // The order a cancel or a repeated number names: the same number for the same patient, as
    // the row holds them.
    const QString number = fit("AccessionNum", o.AccessionNum).toString(), patient = fit("PatID", o.PatID).toString();
    int removed = 0;
    if (IsHL7Cancel(o) || !number.trimmed().isEmpty()) {
      db::Cursor gone = connection->exec(db::Statement(
          QStringLiteral("DELETE FROM %1 WHERE %2 AND %3")
              .arg(ordersTable(d), d.keyEquals(QStringLiteral("AccessionNum")), d.keyEquals(QStringLiteral("PatID"))),
          {db::Dialect::keyValue(number), db::Dialect::keyValue(patient)}));
      if (!gone.ok()) {
        result.outcome = ImportResult::Outcome::NotStored;
        result.error = QStringLiteral("%1 not stored: %2").arg(shown, gone.error());
        return result;
      }
      removed = gone.rowsAffected();
    }
    if (IsHL7Cancel(o)) {
      AppendLog(removed > 0
                    ? QStringLiteral("%1: order %2 of patient %3 cancelled (%4): removed from the worklist")
                          .arg(name, number.trimmed(), patient.trimmed(), o.OrderControl)
                    : QStringLiteral("%1: cancel (%4) of order %2 of patient %3, which the worklist does not hold")
                          .arg(name, number.trimmed(), patient.trimmed(), o.OrderControl));
      continue;
    }
    if (removed > 0)
      AppendLog(QStringLiteral("%1: order %2 of patient %3%4 replaces the one held")
                    .arg(name, number.trimmed(), patient.trimmed(),
                         o.OrderControl.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(o.OrderControl)));
    const QVariantList values = {fit("Modality", o.Modality),
                                 fit("AccessionNum", o.AccessionNum),
                                 when("ExamDate", o.OrderDate, OrderDateText(o.OrderDate)),
                                 fit("PatID", o.PatID),
                                 fit("PatNameL", o.PatNameL),
                                 fit("PatNameF", o.PatNameF),
                                 fit("PatNameM", o.PatNameM),
                                 when("PatBDate", o.BirthDate, BirthDateText(o.BirthDate)),
                                 fit("PatSex", o.PatSex),
                                 fit("Agency", o.Agency),
                                 fit("ExaminationCode", o.ExaminationCode),
                                 fit("Examination", o.Examination),
                                 fit("CompanyCode", o.CompanyCode),
                                 fit("RequestingPhysician", o.RequestingPhysician),
                                 fit("HL7Text", o.HL7Text),
                                 fit("PatIDIssuer", o.PatIDIssuer),
                                 fit("StepID", o.StepID),
                                 fit("PerformingPhysician", o.PerformingPhysician)};
    db::Cursor inserted = connection->exec(db::Statement(
        QStringLiteral(
            "INSERT INTO %1 (Modality, AccessionNum, ExamDate, PatID, PatNameL, PatNameF, PatNameM, PatBDate, "
            "PatSex, Agency, ExaminationCode, Examination, CompanyCode, RequestingPhysician, HL7Text, PatIDIssuer, "
            "StepID, PerformingPhysician) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(ordersTable(d)),
        values));
    if (!inserted.ok()) {
      result.outcome = ImportResult::Outcome::NotStored;
      result.error = QStringLiteral("%1 not stored: %2").arg(shown, inserted.error());
      return result;
    }
  }
  if (!moveToDayFolder(folder, name, &result.backup, &why)) {
    result.outcome = ImportResult::Outcome::NotMoved;
    result.error = QStringLiteral("%1 not moved (%2); its order waits for the next cycle").arg(shown, why);
    return result;
  }
  if (!transaction.commit()) {
    // The rows are gone with the failed commit: the file goes back to be read again.
    QFile::rename(result.backup, QDir(folder.dir).filePath(name));
    result.outcome = ImportResult::Outcome::NotStored;
    result.error = QStringLiteral("%1 not stored: the commit failed").arg(shown);
    return result;
  }
  result.outcome = ImportResult::Outcome::Imported;
  return result;
}

}  // namespace tavren::worklist
