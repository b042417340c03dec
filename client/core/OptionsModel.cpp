/*
 * Holds the text of the settings window's controls in values_, keyed by control name, and carries
 * it between the settings store and the client state. A table gives the controls their kind, store
 * key, default and writer; loading and saving walk lists of names and look each one up there.
 * LoadSettings logs a failed step and carries on, whereas a save stops at its first failed write.
 * Both end by reloading the client's settings, and loading and user saves then hand the connection
 * values to the client state through DefaultConnection. Check values pass through setValue, whose
 * click effects can change other controls, so the order of loading matters.
 */
#include "OptionsModel.h"

#include "ClientError.h"
#include "ClientState.h"
#include "Forms.h"
#include "General.h"
#include "InstitutionSecret.h"
#include "LogRoutines.h"
#include "SettingsLoad.h"
#include "TextRoutines.h"

#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <QDir>
#include <QMetaObject>
#include <QWidget>

#include <sys/stat.h>

namespace tavren::client {

namespace {

using K = OptionsKind;
using W = OptionsWriter;

// The five applications and sections of the window's keys.
#define VIEWER "PACS", "Viewer"
// Each of these macros expands to two initialisers, application and section, and so fills two
// neighbouring fields of a row. They are undefined again right after the table.
#define PMAIN "PACS", "Main"
#define TMAIN "TAVRENPACS", "MAIN"
#define SEARCHING "TAVRENPACS", "Searching"
// Rows with NONE have the writer W::None and stand in no load or save list. Their values live in
// the model alone or are handled by code of their own, such as the option groups and the keyword
// lists.
#define NONE "", ""

// The control name and the store key are separate: txtGetFolder, for instance, is kept under
// "txtLocalFolder", so a renamed control must keep its key or users lose their value. The writer
// tells who saves a row: the user save, the administrator save, each change at once, or none. In
// the captions "&&" shows as a single ampersand, and "&g" makes g the shortcut letter.
const std::vector<OptionsControl> kControls = {
    // User settings, tab "View".
    {"txtPlaySecs", "Play Milliseconds", K::Text, VIEWER, "PlayMS", "", W::User, false, false},
    {"txtZoomHeight", "height", K::Text, VIEWER, "ZoomHeight", "", W::User, false, false},
    {"txtZoomWidth", "width", K::Text, VIEWER, "ZoomWidth", "", W::User, false, false},
    {"txtZoomMag", "mag", K::Text, VIEWER, "ZoomMag", "", W::User, false, false},
    {"chkDefaultChangeAll", "Default Change All Images", K::Check, VIEWER, "DefaultChangeAll", "0", W::User, false, false},
    {"chkLabels", "Show Labels", K::Check, VIEWER, "ViewLabels", "0", W::User, false, false},
    {"chkVOILUT", "VOILUT", K::Check, VIEWER, "chkVOILUT", "1", W::User, false, false},
    {"chkLabelsAdd1", "Show Additional Labels", K::Check, VIEWER, "ViewLabelsAdd1", "1", W::User, false, false},
    {"AnatomicMarkers", "Anatomic Side Markers", K::Check, VIEWER, "ShowAnat", "1", W::User, false, false},
    {"chkAutoSelWL", "Auto Select W && L", K::Check, VIEWER, "chkAutoSelWL", "0", W::User, false, false},
    {"chkAutoOpenSlice", "Auto-open slice", K::Check, VIEWER, "chkAutoOpenSlice", "0", W::User, false, false},
    {"chkSyncScroll", "Sync-Scroll", K::Check, VIEWER, "chkSyncScroll", "0", W::User, false, false},
    {"chkAutoOpenLastExam", "Auto-Open Last Exam", K::Check, VIEWER, "chkAutoOpenLastExam", "0", W::User, false, false},
    {"chkShowPatientPhoto", "Show Patient Photo", K::Check, VIEWER, "chkShowPatientPhoto", "0", W::User, false, false},
    {"chkDisableMemoryMapping", "Disable Memory Mapping", K::Check, VIEWER, "chkDisableMemoryMapping", "0", W::User, false, false},
    {"chkAutoHide", "Auto-Hide Toolbar", K::Check, VIEWER, "AutoHide", "0", W::User, false, false},
    {"chkAutoPrintResult", "Direct Print (no preview)", K::Check, PMAIN, "chkAutoPrintResult", "0", W::User, false, false},
    {"chkAutoOpenResultEntry", "Auto Open Result Entry", K::Check, PMAIN, "chkAutoOpenResultEntry", "0", W::User, false, false},
    {"chkAutoSplitPrevious", "Auto Split Previous", K::Check, PMAIN, "chkAutoSplitPrevious", "0", W::User, false, false},
    {"chkAutoSearchPast", "Auto-Search Past Exams", K::Check, PMAIN, "chkAutoSearchPast", "0", W::User, false, false},
    {"txtAutoPrintCopies", "Auto Print Copies", K::Number, PMAIN, "txtAutoPrintCopies", "0", W::User, false, false},
    {"txtSplitWidth", "Width", K::Number, PMAIN, "txtSplitWidth", "0", W::User, false, false},
    {"txtSplitHeight", "Height", K::Number, PMAIN, "txtSplitHeight", "0", W::User, false, false},
    {"txtSplitTop", "Top", K::Number, PMAIN, "txtSplitTop", "0", W::User, false, false},
    {"txtSplitLeft", "Left", K::Number, PMAIN, "txtSplitLeft", "0", W::User, false, false},
    {"chkDisableMouseWheel", "Disable Mouse Wheel", K::Check, PMAIN, "chkDisableMouseWheel", "0", W::User, false, false},
    {"txtFontSizeAdjust", "Font Size Adjust:", K::Text, PMAIN, "txtFontSizeAdjust", "0", W::User, false, false},
    {"chkPortraitMonitor", "Portrait Monitor", K::Check, TMAIN, "chkPortraitMonitor", "0", W::User, true, false},
    {"chkOpenSecondary", "Dual Monitor", K::Check, TMAIN, "chkOpenSecondary", "0", W::User, true, false},
    {"chkBigLandscape", "Large Landscape Monitor", K::Check, TMAIN, "chkBigLandscape", "0", W::User, true, false},
    {"chkAutoMPR", "Auto-MPR (auto open series 2)", K::Check, TMAIN, "chkAutoMPR", "0", W::User, true, false},
    {"chkTraceMode", "TraceMode", K::Check, TMAIN, "chkTraceMode", "0", W::User, true, false},
    {"txtAddElement(0)", "Element 1:", K::Text, VIEWER, "0AddElement", "", W::AtOnce, false, false},
    {"txtAddElement(1)", "Element 2:", K::Text, VIEWER, "1AddElement", "", W::AtOnce, false, false},
    {"chkAutoGet", "Save to cache when opening", K::Check, SEARCHING, "chkAutoGet", "0", W::User, true, false},
    {"chkGetUseCache", "Use cache when opening Images", K::Check, SEARCHING, "chkGetUseCache", "0", W::User, true, false},
    {"chkAutoSync", "Auto-cache listed studies", K::Check, SEARCHING, "chkAutoSync", "0", W::User, true, false},
    {"chkGetUseCachedOnly", "For remote connections, only use cached images.", K::Check, SEARCHING, "chkGetUseCachedOnly", "0",
     W::User, true, false},
    // Tab "Connection".
    {"optCMove", "c-Move", K::Option, NONE, "", "", W::None, false, false},
    {"optCGet", "c-Get", K::Option, NONE, "", "", W::None, false, false},
    {"chkUseDicomRetrieve", "DICOM Image Retrieve  (instead of network file loading)", K::Check, PMAIN, "UseDicomRetrieve",
     "0", W::User, false, false},
    {"chkDICOMStudyList", "DICOM Study Listing", K::Check, PMAIN, "UseDicomStudyList", "0", W::User, false, false},
    {"RemoteNode", "Node Name or IP Address", K::Text, TMAIN, "RemoteNode", "", W::User, false, true},
    {"RemoteAE", "AE Name", K::Text, TMAIN, "RemoteAE", "", W::User, false, true},
    {"RemotePort", "Port Number", K::Text, TMAIN, "RemotePort", "104", W::User, false, true},
    {"CallingAE", "Calling AE Name to Use", K::Text, TMAIN, "CallingAE", "TAVREN", W::User, false, true},
    {"MoveDestination", "Move Destination", K::Text, TMAIN, "MoveDestination", "localhost", W::User, false, true},
    {"AEName", "This Application Entitiy Title", K::Text, TMAIN, "AEName", "TAVREN", W::User, false, true},
    {"Port", "Port to Listen On", K::Text, TMAIN, "Port", "104", W::User, false, true},
    {"StorageNode", "Node Name or IP Address", K::Text, TMAIN, "StorageNode", "", W::User, false, true},
    {"StoragePort", "Port Number", K::Text, TMAIN, "StoragePort", "", W::User, false, true},
    {"StorageAE", "AE Name", K::Text, TMAIN, "StorageAE", "", W::User, false, true},
    // Tab "Printing".
    {"PrintNode", "Node Name or IP Address", K::Text, TMAIN, "PrintNode", "", W::User, false, true},
    {"PrintPort", "Port Number", K::Text, TMAIN, "PrintPort", "104", W::User, false, true},
    {"PrintAE", "AE Name", K::Text, TMAIN, "PrintAE", "", W::User, false, true},
    {"PrintCallingAE", "Calling AE Name to Use", K::Text, TMAIN, "PrintCallingAE", "TAVREN", W::User, false, true},
    {"FilmSize", "Film Size", K::Text, TMAIN, "FilmSize", "", W::User, false, true},
    {"PrintOrientation", "Orientation", K::Text, TMAIN, "PrintOrientation", "", W::User, false, true},
    {"PrintFormat", "Print Format Name", K::Text, TMAIN, "PrintFormat", "", W::User, false, true},
    {"chkIncludeViewerTAVREN", "TAVREN", K::Check, PMAIN, "chkIncludeViewerTAVREN", "1", W::User, true, false},
    {"chkIncludeFreeViewer1", "MD", K::Check, PMAIN, "chkIncludeFreeViewer1", "0", W::User, true, false},
    {"chkIncludeFreeViewer2", "Zeltoe", K::Check, PMAIN, "chkIncludeFreeViewer2", "0", W::User, true, false},
    {"chkIncludeViewerEZ", "EZ", K::Check, PMAIN, "chkIncludeViewerEZ", "0", W::User, true, false},
    {"optPrintFormat1", "Header Print Hosp. Info", K::Option, NONE, "", "", W::None, false, false},
    {"optPrintFormat2", "Header Print Patient Info", K::Option, NONE, "", "", W::None, false, false},
    // Tab "Gender Keywords".
    {"txtKeywordsMale", "Male", K::Text, NONE, "", "", W::None, false, false},
    {"txtKeywordsFemale", "Female", K::Text, NONE, "", "", W::None, false, false},
    // Administrator, tab "Workstation Settings".
    {"chkUsePacsDBExamCodes", "Use PACS DB Exam Codes", K::Check, PMAIN, "UsePacsDBExamCodes", "0", W::Admin, false, false},
    {"chkTAVRENREsultEntry", "TAVREN Result Entry", K::Check, PMAIN, "TAVRENResultEntry", "0", W::Admin, false, false},
    {"chkAutoSMS", "Auto-prompt for e-mail / SMS", K::Check, PMAIN, "chkAutoSMS", "0", W::Admin, false, false},
    {"chkFingerSave", "Fingerprint Saving", K::Check, PMAIN, "chkFingerSave", "0", W::Admin, false, false},
    {"chkQAOnly", "Allow open only QA", K::Check, PMAIN, "chkQAOnly", "0", W::Admin, false, false},
    {"chkPasswordSaveResult", "Password on Result Saving ", K::Check, PMAIN, "chkPasswordSaveResult", "0", W::Admin, false, false},
    {"chkDisablePasteResultEntry", "Disable Paste on Result Entry", K::Check, PMAIN, "chkDisablePasteResultEntry", "0", W::Admin,
     false, false},
    {"chkAllowUserPrintResult", "Allow department users to Print Result", K::Check, PMAIN, "chkAllowUserPrintResult", "0",
     W::Admin, false, false},
    {"chkShowFindingsConclusion", "Show Findings && Conclusion", K::Check, PMAIN, "chkShowFindingsConclusion", "0", W::Admin,
     false, false},
    {"chkPrintDigitalSignature", "Print Si&gnature", K::Check, VIEWER, "chkPrintDigitalSignature", "0", W::Admin, false, false},
    {"chkHOMIS", "HOMIS", K::Check, PMAIN, "chkHOMIS", "0", W::Admin, false, false},
    {"chkCaldmoor", "Caldmoor", K::Check, PMAIN, "chkCaldmoor", "0", W::Admin, false, false},
    {"chkTavrenHISLink", "TAVREN HIS Link", K::Check, NONE, "", "", W::None, false, false},
    {"txtDatabaseType", "Custom DB Type:", K::Number, PMAIN, "txtDatabaseType", "0", W::Admin, false, false},
    {"txtDicomServer", "Dicom Server", K::Text, "tavrenPacs", "ServerInfoDICOM", "Server_Name", "", W::Admin, false, false},
    {"txtCacheFolder", "Cache Server", K::Text, PMAIN, "txtCacheFolder", "", W::Admin, false, false},
    {"txtGetFolder", "Local Get Folder", K::Text, PMAIN, "txtLocalFolder", "", W::Admin, false, false},
    {"txtLocalCacheFolder", "Local Cache folder", K::Text, PMAIN, "txtLocalCacheFolder", "", W::Admin, false, false},
    {"txtTempAttachPath", "Email temp Attach Path", K::Text, PMAIN, "txtTempAttachPath", "", W::Admin, false, false},
    {"txtTextFileResultsFolder", "Text File Results Folder", K::Text, PMAIN, "txtTextFileResultsFolder", "", W::Admin, false,
     false},
    {"optLinkBoth", "Both of below", K::Option, NONE, "", "", W::None, false, false},
    {"optLinkbyStudyID", "Study ID -> File Num", K::Option, NONE, "", "", W::None, false, false},
    {"optLinkbyAssessionNum", "Assession Num -> Request Num", K::Option, NONE, "", "", W::None, false, false},
    // Administrator, tab "Database": never saved.
    {"chkDebugMode", "Debug Mode", K::Check, NONE, "", "", W::None, false, false},
    {"CopyAllFrames", "Copy all Frames as separate images", K::Check, NONE, "", "", W::None, false, false},
    {"txtModality", "Modality for Coded Exams:", K::Text, NONE, "", "CR", W::None, false, false},
    // Administrator, tab "Width && Level".
    {"txtWLModality", "Modality:", K::Text, NONE, "", "", W::None, false, false},
    {"txtWLOrder", "Order:", K::Text, NONE, "", "", W::None, false, false},
    {"txtWLDescription", "Description:", K::Text, NONE, "", "", W::None, false, false},
    {"txtWLLevel", "Level:", K::Text, NONE, "", "", W::None, false, false},
    {"txtWLWidth", "Width:", K::Text, NONE, "", "", W::None, false, false},
};

#undef VIEWER
#undef PMAIN
#undef TMAIN
#undef SEARCHING
#undef NONE

// The order is part of the stored format: the position plus one is the number kept under
// HISLinkby, so optLinkbyStudyID at position 1 is stored as "2". LoadSettings maps the same
// numbers back, and inserting or moving an entry would change the meaning of values already
// stored.
const QStringList kLinkOptions{QStringLiteral("optLinkBoth"), QStringLiteral("optLinkbyStudyID"),
                               QStringLiteral("optLinkbyAssessionNum")};
// The first is stored as 0 and the second as 1 under HeaderPrint.
const QStringList kHeaderOptions{QStringLiteral("optPrintFormat1"), QStringLiteral("optPrintFormat2")};
// c-Move is stored as 1 and c-Get as 0 under RetrieveMode, the reverse of the header options'
// numbering.
const QStringList kRetrieveOptions{QStringLiteral("optCMove"), QStringLiteral("optCGet")};

// The design texts that the load replaces.
const std::pair<const char*, const char*> kDesignTexts[] = {
    {"RemoteNode", "localhost"}, {"RemotePort", "104"}, {"RemoteAE", "REMOTE_AET"}, {"CallingAE", "TAVREN"},
    {"AEName", "TAVREN"},        {"Port", "106"},       {"PrintAE", "ADVT"},       {"FilmSize", "8INX10IN"},
    {"PrintOrientation", "PORTRAIT"}, {"PrintFormat", "STANDARD\\1,1"}, {"txtModality", "CR"}, {"optCMove", "1"},
    {"optPrintFormat1", "1"}};

// Save User Settings, in its order.
const char* const kUserOrder[] = {
    "chkDefaultChangeAll", "chkAutoHide", "chkAutoOpenResultEntry", "chkAutoSplitPrevious", "chkAutoPrintResult",
    "txtAutoPrintCopies", "chkAutoOpenLastExam", "chkShowPatientPhoto", "chkDisableMemoryMapping", "txtPlaySecs",
    "txtSplitWidth", "txtSplitHeight", "txtSplitTop", "txtSplitLeft", "txtZoomHeight", "txtZoomWidth", "txtZoomMag",
    "chkAutoSearchPast", "chkAutoOpenSlice", "chkAutoSelWL", "chkLabels", "chkLabelsAdd1", "chkVOILUT", "chkSyncScroll",
    "AnatomicMarkers", "chkUseDicomRetrieve", "chkDICOMStudyList", "RemoteNode", "RemoteAE", "RemotePort", "CallingAE",
    "MoveDestination", "AEName", "Port", "StorageNode", "StoragePort", "StorageAE", "PrintNode", "PrintPort", "PrintAE",
    "PrintCallingAE", "FilmSize", "PrintOrientation", "PrintFormat", "chkAutoSync", "chkGetUseCachedOnly", "chkAutoGet",
    "chkGetUseCache", "chkDisableMouseWheel", "chkPortraitMonitor", "chkOpenSecondary", "chkBigLandscape",
    "chkIncludeViewerTAVREN", "chkIncludeFreeViewer1", "chkIncludeFreeViewer2", "chkIncludeViewerEZ", "txtFontSizeAdjust",
    "chkAutoMPR", "chkTraceMode", "RetrieveMode"};

// Save Admin Settings, in its order.
const char* const kAdminOrder[] = {
    "chkUsePacsDBExamCodes", "chkTAVRENREsultEntry", "chkAutoSMS", "chkFingerSave", "chkQAOnly", "chkPasswordSaveResult",
    "chkDisablePasteResultEntry", "chkHOMIS", "chkCaldmoor", "chkAllowUserPrintResult", "chkShowFindingsConclusion",
    "txtDicomServer", "txtTempAttachPath", "txtCacheFolder", "txtGetFolder", "txtLocalCacheFolder",
    "txtTextFileResultsFolder", "txtDatabaseType", "chkPrintDigitalSignature", "HeaderPrint", "HISLinkby"};

// The default for the cache, get and local cache folders. It depends on the system drive in the
// client state, so it is worked out at each load and cannot stand in the table.
QString savedImagesFolder() { return QDir(Client().SystemDrive).filePath(QStringLiteral("SavedImages")); }

QString stored(const char* app, const char* section, const char* key, const QString& def) {
  return QString::fromStdString(GetSetting(app, section, key, def.toStdString()));
}

// The number of a text as the check boxes and number boxes take it.
int tolerantInt(const QString& text) { return vb::CInt(vb::Val(text.toStdString())); }

// A check box knows 0 for clear, 1 for ticked and 2 for greyed. A stored 3 or -1 throws; during
// loading the surrounding step logs it and the control keeps the value it had.
int checkValue(int v) {
  if (v < 0 || v > 2) throw ClientError(QStringLiteral("Invalid property value"));
  return v;
}

// The attachment folder replaces "c:\temp": a private folder under the cache folder.
QString defaultAttachFolder() {
  const QString folder = QDir(QString::fromStdString(files::cacheDir().string())).filePath(QStringLiteral("temp"));
  // mkpath also succeeds when the folder exists, so the mode is set again on each call. 0700
  // leaves the attachments, which may hold patient data, open to the owning user alone.
  if (QDir().mkpath(folder)) ::chmod(QFile::encodeName(folder).constData(), 0700);
  return folder;
}

}  // namespace

// Hands out the constant table itself, so pointers and references to its rows stay valid as long
// as the program runs.
const std::vector<OptionsControl>& OptionsControls() { return kControls; }

// Compares names exactly, with case, and gives null for a name that is not in the table.
// loadControl's caller and write use the result without a test, so a name added to a load or save
// list needs a row in the table. RetrieveMode, HeaderPrint and HISLinkby have none, which is why
// write handles them before it looks here.
const OptionsControl* FindOptionsControl(const QString& name) {
  for (const OptionsControl& c : kControls)
    if (name == QLatin1String(c.name)) return &c;
  return nullptr;
}

// Fills the map directly, without notifying a listener. These texts matter when a load step fails,
// since the control then keeps them: "106" stays in Port until its setting has been read.
// txtModality is in no load list and keeps "CR" until it is edited.
OptionsModel::OptionsModel() {
  for (const auto& [name, text] : kDesignTexts) values_[QLatin1String(name)] = QLatin1String(text);
}

// A control that has not been set yet gives an empty text, the same as one that was set to empty;
// set tells the two apart with contains.
QString OptionsModel::text(const QString& control) const { return values_.value(control); }

// Reads the leading number of the text, so "12 cm" gives 12, and an empty or purely alphabetic
// text gives 0. Callers can therefore ask for the value of an unset check box and get a clear one.
int OptionsModel::value(const QString& control) const { return vb::CInt(vb::Val(values_.value(control).toStdString())); }

// The one place where a value changes after construction. An equal value is dropped, which keeps a
// listener that writes back the same text from going round in circles. The contains test lets the
// first setting of an empty text through, so that the control is recorded and announced.
void OptionsModel::set(const QString& control, const QString& value) {
  if (values_.value(control) == value && values_.contains(control)) return;
  values_[control] = value;
  // Called after the map is updated, so a listener that asks for the control's text gets the new
  // one.
  if (changed) changed(control);
}

void OptionsModel::setText(const QString& control, const QString& text) {
  // Compared before set, which overwrites the old text; afterwards the two would always be equal
  // and nothing would be saved.
  const bool changes = values_.value(control) != text;
  set(control, text);
  const OptionsControl* c = FindOptionsControl(control);
  // Only an edit through setText writes to the store here. Loading uses set for texts and so does
  // not write back what it has just read.
  if (changes && c && c->writer == W::AtOnce) SaveSetting(c->app, c->section, c->key, text.toStdString());
}

// Sets a number and then runs the click effect, but only when the number changes or the control
// had no value yet. The first load thus runs the effect even for 0, which is how chkGetUseCache
// reaches the client state when it is clear.
void OptionsModel::setValue(const QString& control, int v) {
  const bool changes = value(control) != v || !values_.contains(control);
  set(control, QString::number(v));
  if (changes) clickEffect(control);
}

// Goes through set and not setValue, so that clearing the other buttons does not start clickEffect
// again. An empty or unknown choice clears the whole group.
void OptionsModel::selectOption(const QStringList& group, const QString& chosen) {
  for (const QString& o : group) set(o, o == chosen ? QStringLiteral("1") : QStringLiteral("0"));
}

// Carries one control's change over to others. In LoadSettings the database type is read first,
// then chkCaldmoor, then chkHOMIS. On a first load with a stored type of 5 and both boxes ticked,
// the type goes from 5 to 3 and ends at 2. Clearing a box leaves the type where it is.
void OptionsModel::clickEffect(const QString& control) {
  // Greyed, value 2, does not count as ticked.
  const auto ticked = [&] { return value(control) == 1; };
  if (control == QStringLiteral("chkHOMIS") && ticked()) set(QStringLiteral("txtDatabaseType"), QStringLiteral("2"));
  else if (control == QStringLiteral("chkCaldmoor") && ticked()) set(QStringLiteral("txtDatabaseType"), QStringLiteral("3"));
  else if (control == QStringLiteral("chkTavrenHISLink") && ticked())
    set(QStringLiteral("txtDatabaseType"), QStringLiteral("1"));
  else if (control == QStringLiteral("chkGetUseCache")) Client().Settings.chkGetUseCache = value(control);
  else if (kLinkOptions.contains(control) && ticked()) selectOption(kLinkOptions, control);
  else if (kHeaderOptions.contains(control) && ticked()) selectOption(kHeaderOptions, control);
  else if (kRetrieveOptions.contains(control) && ticked()) selectOption(kRetrieveOptions, control);
}

// Runs one part of the load on its own, so that one unreadable setting costs that control alone
// and the rest still load. The message goes to the log, and the control keeps what it held before.
void OptionsModel::step(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("LoadSettings: ") + ErrorDescription(e));
  }
}

