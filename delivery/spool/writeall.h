// The whole-buffer write of the delivery agent's own files and of its
// pipe to a module's child process.
#pragma once
#include <cstddef>

// Writes all `size` bytes of `data` to `fd`, going on after interruptions;
// false (errno set) when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, std::size_t size);
