// record_desc.hpp: all of the record machinery, as the generated tables include it.
//
// record_model.hpp: the descriptors; record_reuse.hpp: keeping released records;
// record_type_of.hpp: a member type's descriptor; record_tables.hpp: the table macros.
#pragma once

#include "record_model.hpp"
#include "record_reuse.hpp"
#include "record_tables.hpp"
#include "record_type_of.hpp"
