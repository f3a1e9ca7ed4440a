/*
 * Answers from the test override when one is set, otherwise from Qt's network information, where
 * anything short of Online counts as unreachable.
 */
#include "platform/net/Reachability.h"

#include <QNetworkInformation>

namespace platform {

namespace {

std::function<bool()> &testCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

bool Reachability::isInternetReachable()
{
    if (testCheck())
        return testCheck()();
    // Loaded once, on the first call without an override; a failed load is not retried.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    return info && info->reachability() == QNetworkInformation::Reachability::Online;
}

void Reachability::setCheckForTesting(std::function<bool()> check)
{
    testCheck() = std::move(check);
}

} // namespace platform
