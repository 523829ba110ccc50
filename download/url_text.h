#include "common/url_text.h"  // the address texts live in common/ now; the engine keeps this name
