// ScheduleTry (see retryschedule.h).
#include "delivery/retry/retryschedule.h"

// Decides whether a pass tries a deferred recipient: under a rule and with an error code, n 5 is
// due at position 3, n 6 waits, and n 11 is due again.
TryDecision ScheduleTry(DWORD retryRule, int errorCode, unsigned n)
{
    TryDecision decision;
    decision.position = n;
    if (retryRule == 0) {
        return decision;
    }
    const unsigned limit = errorCode == 0 ? kScheduledTriesNoConnection : kScheduledTriesWithCode;
    if (n >= limit) {
        return decision;
    }
    for (unsigned k = 0; k < 16; ++k) {
        if (kRetryTryPoints[k] == n) {
            decision.position = k;
            return decision;
        }
    }
    decision.due = false;
    return decision;
}
