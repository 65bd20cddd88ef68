#include "cli/ItemPaths.h"

#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/startup/Format.h"

#include <sstream>

namespace recovery::cli {

int RootIndexOf(const std::string& Name) {
    for (int i = 1; i <= TCustomDrive::RootCount; ++i) {
        if (Name == RootName(i)) {
            return i;
        }
    }
    return 0;
}

void SetWalkForRoot(TProgramContext& Program, int RootIndex) {
    Program.Walk.DeletedView = RootIndex == 2;
    Program.Walk.DeletedOnly = RootIndex == 2;
    Program.Walk.Recursive = false;
}

TCustomItem* FindItem(TProgramContext& Program, TCustomDrive& Drive, const std::string& Path,
                      int& RootIndex) {
    std::vector<std::string> parts;
    std::stringstream stream(Path);
    std::string part;
    while (std::getline(stream, part, '/')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    if (parts.empty()) {
        return nullptr;
    }
    RootIndex = RootIndexOf(parts[0]);
    TCustomItem* current = RootIndex != 0 ? Drive.Root(RootIndex) : nullptr;
    SetWalkForRoot(Program, RootIndex);
    for (std::size_t i = 1; i < parts.size() && current != nullptr; ++i) {
        auto* directory = dynamic_cast<TCustomDirectory*>(current);
        if (directory == nullptr) {
            return nullptr;
        }
        if (!directory->Children) {
            directory->ReadDirectory();
        }
        current = nullptr;
        if (directory->Children) {
            const std::u16string wanted = ToUtf16(parts[i]);
            for (const std::unique_ptr<TCustomItem>& child : *directory->Children) {
                if (child->GetName() == wanted) {
                    current = child.get();
                    break;
                }
            }
        }
    }
    return current;
}

std::string ItemPath(const TCustomItem& Item, int RootIndex) {
    if (Item.Parent == nullptr) {
        return RootName(RootIndex);
    }
    std::vector<std::string> names{ToUtf8(Item.GetName())};
    const TCustomDirectory* current = Item.Parent;
    for (int steps = 0; current != nullptr && current->Parent != nullptr && steps < MaxDirDepth; ++steps) {
        names.push_back(ToUtf8(current->GetName()));
        current = current->Parent;
    }
    std::string path = RootName(RootIndex);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += "/" + *it;
    }
    return path;
}

} // namespace recovery::cli
