// Where the program's pictures come from: the desktop's freedesktop icon theme (with Adwaita as the
// fallback theme), and over them the marks drawn at run time for deleted, found and damaged items and
// for file conditions. A picture an OEM ships in the resources folder in place of the build's own
// drawing wins over the theme; the build's drawings are the last resort.
#pragma once

#include <QIcon>
#include <QString>
#include <string>

namespace recovery::ui {

enum class TOverlay { None, Deleted, Found, Bad };

// Chooses the fallback theme once (call before the first picture is asked for).
void SetUpIconTheme();

// True when the resource picture FileName exists and is not the build's own drawing.
bool IsOemPicture(const std::string& FileName);

// The resource picture FileName (magenta transparent), a null icon when there is none.
QIcon ResourceIcon(const std::string& FileName);

// The picture for a command or item: the OEM's resource picture, else the theme's ThemeName, else the
// build's resource picture; with the overlay drawn over it.
QIcon ProgramIcon(const std::string& ResourceName, const QString& ThemeName,
                  TOverlay Overlay = TOverlay::None);

// Base with a mark in its lower right corner, drawn at 16, 22, 32 and 48 pixels.
QIcon WithOverlay(const QIcon& Base, TOverlay Overlay);
// Base with a dot in its upper right corner in the colour of a file condition (1 good, 2 poor, 4
// fair, 8 unknown); other values give Base unchanged.
QIcon WithConditionDot(const QIcon& Base, std::uint32_t Condition);

} // namespace recovery::ui
