/*
 * Writes a whole database table to a text file and adds to a table those records of such a file
 * that it lacks. Export reads rows, turns them into text and encodes them with TransferRecord;
 * import decodes the file with TransferRecords, looks up each record and inserts the absent ones.
 * The table index chosen by the frame runs through everything: it picks the table, the file name
 * and whether the first column is written. Import expects the column names as the first record and
 * takes fields by position. Both report through a TransferOutcome, which the window's click
 * handlers turn into messages.
 */
#include "TemplateTransfer.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/files/SafeWrite.h"
#include "platform/text/CodePage.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>

namespace tavren::client {

namespace {

struct TransferTable {
  const char* name;
  // The database numbers a new row itself (tblExamCode's examcode_id); otherwise the first
  // column is the site's own key (tblExam's exam_id) and an import takes it from the record.
  bool numberedByDatabase;
};
const TransferTable kTransferTables[] = {{"tblExamCode", true}, {"tblExam", false}};
// Must equal the number of entries in kTransferTables and the size of the control arrays in
// frmExamExport, because the constructor fills those arrays up to this count.
constexpr int kTransferTableCount = 2;

bool validIndex(int index) { return index >= 0 && index < kTransferTableCount; }

// Does not check the index, so callers test validIndex first. This is the name used in statements;
// TransferTableName gives the one for captions, messages and file names.
QString transferTable(int index) { return ClientTable("PACS", kTransferTables[index].name); }

// A column's value as the file holds it; dates as the database takes them back.
QString transferText(const QVariant& v) {
  // NULL and an empty string look the same in the file. Import relies on this when it compares the
  // fourth column.
  if (v.isNull()) return QString();
  switch (v.metaType().id()) {
    // A fixed form independent of the desktop's locale, so that the file can be read at another
    // site: 2024-03-07 14:05:09. Fractions of a second are not written.
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default: return v.toString();
  }
}

// The table's columns in its own order, read from the database itself.
bool tableColumns(const QString& table, QStringList& columns, QString& error) {
  // The condition is never true, so no rows come back, but the result still carries the column
  // names, even for an empty table.
  db::Cursor c = RunOnClient(db::Statement(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)));
  if (!c.ok()) return error = c.error(), false;
  for (int i = 0; i < c.columnCount(); ++i) columns << c.columnName(i);
  return true;
}

// The table's own spelling of a column the file names; empty when the table has no such column.
QString knownColumn(const QStringList& columns, const QString& name) {
  // Gives back the table's spelling and not the caller's, so the text that reaches a statement
  // comes from the database.
  for (const QString& c : columns)
    if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
  return QString();
}

void say(const QString& text) { ui::prompts().message(text.toStdString()); }

}  // namespace

QString TransferTableName(int index) {
  return validIndex(index) ? QStringLiteral("pacs.dbo.") + QLatin1String(kTransferTables[index].name) : QString();
}

QString TransferFolder() { return QDir(Client().SystemDrive).filePath(QStringLiteral("TEMP")) + QLatin1Char('/'); }

// Plain concatenation, which depends on the trailing slash of TransferFolder. The name has no
// extension: index 1 gives pacs.dbo.tblExam in the TEMP folder.
QString TransferFile(int index) { return validIndex(index) ? TransferFolder() + TransferTableName(index) : QString(); }

// Every field gets its own "|", the last one too, so empty fields at the end keep their place. The
// one field a|b becomes "a"|b|" and the line end. The closing quote is followed by a real carriage
// return, not by the letter r, so the reader cannot take it for one of the four pairs.
QByteArray TransferRecord(const QStringList& fields) {
  QString text = QStringLiteral("\"");
  for (const QString& f : fields) {
    for (const QChar c : f) {
      if (c == QLatin1Char('"')) text += QStringLiteral("\"\"");
      else if (c == QLatin1Char('|')) text += QStringLiteral("\"|");
      else if (c == QLatin1Char('\r')) text += QStringLiteral("\"r");
      else if (c == QLatin1Char('\n')) text += QStringLiteral("\"n");
      else text += c;
    }
    text += QLatin1Char('|');
  }
  text += QStringLiteral("\"\r\n");
  // The conversion to the system code page comes last, on the finished record, so the quoting
  // above works on characters and not on bytes.
  return QByteArray::fromStdString(text::Utf8ToSystem(text.toStdString()));
}

