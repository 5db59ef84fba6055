// record_reuse.hpp: resetting and keeping the records a decode released.
//
// A bot decodes batch after batch of the same kinds of records. A shared record
// a decode makes is released into its thread's KeptStack (record_pool.hpp)
// instead of freed: reset to its default values field by field, by its
// descriptor (resetRecord, record_ops.cpp), but keeping its texts' storage, and
// its lists of records (photo sizes, entities) kept with their items, so the
// next decode on that thread fills them again without allocating. Only storage
// of modest size is kept, and a thread keeps at most kKeptObjects of each kind.
// makeRecord, KeepRecord and keepList live in record_desc.hpp.
#pragma once

#include "record_desc.hpp"
#include "record_pool.hpp"
