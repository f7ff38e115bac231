// Set-up of the IMAP4 benchmark: accounts by zovnet (their Argon2id hashes
// reused for dovecot's passwd-file), the messages written as the suite's
// folder files ("%010u-100000.MSG" and the "uid" file) and as a Maildir,
// the folders on both sides, the servers' settings, start and stop.
#include "fixture.h"
#include "tests/support/loopback.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace benchsetup;

namespace imap4bench {

namespace {

// Fills one temporary directory with the same mail for two servers, then starts and stops them.
// Prepare must succeed first: it stores the directory, ports and sessions in the Fixture, and the
// start functions and StopServers work from those fields. Message text comes from a small
// generator seeded by the message index, so repeated runs give the same bytes. Prepare and the
// start functions report failure by returning false with the reason in f->error.
const char* const kWords[] = {
    "account", "balance", "quarter", "meeting", "schedule", "report", "figures", "review", "budget", "office",
    "travel", "invoice", "summary", "project", "release", "network", "storage", "delivery", "customer", "service",
    "the", "and", "for", "with", "from", "about", "after", "before", "between", "during",
};

// About `size` bytes of lines of words, CR LF throughout.
std::string Text(unsigned seed, size_t size, bool withWord)
{
    std::string text;
    std::string line;
    size_t words = 0;
    while (text.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined. The word is
        // picked from bit 16 upwards because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        line += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
        // The count runs only when withWord is set, so the search word goes in once, after the
        // fortieth word. Forty words with their spaces take at most 360 bytes, so a text of 1,000
        // bytes reaches that point.
        if (withWord && ++words == 40) {
            line += std::string(" ") + kSearchWord;
        }
        // A line is at most 66 characters before its separating space, so an eight-letter word
        // brings it to 75 at the longest, or 92 with the search word added.
        if (line.size() > 66) {
            text += line + "\r\n";
            line.clear();
        } else {
            line += ' ';
        }
    }
    // The loop can end only just after a line was moved into text, so line is empty here and the
    // result closes with a blank line. The size is therefore a minimum, exceeded by up to a line.
    return text + line + "\r\n";
}

std::string Base64Lines(unsigned seed, size_t bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters stand for three bytes: 900 bytes give 1,200 characters, in 15 lines of 76
    // and one of 60. No '=' padding is written, so bytes has to be a multiple of 3.
    for (size_t i = 0; i < bytes * 4 / 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += kAlphabet[(seed >> 16) % 64];
        if (i % 76 == 75) {
            out += "\r\n";
        }
    }
    return out + "\r\n";
}

std::string FolderName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "Folder%03d", i + 1);
    return name;
}

// The suite's INBOX folder: the MailDirectory's subdirectory "INBOX".
std::string ZovMailDirectory(const Fixture* f, const SessionLogin& s)
{
    // Folders lie below this path, so the INBOX itself is ".../INETMAIL/INBOX/INBOX" and the
    // others are its siblings, such as ".../INETMAIL/INBOX/Folder001".
    return f->zovRoot + "/home/" + s.user + "/INETMAIL/INBOX";
}

// The last lines of a console file, joined by " | ".
std::string Tail(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::string out;
    // The size is tested first because subtracting 5 from a smaller unsigned size would wrap round
    // and skip every line.
    for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) {
        out += (out.empty() ? "" : " | ") + lines[i];
    }
    return out.empty() ? "(nothing)" : out;
}

} // namespace