// Reads one character at a time, because a "|" or a quote can only be judged together with what
// stands before or after it. From "a"|b|" it takes a, then the pair "| as a plain "|", then b; the
// next "|" ends the field as a|b, and the last quote closes the record.
QList<QStringList> TransferRecords(const QByteArray& bytes) {
  const QString all = QString::fromStdString(text::SystemToUtf8(bytes.toStdString()));
  QList<QStringList> records;
  qsizetype at = 0;
  while (true) {
    // Anything before the opening quote is skipped, blank lines included.
    const qsizetype open = all.indexOf(QLatin1Char('"'), at);
    if (open < 0) break;
    QStringList fields;
    QString field;
    qsizetype i = open + 1;
    bool closed = false;
    for (; i < all.size(); ++i) {
      const QChar c = all.at(i);
      // Only a bare "|" gets here. One that belongs to a pair has already been consumed with its
      // quote.
      if (c == QLatin1Char('|')) {
        fields << field;
        field.clear();
      } else if (c != QLatin1Char('"')) {
        field += c;
      } else {
        // A quote before one of these four stands for that character; any other quote closes the
        // record, as in a file whose values hold none of them.
        const QChar next = i + 1 < all.size() ? all.at(i + 1) : QChar();
        if (next == QLatin1Char('"') || next == QLatin1Char('|')) field += next;
        else if (next == QLatin1Char('r')) field += QLatin1Char('\r');
        else if (next == QLatin1Char('n')) field += QLatin1Char('\n');
        else {
          closed = true;
          break;
        }
        // Steps over the second character of the pair. Without it the "|" of a pair would also end
        // the field, and the r or n would be added as a letter.
        ++i;
      }
    }
    // Keeps a last field that has no "|" after it. An empty remainder is the normal case, as
    // written records end in "|", and must not count as a further field.
    if (!field.isEmpty()) fields << field;
    records << fields;
    // The text ran out inside a record. What was read of it is kept as the last record.
    if (!closed) break;
    // What follows the closing quote up to the line's end belongs to no record.
    const qsizetype end = all.indexOf(QLatin1Char('\n'), i + 1);
    if (end < 0) break;
    at = end + 1;
  }
  return records;
}

TransferOutcome ExportTemplateTable(int index) {
  TransferOutcome out;
  if (!validIndex(index)) return out;
  QCoreApplication::processEvents();
  db::Cursor c = RunOnClient(db::Statement(QStringLiteral("SELECT * FROM %1").arg(transferTable(index))));
  if (!c.ok()) {
    out.ok = false;
    out.error = c.error();
    return out;
  }
  // An empty table is a success with no file written, and an earlier file stays as it is. The
  // caller recognises this by the empty written path.
  if (!c.next()) return out;
  MakePath(TransferFolder());
  QStringList names;
  for (int i = 0; i < c.columnCount(); ++i) names << c.columnName(i);
  QByteArray bytes = TransferRecord(names);
  // The test above has already moved to the first row, so the loop writes before it advances; a
  // plain while loop would lose that row.
  do {
    QStringList fields;
    for (int i = 0; i < c.columnCount(); ++i) fields << transferText(c.value(i));
    bytes += TransferRecord(fields);
    // Lets the window repaint and respond during a long export, which runs on the thread that
    // called it.
    QCoreApplication::processEvents();
  } while (c.next());
  // The file from the last export stays until the new one is whole.
  const QString path = TransferFile(index);
  std::string why;
  if (!files::writeFileSafely(QFile::encodeName(path).toStdString(), bytes.toStdString(), &why)) {
    out.ok = false;
    out.error = QString::fromStdString(why);
    return out;
  }
  out.written = path;
  return out;
}

