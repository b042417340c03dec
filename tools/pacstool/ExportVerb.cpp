#include "ExportVerb.h"

#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "client/core/StartUp.h"
#include "client/output/export/LocalPatientExport.h"
#include "platform/files/Folders.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

void exportErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

int exportLocal(int argc, char** argv, const std::vector<std::string>& args)
{
    QString patient, to, viewers;
    bool patientGiven = false, ownFolder = false, anonymize = false, noResult = false, viewersGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromStdString(args[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--patient") ok = patientGiven = value(patient);
        else if (a == "--to") ok = value(to);
        else if (a == "--viewers") ok = viewersGiven = value(viewers);
        else if (a == "--own-folder") ownFolder = true;
        else if (a == "--anonymize") anonymize = true;
        else if (a == "--no-result") noResult = true;
        else ok = false;
        if (!ok) {
            exportErr(QStringLiteral("export-local: unknown or incomplete option %1").arg(QString::fromStdString(a)));
            return 2;
        }
    }
    if (!patientGiven || to.isEmpty()) {
        exportErr(QStringLiteral("export-local: --patient FOLDER and --to DIR are needed"));
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    client::ResetClientState();
    client::SetLogSink(exportErr);
    client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
    client::InitModule();
    client::ReloadSettingsOptions();

    client::ExportOptions options = client::LoadExportOptions(client::ExportWindow::Studio);
    if (anonymize) options.Anonymize = true;
    if (noResult) options.IncludeResult = false;
    if (viewersGiven) {
        for (const char* caption : {"TAVREN", "MD", "Zeltoe", "EZ", "KPACS"})
            client::SetViewerByCaption(options, QLatin1String(caption), false);
        for (const QString& caption : viewers.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!client::SetViewerByCaption(options, caption, true)) {
                exportErr(QStringLiteral("export-local: no viewer box \"%1\"").arg(caption.trimmed()));
                return 2;
            }
    }
    client::ExportPatient(to, ownFolder, patient, options);
    return 0;
}

}  // namespace

bool runExportVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc)
{
    if (args.empty() || args[0] != "export-local")
        return false;
    rc = exportLocal(argc, argv, args);
    return true;
}

}  // namespace tavren::pacstool