std::string MakeMessage(int index)
{
    int number = index + 1;
    unsigned seed = 4711u + static_cast<unsigned>(index) * 7919u;
    bool withWord = false;
    // The hits are message numbers, counted from 1, so 2500 matches index 2499.
    for (int hit : kSearchHits) {
        withWord = withWord || hit == number;
    }
    char date[64];
    // The fields stay in range for large indexes: index 30 gives day 3 and 06:01:30.
    std::snprintf(date, sizeof date, "Mon, %d Jan 2024 %02d:%02d:%02d +0000", 1 + index % 28, index % 24,
                  index / 24 % 60, index % 60);
    std::string n = std::to_string(number);
    std::string m;
    m += "Return-Path: <sender" + std::to_string(index % 97) + "@bench.test>\r\n";
    m += "Received: from relay.bench.test (relay.bench.test [127.0.0.1])\r\n\tby mx.bench.test; " +
         std::string(date) + "\r\n";
    m += "Message-ID: <" + n + ".bench@mx.bench.test>\r\n";
    m += std::string("Date: ") + date + "\r\n";
    m += "From: \"Sender " + std::to_string(index % 97) + "\" <sender" + std::to_string(index % 97) +
         "@bench.test>\r\n";
    m += "To: Reader <reader@bench.test>, second@bench.test\r\n";
    if (index % 5 == 0) {
        m += "Cc: \"Third, Party\" <third@bench.test>\r\n";
    }
    // Index 0 also divides by 3; the second test keeps message 1 from replying to a message 0.
    if (index % 3 == 0 && number > 1) {
        m += "In-Reply-To: <" + std::to_string(number - 1) + ".bench@mx.bench.test>\r\n";
    }
    m += "Subject: Report " + n + " on the quarter's figures\r\n";
    m += "MIME-Version: 1.0\r\n";
    std::string boundary = "=_bench_" + n;
    // Divisibility by 4 is tested before 7, so index 28 becomes multipart/mixed, while 7 becomes
    // multipart/alternative.
    if (index % 4 == 0) {
        m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        m += "This is a multi-part message in MIME format.\r\n\r\n";
        m += "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
        m += Text(seed, 1200, withWord);
        m += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"figures-" + n +
             ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"figures-" +
             n + ".bin\"\r\n\r\n";
        m += Base64Lines(seed, 900);
        m += "--" + boundary + "--\r\n";
    } else if (index % 7 == 0) {
        m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
        m += "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
        m += Text(seed, 1000, withWord);
        m += "--" + boundary + "\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<html><body><p>\r\n";
        // The next seed makes the HTML text differ from the plain part. The search word is left
        // out here, so message 2500, which takes this branch, holds it once.
        m += Text(seed + 1, 1000, false);
        m += "</p></body></html>\r\n";
        m += "--" + boundary + "--\r\n";
    } else {
        m += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        m += Text(seed, 2000, withWord);
    }
    return m;
}

