// The item tree of a drive's root as a map from path ("Folder/Sub/file.txt") to item, folders read
// where they have not been yet: the form the file-system tests compare against the tools' listings.
#pragma once

#include "core/model/CustomDirectory.h"

#include <map>
#include <string>

namespace recovery::test {

// ReadAgain drops every folder's children first and reads it anew. A tree deeper than 20 levels is a
// test failure (a loop), not a walk without end.
std::map<std::string, TCustomItem*> ItemsByPath(TCustomDirectory& Root, bool ReadAgain = false);

} // namespace recovery::test
