// The line areas of a connection record: inside the record while short,
// a mapping of the full size for a long line.
#include "access/server/buffers.h"

#include "access/server/server.h"

#include <sys/mman.h>

#include <cstring>

namespace {

// A mapping, not the heap: freed pages go back to the system at once, and
// pages a line never reached are never touched.
char* MapArea(size_t size)
{
    void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<char*>(area);
}

void UnmapArea(char** area, size_t size)
{
    if (*area) {
        ::munmap(*area, size);
        *area = nullptr;
    }
}

void UnmapRecvArea(SERVER_SESSION* s)
{
    UnmapArea(&s->pRecvArea, s->nRecvAreaSize);
    s->nRecvAreaSize = 0;
}

} // namespace

void InitLineBuffers(SERVER_SESSION* s)
{
    if (!s->RecvBuffer) {
        s->RecvBuffer = s->RecvInline;
    }
}

void InitSessionBuffers(POP3_SESSION* s)
{
    InitLineBuffers(s);
    if (!s->szCommand) {
        s->szCommand = s->CommandInline;
    }
}

void ReleaseLineBuffers(SERVER_SESSION* s)
{
    UnmapRecvArea(s);
    s->RecvBuffer = s->RecvInline;
    s->RecvInline[0] = '\0';
    s->nRecvLength = 0;
    s->nRestLength = 0;
}

void ReleaseSessionBuffers(POP3_SESSION* s)
{
    ReleaseLineBuffers(s);
    UnmapArea(&s->pCommandArea, kCommandSize);
    s->szCommand = s->CommandInline;
    s->CommandInline[0] = '\0';
}

void SetSessionCommand(POP3_SESSION* s, const char* text, size_t length)
{
    InitSessionBuffers(s);
    if (length > kCommandSize - 1) {
        length = kCommandSize - 1;
    }
    if (length >= kInlineLineSize) {
        if (!s->pCommandArea) {
            s->pCommandArea = MapArea(kCommandSize);
        }
        if (!s->pCommandArea) {
            length = kInlineLineSize - 1;
        }
    }
    s->szCommand = length >= kInlineLineSize ? s->pCommandArea : s->CommandInline;
    std::memcpy(s->szCommand, text, length);
    s->szCommand[length] = '\0';
}

void ReleaseCommandArea(POP3_SESSION* s)
{
    InitSessionBuffers(s);
    if (s->pCommandArea) {
        UnmapArea(&s->pCommandArea, kCommandSize);
        s->szCommand = s->CommandInline;
        s->CommandInline[0] = '\0';
    }
}

bool GrowRecvBuffer(SERVER_SESSION* s, size_t keep)
{
    InitLineBuffers(s);
    if (s->pRecvArea && s->RecvBuffer == s->pRecvArea) {
        return true;
    }
    if (!s->pRecvArea) {
        size_t size = CurrentProgram().maxLineLength + 1;
        s->pRecvArea = MapArea(size);
        if (!s->pRecvArea) {
            return false;
        }
        s->nRecvAreaSize = size;
    }
    std::memcpy(s->pRecvArea, s->RecvBuffer, keep);
    s->RecvBuffer = s->pRecvArea;
    return true;
}

size_t RecvBufferRoom(const SERVER_SESSION* s)
{
    return s->RecvBuffer && s->RecvBuffer == s->pRecvArea ? s->nRecvAreaSize : kInlineLineSize;
}

void PrepareNextLine(SERVER_SESSION* s)
{
    InitLineBuffers(s);
    size_t rest = s->nRestLength;
    if (rest > 0) {
        std::memmove(s->RecvBuffer, s->RecvBuffer + s->nRecvLength + 1, rest);
    }
    // The rest plus its NUL must fit where it goes.
    if (s->pRecvArea && rest < kInlineLineSize) {
        if (s->RecvBuffer == s->pRecvArea) {
            std::memcpy(s->RecvInline, s->pRecvArea, rest);
        }
        s->RecvBuffer = s->RecvInline;
        UnmapRecvArea(s);
    }
}
