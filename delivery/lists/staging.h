// The chunk set of one distribution is built in a staging directory inside
// the list directory, named by a dot and the message's base name, where
// neither the recovery nor the list pass looks: the list message, then
// each chunk's message and recipient file, each complete and durable, then
// the ready mark. Only then do the chunks move into the list directory,
// message first, so a kill leaves either no chunk of the message (an
// unready set, dropped) or a set that can be finished.
#pragma once
#include "platform/base/wintypes.h"

#include <stop_token>
#include <string>
#include <vector>

// <listDir>.<base>/
std::string StagingDirectory(const std::string& listDir, const std::string& base);
// The list message inside it, which every chunk message is copied from.
std::string StagedListMessage(const std::string& stagingDir, const std::string& base);

bool StagingExists(const std::string& stagingDir);
bool StagingReady(const std::string& stagingDir);
// Deletes the staging directory with what it holds.
void DropStaging(const std::string& stagingDir);

// One chunk to stage: its entry name and the text of its recipient file.
struct StagedChunk {
    std::string name;
    std::string recipients;
};

// Copies the list message to each chunk's message, writes each recipient
// file, then the ready mark; all durable. 0 or the layer's code.
DWORD StageChunks(const std::string& stagingDir, const std::string& listMessage,
                  const std::vector<StagedChunk>& chunks, std::stop_token stop);

// Moves the staged chunks of a ready set into the list directory, each
// message before its recipient file (a message lost by an earlier, killed
// move is copied again from the list message), then removes the staging
// directory. `tag` prefixes the trace lines. 0 or the layer's code.
DWORD MoveStagedChunks(const std::string& listDir, const std::string& stagingDir, const std::string& base,
                       const std::string& tag, std::stop_token stop);
