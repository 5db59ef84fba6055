// The stand-in's method handlers, gathered from the tables of each area.
#include <vector>

#include "methods.hpp"

namespace larkwire::standin::detail {

std::span<const Method> methods() {
  // Every area's table, in one list built once; a new area's table goes here.
  static const std::vector<Method> all = [] {
    std::vector<Method> out;
    for (const auto table :
         {sendingMethods(), locationMethods(), queryMethods(), fileMethods(), receivingMethods(), editMethods(),
          copyMethods(), albumMethods(), pinMethods(), pollMethods(), reactionMethods(), chatMethods()}) {
      out.insert(out.end(), table.begin(), table.end());
    }
    return out;
  }();
  return all;
}

const Method* findMethod(std::span<const Method> table, std::string_view name) {
  for (const auto& m : table) {
    if (m.name == name) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace larkwire::standin::detail
