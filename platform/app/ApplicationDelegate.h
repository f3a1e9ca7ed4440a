#pragma once

namespace platform {

// What the application object tells its delegate. Every method is optional; the default
// bodies do what an absent method means.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    // Someone asked to quit (a Quit command, QCoreApplication::quit()); false keeps the
    // application running. Not asked when nobody can answer: a signal or the session's end.
    virtual bool applicationShouldTerminate() { return true; }
    // The user started the program again while it runs. The answer says whether the
    // application should do its own reopen handling; there is none on this platform.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) { return true; }
    virtual void applicationDidChangeScreenParameters() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
};

} // namespace platform
