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
    // Read back from the entry: it is there, it starts a program and the desktop has not
    // switched it off (Hidden, X-GNOME-Autostart-enabled).
    static bool isEnabled(const QString &identifier);
    // The program the entry starts; empty when there is no readable entry.
    static QString program(const QString &identifier);
    static QString entryPath(const QString &identifier);

    // The Exec value that runs program with no arguments: one quoted argument, escaped for
    // the quoting and then for the string value it sits in, with "%" written as "%%".
    static QString execValue(const QString &program);
    // The first argument of an Exec value, undoing all three; empty when it has none.
    static QString programOfExecValue(const QString &exec);
};

} // namespace platform
