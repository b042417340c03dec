#pragma once
// The user's external tools: the list file "ExtTools.tls" in the viewer's data folder, the one
// launcher that starts a tool (no shell: the program with its arguments as a list), and the
// records the main frame's "E&xternal Tools" menu is built from.
//
// File layout, little-endian: FF FE, version int32 = 2, count int32, then count records of 2064
// bytes, each four zero-terminated UTF-16LE fields: title (256 characters), command (260),
// arguments (256), initial directory (260).

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tavren::ui {

struct ExtTool {
    QString title;
    QString command;    // full path of the program file
    QString arguments;
    QString directory;  // initial directory
};

inline constexpr int kExtToolRecordSize = 2064;
inline constexpr int kExtToolsVersion = 2;
// Characters each field holds before its terminator.
inline constexpr int kExtToolTitleChars = 255;
inline constexpr int kExtToolCommandChars = 259;
inline constexpr int kExtToolArgumentsChars = 255;
inline constexpr int kExtToolDirectoryChars = 259;

// Menu commands of the tools: 37500 + index; the greyed "(not configured)" entry of an empty list.
inline constexpr int ID_EXTERNAL_TOOL_FIRST = 37500;
inline constexpr int ID_EXTERNAL_TOOLS_NONE = 33258;

// The fields cut to what a record holds.
ExtTool FittedTool(const ExtTool& tool);

// The bytes of a list file.
QByteArray EncodeExtTools(const std::vector<ExtTool>& tools);
// The tools of a list file's bytes: empty for another mark or version; a count above the records
// present keeps the records that are there.
std::vector<ExtTool> DecodeExtTools(const QByteArray& bytes);

// "<data folder>ExtTools.tls".
std::string ExtToolsPath();
// Missing or unreadable: an empty list.
std::vector<ExtTool> ReadExtTools(const std::string& path);
// Through a temporary name; false when the file cannot be written.
bool WriteExtTools(const std::string& path, const std::vector<ExtTool>& tools);

// The program file exists, is a file and may be executed.
bool IsRunnableProgram(const QString& command);
// Starts the tool detached in its initial directory, its arguments split as a command line would
// be but never given to a shell. False with the reason when it does not start.
bool StartExternalTool(const ExtTool& tool, QString* error = nullptr);

struct ExtToolMenuRecord {
    int id = 0;
    QString text;
    bool enabled = true;
};
// The "E&xternal Tools" submenu: one entry per tool, or "(not configured)" greyed.
std::vector<ExtToolMenuRecord> ExternalToolsMenuRecords(const std::vector<ExtTool>& tools);

}  // namespace tavren::ui
