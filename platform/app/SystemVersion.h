#pragma once

namespace platform {

// The system facts that version branches test. This platform answers as a current system;
// tests can set the version number to reach the older branches.
class SystemVersion {
public:
    static constexpr double CurrentFoundationVersionNumber = 1953.255;

    static double foundationVersionNumber();
    static void setFoundationVersionNumber(double number);

    static bool securityScopedBookmarksAvailable() { return true; }
};

} // namespace platform
