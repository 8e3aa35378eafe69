#pragma once

#include "sync/OwnStoreWritten.h"

namespace quorvin {

// Whoever writes to the store on this machine's behalf (a pass, the cleanup) tells the service, so
// that the refreshes arriving meanwhile are held and later logged without its own writes, and that
// the news of those writes is told from other changes.
class OwnStoreWriter {
public:
    virtual ~OwnStoreWriter() = default;
    virtual void beginOwnStoreWrites() = 0;
    virtual void endOwnStoreWrites(const OwnStoreWritten &written) = 0;
};

} // namespace quorvin
