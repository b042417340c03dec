/*
 * Loads and stores the export windows' check boxes through one table, which ties a box's name to
 * its settings key, its member of ExportOptions and its default in each window. Loading walks the
 * table for one window, and a click looks its box up in the same table. The viewer captions have a
 * small table of their own, and setting a viewer by caption changes the options in memory without
 * storing anything.
 */
#include "client/output/export/ExportOptions.h"

#include "client/core/LogRoutines.h"
#include "platform/settings/Settings.h"

#include <optional>

namespace tavren::client {

namespace {

struct OptionKey {
    const char* box;
    const char* key;
    bool ExportOptions::*member;
    std::optional<bool> managerDefault;  // nothing: the window does not read the key
    std::optional<bool> studioDefault;
};

// The box name and the key differ for chkUseJPEG, which is kept under "CDBurnUseJPEG", so look a
// box up here rather than using its name as the key.
const OptionKey kOptionKeys[] = {
    {"chkUseJPEG", "CDBurnUseJPEG", &ExportOptions::UseJPEG, false, std::nullopt},
    {"chkAnonymize", "chkAnonymize", &ExportOptions::Anonymize, false, false},
    {"chkIncludeResult", "chkIncludeResult", &ExportOptions::IncludeResult, true, true},
    {"chkIncludeViewerTAVREN", "chkIncludeViewerTAVREN", &ExportOptions::IncludeViewerTAVREN, true, false},
    {"chkIncludeFreeViewer1", "chkIncludeFreeViewer1", &ExportOptions::IncludeFreeViewer1, false, false},
    {"chkIncludeFreeViewer2", "chkIncludeFreeViewer2", &ExportOptions::IncludeFreeViewer2, false, false},
    {"chkIncludeViewerEZ", "chkIncludeViewerEZ", &ExportOptions::IncludeViewerEZ, false, false},
    {"chkKPACS", "chkKPACS", &ExportOptions::KPACS, std::nullopt, true},
    {"chkZIPEmail", "chkZIPEmail", &ExportOptions::ZIPEmail, std::nullopt, false},
};

constexpr const char* kApp = "PACS";
constexpr const char* kSection = "MAIN";

bool store(const char* key, bool value)
{
    std::string why;
    if (SaveSetting(kApp, kSection, key, value ? "1" : "0", &why))
        return true;
    LogMessage(QStringLiteral("Cannot store %1: %2").arg(QLatin1String(key), QString::fromStdString(why)));
    return false;
}

}  // namespace

ExportOptions LoadExportOptions(ExportWindow window)
{
    ExportOptions options;
    const ExportOptions design;
    for (const OptionKey& k : kOptionKeys) {
        const std::optional<bool> fallback = window == ExportWindow::Manager ? k.managerDefault : k.studioDefault;
        // A box this window does not read keeps its design state: UseJPEG stays true in the Export
        // Studio whatever is stored.
        if (!fallback)
            continue;
        const std::optional<std::string> stored = QuerySetting(kApp, kSection, k.key);
        // Text that is no number counts as 0, so " 1 " is on while "yes" and "" are off; the
        // default serves only a missing key.
        const bool value = stored ? QString::fromStdString(*stored).trimmed().toInt() != 0 : *fallback;
        options.*k.member = value;
        // With no key stored, the Export Manager's IncludeResult becomes true against a design
        // state of false, so "1" is written. A failed write is only logged, and the loaded value
        // still holds.
        if (value != design.*k.member)
            store(k.key, value);
    }
    return options;
}

bool StoreExportOption(const QString& box, bool value)
{
    for (const OptionKey& k : kOptionKeys)
        if (box.compare(QLatin1String(k.box), Qt::CaseInsensitive) == 0)
            return store(k.key, value);
    return false;
}

bool SetViewerByCaption(ExportOptions& options, const QString& caption, bool value)
{
    static const std::pair<const char*, bool ExportOptions::*> kCaptions[] = {
        {"TAVREN", &ExportOptions::IncludeViewerTAVREN}, {"MD", &ExportOptions::IncludeFreeViewer1},
        {"Zeltoe", &ExportOptions::IncludeFreeViewer2},  {"EZ", &ExportOptions::IncludeViewerEZ},
        {"KPACS", &ExportOptions::KPACS}};
    for (const auto& [text, member] : kCaptions)
        if (caption.trimmed().compare(QLatin1String(text), Qt::CaseInsensitive) == 0) {
            options.*member = value;
            return true;
        }
    return false;
}

}  // namespace tavren::client
