// What ls and recover share: choosing the drives of a run (--drive N or all), the walk switches of a
// root (the Deleted root reads with the deleted view), and finding an item by its "Root/a/b" path.
#pragma once

#include "cli/CliApp.h"

#include <string>
#include <vector>

namespace recovery {
class TCustomDirectory;
class TCustomDrive;
class TCustomItem;
} // namespace recovery

namespace recovery::cli {

// The root index 1..5 of an English root name, 0 for none.
int RootIndexOf(const std::string& Name);
// Sets the walk switches for reading below root RootIndex.
void SetWalkForRoot(TProgramContext& Program, int RootIndex);
// The item at Path ("Root", "Deleted/Fotos/a.jpg") on Drive, reading folders on the way; null when none.
TCustomItem* FindItem(TProgramContext& Program, TCustomDrive& Drive, const std::string& Path, int& RootIndex);
// The item's path below its root's name, the root name included ("Root/Fotos/a.jpg").
std::string ItemPath(const TCustomItem& Item, int RootIndex);
// One item as an `ls` line (a JSON object or a table row, the table's header row before the first one);
// items under Searched also name where they were found.
void PrintItemLine(TCliContext& Context, bool Json, std::size_t DriveIndex, TCustomItem& Item, int RootIndex,
                   bool& HeaderShown);

} // namespace recovery::cli
