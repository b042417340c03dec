#include "CustomDBLink.h"

#include "EntryControls.h"

#include "client/core/ClientState.h"

namespace tavren::client::resultentry {

namespace {

CustomDBModule DefaultCustomDB() {
  CustomDBModule m;
  m.create = [] { return std::make_unique<clsCustomDB>(); };
  m.IsCustomDBActive = [] { return Client().CustomDBType > 0 && Client().NoDatabaseMode != 1; };
  // Without a HIS to look the patient up in there is nothing to report.
  m.CheckHISLastName = [](const QString&, const QString&, EntryControls& controls, const QString& label) {
    controls.SetVisible(label, false);
  };
  return m;
}

}  // namespace

CustomDBModule& CustomDB() {
  static CustomDBModule module = DefaultCustomDB();
  return module;
}

void ResetCustomDB() { CustomDB() = DefaultCustomDB(); }

}  // namespace tavren::client::resultentry
