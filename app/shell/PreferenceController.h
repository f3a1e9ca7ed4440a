#pragma once

// The settings service. Creating it brings every default of the "UserDefaults" resource that
// the user defaults lack into them, so every later reader finds complete settings.
//
// The preference window and the remaining settings questions join later; this is the
// service side that start-up needs.

class PreferenceController {
public:
    static PreferenceController &sharedPreferenceController();

    // Copies in every key of the defaults resource that has no value yet, then writes the
    // defaults to disk. Keys with a value are never touched.
    void updateUserDefaults();

    // Window level of a collapsed tab on an edge.
    long windowLevelForAnchor(long anchor) const;
    double transparency() const;
    double transparency(bool collapsed) const;

private:
    PreferenceController();
};
