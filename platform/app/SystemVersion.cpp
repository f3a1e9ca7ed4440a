/*
 * Keeps one process-wide version number that threads can read and replace without a lock; relaxed
 * order is enough because it publishes no other data.
 */
#include "platform/app/SystemVersion.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<double> s_foundationVersionNumber{SystemVersion::CurrentFoundationVersionNumber};
}

double SystemVersion::foundationVersionNumber()
{
    return s_foundationVersionNumber.load(std::memory_order_relaxed);
}

void SystemVersion::setFoundationVersionNumber(double number)
{
    s_foundationVersionNumber.store(number, std::memory_order_relaxed);
}

} // namespace platform
