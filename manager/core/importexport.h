// Export of a kind node's accounts, aliases or lists to a tab-separated
// file, and their import back: the line checker, the per-line import (each
// line all or nothing) and its summary.
#pragma once
#include <string>
#include <vector>

#include "manager/core/session.h"

// Lines longer than this (without the line end) are skipped whole.
constexpr size_t kMaxImportLineBytes = 2047;

// What one checked line holds; `reason` is empty when it may be imported.
struct ImportLine {
    std::vector<std::string> fields;
    std::string name; // accounts: after the cut
    std::string reason;
};

// The checker: splits `line` (no line end) at tabs and checks it as a line
// of `kind` ("User" 10 fields, "Ailases" 2, "MList" 19).
ImportLine CheckImportLine(const std::string& kind, const std::string& line);

// The tally of one import.
struct ImportSummary {
    int imported = 0;
    int existing = 0;
    int withoutPassword = 0;
    int skipped = 0;
    int failed = 0;
    struct Note {
        long line;
        std::string name;
        std::string reason;
    };
    std::vector<Note> notes; // each skipped or failed line, in order
};
// The box text of a summary.
std::string ImportSummaryText(const ImportSummary& summary);

// Commands 210, 32793, 32795 and 209, 32792, 32794 on the selected kind
// node. The export writes through a temporary file renamed over the chosen
// one (0600); the import shows one summary box and reloads the rows.
void OnExport(ManagerSession& s);
void OnImport(ManagerSession& s);
// The import without the file dialog (the benchmark's entry); the summary
// is returned instead of shown when `summary` is given.
void ImportFile(ManagerSession& s, const std::string& path, ImportSummary* summary = nullptr);
