#pragma once

namespace quorvin {

// How a sync pass ended, as its runner needs to know it.
struct CloudSyncPassResult {
    enum class Outcome {
        // It did not get to sync: nothing to run it on, a quit, or the account changed or ended
        // under it.
        NotRun,
        Succeeded,
        Failed,
    };
    Outcome outcome = Outcome::NotRun;
    // It carried a count verification the server asked for (handed to it, or taken at its end).
    bool carriedCountVerification = false;
};

} // namespace quorvin
