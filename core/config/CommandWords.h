// Splitting a configured command ("browsercmd", the update command) into the words of an argument
// vector, without a shell: blanks separate words, double quotes group them, nothing else is special.
// Header-only so that the branding plug-in, which links nothing of the program, splits the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace recovery {

inline std::vector<std::string> SplitCommandWords(std::string_view Command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : Command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true; // "" is an empty word
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// Every occurrence of From in Text replaced by To, left to right; the inserted text is not searched again.
inline std::string ReplaceAllText(std::string_view Text, std::string_view From, std::string_view To) {
    std::string result;
    if (From.empty()) {
        return std::string(Text);
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t found = Text.find(From, pos);
        if (found == std::string_view::npos) {
            result.append(Text.substr(pos));
            return result;
        }
        result.append(Text.substr(pos, found - pos));
        result.append(To);
        pos = found + From.size();
    }
}

} // namespace recovery
