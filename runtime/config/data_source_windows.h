#pragma once
// Windows' data sources, for the first start alone, and for the tests of their changes.

#include <windows.h>

#include <functional>
#include <string>

#include "runtime/config/data_source.h"

namespace rt {

// Where the data source `name` of `scope` is kept: its registry root, and its key there.
HKEY DataSourceRoot(DataSourceScope scope);
std::wstring DataSourceKey(const std::string& name, DataSourceScope scope);

// Undoes a change of the user's data source `name` that was cut off (the program ended, the power
// went) before it was through: the data source is again as it was before that change.
void RecoverUserDataSource(const std::string& name);

// For tests: runs `watch` after each write of the registry that a change of a data source makes, so
// that a test can stop the change there as the end of the program would.
void WatchRegistryWrites(std::function<void()> watch);

}  // namespace rt