TransferOutcome ImportTemplateTable(int index) {
  TransferOutcome out;
  if (!validIndex(index)) return out;
  // Returns a copy of the outcome as it stands, so the lines gathered before a failure still reach
  // the caller.
  const auto fail = [&out](const QString& error) {
    out.ok = false;
    out.error = error;
    return out;
  };
  QCoreApplication::processEvents();
  MakePath(TransferFolder());
  QFile file(TransferFile(index));
  if (!file.open(QIODevice::ReadOnly)) return fail(file.fileName() + QStringLiteral(": ") + file.errorString());
  const QList<QStringList> records = TransferRecords(file.readAll());
  file.close();
  // A file without a single quoted record imports nothing and is no error.
  if (records.isEmpty()) return out;

  // The match columns come from the file: they reach the statement only as the table's own
  // column names, so a header cannot change what the statement does.
  const QString table = transferTable(index);
  QStringList columns;
  QString error;
  if (!tableColumns(table, columns, error)) return fail(error);
  const QStringList& header = records.front();
  // The second and third columns identify a record and are used below without further checks, so a
  // table with fewer cannot be handled.
  if (columns.size() < 3) return fail(TransferTableName(index) + QStringLiteral(" has too few columns."));
  QString m1, m2;
  // A header that is too short gives an empty name here, which matches no column and ends the
  // import before any row is added.
  for (int i : {1, 2}) {
    const QString named = header.value(i);
    const QString known = knownColumn(columns, named);
    if (known.isEmpty())
      return fail(QStringLiteral("\"%1\" is not a column of %2.").arg(named, TransferTableName(index)));
    (i == 1 ? m1 : m2) = known;
  }

  // Starts at 1 because record 0 holds the column names. Each record is looked up after the one
  // before it was inserted, so a repeat within the file can be found as well.
  for (qsizetype r = 1; r < records.size(); ++r) {
    const QStringList& fields = records[r];
    // A record with fewer fields gives empty strings here and not an out-of-range access.
    const QString v1 = fields.value(1), v2 = fields.value(2), v3 = fields.value(3);
    // Matched without regard to case or trailing blanks, as the hospital's SQL Server compares.
    const db::Dialect& dialect = Client().DBConnection->dialect();
    db::Cursor found = RunOnClient(db::Statement(
        QStringLiteral("SELECT * FROM %1 WHERE %2 AND %3").arg(table, dialect.textEquals(m1), dialect.textEquals(m2)),
        {v1, v2}));
    if (!found.ok()) return fail(found.error());
    bool present = false;
    // Several rows may share the first two values, so the search goes on until one also has the
    // same fourth column. That comparison is exact, unlike the one in the statement: "Chest" and
    // "chest" differ, and the record is added.
    while (!present && found.next())
      // A NULL fourth column stands for the empty field it was exported as.
      present = columns.size() < 4 || transferText(found.value(3)) == v3;
    const QString line = (present ? QStringLiteral("Found ") : QStringLiteral("Adding ")) + v1;
    // Logged before the insert is tried, so after a failure the last "Adding" line names the
    // record that was not added.
    LogMessage(line);
    out.lines << line;
    if (!present) {
      QStringList names{columns[1], columns[2]};
      // Names and values grow in step, always as a pair, because the statement binds values to
      // columns by position. Field i of the record goes to column i of this table.
      QVariantList values{v1, v2};
      if (!kTransferTables[index].numberedByDatabase && !fields.value(0).isEmpty())
        names << columns[0], values << fields.value(0);
      if (columns.size() > 3) names << columns[3], values << v3;
      // Further columns take the record's field when it has one; the database fills the rest.
      for (qsizetype i = 4; i < columns.size(); ++i) {
        const QString field = fields.value(i);
        if (!field.isEmpty()) names << columns[i], values << field;
      }
      // One question mark per column: three names give "?, ?, ?". The values themselves are bound
      // and never become part of the statement's text.
      const QStringList marks(names.size(), QStringLiteral("?"));
      db::Cursor added = RunOnClient(db::Statement(
          QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")),
                                                                marks.join(QStringLiteral(", "))),
          values));
      // The first failing row ends the import. Nothing here takes back the rows added before it; a
      // second run looks them up like any other row.
      if (!added.ok()) return fail(added.error());
    }
    QCoreApplication::processEvents();
  }
  return out;
}

