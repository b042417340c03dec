/*
 * Moves the worklist server's options between their fields and the settings store, where each
 * value is text. The load methods fill the fields, giving a default where a key is absent, and
 * LoadQueryOptions() ends in ReadLiveOptions(), which the query handler also calls for each
 * request so that changed boxes take effect without a restart. SaveModeOptions() and SaveCustom()
 * write the fields as they stand; the static savers write only the value passed in and leave the
 * fields alone. A key has to be spelled alike, letter case aside, where it is loaded and where it
 * is saved.
 */
#include "WorklistOptions.h"

#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

namespace tavren::worklist {

namespace {

constexpr const char* kPacs = "PACS";
constexpr const char* kWorklist = "Modality Worklist";

QString get(const char* app, const char* section, const std::string& key, const char* def) {
  return QString::fromStdString(GetSetting(app, section, key, def));
}

// An option button holds Boolean text, read as every Boolean setting is ("True", "true", "1"
// and other numbers but 0); a text that is no Boolean leaves the button off.
bool option(const char* key, bool def) {
  try {
    return vb::CBool(GetSetting(kPacs, "Main", key, def ? "True" : "False"));
  } catch (const vb::VbError&) {
    return false;
  }
}

// A check box holds its value as an integer text; ticked when that is not 0.
bool check(const char* key, const char* def = "0") { return get(kWorklist, "Setting", key, def).trimmed().toInt() != 0; }

// Text goes out as UTF-8, the form get() reads back.
void put(const char* app, const char* section, const std::string& key, const QString& value) {
  SaveSetting(app, section, key, value.toStdString());
}

}  // namespace

void WorklistOptions::LoadAssignments() {
  optTAVREN = option("optTAVREN", true);
  optHOMIS = option("optHOMIS", false);
  optCaldmoor = option("optCaldmoor", false);
  optHL7 = option("optHL7", false);
  optPalVane = option("optPalVane", false);
  optCustom = option("optCustom", false);
  // The six buttons are one choice: each loaded as True clears those loaded before it, so a
  // site that sets only its own source (optHOMIS=True) gets it over TAVREN's default.
  bool* const buttons[] = {&optTAVREN, &optHOMIS, &optCaldmoor, &optHL7, &optPalVane, &optCustom};
  // The last True in list order wins: with optHOMIS and optPalVane both stored as True, only
  // optPalVane stays on. If none is True, `chosen` stays null, matches no button and leaves all
  // six off.
  bool* chosen = nullptr;
  for (bool* b : buttons)
    if (*b) chosen = b;
  for (bool* b : buttons) *b = b == chosen;
  // The port stays text and is not checked here.
  txtPort = get(kPacs, "Main", "WorklistPort", "105");
  txtHL7Folder = get(kPacs, "Main", "txtHL7Folder", "");
  txtInstName = get(kPacs, "Worklist", "txtInstName", "");
  RemoteNode = get(kPacs, "Worklist", "RemoteNode", "127.0.0.1");
  txtCustomConstr = get(kWorklist, "Setting", "txtCustomConstr", "");
  txtCustomSQL = get(kWorklist, "Setting", "txtCustomSQL", "");
  // The keys run from txtField0 to txtField10, one for each element.
  for (std::size_t i = 0; i < txtField.size(); ++i)
    txtField[i] = get(kWorklist, "Setting", "txtField" + std::to_string(i), "");
}

void WorklistOptions::LoadQueryOptions() {
  txtResultNumber = ResultQueryNumber();
  chkElementsProc[0] = check("ProcedureNameElementEnable0");
  chkElementsProc[1] = check("ProcedureNameElementEnable1");
  txtXRMachCodes = get(kWorklist, "Setting", "XRMachCodes", "CR");
  ReadLiveOptions();
}

// The first two boxes are on only for exactly "1" once trimmed, while the three read by check()
// are on for any integer but 0. A stored "2" thus ticks chkReturnModality but not chkGenStudyUID,
// and text that is no integer leaves any of them off.
void WorklistOptions::ReadLiveOptions() {
  chkGenStudyUID = get(kWorklist, "Setting", "EnableStudyUIDGeneration", "0").trimmed() == QStringLiteral("1");
  chkIncludeSupply = get(kWorklist, "Setting", "IncludeItemsHavingTaggingAsSupply", "0").trimmed() == QStringLiteral("1");
  chkEnableSection = check("XRSECTIONBUILD");
  chkReturnModality = check("chkReturnModality");
  chkReturnProcCode = check("chkReturnProcCode");
}

// Returned as unchecked text. The query handler asks for it before each row, so a new limit acts
// even on a running query, and text that is not a number fails that query.
QString WorklistOptions::ResultQueryNumber() { return get(kWorklist, "Settings", "ResultQueryNumber", "300"); }

// All six are written, the False ones too: a True left from an earlier choice could otherwise win
// at the next load.
void WorklistOptions::SaveModeOptions() const {
  const auto b = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
  put(kPacs, "Main", "optTAVREN", b(optTAVREN));
  put(kPacs, "Main", "optHOMIS", b(optHOMIS));
  put(kPacs, "Main", "optCaldmoor", b(optCaldmoor));
  put(kPacs, "Main", "optHL7", b(optHL7));
  put(kPacs, "Main", "optPalvane", b(optPalVane));
  put(kPacs, "Main", "optCustom", b(optCustom));
}

// Empty boxes are written as well, so clearing one replaces its stored text.
void WorklistOptions::SaveCustom() const {
  put(kWorklist, "Setting", "txtCustomConstr", txtCustomConstr);
  put(kWorklist, "Setting", "txtCustomSQL", txtCustomSQL);
  for (std::size_t i = 0; i < txtField.size(); ++i) put(kWorklist, "Setting", "txtField" + std::to_string(i), txtField[i]);
}

// "1" counts as ticked under both readings in ReadLiveOptions().
void WorklistOptions::SaveCheck(const char* key, bool on) {
  put(kWorklist, "Setting", key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void WorklistOptions::SavePort(const QString& port) { put(kPacs, "Main", "WorklistPort", port); }

void WorklistOptions::SaveHL7Folder(const QString& folder) { put(kPacs, "Main", "txtHL7Folder", folder); }

void WorklistOptions::SaveInstName(const QString& name) { put(kPacs, "Worklist", "txtInstName", name); }

void WorklistOptions::SaveRemoteNode(const QString& node) { put(kPacs, "Worklist", "RemoteNode", node); }

void WorklistOptions::SaveResultNumber(const QString& number) {
  // The section is "Settings", not the "Setting" of the other boxes, and has to match the one
  // ResultQueryNumber() reads.
  put("Modality WorkList", "Settings", "ResultQueryNumber", number.trimmed());
}

// Stored as given, with no trimming.
void WorklistOptions::SaveXRMachCodes(const QString& codes) { put(kWorklist, "Setting", "XRMachCodes", codes); }

}  // namespace tavren::worklist
