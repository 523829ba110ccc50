#include "app/configuration.h"

namespace hm {
namespace detail {

// The resource comes from default_config.rc, linked into every program that
// links this library.
void PrepareDefaultConfig() {}

}  // namespace detail
}  // namespace hm
