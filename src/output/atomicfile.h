// Publishing a whole file at once: the content goes to a new temporary file
// beside the target, which a rename then puts in the target's place, so that
// a reader sees the old file or the new one, never a part of either.
#pragma once

#include <filesystem>
#include <string_view>

namespace vespra {

// Writes `content` to `target` through a temporary file in the same
// directory. False when the file could not be written; nothing is left
// behind then and an earlier target is untouched.
bool write_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace vespra
