#pragma once
// The transfer syntax and the extra abstract syntaxes that the send queue offers when the
// storage node refuses its default presentation contexts. The choice is kept in the settings
// store; the program-wide values below are what the send queue reads, loaded at start-up and
// after each saved change.

#include <array>
#include <string>
#include <string_view>

namespace tavren::server {

struct TransferSyntaxRow {
  std::string_view description;  // as listed, with its leading blank
  std::string_view uid;          // empty: the send queue's default
};

// The choices offered, in their listed order.
const std::array<TransferSyntaxRow, 16>& transferSyntaxRows();

// The UID of the outgoing transfer syntax; empty means the default.
std::string OutgoingTransferSyntax();
// Abstract syntax UIDs, comma separated, that get their own presentation contexts.
std::string AdditionalContexts();

// Loads both program-wide values from the store.
void LoadTransferSyntaxSettings();

// Puts a transfer syntax in force without storing it: it holds until the next load.
void SetOutgoingTransferSyntax(std::string_view uid);

// Stores the three texts of the transfer-syntax window and loads the program-wide values from
// them. False (with a reason) when the store cannot be written; the values are loaded anyway
// from what the store holds.
bool SaveTransferSyntaxSettings(std::string_view description, std::string_view uid,
                                std::string_view additionalContexts, std::string* error = nullptr);

}  // namespace tavren::server