void OptionsModel::loadControl(const OptionsControl& c) {
  const QString name = QLatin1String(c.name);
  // Node values come from GetNodeSetting by key and default alone; the row's application, section
  // and kind play no part in reading them.
  if (c.node) {
    set(name, GetNodeSetting(QLatin1String(c.key), QLatin1String(c.def)));
    return;
  }
  const QString raw = stored(c.app, c.section, c.key, QLatin1String(c.def));
  switch (c.kind) {
    case K::Text:
      set(name, raw);
      break;
    // Stores the number and not the raw text, so "12 cm" becomes "12" and a text without a number
    // becomes "0".
    case K::Number:
      set(name, QString::number(tolerantInt(raw)));
      break;
    case K::Check:
      // A strict row converts the whole text, so "abc" fails and is logged, while the other rows
      // read the same text as 0. Both then have to pass the range check. setValue is used here so
      // that the click effects run during loading too.
      setValue(name, checkValue(c.strict ? vb::CInt(raw.toStdString()) : tolerantInt(raw)));
      break;
    // Option buttons share one stored number for each group, so LoadSettings sets them as groups.
    case K::Option:
      break;
  }
}

// Fills the model from the store in a fixed order. Fallbacks come after the values they mend,
// boxes with click effects after the database type they override, and the hand-over to the client
// state comes last, when all boxes have their values.
void OptionsModel::LoadSettings() {
  ClientState& s = Client();
  const auto load = [&](std::initializer_list<const char*> names) {
    // Every name gets a step of its own, so a bad value in the middle of a list does not cut off
    // the names behind it.
    for (const char* n : names) step([&] { loadControl(*FindOptionsControl(QLatin1String(n))); });
  };
  // 1, 2: the viewer's boxes, with their fallbacks for a missing, empty or zero value.
  load({"txtPlaySecs", "txtZoomHeight", "txtZoomWidth", "txtZoomMag", "chkDefaultChangeAll", "chkLabels", "chkVOILUT",
        "chkLabelsAdd1", "AnatomicMarkers", "chkAutoSelWL", "chkAutoOpenSlice", "chkSyncScroll", "chkPrintDigitalSignature",
        "chkAutoOpenLastExam", "chkShowPatientPhoto", "chkDisableMemoryMapping"});
  for (const auto& [box, fallback] : {std::pair{"txtPlaySecs", "1000"}, std::pair{"txtZoomHeight", "3000"},
                                      std::pair{"txtZoomWidth", "3000"}, std::pair{"txtZoomMag", "3"}})
    step([&] {
      // Val gives 0 for a text that does not start with a number as well, so "abc" in txtPlaySecs
      // becomes "1000", while "500 ms" counts as 500 and is left as stored.
      if (vb::Val(text(QLatin1String(box)).toStdString()) == 0) set(QLatin1String(box), QLatin1String(fallback));
    });
  // 3 to 8.
  load({"txtDatabaseType", "txtDicomServer", "chkUsePacsDBExamCodes", "chkTAVRENREsultEntry", "chkAutoSMS", "chkFingerSave",
        "chkDisableMouseWheel", "chkQAOnly", "chkPasswordSaveResult", "chkAutoPrintResult", "chkAutoOpenResultEntry",
        "chkAutoSplitPrevious", "chkShowFindingsConclusion", "chkAutoSearchPast", "txtAutoPrintCopies", "chkAutoHide",
        "txtSplitWidth", "txtSplitHeight", "txtSplitTop", "txtSplitLeft", "chkCaldmoor", "chkAllowUserPrintResult",
        "chkDisablePasteResultEntry", "chkUseDicomRetrieve", "chkDICOMStudyList", "chkHOMIS", "chkIncludeViewerTAVREN",
        "chkIncludeFreeViewer1", "chkIncludeFreeViewer2", "chkIncludeViewerEZ", "chkAutoGet", "chkGetUseCache", "chkAutoSync",
        "chkGetUseCachedOnly", "chkPortraitMonitor", "chkOpenSecondary", "chkBigLandscape"});
  for (const char* folder : {"txtCacheFolder", "txtGetFolder", "txtLocalCacheFolder"})
    step([&] {
      // Takes only the store key from the row; the default is the computed folder and not the one
      // in the table.
      const OptionsControl& c = *FindOptionsControl(QLatin1String(folder));
      set(QLatin1String(folder), stored(c.app, c.section, c.key, savedImagesFolder()));
    });
  load({"txtFontSizeAdjust", "chkAutoMPR", "chkTraceMode"});
  // 9, 10: the attachment and text-result folders.
  step([&] {
    // The emptiness test stands here and not in the default passed to stored, so a setting saved
    // as empty gets the private folder too, and that folder is made only when it is needed.
    QString path = stored("PACS", "Main", "txtTempAttachPath", QString());
    set(QStringLiteral("txtTempAttachPath"), path.isEmpty() ? defaultAttachFolder() : path);
  });
  step([&] {
    QString folder = stored("PACS", "Main", "txtTextFileResultsFolder", QString());
    // An empty setting gives the SavedResults folder on the system drive. Otherwise one trailing
    // separator of either style is cut off, so "C:\Results\" becomes "C:\Results".
    if (folder.isEmpty()) folder = QDir(s.SystemDrive).filePath(QStringLiteral("SavedResults"));
    else if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    set(QStringLiteral("txtTextFileResultsFolder"), folder);
    // The box was filled before these checks, so it shows the configured folder even when that
    // cannot be resolved or created; the log then names it.
    const QString native = NativeFolder(folder);
    if (native.isEmpty()) throw ClientError(QStringLiteral("Path not found: ") + folder);
    if (!QDir(native).exists() && !QDir().mkpath(native)) throw ClientError(QStringLiteral("Path not found: ") + folder);
  });
  // 11, 12: the HIS link and the header options.
  step([&] {
    // Cleared first, because a number other than 1 to 3 matches no branch below. The "0" that
    // write stores when no button is on thus loads as no button on again.
    selectOption(kLinkOptions, QString());
    const QString link = stored("PACS", "Main", "HISLinkby", QString());
    if (link.isEmpty() || link == QStringLiteral("1")) selectOption(kLinkOptions, QStringLiteral("optLinkBoth"));
    else if (link == QStringLiteral("2")) selectOption(kLinkOptions, QStringLiteral("optLinkbyStudyID"));
    else if (link == QStringLiteral("3")) selectOption(kLinkOptions, QStringLiteral("optLinkbyAssessionNum"));
  });
  step([&] {
    // 0 and any text without a number choose the first button, 1 the second; another number, such
    // as 2, leaves both off.
    const int header = tolerantInt(stored("PACS", "Main", "HeaderPrint", QStringLiteral("0")));
    if (header == 0) selectOption(kHeaderOptions, QStringLiteral("optPrintFormat1"));
    else if (header == 1) selectOption(kHeaderOptions, QStringLiteral("optPrintFormat2"));
    else selectOption(kHeaderOptions, QString());
  });
  // 13: the INI settings window, loaded hidden, reads tavrenpacs.ini into its boxes, so a damaged
  // file is said at start ("Check INI file."); it reads the file again each time it is shown.
  step([&] {
    // The slot is called by name, so the model needs no knowledge of the form's class. Without
    // such a form the step does nothing.
    if (QWidget* ini = DefaultForm(QStringLiteral("OptionsINI"))) QMetaObject::invokeMethod(ini, "LoadINI");
  });
  // 14: the presets' tabs.
  tabsOff_ = s.NoDatabaseMode == 1;
  // 15, 16: node boxes and the additional heading elements.
  load({"RemoteNode", "RemoteAE", "RemotePort", "CallingAE", "MoveDestination", "AEName", "Port", "StorageNode",
        "StoragePort", "StorageAE", "PrintNode", "PrintPort", "PrintAE", "PrintCallingAE", "FilmSize", "PrintOrientation",
        "PrintFormat", "txtAddElement(0)", "txtAddElement(1)"});
  // 17: retrieve mode; a text that is not a number leaves c-Move.
  step([&] {
    // The conversion comes before the selection, so a failure leaves the buttons untouched; on a
    // first load that is c-Move from the design texts. Of the numbers, only 1 means c-Move: 0 and
    // 2 both select c-Get.
    const int mode = vb::CInt(stored("PACS", "MAIN", "RetrieveMode", QStringLiteral("1")).toStdString());
    selectOption(kRetrieveOptions, mode == 1 ? QStringLiteral("optCMove") : QStringLiteral("optCGet"));
  });
  // 18.
  ReloadSettingsOptions();
  DefaultConnection();
}

