#include "foundation/ServiceRecords.h"

// The records here are plain declarations coded by Wire; nothing else to define.
