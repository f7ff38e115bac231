// The layer's own message table: one text for every code it returns.
#include "platform/base/errortext.h"

namespace {
// Maps a status code to a fixed English text by searching a constant table from top to bottom. The
// table is built at compile time and never changes, so look-ups need no lock and no setup call.
// Results point straight into it: callers neither free nor modify them, and they stay valid as
// long as the program runs. Nothing here reads or sets the last error; the caller passes the code
// it wants explained.
struct Entry {
    // Should be unique in the table: of two entries with the same code, the search would only ever
    // reach the first.
    DWORD code;
    // Ends with "\r\n" in every entry. A new text needs it as well, or callers that cut off the
    // line end would lose the last two characters of the message.
    const char* text;
};

// The order has no meaning for the search, so an entry can be added anywhere. Entries with a bare
// number, such as 13 or 996, are codes whose names belong to other parts of the layer that this
// file does not include. The compiler cannot compare those numbers with their definitions, so a
// change there must be repeated here by hand. Different codes may share a text, as the two
// out-of-memory codes do.
constexpr Entry kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "The operation failed.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The file or key was not found.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The path was not found.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available.\r\n"},
    {13, "The data is invalid.\r\n"}, // ERROR_INVALID_DATA (platform/dataprotect)
    {ERROR_OUTOFMEMORY, "Not enough memory is available.\r\n"},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to a different file system.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, "The medium is write protected.\r\n"},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process.\r\n"},
    {ERROR_LOCK_VIOLATION, "The file is locked by another process.\r\n"},
    {ERROR_HANDLE_EOF, "The end of the file was reached.\r\n"},
    {ERROR_HANDLE_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, "The pipe has been ended.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed is too small.\r\n"},
    {ERROR_INVALID_NAME, "The name is not valid.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_BAD_PATHNAME, "The path is not valid.\r\n"},
    {ERROR_BUSY, "The resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, "The object already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The name is too long.\r\n"},
    {ERROR_PIPE_BUSY, "All pipe instances are busy.\r\n"},
    {ERROR_NO_DATA, "The pipe is being closed.\r\n"},
    {ERROR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {WAIT_TIMEOUT, "The wait timed out.\r\n"},
    {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    {ERROR_PIPE_CONNECTED, "A process is already connected to the pipe.\r\n"},
    {ERROR_OPERATION_ABORTED, "The operation was aborted.\r\n"},
    {996, "Overlapped I/O event is not in a signaled state.\r\n"}, // ERROR_IO_INCOMPLETE (platform/ipc)
    {997, "Overlapped I/O operation is in progress.\r\n"}, // ERROR_IO_PENDING (platform/ipc)
    {ERROR_KEY_DELETED, "The key has been marked for deletion.\r\n"},
    {ERROR_INVALID_SERVICE_CONTROL, "The service cannot take this control.\r\n"},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the request in time.\r\n"},
    {ERROR_SERVICE_NO_THREAD, "A thread could not be created for the service.\r\n"},
    {ERROR_SERVICE_DATABASE_LOCKED, "The service database is locked.\r\n"},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running.\r\n"},
    {ERROR_INVALID_SERVICE_ACCOUNT, "The service account is not valid.\r\n"},
    {ERROR_SERVICE_DISABLED, "The service is disabled.\r\n"},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The service is not installed.\r\n"},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages now.\r\n"},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started.\r\n"},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller.\r\n"},
    {ERROR_EXCEPTION_IN_SERVICE, "The service failed while handling a control.\r\n"},
    {ERROR_SERVICE_SPECIFIC_ERROR, "The service returned an error of its own.\r\n"},
    {ERROR_PROCESS_ABORTED, "The service process ended unexpectedly.\r\n"},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The service has been marked for deletion.\r\n"},
    {ERROR_SERVICE_EXISTS, "The service already exists.\r\n"},
    {ERROR_NO_SUCH_USER, "The user does not exist.\r\n"},
    {ERROR_LOGON_FAILURE, "Unknown user name or bad password.\r\n"},
    {ERROR_NONE_MAPPED, "No mapping between account names was done.\r\n"},
    {ERROR_NO_SUCH_ALIAS, "The local group does not exist.\r\n"},
    {ERROR_MEMBER_NOT_IN_ALIAS, "The account is not a member of the local group.\r\n"},
    {ERROR_MEMBER_IN_ALIAS, "The account is already a member of the local group.\r\n"},
    {ERROR_ALIAS_EXISTS, "The local group already exists.\r\n"},
    {ERROR_LOGON_TYPE_NOT_GRANTED, "The user has not been granted the requested logon type.\r\n"},
    {ERROR_NO_SUCH_MEMBER, "A new member could not be added because it does not exist.\r\n"},
    {ERROR_INVALID_MEMBER, "A new member could not be added because its account type is wrong.\r\n"},
    {ERROR_TIMEOUT, "The operation timed out.\r\n"},
    {NERR_BadUsername, "The user name or group name is not valid.\r\n"},
    {NERR_GroupNotFound, "The group name could not be found.\r\n"},
    {NERR_UserNotFound, "The user name could not be found.\r\n"},
    {NERR_GroupExists, "The group already exists.\r\n"},
    {NERR_UserExists, "The account already exists.\r\n"},
    {NERR_PasswordTooShort, "The password does not meet the requirements.\r\n"},
    {NERR_InvalidComputer, "The computer name is not valid.\r\n"},
    {NERR_DCNotFound, "Could not find a domain controller for this domain.\r\n"},
    // Codes of the account store (platform/accounts/accounts.h).
    {86, "The specified network password is not correct.\r\n"},
    {124, "The system call level is not correct.\r\n"},
    {317, "The message text for this code could not be found.\r\n"},
    {1313, "A specified privilege does not exist.\r\n"},
    {1383, "The account database contains an internal inconsistency.\r\n"},
    {1722, "The server is unavailable.\r\n"},
};
} // namespace

// Success has a text too, so nullptr means an unknown code and never "no error". Callers must test
// for it before using the result as a string.
const char* SystemMessageText(DWORD code)
{
    // A linear scan suits a table this small that is read only when a message is wanted.
    // ERROR_FILE_NOT_FOUND, for instance, is the third entry and is found after three comparisons.
    for (const Entry& e : kTexts) {
        // Compares the full 32-bit value. A code wrapped into an HRESULT, such as 0x80070005 for
        // access denied, does not match the plain 5 in the table and must be unwrapped first.
        if (e.code == code) {
            return e.text;
        }
    }
    // Leaves the fallback wording to the caller, who can still show the number.
    return nullptr;
}
