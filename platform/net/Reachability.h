#pragma once

// Whether the internet can be reached at this moment, from the system's network information
// (NetworkManager or GLib's monitor). With no back-end to ask, the internet counts as
// unreachable. Tests replace the answer. Main thread only.

#include <functional>

namespace platform {

class Reachability {
public:
    static bool isInternetReachable();

    // An empty function restores the system's answer.
    static void setCheckForTesting(std::function<bool()> check);
};

} // namespace platform
