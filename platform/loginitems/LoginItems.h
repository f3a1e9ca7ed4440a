#pragma once

// Programs started when the user logs in: freedesktop autostart entries in
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop.

#include <QString>

namespace platform {

class LoginItems {
public:
    // Adds or removes the entry that starts program at login. Returns false when the entry
    // cannot be written or removed.
    static bool setEnabled(const QString &identifier, const QString &program, bool enabled);
    static bool isEnabled(const QString &identifier);
    static QString entryPath(const QString &identifier);
};

} // namespace platform
