// The names a directory listing found, put in the order the listing gives them: by byte value,
// each with whether the listing itself says that it is a plain file.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

inline void PutListingInOrder(std::vector<std::pair<std::string, bool>>& found,
                              std::vector<std::string>* names, std::vector<bool>* plainFiles)
{
    std::sort(found.begin(), found.end());
    names->clear();
    if (plainFiles != nullptr) plainFiles->clear();
    for (auto& [name, plain] : found) {
        names->push_back(std::move(name));
        if (plainFiles != nullptr) plainFiles->push_back(plain);
    }
}
