#include "core/view/ViewPlan.h"

namespace recovery::view {

std::u16string ViewExtension(const std::u16string& Name) {
    const std::size_t dot = Name.rfind(u'.');
    if (dot == std::u16string::npos) {
        return {};
    }
    std::u16string ext = Name.substr(dot);
    for (char16_t& c : ext) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return ext;
}

std::vector<TViewStep> ViewSteps(const std::u16string& Name, const TViewCapabilities& Capabilities) {
    const std::u16string ext = ViewExtension(Name);
    std::vector<TViewStep> steps;
    // A name without an extension has no reader, converter or rule: it is shown as a hex dump.
    if (!ext.empty()) {
        if (Capabilities.ImageReader) {
            steps.push_back(TViewStep::Image);
        }
        if (Capabilities.TextConverter) {
            steps.push_back(TViewStep::Document);
        }
        if (Capabilities.GraphicsFilter) {
            steps.push_back(TViewStep::Graphic);
        }
        if (ext == u".HTML" || ext == u".HTM") {
            steps.push_back(TViewStep::Html);
        }
        if (ext == u".RTF" || ext == u".TXT") {
            steps.push_back(TViewStep::Text);
        }
    }
    steps.push_back(TViewStep::Hex);
    return steps;
}

int ImageIndexFor(const std::u16string& Extension) {
    if (Extension == u".DNG" || Extension == u".NEF") {
        return 1;
    }
    if (Extension == u".CR2") {
        return 0;
    }
    return -1;
}

std::string ImageFormatFor(const std::u16string& Extension) {
    if (Extension == u".DNG" || Extension == u".NEF" || Extension == u".CR2") {
        return "tiff";
    }
    return {};
}

} // namespace recovery::view
