#pragma once
// The Linux data-source file's own. For its tests: each step of its replacement (the copy made, each
// line written into it, its flush, its rename) runs the watch first, so that a test can end the
// process at any of them and look at what it left.

#include <functional>

namespace rt {

void WatchDataSourceFileSteps(std::function<void()> watch);

// Removes the copies beside the user's data-source file that changes cut off left behind, whatever
// their age, but those a running copy of the program is writing.
void RemoveLeftDataSourceCopies();

}  // namespace rt
