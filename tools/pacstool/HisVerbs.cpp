#include "HisVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/shell/HisFixtures.h"
#include "platform/shell/StandInUser.h"

#include <QCoreApplication>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void hisOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void hisErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

constexpr const char* kHisReadUsage = "usage: pacstool his-read --request R --patient P --modality M [--check]";

int hisFixture(bool demo) {
  QString why;
  auto connection = shell::openShellConnection(&why);
  if (!connection || (demo && !shell::addHisDemo(*connection, &why))) {
    hisErr(why);
    return 1;
  }
  hisErr(demo ? QStringLiteral("HIS fixtures and demo rows ready.") : QStringLiteral("HIS fixtures ready."));
  return 0;
}

int hisRead(const QString& request, const QString& patient, const QString& modality, bool check) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::SetLogSink(hisErr);
  // The Custom DB Type in force, as after a login.
  client::ReloadSettingsOptions();
  client::LoadInstitutionOptions();
  auto link = client::resultentry::CustomDB().create();
  link->MyobjExam = std::make_shared<client::clsExam>();
  link->RequestNum = request;
  link->PatientID = patient;
  link->Modality = modality;
  try {
    if (check) link->CheckRequest();
    else link->GetCustomDBResult();
  } catch (const std::exception& e) {
    hisErr(client::ErrorDescription(e));
    return 1;
  }
  const auto show = [](const char* name, const QString& value) { hisOut(QLatin1String(name) + QLatin1Char('=') + value); };
  show("CustomDBType", QString::number(client::Client().CustomDBType));
  const client::resultentry::clsCustomDB& h = *link;
  if (check) {
    for (const auto& [name, value] :
         {std::pair{"RequestWarnings", h.RequestWarnings}, {"INOUTPatType", h.INOUTPatType}, {"TransDate", h.TransDate},
          {"IDNum", h.IDNum}, {"Regdate", h.Regdate}, {"ProcessDate", h.ProcessDate}, {"ResultDate", h.ResultDate},
          {"PayDate", h.PayDate}, {"Radiologist", h.Radiologist}, {"Technologist", h.Technologist}, {"ItemCode", h.ItemCode}})
      show(name, value);
    return 0;
  }
  for (const auto& [name, value] :
       {std::pair{"RevenueID", h.RevenueID}, {"HospNum", h.HospNum}, {"AdmissionNum", h.AdmissionNum},
        {"RequestWarnings", h.RequestWarnings}, {"ImagingReason", h.ImagingReason}, {"Room", h.Room},
        {"SWFIN", h.SWFIN}, {"ItemCode", h.ItemCode}, {"ExamTaken", h.ExamTaken},
        {"RequestDoctorCode", h.RequestDoctorCode}, {"RadCode", h.RadCode}, {"Technologist", h.Technologist},
        {"VerifyUser", h.VerifyUser}, {"CustomDBResult", h.CustomDBResult},
        {"InterpretationPureText", h.InterpretationPureText}, {"HMO", h.MyobjExam->HMO}})
    show(name, value);
  hisOut(QStringLiteral("Details:"));
  std::fputs(QString(h.Details).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8().constData(), stdout);
  return 0;
}

}  // namespace

bool runHisVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || (args[0] != "his-fixture" && args[0] != "his-read")) return false;
  QCoreApplication app(argc, argv);
  if (args[0] == "his-fixture") {
    const bool demo = args.size() == 2 && args[1] == "--demo";
    if (args.size() > 2 || (args.size() == 2 && !demo)) {
      hisErr(QStringLiteral("usage: pacstool his-fixture [--demo]"));
      rc = 2;
      return true;
    }
    rc = hisFixture(demo);
    return true;
  }
  QString request, patient, modality;
  bool check = false, given = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const bool value = i + 1 < args.size();
    if (args[i] == "--request" && value) request = QString::fromStdString(args[++i]), given = true;
    else if (args[i] == "--patient" && value) patient = QString::fromStdString(args[++i]);
    else if (args[i] == "--modality" && value) modality = QString::fromStdString(args[++i]);
    else if (args[i] == "--check") check = true;
    else {
      hisErr(QLatin1String(kHisReadUsage));
      rc = 2;
      return true;
    }
  }
  if (!given) {
    hisErr(QLatin1String(kHisReadUsage));
    rc = 2;
    return true;
  }
  rc = hisRead(request, patient, modality, check);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool
