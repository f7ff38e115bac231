// Template pages of the user CGI: a page file of the site filled with the
// form's values at its markers, every value escaped for HTML.
#pragma once
#include <string>

#include "cgi/form.h"
#include "cgi/sitedir.h"

// The longest piece of a template line handled at a time.
constexpr size_t kTemplatePieceChars = 255;

// & < > " ' as entities.
std::string HtmlEscape(const std::string& text);
// Percent-encodes every byte but [A-Za-z0-9-_.~].
std::string UrlEncode(const std::string& text);

// Fills one piece (at most kTemplatePieceChars characters): the first
// marker of the table decides; "%%" becomes "%", a value marker's first
// "%s" its escaped value; the members and lists markers give their lines.
std::string FillTemplatePiece(const std::string& piece, const CgiForm& form);
// Appends the page `page` of the site to `out`; a page that cannot be
// opened appends "file not found. (%s)<BR>\n" with the escaped page name.
void SendTemplate(std::string& out, const CgiForm& form, const CgiSite& site, const char* page);

// Enumerates the subkeys of the HKLM key from index 0 until the
// enumeration fails, appending each as a member line (asLinks 0) or a
// link with the mode `next` (asLinks 1) to `out` when given; returns the
// number of enumeration calls (0 when the key cannot be opened).
int ListSubKeys(const char* key, std::string* out, int asLinks, const std::string& next = "");
