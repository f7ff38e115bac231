// The retry schedule of deferred recipients: which queue passes try a
// recipient again, from the rule setting, the error code of its last
// deferral and its try number. A pure function, so the queue pass and the
// tests share one definition.
#pragma once
#include "platform/base/wintypes.h"

// Try points, in passes since the first deferral.
constexpr unsigned kRetryTryPoints[16] = {0, 2, 4, 5, 7, 8, 10, 11, 15, 16, 29, 30, 59, 60, 119, 120};

// Below these try numbers the try points apply: a deferral without a
// connection (error code 0), and one with a reply code.
constexpr unsigned kScheduledTriesNoConnection = 240;
constexpr unsigned kScheduledTriesWithCode = 11;

struct TryDecision {
    bool due = true;       // tried in this pass
    unsigned position = 0; // what the pass compares with its odd/even rule and max passes
};

// retryRule 0: every pass tries, N stays. Otherwise, while N is below the
// scheduled range of its error code, only the try points are due (N then
// becomes the point's position 0..15); past that range every pass tries
// and N stays.
TryDecision ScheduleTry(DWORD retryRule, int errorCode, unsigned n);
