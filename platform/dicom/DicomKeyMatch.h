#pragma once

// Query keys matched against the values of one answer, for the worklists that hold their entries
// in memory rather than in a database: the registration program's list and the client's
// registration worklist. An absent or empty key, and a key of stars only, match every value; "*"
// stands for any run of characters and "?" for exactly one; blanks around a key or a value do not
// count (they are a value's padding); a "\" between values of a key matches any one of them.

#include <QString>

namespace tavren::dicom {

// A key of an identifier or code (Patient ID, Accession Number): compared without regard to
// case, as every search of the suite compares (the archive's C-FIND too).
bool DicomTextKeyMatches(const QString& key, const QString& value);
// The same, with case: "a123" does not match A123.
bool DicomTextKeyMatchesWithCase(const QString& key, const QString& value);

// A key found anywhere inside the value (a family name inside a last name), without regard to
// case: "ABC" matches ABCD and XABC, "MIL*ER" MILLER and SMILLERS. An empty key matches every
// value.
bool DicomTextKeyContained(const QString& key, const QString& value);

// The component group of a Patient's Name key that selects, its trailing carets and blanks
// dropped: the alphabetic group (before the first "="), so "DOE^JOHN=XYZ" selects as DOE^JOHN;
// where the key leaves that group empty, the first group it does give ("=YAMADA^TARO" selects by
// its ideographic group). `index` receives which group it is (0 alphabetic, 1 ideographic, 2
// phonetic).
QString DicomNameKeyGroup(const QString& key, int* index = nullptr);

// A Patient's Name key against a name as an answer writes it (components joined by "^"), without
// regard to case. A key with a wildcard and no "^" is matched against the whole name ("MIL*" and
// "*ANN*" find MILLER^ANN); otherwise each component of the key against the same component of the
// name, an empty or starred component matching any ("MILLER^*", "^ANN"). The key's selecting
// group (DicomNameKeyGroup) is matched against the same group of the name.
bool DicomNameKeyMatches(const QString& key, const QString& name);

}  // namespace tavren::dicom
