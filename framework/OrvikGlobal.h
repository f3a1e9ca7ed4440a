/*
 * Defines the export mark, identical whether or not the library is being built.
 */
#pragma once

#if defined(ORVIKMAC_LIBRARY)
#define ORVIK_EXPORT __attribute__((visibility("default")))
#else
#define ORVIK_EXPORT __attribute__((visibility("default")))
#endif
