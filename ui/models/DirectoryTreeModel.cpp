#include "ui/models/DirectoryTreeModel.h"

#include "core/config/Translation.h"
#include "core/model/CustomDrive.h"
#include "ui/QtText.h"
#include "ui/models/ItemListModel.h"

namespace recovery::ui {

struct TDirectoryTreeModel::TNode {
    TCustomDirectory* Directory = nullptr;
    TNode* Parent = nullptr;
    int Row = 0;
    bool Expanded = false;
    std::vector<std::unique_ptr<TNode>> Children;
};

TDirectoryTreeModel::TDirectoryTreeModel(QObject* Parent) : QAbstractItemModel(Parent) {}

TDirectoryTreeModel::~TDirectoryTreeModel() = default;

// Only directories whose children the core already holds get nodes; depth is bounded like every walk.
void TDirectoryTreeModel::FillNode(TNode& Node, int Depth) {
    Node.Children.clear();
    if (!Node.Directory->Children || Depth >= MaxDirDepth) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Node.Directory->Children) {
        if (child == nullptr || !child->IsDirectory()) {
            continue;
        }
        auto node = std::make_unique<TNode>();
        node->Directory = static_cast<TCustomDirectory*>(child.get());
        node->Parent = &Node;
        node->Row = static_cast<int>(Node.Children.size());
        FillNode(*node, Depth + 1);
        Node.Children.push_back(std::move(node));
    }
}

void TDirectoryTreeModel::SetDrive(TCustomDrive* Drive) {
    beginResetModel();
    Roots.clear();
    RootNumbers.clear();
    if (Drive != nullptr) {
        for (int number = 1; number <= TCustomDrive::RootCount; ++number) {
            TCustomDirectory* root = Drive->Root(number);
            if (root == nullptr || !Drive->ShowsRoot(number)) {
                continue;
            }
            auto node = std::make_unique<TNode>();
            node->Directory = root;
            node->Row = static_cast<int>(Roots.size());
            FillNode(*node, 1);
            Roots.push_back(std::move(node));
            RootNumbers.push_back(number);
        }
    }
    endResetModel();
}

void TDirectoryTreeModel::ChildrenRead(const QModelIndex& Index) {
    TNode* node = NodeAt(Index);
    if (node == nullptr) {
        return;
    }
    int depth = 1;
    for (const TNode* up = node->Parent; up != nullptr; up = up->Parent) {
        ++depth;
    }
    if (!node->Children.empty()) {
        beginRemoveRows(Index, 0, static_cast<int>(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    TNode probe;
    probe.Directory = node->Directory;
    FillNode(probe, depth);
    if (!probe.Children.empty()) {
        beginInsertRows(Index, 0, static_cast<int>(probe.Children.size()) - 1);
        node->Children = std::move(probe.Children);
        for (std::unique_ptr<TNode>& child : node->Children) {
            child->Parent = node;
        }
        endInsertRows();
    }
    // The expander of a folder without sub-folders goes away once it was read.
    emit dataChanged(Index, Index);
}

void TDirectoryTreeModel::SetImages(std::vector<QIcon> Values) {
    Images = std::move(Values);
}

void TDirectoryTreeModel::SetExpanded(const QModelIndex& Index, bool Expanded) {
    if (TNode* node = NodeAt(Index)) {
        node->Expanded = Expanded;
        emit dataChanged(Index, Index, {Qt::DecorationRole});
    }
}

TDirectoryTreeModel::TNode* TDirectoryTreeModel::NodeAt(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.model() != this) {
        return nullptr;
    }
    return static_cast<TNode*>(Index.internalPointer());
}

TCustomDirectory* TDirectoryTreeModel::DirectoryAt(const QModelIndex& Index) const {
    const TNode* node = NodeAt(Index);
    return node != nullptr ? node->Directory : nullptr;
}

QModelIndex TDirectoryTreeModel::IndexOf(const TCustomDirectory* Directory) const {
    if (Directory == nullptr) {
        return {};
    }
    // The chain of folders up to a root, then down the nodes along it.
    std::vector<const TCustomDirectory*> chain;
    for (const TCustomDirectory* up = Directory; up != nullptr && chain.size() <= MaxDirDepth;
         up = up->Parent) {
        chain.push_back(up);
    }
    const TNode* node = nullptr;
    for (const std::unique_ptr<TNode>& root : Roots) {
        if (root->Directory == chain.back()) {
            node = root.get();
        }
    }
    for (auto step = chain.rbegin() + 1; node != nullptr && step != chain.rend(); ++step) {
        const TNode* next = nullptr;
        for (const std::unique_ptr<TNode>& child : node->Children) {
            if (child->Directory == *step) {
                next = child.get();
            }
        }
        node = next;
    }
    return node != nullptr ? createIndex(node->Row, 0, const_cast<TNode*>(node)) : QModelIndex();
}

QModelIndex TDirectoryTreeModel::RootIndex(int RootNumber) const {
    for (std::size_t i = 0; i < Roots.size(); ++i) {
        if (RootNumbers[i] == RootNumber) {
            return createIndex(static_cast<int>(i), 0, Roots[i].get());
        }
    }
    return {};
}

QModelIndex TDirectoryTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Row < 0 || Column != 0) {
        return {};
    }
    if (!Parent.isValid()) {
        return static_cast<std::size_t>(Row) < Roots.size()
                   ? createIndex(Row, 0, Roots[static_cast<std::size_t>(Row)].get())
                   : QModelIndex();
    }
    const TNode* node = NodeAt(Parent);
    if (node == nullptr || static_cast<std::size_t>(Row) >= node->Children.size()) {
        return {};
    }
    return createIndex(Row, 0, node->Children[static_cast<std::size_t>(Row)].get());
}

