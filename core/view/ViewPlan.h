// The order in which the viewer tries to show a file: as a picture when a reader knows the extension,
// through a document or graphics converter of the system, as HTML, as text, and as a hex dump last.
// Each step that fails passes on to the next; the plan only says which steps apply and in what order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recovery::view {

enum class TViewStep : std::uint8_t { Image, Document, Graphic, Html, Text, Hex };

// What the running system offers for a file's extension.
struct TViewCapabilities {
    bool ImageReader = false;    // a picture reader for the extension
    bool TextConverter = false;  // a document converter into formatted text (none on this system)
    bool GraphicsFilter = false; // a graphics import filter (none on this system)
};

// The part of Name from its last dot on, dot included, in upper case; "" without a dot.
std::u16string ViewExtension(const std::u16string& Name);
// The steps View tries for Name, in order; Hex is always last.
std::vector<TViewStep> ViewSteps(const std::u16string& Name, const TViewCapabilities& Capabilities);

// Which image of a multi-image file the picture step shows, by extension: camera raw files keep their
// preview in a TIFF structure (DNG as image 1, CR2 as 0, NEF as 1); -1 for the reader's default.
int ImageIndexFor(const std::u16string& Extension);
// The reader format to use for Extension ("tiff" for the TIFF-based camera raw files), "" to let the
// reader decide from the content.
std::string ImageFormatFor(const std::u16string& Extension);

} // namespace recovery::view
