// The hooks record's binding; see hooks.hpp.
#include "session/hooks.hpp"

Hooks* hooks_binding = nullptr;
