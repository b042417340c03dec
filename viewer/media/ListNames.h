#pragma once
// Study lists name their files relative to a root folder with "\" between the components, as a
// DICOMDIR's Referenced File ID does. This is the one place where such a name becomes a native
// path: every reader or copier of list names goes through it.

#include <string>

namespace tavren::media {

// Whether a list name may be resolved at all: not empty, no leading separator, no empty, "."
// or ".." component, no NUL, ":" or "/" anywhere.
bool IsSafeListName(const std::string& name);

// The rule of a DICOMDIR's Referenced File ID, in the words a refusal gives: readers on every
// system, and the disc's own file system, rely on names of this form.
extern const char* const kFileIdRule;

// Why ResolveListName refused a name: true when the name itself is malformed (empty, an empty,
// "." or ".." component that stays under the root, a "/", ":" or NUL in a component; a DICOMDIR
// separates components by "\" only), false when it is well formed but leads outside the root
// (".." above it, or a link out of it).
bool IsMalformedListName(const std::string& name);
// The words that head a list of records so refused, after "DICOMDIR record(s) ": the viewer's
// box and the client's import summary say the same.
extern const char* const kOffDiscRecordWords;    // "naming a file outside the disc"
extern const char* const kMalformedRecordWords;  // "with a malformed File ID (...)"

// Whether a list name may stand in a DICOMDIR as a Referenced File ID: 1 to 8 components, each of
// 1 to 8 characters that are upper-case letters A-Z, digits 0-9 or "_".
bool IsFileId(const std::string& name);

// The native path of `name` under `root` (a folder, with or without its trailing "/"): the exact
// path when it exists, else each component matched without regard to case and then to a version
// suffix (Linux mounts a disc without Rock Ridge in lower case and may keep ";1", so the DICOMDIR
// names IMAGES\IM0001 while the file is images/im0001;1). Empty when the name is refused or the
// path would lead outside the root, also through a link; a name that matches nothing gives its
// exact path, which then fails to open. Every reader that follows a DICOMDIR goes through here.
std::string ResolveListName(const std::string& root, const std::string& name);

// A value as the lists show and compare it: without the blanks and NULs that pad it to an even
// length in the file ("Study 1 " is listed as "Study 1").
std::string ListText(std::string value);

// The root folder as the lists keep it: ending in "/".
std::string WithTrailingSeparator(const std::string& folder);

}  // namespace tavren::media
