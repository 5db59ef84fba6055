/*
 * Exits 0 only if a user with just a first name prints as it.
 */
#include <larkwire/larkwire.hpp>

int main() {
  larkwire::User u;
  u.FirstName = "Ann";
  return u.String() == "Ann" ? 0 : 1;
}