// Hands out a reference to one shared function object, so assigning to the result changes the
// opener for every window from then on.
std::function<void(const QString&)>& frmExamExport::FileOpener() {
  static std::function<void(const QString&)> opener = [](const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };
  return opener;
}

frmExamExport::frmExamExport(QWidget* parent) : ClientForm(QStringLiteral("frmExamExport"), parent) {
  setWindowTitle(QStringLiteral("Import/Export Templates"));
  auto* outer = new QHBoxLayout(this);
  auto* frames = new QVBoxLayout;
  outer->addLayout(frames);
  const auto button = [](QWidget* owner, const char* name, int index, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), owner);
    b->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index));
    return b;
  };
  for (int i = 0; i < kTransferTableCount; ++i) {
    Frame1[i] = new QGroupBox(TransferTableName(i), this);
    Frame1[i]->setObjectName(QStringLiteral("Frame1_%1").arg(i));
    auto* row = new QHBoxLayout(Frame1[i]);
    row->addWidget(cmdExport[i] = button(Frame1[i], "cmdExport", i, "Export"));
    row->addWidget(cmdImport[i] = button(Frame1[i], "cmdImport", i, "Import"));
    row->addWidget(cmdOpen[i] = button(Frame1[i], "cmdOpen", i, "Open File"));
    row->addWidget(cmdOpenFolder[i] = button(Frame1[i], "cmdOpenFolder", i, "Open Folder"));
    frames->addWidget(Frame1[i]);
    // The index is captured by value, so each button keeps its own; a reference to the loop
    // variable would be dangling by the time of a click.
    connect(cmdExport[i], &QPushButton::clicked, this, [this, i] { cmdExport_Click(i); });
    connect(cmdImport[i], &QPushButton::clicked, this, [this, i] { cmdImport_Click(i); });
    connect(cmdOpen[i], &QPushButton::clicked, this, [this, i] { cmdOpen_Click(i); });
    connect(cmdOpenFolder[i], &QPushButton::clicked, this, &frmExamExport::cmdOpenFolder_Click);
  }
  cmdExams = new QPushButton(QStringLiteral("Templates"), this);
  cmdExams->setObjectName(QStringLiteral("cmdExams"));
  outer->addWidget(cmdExams, 0, Qt::AlignTop);
  connect(cmdExams, &QPushButton::clicked, this, &frmExamExport::cmdExams_Click);
}

void frmExamExport::cmdExport_Click(int Index) {
  try {
    const TransferOutcome r = ExportTemplateTable(Index);
    if (!r.ok) return say(r.error);
    if (r.written.isEmpty()) return;
    // The file is opened first and the message follows. An empty table, handled above, gives
    // neither.
    FileOpener()(r.written);
    say(QStringLiteral("Saved to: ") + r.written);
  } catch (const std::exception& e) {
    say(QString::fromStdString(e.what()));
  }
}

void frmExamExport::cmdImport_Click(int Index) {
  try {
    const TransferOutcome r = ImportTemplateTable(Index);
    // Only a failure is shown. What a successful import found or added can be read in the log.
    if (!r.ok) say(r.error);
  } catch (const std::exception& e) {
    say(QString::fromStdString(e.what()));
  }
}

void frmExamExport::cmdOpen_Click(int Index) {
  // An index out of range has an empty path, which must not reach the opener. Whether the file
  // exists is not checked here.
  if (validIndex(Index)) FileOpener()(TransferFile(Index));
}

void frmExamExport::cmdOpenFolder_Click() { FileOpener()(TransferFolder()); }

void frmExamExport::cmdExams_Click() {
  // A null form leads to a log line only, with no message box for the user.
  if (QWidget* w = DefaultForm(QStringLiteral("frmExamCoded"))) {
    w->show();
    w->raise();
  } else {
    LogMessage(QStringLiteral("frmExamCoded cannot be opened."));
  }
}

}  // namespace tavren::client
