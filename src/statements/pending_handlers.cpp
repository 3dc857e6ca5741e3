// Statements whose handlers are not built yet.  Each fails without an error
// number of its own, which the statement loop reports as the catch-all.
// Remove a line here when the real handler lands.
#include "statements/handlers.hpp"

