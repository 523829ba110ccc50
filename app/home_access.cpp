/*
 * Selects a test's HomeAccess replacement when one is set, else the system's; the pointer is not
 * locked.
 */
#include "app/home_access.h"

namespace hm {
namespace {

HomeAccess* replacement = nullptr;

}  // namespace

HomeAccess& ActiveHomeAccess() {
  return replacement != nullptr ? *replacement : SystemHomeAccess();
}

void ReplaceHomeAccessForTest(HomeAccess* access) {
  replacement = access;
}

}  // namespace hm
