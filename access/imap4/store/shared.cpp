// (in progress)
#include "access/imap4/store/store.h"
