// The About page: the suite's version from its readme and the version found
// in each program file; and the two pages the sheet never shows, CAutoFile
// (made, never added) and Cssl (never made), with what their applies store.
#pragma once
#include <functional>
#include <string>

#include "control/core/page.h"

// The version search reads a file in pieces of this size; a match may
// straddle two of them.
constexpr size_t kVersionReadBuffer = 4096;
constexpr size_t kVersionChars = 127;
constexpr const char kPanelVersion[] = "2.27";
constexpr const char kReadmeFile[] = "README-EN.TXT";

// The version in `path`: the pattern is chosen by `component`, the
// program's name as the suite knows it: "v2." for one beginning with
// "readme", NUL + "2." for one beginning with "manager" (both without
// case), else "(2.". The first pattern followed by a digit whose text from
// the "2" runs at least four characters before a NUL gives that text (at
// most 127 characters), cut at its first ")" or blank; none, or a file
// that cannot be read, gives "unknown version".
std::string ReadComponentVersion(const std::string& component, const std::string& path);

class CAbout : public ControlPage {
public:
    explicit CAbout(PanelContext& context) : context_(context) {}
    const char* Title() const override { return "About"; }
    // Every showing reads every version again.
    void OnSetActive() override;
    void OnApply() override {}

    std::string title;      // "ZOV Mail Server (<suite version>)", at most 80 characters
    std::string components; // the component list, lines ending in CR LF

private:
    PanelContext& context_;
};

// The attachment page: shown nowhere, so it loads nothing; its apply
// stores the four values the delivery agent reads in the ZOVRS key.
class CAutoFile : public ControlPage {
public:
    explicit CAutoFile(PanelContext&) {}
    const char* Title() const override { return "attachment"; }
    // "Limits file attachment." and the character-set box follow the first switch.
    bool LimitEnabled() const { return announce; }
    bool CheckApply() override;
    void OnApply() override;

    bool announce = false;   // "Automatic attachment function of the file."
    bool annLimit = false;   // "Limits file attachment."
    int mixPriority = -1;    // "Receiving condition" 0, "Delivery condition" 1, none -1
    std::string defaultCode; // "Default's character code"
};
// The delivery agent reads DefaultCode with a 32-byte buffer.
constexpr size_t kDefaultCodeChars = 31;
const char* const* AutoFileCharsets(); // the drop-down's items, null-terminated

// Picks a file for a "View" button: true with `path` set when one was chosen.
class SslFileChooser {
public:
    virtual ~SslFileChooser() = default;
    virtual bool Run(const std::string& title, const std::string& filter, std::string& path) = 0;
};

// The certificate page: never made by the sheet; its apply stores
// Certificate and Private-Key, which no program reads.
class Cssl : public ControlPage {
public:
    enum Service { kSmtp, kPop3, kImap4 };
    Cssl(PanelContext&, SslFileChooser& chooser) : chooser_(chooser) {}
    const char* Title() const override { return "SSL"; }
    // "View": the chosen file into the field, and into the other two
    // services' fields of the same kind while those are empty.
    void OnView(Service service, bool privateKey);
    void OnApply() override;

    std::string certificate[3];
    std::string privateKey[3];

private:
    SslFileChooser& chooser_;
};
constexpr const char kSslFileFilter[] = "Files (*.pem)|*.pem|All Files (*.*)|*.*||";
