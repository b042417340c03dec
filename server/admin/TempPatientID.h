#pragma once
// The patient ID the receive path gives an arriving image whose patient ID already belongs to a
// patient of another name. Kept apart from the maintenance model so the receive path can call
// it without the screen's imaging.

#include <QString>

#include <optional>

namespace tavren::server {

class DataBase;

namespace admin {

// Eight random decimal digits followed by "t", never an ID that PatientTable holds when it is
// drawn. Nothing when the lookup fails (the failure is logged by the database layer).
std::optional<QString> NewTempPatientID(DataBase& database);

}  // namespace admin
}  // namespace tavren::server
