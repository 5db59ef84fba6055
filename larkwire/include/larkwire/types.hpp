// larkwire/types.hpp: the records the service's JSON answers decode into.
//
// Records are plain values, one struct for each type of the Bot API (larkwire/records/, generated from the
// schema by scripts/generate-api), with a union (a std::variant) for each type that is one of several.
// Optional parts are shared pointers to const records (absent when null); copies of a record may share them.
// ToJSON and DebugString work on every record (the Record concept), FromJSON on the ones the service sends
// (ReadableRecord); larkwire/records/forward.hpp says which is which.
#pragma once

#include "larkwire/record_support.hpp"
#include "larkwire/records/all.hpp"
#include "larkwire/records/forward.hpp"
