// The only file that uses simdjson's internals: its first stage on its own, and
// a parsed document's tape. See simdjson_seam.hpp for what the rest relies on.
#include "simdjson_seam.hpp"

#include <algorithm>
#include <memory>

#include "json_reader.hpp"

// SIMDJSON_VERSION_MAJOR is an enumerator, not a macro, so the check is a static_assert.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "simdjson_seam.cpp is written for simdjson 3.x (checked on 3.0.1). On another version check that "
              "simdjson::internal::dom_parser_implementation still has stage1(), set_capacity(), capacity(), "
              "structural_indexes (ending with the text's length) and n_structural_indexes; that "
              "implementation::create_dom_parser_implementation() and stage1_mode::regular remain; that "
              "dom::parser::doc and dom::document's tape and string_buf remain with the layout in "
              "simdjson_seam.hpp; then run json_seam_test.");

namespace larkwire::detail::seam {
namespace {

// Buffers grown for one huge text are given back once texts are small again.
constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;

// The thread's first stage, with its positions buffer.
thread_local std::unique_ptr<simdjson::internal::dom_parser_implementation> t_stage;

}  // namespace

bool indexStructurals(const char* text, std::size_t length, Structurals& out) {
  std::unique_ptr<simdjson::internal::dom_parser_implementation>& stage = t_stage;
  if (length <= kKeptCapacity && stage && stage->capacity() > kKeptCapacity) {
    stage.reset();
  }
  if (!stage) {
    // The first stage does not look at the depth; the walk bounds it.
    if (simdjson::get_active_implementation()->create_dom_parser_implementation(
            std::max<std::size_t>(length, 4096), kMaxDepth + 1, stage) != simdjson::SUCCESS) {
      stage.reset();
      return false;
    }
  } else if (length > stage->capacity()) {
    if (stage->set_capacity(std::max(length, stage->capacity() * 3 / 2)) != simdjson::SUCCESS) {
      stage.reset();
      return false;
    }
  }
  if (stage->stage1(reinterpret_cast<const std::uint8_t*>(text), length, simdjson::stage1_mode::regular) !=
      simdjson::SUCCESS) {
    return false;
  }
  out.positions = stage->structural_indexes.get();
  out.count = stage->n_structural_indexes;
  return true;
}

Tape documentTape(const simdjson::dom::document& doc) noexcept { return {doc.tape.get(), doc.string_buf.get()}; }

Tape parsedTape(const simdjson::dom::parser& parser) noexcept { return documentTape(parser.doc); }

}  // namespace larkwire::detail::seam
