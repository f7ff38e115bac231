// A stand-in program for the tools the suite starts (text editor, file
// browser): it writes its arguments, one a line, to $ZOV_TEST_OUT, and the
// file appears whole by a rename, so it is complete once it exists.
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace testrecorder {

constexpr const char kArgvRecorder[] = R"(#!/bin/sh
out="$ZOV_TEST_OUT"
: > "$out.tmp"
for a in "$@"; do printf '%s\n' "$a" >> "$out.tmp"; done
mv "$out.tmp" "$out"
)";

// Writes the recorder to `path`, executable.
inline bool WriteArgvRecorder(const std::string& path)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << kArgvRecorder;
        if (!out) {
            return false;
        }
    }
    return chmod(path.c_str(), 0755) == 0;
}

} // namespace testrecorder
