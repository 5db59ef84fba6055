// larkwire/export.hpp: the marker of the library's exported names.
//
// A shared larkwire is built with hidden symbol visibility: only names marked
// LARKWIRE_EXPORT are part of its ABI. A static build exports nothing special.
#pragma once

#if defined(_WIN32) && defined(LARKWIRE_SHARED)
#if defined(LARKWIRE_BUILDING)
#define LARKWIRE_EXPORT __declspec(dllexport)
#else
#define LARKWIRE_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define LARKWIRE_EXPORT __attribute__((visibility("default")))
#else
#define LARKWIRE_EXPORT
#endif