QModelIndex TDirectoryTreeModel::parent(const QModelIndex& Index) const {
    const TNode* node = NodeAt(Index);
    if (node == nullptr || node->Parent == nullptr) {
        return {};
    }
    return createIndex(node->Parent->Row, 0, node->Parent);
}

int TDirectoryTreeModel::rowCount(const QModelIndex& Parent) const {
    if (!Parent.isValid()) {
        return static_cast<int>(Roots.size());
    }
    if (Parent.column() != 0) {
        return 0;
    }
    const TNode* node = NodeAt(Parent);
    return node != nullptr ? static_cast<int>(node->Children.size()) : 0;
}

int TDirectoryTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TDirectoryTreeModel::hasChildren(const QModelIndex& Parent) const {
    if (!Parent.isValid()) {
        return !Roots.empty();
    }
    const TNode* node = NodeAt(Parent);
    if (node == nullptr || Parent.column() != 0) {
        return false;
    }
    // A folder not read yet may hold sub-folders: it keeps its expander until it is read.
    return !node->Directory->Children || !node->Children.empty();
}

Qt::ItemFlags TDirectoryTreeModel::flags(const QModelIndex& Index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(Index);
    const TNode* node = NodeAt(Index);
    // The roots keep their names.
    if (node != nullptr && node->Parent != nullptr && Edit) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool TDirectoryTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    const TNode* node = NodeAt(Index);
    if (Role != Qt::EditRole || node == nullptr || node->Parent == nullptr || !Edit ||
        !Edit(*node->Directory, Value.toString())) {
        return false;
    }
    emit dataChanged(Index, Index);
    return true;
}

void TDirectoryTreeModel::RefreshDirectory(const TCustomDirectory* Directory) {
    const QModelIndex node = IndexOf(Directory);
    if (node.isValid()) {
        emit dataChanged(node, node);
    }
}

QVariant TDirectoryTreeModel::data(const QModelIndex& Index, int Role) const {
    const TNode* node = NodeAt(Index);
    if (node == nullptr) {
        return {};
    }
    if (Role == Qt::DisplayRole || Role == Qt::EditRole) {
        return Qs(node->Directory->GetName());
    }
    if (Role == Qt::ForegroundRole && node->Parent != nullptr && node->Directory->IsDeletedItem()) {
        return QVariant(TItemListModel::DeletedColour());
    }
    if (Role == Qt::DecorationRole) {
        int image = node->Parent == nullptr && node->Row > 0 ? static_cast<int>(ImageRecycle) : ImageFolder;
        if (node->Parent != nullptr || node->Row == 0) {
            image = (node->Expanded && !node->Children.empty() ? ImageFolderOpen : ImageFolder) +
                    static_cast<int>(node->Directory->ItemFlags % 2);
        }
        return static_cast<std::size_t>(image) < Images.size()
                   ? QVariant(Images[static_cast<std::size_t>(image)])
                   : QVariant();
    }
    return {};
}

QVariant TDirectoryTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Section == 0 && Orientation == Qt::Horizontal && Role == Qt::DisplayRole) {
        return Qs(TR("Folders"));
    }
    return {};
}

} // namespace recovery::ui
