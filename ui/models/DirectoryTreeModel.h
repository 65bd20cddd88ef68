// The left tree of the main window as a Qt model: a drive's roots and, below each, the folders the core
// has read so far. It never reads the disk: a folder that was not read yet shows an expander, and the
// window reads it (through the progress port) when it is expanded, then calls ChildrenRead.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <memory>
#include <vector>

namespace recovery {
class TCustomDirectory;
class TCustomDrive;
} // namespace recovery

namespace recovery::ui {

class TDirectoryTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // Image indexes of the folder image list.
    enum : int { ImageFolder = 3, ImageFolderDeleted = 4, ImageFolderOpen = 6, ImageRecycle = 8 };

    explicit TDirectoryTreeModel(QObject* Parent = nullptr);
    ~TDirectoryTreeModel() override;

    // Shows the roots of Drive (none for nullptr); the folders already read are taken over at once.
    void SetDrive(TCustomDrive* Drive);
    void Clear() { SetDrive(nullptr); }
    // Rebuilds the sub-folders of the folder at Index after the core read (or re-read) its children.
    void ChildrenRead(const QModelIndex& Index);
    void SetImages(std::vector<QIcon> Images);
    // Whether the window shows the node at Index expanded (for the open-folder picture).
    void SetExpanded(const QModelIndex& Index, bool Expanded);

    TCustomDirectory* DirectoryAt(const QModelIndex& Index) const;
    QModelIndex IndexOf(const TCustomDirectory* Directory) const;
    // The node of root 1..5 of the drive, invalid when the drive has none.
    QModelIndex RootIndex(int RootNumber) const;
    // The node of Directory drawn anew after its name changed.
    void RefreshDirectory(const TCustomDirectory* Directory);
    // In-place renames of folders below the roots: Edit checks the name and renames the folder; false
    // refuses it.
    std::function<bool(TCustomDirectory& Directory, const QString& Name)> Edit;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Index) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    struct TNode;
    TNode* NodeAt(const QModelIndex& Index) const;
    void FillNode(TNode& Node, int Depth);

    std::vector<std::unique_ptr<TNode>> Roots;
    std::vector<int> RootNumbers; // which root (1..5) each top node is
    std::vector<QIcon> Images;
};

} // namespace recovery::ui
