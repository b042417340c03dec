// The operator's test tools of the worklist server: the listing of the current order source,
// the Caldmoor requests already done and the SQL test.

#include "MWLServer.h"

namespace tavren::worklist {

namespace {

using K = ListingItem::Kind;

ListingItem col(const char* column) { return {K::Column, QString::fromLatin1(column)}; }

// The items of a TAVREN or HOMIS row.
std::vector<ListingItem> requestItems() {
  return {col("RequestNum"), {K::Fixed, QStringLiteral("TAVREN")}, {K::Name, {}}, col("HN"), col("MASBirthDate"),
          col("MASS"), col("IDN"), col("RequestNum"), col("DocName"), col("ProcCode"), col("ProcDesc"),
          col("DocName"), {K::DateOf, QStringLiteral("TranD")}, col("IDN")};
}

// The items of a Caldmoor row, waiting or done.
std::vector<ListingItem> caldmoorItems() {
  return {col("TranD"), col("RequestNum"), col("HN"), {K::Name, {}}, col("MASBirthDate"), col("MASS")};
}

}  // namespace

void MWLServer::dropConnection() {
  if (listing_.stop()) {
    Log(QStringLiteral("The listing stopped: its connection was closed."));
    emit toolFinished();
  }
  DBConnection.reset();
}

void MWLServer::runListing(const db::Statement& statement, std::vector<ListingItem> items, int cap,
                           WorklistListing::Sink sink) {
  listing_.stop();
  // Whatever went wrong, the run ends with its reason and a fresh connection.
  const auto fail = [this](const QString& reason) {
    Log(DBConnection ? OrderSourceFailure(*DBConnection, ConnectionMode, false, reason) : reason);
    ConnectDB();
  };
  if (!DBConnection) {
    fail(sourceWhole_.isEmpty() ? QStringLiteral("The order source is not connected.") : sourceWhole_);
    emit toolFinished();
    return;
  }
  listing_.start(*DBConnection, statement, std::move(items), cap, std::move(sink), fail);
}

void MWLServer::cmdTest_Click() {
  try {
    setLogText(QString());
    const QString& mode = ConnectionMode;
    if (mode == QStringLiteral("TAVREN")) ListTavrenRows();
    else if (mode == QStringLiteral("HOMIS")) ListHOMISRows();
    else if (mode == QStringLiteral("CALDMOOR")) ListCaldmoorRows();
    else if (mode == QStringLiteral("PALVANE")) ListPalVaneRows();
    else if (mode == QStringLiteral("CUSTOM")) ListCustomRows();
    else if (mode == QStringLiteral("HL7")) TestHL7Files();
    else emit toolFinished();  // no mode chosen: nothing to list
  } catch (const std::exception& e) {
    Log(QStringLiteral("cmdTest_Click: ") + QString::fromLocal8Bit(e.what()));
    emit toolFinished();
  }
}

namespace {

WorklistListing::Sink logLines(MWLServer& server) {
  return [&server](const QStringList& items) {
    QString line;
    for (const QString& item : items) line += QStringLiteral(" , ") + item;
    server.Log(line);
  };
}

// A source's statement as the listings run it: without the answers' ordering, the rows as the
// source keeps them.
db::Statement unordered(WorklistStatement statement, const db::Dialect& d) {
  statement.orderBy.clear();
  return statement.statement(d);
}

}  // namespace

void MWLServer::ListTavrenRows() {
  options.ReadLiveOptions();
  const db::Dialect d = dialect();
  const db::Statement st =
      unordered(BuildTavrenRequestSQL(QStringLiteral("CR"), {options.chkIncludeSupply, options.chkEnableSection}, d), d);
  options.txtSQLStr = st.sql;
  emit changed();
  runListing(st, requestItems(), 0, logLines(*this));
}

void MWLServer::ListHOMISRows() {
  const db::Dialect d = dialect();
  runListing(unordered(BaseStatement(QStringLiteral("HOMIS"), d), d), requestItems(), 0, logLines(*this));
}

void MWLServer::ListCaldmoorRows() {
  const db::Dialect d = dialect();
  const db::Statement st = unordered(BaseStatement(QStringLiteral("CALDMOOR"), d), d);
  options.txtSQLStr = st.sql;
  emit changed();
  runListing(st, caldmoorItems(), 0, logLines(*this));
}

void MWLServer::ListPalVaneRows() {
  const db::Dialect d = dialect();
  const db::Statement st = unordered(BaseStatement(QStringLiteral("PALVANE"), d), d);
  options.txtSQLStr = st.sql;
  emit changed();
  std::vector<ListingItem> items = {col("RequestNum"), {K::DateOf, QStringLiteral("TranD")}, {K::Name, {}}, col("HN"),
                                    col("MASBirthDate"), col("MASS"), col("DocName"), col("ProcCode"), col("ProcDesc")};
  runListing(st, std::move(items), 200, logLines(*this));
}

void MWLServer::ListCustomRows() {
  // The box's text, saved or not, becomes the statement of the later worklist answers too.
  BaseSQL = options.txtCustomSQL;
  std::vector<ListingItem> items;
  for (const QString& field : options.txtField)
    if (!field.trimmed().isEmpty()) items.push_back({K::Column, field.trimmed()});
  runListing(db::Statement(BaseSQL), std::move(items), 0, logLines(*this));
}

void MWLServer::cmdDoneExams_Click() {
  setLogText(QString());
  if (ConnectionMode != QStringLiteral("CALDMOOR")) {
    emit toolFinished();
    return;
  }
  runListing(db::Statement(ExamsDoneSQL()), caldmoorItems(), 0, logLines(*this));
}

void MWLServer::cmdRunSQL_Click() {
  // Runs the operator's text as typed: testing a statement is what the tool is for.
  runListing(db::Statement(options.txtSQLStr), {col("TranD"), col("RequestNum"), col("HN"), {K::Name, {}},
                                                col("MASBirthDate"), col("MASS")},
             0, [this](const QStringList& items) {
               txtSQLResult += QStringLiteral("\n   ") + items.join(QStringLiteral(" , "));
               emit changed();
             });
}

}  // namespace tavren::worklist
