// The checks behind editing items in the file list: a new name must be free among its siblings in any
// letter case and come through the safe-leaf-name function unchanged (saved files land on targets that
// ignore case); number cells take decimal numbers within the volume; and the size gate of viewing.
#pragma once

#include <cstdint>
#include <string>

namespace recovery {

class TCustomItem;

enum class TRenameCheck : std::uint8_t { Ok, Unchanged, Empty, SiblingHasName, UnsafeName };

// Whether Item may take NewName (the caller then calls Rename).
TRenameCheck CheckRename(const TCustomItem& Item, const std::u16string& NewName);

enum class TCellEdit : std::uint8_t { Stored, NotANumber, Negative, BeyondVolume, ReadOnly, NotEditable };

// Stores the decimal number Text into the field behind Column of Item: column 1 a file's Size, column 3
// a FAT item's FirstCluster or a raw file's StartSector. An NTFS MFT entry is shown, never written
// back (ReadOnly); other cells and classes are NotEditable. Nothing changes unless Stored.
TCellEdit EditNumberCell(TCustomItem& Item, int Column, const std::u16string& Text);

// Whether the list edits Column of Item in place: the name always, a file's size, and the number
// column of FAT items and raw files (an NTFS item's MFT entry is shown only).
bool CellEditable(const TCustomItem& Item, int Column);

// Files up to this size are viewed without a question.
constexpr std::int64_t ViewSizeLimit = 10485760;

enum class TViewKind : std::uint8_t { File, Text, Hex };

// Whether viewing a stream of Size bytes as Kind first asks the user: the file and text views above
// the limit, the hex view never.
bool ViewAsksFirst(std::int64_t Size, TViewKind Kind);

} // namespace recovery
