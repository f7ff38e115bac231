// Lines of a request message as byte strings: a NUL ends nothing, a line
// of any length is one line, of which the first kKeptChars are kept.
#pragma once
#include <cstdio>
#include <string>

class BodyLineReader {
public:
    static constexpr std::size_t kKeptChars = 255;

    explicit BodyLineReader(std::FILE* file) : file_(file) {}
    // The next line without its LF and a CR before it, cut to kKeptChars;
    // *length gets its full length. False at the end of the file.
    bool Next(std::string* line, std::size_t* length);

private:
    bool Fill();

    std::FILE* file_;
    char buffer_[65536];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};
