#include "tests/support/ItemTree.h"

#include "core/startup/Format.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

void Collect(TCustomDirectory& Directory, const std::string& Prefix, bool ReadAgain,
             std::map<std::string, TCustomItem*>& Items, int Level) {
    if (Level >= 20) {
        ADD_FAILURE() << "folders nested deeper than 20 levels below " << Prefix;
        return;
    }
    if (ReadAgain) {
        Directory.ClearChildren();
    }
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
        const std::string path = Prefix + ToUtf8(child->GetName());
        Items[path] = child.get();
        if (auto* sub = dynamic_cast<TCustomDirectory*>(child.get())) {
            Collect(*sub, path + "/", ReadAgain, Items, Level + 1);
        }
    }
}

} // namespace

std::map<std::string, TCustomItem*> ItemsByPath(TCustomDirectory& Root, bool ReadAgain) {
    std::map<std::string, TCustomItem*> items;
    Collect(Root, "", ReadAgain, items, 0);
    return items;
}

} // namespace recovery::test