// Copies the connection values from the model, not from the store, so it must run after loading,
// and it also picks up edits that have not been saved.
void OptionsModel::DefaultConnection() {
  ClientState& s = Client();
  s.ActiveRemoteNode = text(QStringLiteral("RemoteNode"));
  s.ActiveRemotePort = text(QStringLiteral("RemotePort"));
  s.ActiveCallingAE = text(QStringLiteral("CallingAE"));
  s.ActiveRemoteAE = text(QStringLiteral("RemoteAE"));
  s.ActiveDicomRetrieve = value(QStringLiteral("chkUseDicomRetrieve"));
  s.ActiveDicomStudyList = value(QStringLiteral("chkDICOMStudyList"));
  // Read from the box after the click effects, so a ticked chkHOMIS or chkCaldmoor can have
  // replaced the stored type by now.
  s.CustomDBType = value(QStringLiteral("txtDatabaseType"));
  s.RemoteSiteMode = false;
}

// Stores one entry of a save list, or throws with the store's reason. The three names handled
// first stand for whole groups of option buttons, which are turned into one number each.
void OptionsModel::write(const QString& control) {
  std::string why;
  bool ok = true;
  if (control == QStringLiteral("RetrieveMode")) {
    ok = SaveSetting("PACS", "MAIN", "RetrieveMode", value(QStringLiteral("optCGet")) == 1 ? "0" : "1", &why);
  } else if (control == QStringLiteral("HeaderPrint")) {
    ok = SaveSetting("PACS", "Main", "HeaderPrint", value(QStringLiteral("optPrintFormat1")) == 1 ? "0" : "1", &why);
  } else if (control == QStringLiteral("HISLinkby")) {
    // Stays 0 when no link button is on; otherwise the position plus one is stored, so
    // optLinkbyAssessionNum gives "3", the number LoadSettings expects for it.
    int link = 0;
    for (int i = 0; i < kLinkOptions.size(); ++i)
      if (value(kLinkOptions[i]) == 1) link = i + 1;
    ok = SaveSetting("PACS", "Main", "HISLinkby", std::to_string(link), &why);
  } else {
    const OptionsControl& c = *FindOptionsControl(control);
    // Check boxes are written as a plain number, so one without a value is stored as "0". Texts
    // and number boxes go out exactly as they stand in the box.
    const QString v = c.kind == K::Check ? QString::number(value(control)) : text(control);
    ok = SaveSetting(c.app, c.section, c.key, v.toStdString(), &why);
  }
  if (!ok) throw ClientError(QString::fromStdString(why));
}

