// Writes one outlog line and one senderlog line at the current moment
// below ZOV_ROOT and prints the log files made with their contents, for
// the log tests that run it under faketime with a chosen zone.
#include "delivery/spool/agentstate.h"
#include "delivery/spool/deliverylogs.h"
#include "delivery/spool/spooltree.h"

#include "platform/files/files.h"

#include <cstdio>
#include <string>
#include <vector>

int main()
{
    SpoolRuntime runtime;
    runtime.spoolDir = DefaultMailSpoolPath();
    runtime.mailOutlogEnabled = 1;
    runtime.senderlogEnabled = 1;
    SetSpoolRuntime(runtime);
    SpoolTreeOptions options;
    options.outlog = options.senderlog = true;
    if (!CreateSpoolTree(runtime.spoolDir, options)) {
        return 2;
    }
    DeliveryContext context;
    context.messageId = "B0000000001@mx.example";
    context.logTag = "B0000000001";
    context.nextHop = "relay.example";
    context.sender = "from@example.org";
    context.acceptedList = "a@example.net ";
    outlog(&context, {});
    WriteSenderLog("trace\n");
    for (const char* dir : {kOutlogDir, kSenderlogDir}) {
        std::vector<FileEntry> entries;
        ListDirectory((runtime.spoolDir + dir).c_str(), nullptr, &entries);
        for (const FileEntry& entry : entries) {
            std::string text;
            ReadWholeFile((runtime.spoolDir + dir + entry.name).c_str(), &text);
            std::printf("%s%s: %s", dir, entry.name.c_str(), text.c_str());
        }
    }
    return 0;
}
