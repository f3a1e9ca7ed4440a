#pragma once

// Window alpha of a text note's windows: 1 asked of them means the user's opacity setting T,
// read afresh on every call; smaller values are kept as they are (0 hides, fractions fade).
// A stored alpha above T reads back as 1, so callers that compare with 1 see a shown window.
namespace overridealpha {

inline double storedAlpha(double requested, double setting)
{
    return requested >= 1 ? setting : requested;
}

inline double reportedAlpha(double stored, double setting)
{
    return stored > setting ? 1.0 : stored;
}

} // namespace overridealpha
