// The configuration tables the control panel opens in the text editor:
// the delivery agent's gateway.dat and the receiver's tables, all in
// etc/zov/ below the root. A missing table is first made from its
// commented template; an existing one is never written.
#pragma once
#include <string>
#include <string_view>

// etc/zov/<fileName> below the root.
std::string PanelTablePath(const std::string& fileName);

// Opens the table `fileName` in the text editor, making it from `text`
// when it cannot be opened for reading. The new file appears whole
// (published under its name without replacing anything, so a link planted
// at the name is never followed); when that fails a box names the file and
// the error and no editor starts. An editor that cannot start is silent.
void EditPanelTable(const std::string& fileName, std::string_view text);

void EditGatewayTable();  // gateway.dat
void EditRelayTable();    // effect.dat
void EditOrdbTable();     // ordb.dat
void EditOrdbPassTable(); // passdb.dat
// virus.dat or mail.dat (one template for both).
void EditFilterFile(const char* fileName);
