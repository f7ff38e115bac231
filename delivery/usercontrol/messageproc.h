// The interface of an add-in module of the delivery agent: a shared object
// in the modules directory exporting MessageProc, called once per message
// of a user (or list) whose control file names it.
//
//   directory    the user's mailbox directory (a list's spool directory)
//   messagePath  the message file; the module may change it in place, and
//                the delivery that follows uses it as the module left it
//   arguments    a 256-byte buffer holding the argument text of the
//                control line (empty when none); a text beginning with
//                "CharSet:" (any case) left in it names the character set
//                of the automatic reply. Its last byte is set to NUL after
//                the call.
// The result is not used. Each call runs in a child process with a time
// limit, so a module may crash or hang without harming the agent.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int MessageProc(const char* directory, const char* messagePath, char* arguments);

#ifdef __cplusplus
}
#endif

// Size of the argument buffer.
#define MESSAGEPROC_ARGUMENT_SIZE 256
