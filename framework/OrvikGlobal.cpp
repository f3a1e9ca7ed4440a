/*
 * Names the library through an unmangled C symbol; the string is static.
 */
#include "framework/OrvikGlobal.h"

extern "C" ORVIK_EXPORT const char *orvikMacLibraryName()
{
    return "OrvikMac";
}
