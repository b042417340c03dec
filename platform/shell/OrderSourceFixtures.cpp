/*
 * Builds the tables the order sources are read from, as numbered migration steps grouped by
 * logical database. Each list function returns steps whose lambdas create tables, indexes, columns
 * or a view through the MigrationContext and return false as soon as one call fails. Later steps
 * extend tables that earlier ones made, so the numbers are also the order of dependence. The entry
 * point first makes sure the databases exist, then hands the lists one by one to the migration
 * runner on the same connection and stops at the first that fails.
 */
#include "OrderSourceFixtures.h"

#include "platform/db/Migrations.h"

namespace tavren::shell {

namespace {

using db::ColumnType;
using db::MigrationContext;

// Every outcome but Failed counts as success, so a step can chain its calls with && without
// telling the other outcomes apart.
bool created(MigrationContext::Outcome o) { return o != MigrationContext::Outcome::Failed; }

// Types come from the connection's dialect, so one migration text serves each backend. Long texts
// such as interpretations and findings ask the dialect for ColumnType::Text without a width
// instead.
QString textColumn(MigrationContext& ctx, int width) { return ctx.dialect().type(ColumnType::Text, width); }
QString stamp(MigrationContext& ctx) { return ctx.dialect().type(ColumnType::DateTime); }
QString day(MigrationContext& ctx) { return ctx.dialect().type(ColumnType::Date); }

// Both loops of the first Radiology step run over this list, one to create the tables and one to
// unite them in the view. The tables must keep the same columns, since the view selects the same
// three from each.
const char* const kRequestTables[] = {"tbXRRequest", "tbMRIRequest", "tbULRequest", "tbCTRequest", "tbRequestMaster"};

std::vector<db::Migration> radiologyMigrations() {
  return {{1, QStringLiteral("radiology requests"), [](MigrationContext& ctx) {
             // The arguments fill the placeholders by number: %1 is text of 20, %2 the timestamp,
             // %3 text of 30, %4 of 100, %5 of 2 and %6 of 64, the greatest length of a DICOM UID.
             // RequestNum is thus text of 30 and the one column that must be filled.
             const QString columns =
                 QStringLiteral("IDNum %1, Transdate %2, RequestNum %3 NOT NULL, RoomID %1, RefNum %3, HospNum %1, "
                                "DoctorName %4, Code %1, RequestDoctorCode %1, swfin %5, RevenueID %5, StudyUID %6")
                     .arg(textColumn(ctx, 20), stamp(ctx), textColumn(ctx, 30), textColumn(ctx, 100), textColumn(ctx, 2),
                          textColumn(ctx, 64));
             // Each table comes before its index, whose name carries the table's to keep the five
             // apart, as in ix_tbXRRequest_RequestNum.
             for (const char* t : kRequestTables) {
               const QString name = QString::fromLatin1(t);
               if (!created(ctx.createTable(name, columns)) ||
                   !created(ctx.createIndex(QStringLiteral("ix_%1_RequestNum").arg(name), name, {QStringLiteral("RequestNum")})))
                 return false;
             }
             // The view is made by a plain CREATE VIEW, which fails when the name is taken, so a
             // view already there ends the step as done.
             if (ctx.tableExists(QStringLiteral("tbRadiologyRequests"))) return true;
             // SQLite keeps a view's tables in the view's own file, named without it.
             const bool qualify = ctx.dialect().backend() != db::Backend::SQLite;
             // Five SELECTs are joined by four UNION ALL. Nothing is merged: a request number held
             // in both tbXRRequest and tbRequestMaster gives two rows in the view.
             QStringList parts;
             for (const char* t : kRequestTables)
               parts << QStringLiteral("SELECT RequestNum, RevenueID, StudyUID FROM %1")
                            .arg(qualify ? ctx.table(QString::fromLatin1(t)) : QString::fromLatin1(t));
             return ctx.exec(db::Statement(QStringLiteral("CREATE VIEW %1 AS ")
                                               .arg(ctx.table(QStringLiteral("tbRadiologyRequests"))) +
                                           parts.join(QStringLiteral(" UNION ALL "))));
           }},
          {2, QStringLiteral("interpretation texts per modality group"), [](MigrationContext& ctx) {
             // One shape for the four tables. No column is declared NOT NULL and no index is made,
             // so codes may repeat or be missing.
             for (const char* t : {"tbCTInterpretation", "tbULInterpretation", "tbMRInterpretation", "tbXRInterpretation"})
               if (!created(ctx.createTable(QString::fromLatin1(t),
                                            QStringLiteral("Code %1, Description %2, Interpretation %3")
                                                .arg(textColumn(ctx, 150), textColumn(ctx, 255),
                                                     ctx.dialect().type(ColumnType::Text)))))
                 return false;
             return true;
           }},
          {3, QStringLiteral("revenues by modality"), [](MigrationContext& ctx) {
             return created(ctx.createTable(QStringLiteral("tbRadiologyRevenues"),
                                            QStringLiteral("RevenueID %1 NOT NULL, Revenue %2, DICOMModality %3")
                                                .arg(textColumn(ctx, 20), textColumn(ctx, 100), textColumn(ctx, 50))));
           }}};
}

// These tables go into build_file, which orderSourceDatabases does not list and this code does not
// create, so the database must be there before the step runs.
std::vector<db::Migration> catalogueMigrations() {
  return {{1, QStringLiteral("exam catalogues"), [](MigrationContext& ctx) {
             // The catalogues differ only in the names of their table, identifier and name
             // columns, so one loop builds them from this list.
             const struct {
               const char* table;
               const char* id;
               const char* name;
             } catalogues[] = {{"tbCoXrayExam", "XrayExamID", "XrayExam"},
                               {"tbcootherrevenue", "OtherRevenueID", "OtherRevenue"},
                               {"tbCoUltraExam", "UltraExamID", "UltraExam"},
                               {"tbCoCTExam", "CTExamID", "CTExam"}};
             for (const auto& c : catalogues) {
               // For tbCoCTExam this gives CTExamID as text of 20 that must be filled, CTExam as
               // text of 100 and the integer isSupply.
               QString columns = QStringLiteral("%1 %2 NOT NULL, %3 %4, isSupply integer")
                                     .arg(QString::fromLatin1(c.id), textColumn(ctx, 20), QString::fromLatin1(c.name),
                                          textColumn(ctx, 100));
               // Wrapping both sides in QLatin1String compares the characters; two bare const char
               // pointers would compare addresses. Only this catalogue gets the section column.
               if (QLatin1String(c.table) == QLatin1String("tbCoXrayExam"))
                 columns += QStringLiteral(", XraySectionID %1").arg(textColumn(ctx, 10));
               if (!created(ctx.createTable(QString::fromLatin1(c.table), columns))) return false;
             }
             return true;
           }}};
}

// The first step makes the six base tables. The second adds columns to hdocOrd and the third to
// hprovider and hpersonal, so neither can run before the first.
std::vector<db::Migration> homisMigrations() {
  return {{1, QStringLiteral("HOMIS orders"), [](MigrationContext& ctx) {
             // The code columns that recur between tables (hpercode, enccode, proccode, licno,
             // employeeid) share this one type, so joins compare values of equal width.
             const QString id = textColumn(ctx, 20), name = textColumn(ctx, 50);
             return created(ctx.createTable(QStringLiteral("hdocOrd"),
                                       QStringLiteral("prikey %1, dodate %2, hpercode %1, enccode %1, proccode %1, "
                                                      "licno %1, RequestNum %1")
                                           .arg(id, stamp(ctx)))) &&
                    created(ctx.createTable(QStringLiteral("hperson"),
                                       QStringLiteral("hpercode %1 NOT NULL, patlast %2, patfirst %2, patmiddle %2, "
                                                      "patbdate %3, patsex %4")
                                           .arg(id, name, day(ctx), textColumn(ctx, 1)))) &&
                    created(ctx.createTable(QStringLiteral("henctr"), QStringLiteral("enccode %1 NOT NULL").arg(id))) &&
                    created(ctx.createTable(QStringLiteral("hprocm"),
                                       QStringLiteral("proccode %1 NOT NULL, procdesc %2").arg(id, textColumn(ctx, 100)))) &&
                    created(ctx.createTable(QStringLiteral("hprovider"),
                                       QStringLiteral("licno %1 NOT NULL, employeeid %1").arg(id))) &&
                    created(ctx.createTable(QStringLiteral("hpersonal"),
                                       QStringLiteral("employeeid %1 NOT NULL, lastname %2, firstname %2, middlename %2")
                                           .arg(id, name)));
           }},
          // What the client's HIS link reads and writes: the order's key and status, the results
          // and films read for it, and the encounter's diagnoses.
          {2, QStringLiteral("HOMIS results, films and diagnoses"), [](MigrationContext& ctx) {
             // Placeholders are numbered anew in each call below: %3 is the unbounded text in
             // hradresult and hradfilm, but the one-character primediag in hencdiag, where the
             // 255-wide note is %2.
             const QString id = textColumn(ctx, 20), note = textColumn(ctx, 255);
             const QString text = ctx.dialect().type(ColumnType::Text);
             // The added columns carry no NOT NULL, so orders already in hdocOrd can stay, with
             // null there until something fills them.
             return created(ctx.addColumn(QStringLiteral("hdocOrd"), QStringLiteral("docointkey"), id)) &&
                    created(ctx.addColumn(QStringLiteral("hdocOrd"), QStringLiteral("dostat"), textColumn(ctx, 1))) &&
                    created(ctx.createTable(QStringLiteral("hradresult"),
                                            QStringLiteral("DOCOIntKey %1 NOT NULL, typefilm %2, notes %3, datemod %4, "
                                                           "radstat %5")
                                                .arg(id, textColumn(ctx, 5), text, stamp(ctx), textColumn(ctx, 1)))) &&
                    created(ctx.createTable(QStringLiteral("hradfilm"),
                                            QStringLiteral("DOCOIntKey %1 NOT NULL, typefilm %2, radcode %1, notes %3, "
                                                           "datemod %4")
                                                .arg(id, textColumn(ctx, 5), text, stamp(ctx)))) &&
                    created(ctx.createTable(QStringLiteral("hencdiag"),
                                            QStringLiteral("enccode %1, diagcode %1, tdcode %1, diagtext %2, primediag %3, "
                                                           "diagcode_ext %2")
                                                .arg(id, note, textColumn(ctx, 1))));
           }},
          // What the import of employees and doctors reads from a provider.
          {3, QStringLiteral("HOMIS provider passwords, classes and aliases"), [](MigrationContext& ctx) {
             return created(ctx.addColumn(QStringLiteral("hprovider"), QStringLiteral("provpassw"), textColumn(ctx, 50))) &&
                    created(ctx.addColumn(QStringLiteral("hprovider"), QStringLiteral("clscode"), textColumn(ctx, 10))) &&
                    created(ctx.addColumn(QStringLiteral("hpersonal"), QStringLiteral("empalias"), textColumn(ctx, 50)));
           }}};
}

// The worklist comes first because the second step adds a column to it; the results table of the
// third stands on its own.
std::vector<db::Migration> caldmoorMigrations() {
  return {{1, QStringLiteral("Caldmoor worklist"), [](MigrationContext& ctx) {
             return created(ctx.createTable(
                 QStringLiteral("xray_worklist"),
                 QStringLiteral("worklistid %1 NOT NULL, created %2, patientid %1, last_name %3, first_name %3, "
                                "middle_name %3, birthdate %4, gender %5, is_done integer, is_valid integer")
                     .arg(textColumn(ctx, 20), stamp(ctx), textColumn(ctx, 50), day(ctx), textColumn(ctx, 1))));
           }},
          // The request's accession identifier, which the worklist server's 2012 release matches.
          {2, QStringLiteral("Caldmoor accession identifier"), [](MigrationContext& ctx) {
             return created(ctx.addColumn(QStringLiteral("xray_worklist"), QStringLiteral("pemeid"), textColumn(ctx, 20)));
           }},
          // The results the client's HIS link writes; its times are MySQL's text form.
          {3, QStringLiteral("Caldmoor results"), [](MigrationContext& ctx) {
             // Here created and modified are text of 20, enough for the 19 characters of a form
             // like 2012-05-01 10:00:00, while created in xray_worklist is a real timestamp. The
             // flags are one-character text too, not integers as in the worklist.
             const QString id = textColumn(ctx, 20), text = ctx.dialect().type(ColumnType::Text);
             return created(ctx.createTable(
                 QStringLiteral("xray_results"),
                 QStringLiteral("worklistid %1 NOT NULL, created %2, patientID %1, pemeid %1, plate_no %1, View %3, "
                                "findings %4, conclusion %4, pemeresult %3, radiologist %3, dicom_path %3, dicom_file %3, "
                                "is_deleted %5, is_read %5, modified %2")
                     .arg(id, textColumn(ctx, 20), textColumn(ctx, 255), text, textColumn(ctx, 1))));
           }}};
}

std::vector<db::Migration> palvaneMigrations() {
  return {{1, QStringLiteral("PalVane worksheet"), [](MigrationContext& ctx) {
             // The two types cover the identifier and name columns of the single table below.
             // Status has no default, so a row inserted without it holds null.
             const QString id = textColumn(ctx, 20), name = textColumn(ctx, 50);
             return created(ctx.createTable(
                 QStringLiteral("worksheet"),
                 QStringLiteral("qnumber %1 NOT NULL, patient_id %1, patient_fname %2, patient_mname %2, "
                                "patient_lname %2, gender %3, birthdate %4, doctor_id %1, doctor_lname %2, "
                                "doctor_fname %2, doctor_mname %2, modality %5, item_code %1, study_desc %6, "
                                "Result %6, Status integer, TimeStamp %7, branch_code %1, remarks %6")
                     .arg(id, name, textColumn(ctx, 1), day(ctx), textColumn(ctx, 16), textColumn(ctx, 100), stamp(ctx))));
           }}};
}

}  // namespace

QStringList orderSourceDatabases() {
  return {QStringLiteral("Radiology"), QStringLiteral("HOMIS"), QStringLiteral("CALDMOOR"), QStringLiteral("PALVANE")};
}

// The comparison ignores case, but the answer has the spelling of the list: "caldmoor" gives
// "CALDMOOR". "HOMIS" matches neither entry and gives an empty string.
QString bareNamedSourceDatabase(const QString& source) {
  for (const char* own : {"CALDMOOR", "PALVANE"})
    if (source.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) return QString::fromLatin1(own);
  return {};
}

bool migrateOrderSourceFixtures(db::Connection& connection, QString* error) {
  // All databases are made sure of before the first migration, because each list below is run
  // against a database by name.
  for (const QString& d : orderSourceDatabases())
    if (!connection.ensureDatabase(d, error)) return false;
  // The component name is given apart from the database name. They differ for the catalogues,
  // whose database also belongs to the shell's own fixtures.
  const struct {
    const char* component;
    const char* database;
    std::vector<db::Migration> migrations;
  } fixtures[] = {{"Radiology", "Radiology", radiologyMigrations()},
                  {"build_file catalogues", "build_file", catalogueMigrations()},
                  {"HOMIS", "HOMIS", homisMigrations()},
                  {"CALDMOOR", "CALDMOOR", caldmoorMigrations()},
                  {"PALVANE", "PALVANE", palvaneMigrations()}};
  // A failure ends the run with that fixture's error; lists before it have already been run and
  // those after it are not tried.
  for (const auto& f : fixtures) {
    auto r = db::runMigrations(connection, QString::fromLatin1(f.component), QString::fromLatin1(f.database),
                               f.migrations);
    if (!r.ok) {
      if (error) *error = r.error;
      return false;
    }
  }
  return true;
}

}  // namespace tavren::shell
