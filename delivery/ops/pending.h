// PendingOps: no hand-off is taken, so every entry is walked to its first
// hand-off and goes back to waiting and nothing is lost; only the retry
// directories' stale locks are cleared at start.
#pragma once
#include "delivery/ops/seam.h"

class PendingOps : public SeamOps {
public:
    void ClearRetryLocks(const std::string& kind, std::stop_token stop) override;
};
