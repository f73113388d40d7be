// Captures the debug log for the duration of a test: the editor tests use the
// shared capture under the name they were written with.
#pragma once

#include "support/LogCapture.h"

namespace qv_test {

using GuiLogCapture = LogCapture;

} // namespace qv_test