// Stops at the first failure it checks and leaves what was created so far; Remove deletes it
// through f->dir.
bool Prepare(Fixture* f, const Plan& plan)
{
    if (!MakeTempDir("zov-imap4bench", &f->dir)) {
        f->error = "mkdtemp failed";
        return false;
    }
    f->zovRoot = f->dir + "/zov";
    fs::create_directories(f->zovRoot);
    // Replaces a value already in the environment, and comes before the accounts and settings are
    // made.
    setenv("ZOV_ROOT", f->zovRoot.c_str(), 1);

    std::map<std::string, std::string> hashOf;
    if (!AddAccounts(f->zovRoot, 1 + plan.logonUsers, &f->sessions, &hashOf, &f->error)) {
        return false;
    }

    // Every account: the suite's INBOX folder and an empty Maildir.
    const std::string dvHome = f->dir + "/dovecot/home";
    std::string passwd;
    for (const SessionLogin& s : f->sessions) {
        std::string maildir = dvHome + "/" + s.user + "/Maildir";
        fs::create_directories(ZovMailDirectory(f, s) + "/INBOX");
        for (const char* sub : {"/cur", "/new", "/tmp"}) {
            fs::create_directories(maildir + sub);
        }
        passwd += DovecotPasswdLine(s, hashOf[s.user], dvHome + "/" + s.user);
    }

    // Account 0: the messages in UID order on both sides, and the folders.
    const SessionLogin& owner = f->sessions[0];
    std::string inbox = ZovMailDirectory(f, owner) + "/INBOX";
    std::string maildir = dvHome + "/" + owner.user + "/Maildir";
    for (int i = 0; i < plan.messages; ++i) {
        std::string text = plan.make(i);
        char zovName[32];
        std::snprintf(zovName, sizeof zovName, "/%010u-100000.MSG", static_cast<unsigned>(i + 1));
        char dvName[64];
        // The leading number grows with i, so the names sort in message order. Nothing follows
        // ":2,", so the message starts without flags.
        std::snprintf(dvName, sizeof dvName, "/cur/%d.M%dP1.bench:2,", 1700000000 + i, i);
        if (!WriteFile(inbox + zovName, text, 0600) || !WriteFile(maildir + dvName, text, 0600)) {
            f->error = "writing the messages failed";
            return false;
        }
    }
    // The file holds the first number no message uses: 10001 after 10,000 messages.
    if (!WriteFile(inbox + "/uid", std::to_string(plan.messages + 1), 0600)) {
        f->error = "writing the uid file failed";
        return false;
    }
    for (int i = 0; i < plan.folders; ++i) {
        fs::create_directory(ZovMailDirectory(f, owner) + "/" + FolderName(i));
        for (const char* sub : {"/cur", "/new", "/tmp"}) {
            // In the Maildir++ layout a subfolder is a directory with a leading dot inside the
            // Maildir, marked by an empty maildirfolder file.
            fs::create_directories(maildir + "/." + FolderName(i) + sub);
        }
        WriteFile(maildir + "/." + FolderName(i) + "/maildirfolder", "");
    }
    // Runs once the mail tree is complete; the run and state directories and the passwd file are
    // created afterwards and are not covered by this call.
    ChownTree(f->dir + "/dovecot", kMailUid);
    fs::create_directories(f->dir + "/dovecot/run");
    fs::create_directories(f->dir + "/dovecot/state");
    WriteFile(f->dir + "/dovecot/passwd", passwd, 0644);

    // The suite's settings.
    f->zovPort = loopback::FreePort();
    const std::string zovreg = BinDir() + "/zovreg";
    const char* own = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D";
    const char* ownParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";
    const char* global = "SOFTWARE\\KAVRO\\NQT";
    // Keys are made before values are set in them, and the first command with a non-zero exit
    // status ends the chain.
    bool ok = Run({zovreg, "mkkey", ownParameters}) == 0 && Run({zovreg, "mkkey", global}) == 0 &&
              Run({zovreg, "set", ownParameters, "PortNo", "dword", std::to_string(f->zovPort)}) == 0 &&
              Run({zovreg, "set", global, "HostName", "sz", "localhost"}) == 0 &&
              Run({zovreg, "set", own, "Timeout", "dword", "300"}) == 0;
    if (!ok) {
        f->error = "zovreg failed";
        return false;
    }

    // Dovecot: no imaps listener, and no per-user cap on the logon runs.
    f->dovecotPort = loopback::FreePort();
    std::string d = f->dir + "/dovecot";
    WriteFile(d + "/dovecot.conf", DovecotConfig(d, "imap", f->dovecotPort,
                                                 "  inet_listener imaps {\n    port = 0\n  }\n",
                                                 "mail_max_userip_connections = 1000\n"));
    return true;
}

bool StartZovimap4d(Fixture* f)
{
    std::string program = BinDir() + "/zovimap4d";
    // Tested before the spawn so that a missing program gives its own reason instead of a failed
    // wait for the greeting.
    if (access(program.c_str(), X_OK) != 0) {
        f->error = "zovimap4d is not built (" + program + ")";
        return false;
    }
    f->zovPid = Spawn({program, "-debug"}, f->dir + "/zovimap4d.console");
    if (!WaitGreets(f->zovPort, "* OK", "a LOGOUT\r\n")) {
        f->error = "zovimap4d did not greet; its console ends: " + Tail(f->dir + "/zovimap4d.console");
        return false;
    }
    return true;
}

bool StartDovecot(Fixture* f)
{
    // With -F dovecot stays in the foreground, so the stored pid is the master process that
    // StopServers has to signal.
    f->dovecotPid = Spawn({"/usr/sbin/dovecot", "-F", "-c", f->dir + "/dovecot/dovecot.conf"}, f->dir + "/dovecot.out");
    if (!WaitGreets(f->dovecotPort, "* OK", "a LOGOUT\r\n")) {
        f->error = "dovecot did not greet";
        return false;
    }
    return true;
}

void StopServers(Fixture* f)
{
    Stop(&f->zovPid, SIGINT);
    Stop(&f->dovecotPid, SIGTERM);
}

void Remove(Fixture* f)
{
    // The servers work inside the directory, so they are stopped before it is deleted. The
    // error_code overload keeps a failed deletion from throwing.
    StopServers(f);
    if (!f->dir.empty()) {
        std::error_code ec;
        fs::remove_all(f->dir, ec);
    }
}

} // namespace imap4bench
