// Fixture of the list distribution's tests: the queue fixture (a private
// spool and the agent's settings) with list keys, members and aliases made
// in the registry, a posted entry in the queue, and readers of the chunk
// entries a distribution leaves in a list directory.
#pragma once
#include "delivery/local/aliases.h"
#include "delivery/local/lists.h"
#include "delivery/queue/tests/queuetest.h"
#include "delivery/spool/queueentry.h"

#include "platform/registry/registry.h"
#include "tests/support/regwrites.h"

#include <map>

class ListsTest : public QueueTest, protected RegistryWrites {
protected:
    static std::string Key(const std::string& list) { return std::string(kListsKey) + "\\" + list; }

    // A list with its members (key names as written).
    static void MakeList(const std::string& list, const std::vector<std::string>& members)
    {
        MakeKey(Key(list) + "\\Members");
        for (const std::string& m : members) {
            MakeKey(Key(list) + "\\Members\\" + m);
        }
    }
    static void Alias(int number, const std::string& alias, const std::string& mappedTo)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", number);
        const std::string key = std::string(kAliasesKey) + "\\" + name;
        SetText(key, "Alias", alias);
        SetText(key, "MappedTo", mappedTo);
    }

    // The entry `base` in the queue, claimed, as the pass hands it on:
    // the context's recipient is `to`.
    void Post(DeliveryContext* c, const std::string& base, const std::string& to,
              const std::string& message = "From: s@x.example\r\nSubject: hi\r\n\r\nbody\r\n")
    {
        Write(queue_ + base + ".MSG", message);
        Write(queue_ + base + ".$CP", RcpText({to}));
        c->messageId = base + "@a.example";
        c->logTag = base;
        c->ehloName = "a.example";
        c->sender = "s@x.example";
        c->recipient = to;
        c->messagePath = queue_ + base + ".MSG";
        c->rcpPath = queue_ + base + ".$CP";
        c->acceptedPath = queue_ + base + ".$OK";
        c->refusedPath = queue_ + base + ".$NG";
    }

    std::string ListDir(const std::string& list) { return spool_ + "lists/" + list + "/"; }

    // Chunk entry name -> its recipients, of the complete entries (".RCP"
    // with a ".MSG") of a list directory; `loose` gets every other file.
    std::map<std::string, QueueEntry> Chunks(const std::string& dir, std::vector<std::string>* loose = nullptr)
    {
        std::map<std::string, QueueEntry> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            const std::string base = name.substr(0, name.rfind('.'));
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".RCP") == 0 &&
                std::filesystem::exists(dir + base + ".MSG")) {
                QueueEntry entry;
                EXPECT_TRUE(ReadQueueEntry((dir + name).c_str(), &entry)) << name;
                out[base] = entry;
            } else if (!(name.size() > 4 && name.compare(name.size() - 4, 4, ".MSG") == 0 &&
                         std::filesystem::exists(dir + base + ".RCP"))) {
                if (loose) {
                    loose->push_back(name);
                }
            }
        }
        return out;
    }
};
