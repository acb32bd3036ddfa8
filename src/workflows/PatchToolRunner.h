#pragma once

#include "workflows/PatchTool.h"

namespace mendrel {

// Runs the patch tool without a window and waits for it in a local event loop, so the
// program keeps drawing and handling events; nothing polls.
class PatchToolRunner {
public:
    PatchToolOutcome run(const PatchToolCommand& command);
};

} // namespace mendrel
