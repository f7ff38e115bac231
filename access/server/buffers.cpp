// The line areas of a connection record: inside the record while short,
// a mapping of the full size for a long line.
#include "access/server/buffers.h"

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

} // namespace

void InitSessionBuffers(POP3_SESSION* s)
{
    if (!s->RecvBuffer) {
        s->RecvBuffer = s->RecvInline;
    }
    if (!s->szCommand) {
        s->szCommand = s->CommandInline;
    }
}

void ReleaseSessionBuffers(POP3_SESSION* s)
{
    UnmapArea(&s->pRecvArea, kRecvBufferSize);
    UnmapArea(&s->pCommandArea, kCommandSize);
    s->RecvBuffer = s->RecvInline;
    s->szCommand = s->CommandInline;
    s->RecvInline[0] = '\0';
    s->CommandInline[0] = '\0';
    s->nRecvLength = 0;
    s->nRestLength = 0;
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

bool GrowRecvBuffer(POP3_SESSION* s, size_t keep)
{
    InitSessionBuffers(s);
    if (s->RecvBuffer == s->pRecvArea) {
        return true;
    }
    if (!s->pRecvArea) {
        s->pRecvArea = MapArea(kRecvBufferSize);
        if (!s->pRecvArea) {
            return false;
        }
    }
    std::memcpy(s->pRecvArea, s->RecvBuffer, keep);
    s->RecvBuffer = s->pRecvArea;
    return true;
}

size_t RecvBufferRoom(const POP3_SESSION* s)
{
    return s->RecvBuffer && s->RecvBuffer == s->pRecvArea ? kRecvBufferSize : kInlineLineSize;
}

void PrepareNextLine(POP3_SESSION* s)
{
    InitSessionBuffers(s);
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
        UnmapArea(&s->pRecvArea, kRecvBufferSize);
    }
    if (s->pCommandArea) {
        UnmapArea(&s->pCommandArea, kCommandSize);
        s->szCommand = s->CommandInline;
        s->CommandInline[0] = '\0';
    }
}
