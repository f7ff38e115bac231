// Reading a CGI/1.1 request: the response header, the environment and the
// form of a GET query or a urlencoded POST body.
#pragma once
#include <cstdio>
#include <string>

#include "cgi/form.h"

// Empties every field and request value.
void ClearForm(CgiForm& form);

// The environment a request is read from; tests pass their own.
struct CgiEnvironment {
    const char* (*get)(const char* name) = nullptr; // null: getenv
    std::FILE* body = nullptr;                     // null: stdin
};

// Appends the response header to `out` and reads the environment and the
// form. A POST whose CONTENT_LENGTH is over kCgiBodyMax, negative or not a
// number reads nothing and appends "The form is longer than 4095
// bytes.<BR>\n"; a POST of another media type appends "Input = %s\n" with
// the escaped media type. Both leave the form empty. Returns false when the
// request must run nothing (those two cases).
bool ReadCgiRequest(CgiForm& form, std::string& out, const CgiEnvironment& env = {});

// Decodes one "name=value" piece into its field (names without case, the
// last pair wins, unknown names and pieces without "=" ignored).
void ParseFormPair(CgiForm& form, std::string pair);
// Cuts `text` at "&" and parses every non-empty piece.
void ParseFormText(CgiForm& form, const std::string& text);

// %XX decoding in place: a "%" without two hex digits is dropped; a NUL
// (decoded or raw) ends the text. True when a NUL ended it.
bool UrlDecode(std::string& text);
void ReplaceChar(std::string& text, char from, char to);
// Removes the CR of every CR LF pair.
void CrLfToLf(std::string& text);
