// The line areas of a connection record: the received line and the
// command text live in the record while they are short; a longer one gets
// a mapping of the full size (only its touched pages cost memory), given
// back once the line is worked on, so that no connection keeps what one
// long line needed.
#pragma once
#include "access/server/client.h"

#include <cstddef>

// Points RecvBuffer (and POP3's szCommand) at the record's own parts (a
// zero-filled record may skip it: the routines below do it when needed).
void InitLineBuffers(SERVER_SESSION* session);
void InitSessionBuffers(POP3_SESSION* session);
// Unmaps the long-line areas; the record may be freed afterwards.
void ReleaseLineBuffers(SERVER_SESSION* session);
void ReleaseSessionBuffers(POP3_SESSION* session);

// szCommand = the first `length` bytes of `text` (at most 131,071) and a
// NUL. Without memory for a long area the text is cut to 1,023 bytes.
void SetSessionCommand(POP3_SESSION* session, const char* text, size_t length);
// Gives a long command area back (szCommand is then emptied).
void ReleaseCommandArea(POP3_SESSION* session);

// Makes RecvBuffer the full-size area (the program's longest line and its
// NUL), keeping its first `keep` bytes; false when no memory is left.
bool GrowRecvBuffer(SERVER_SESSION* session, size_t keep);
// The room of RecvBuffer, its NUL included.
size_t RecvBufferRoom(const SERVER_SESSION* session);

// Before the next line is received: the rest kept behind the last line
// moves to the front of RecvBuffer, and the long area goes back when the
// rest fits in the record.
void PrepareNextLine(SERVER_SESSION* session);