// A failed write throws out of here to the caller: entries before it in the list are already
// stored, those after it are not, and the reload and DefaultConnection are skipped. The client
// state therefore changes only after a complete save.
void OptionsModel::SaveUser() {
  for (const char* name : kUserOrder) write(QLatin1String(name));
  ReloadSettingsOptions();
  DefaultConnection();
}

// Catches the failure itself and hands back its text, unlike SaveUser. Entries written before the
// failure stay stored.
bool OptionsModel::SaveAdmin(QString* error) {
  try {
    for (const char* name : kAdminOrder) write(QLatin1String(name));
  } catch (const std::exception& e) {
    if (error) *error = ErrorDescription(e);
    return false;
  }
  ReloadSettingsOptions();
  // A successful save locks the administrator tabs again. After a failure they stay open, so the
  // user can correct the value and save once more without the password.
  HideAdminSettings();
  return true;
}

// Meant to be called with the text so far at each change of the box. Once the password has
// matched, the lock stays open whatever is typed or erased afterwards, and the comparison is not
// repeated until HideAdminSettings closes it.
bool OptionsModel::txtPW_Change(const QString& text) {
  if (!adminUnlocked_ && AdminPasswordMatches(text)) adminUnlocked_ = true;
  return adminUnlocked_;
}

void OptionsModel::HideAdminSettings() { adminUnlocked_ = false; }

// Tabs 5 and 6 are the ones that tabsOff_ switches off. That flag is taken from NoDatabaseMode in
// LoadSettings, so a later change of the mode shows here only after another load.
bool OptionsModel::AdminTabEnabled(int tab) const { return !(tabsOff_ && (tab == 5 || tab == 6)); }

}  // namespace tavren::client
