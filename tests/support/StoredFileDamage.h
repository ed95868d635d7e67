// What may stand in place of a file the program keeps (its settings, the desktop's records, a cache,
// the mount table): a folder, a FIFO that no one writes, a link to a device that never ends. Each
// must leave the program neither blocked nor growing.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace gbxtest {

enum class StoredFileDamage { Folder, Fifo, LinkToDevZero };

// Every kind, for tables and parameterised tests.
constexpr StoredFileDamage kStoredFileDamages[] = {StoredFileDamage::Folder, StoredFileDamage::Fifo,
                                                   StoredFileDamage::LinkToDevZero};

// "Folder", "Fifo", "LinkToDevZero": a test's name.
const char* NameOf(StoredFileDamage damage);
// "folder", "FIFO", "link to /dev/zero": what a message or a failure says.
const char* DescriptionOf(StoredFileDamage damage);
void PrintTo(StoredFileDamage damage, std::ostream* os);
// What the damage leaves at its path, as symlink_status sees it.
std::filesystem::file_type TypeOf(StoredFileDamage damage);

// Puts the damage at path, in place of whatever stood there; the folders above it are made. False
// when it cannot be made.
bool MakeStoredFileDamage(StoredFileDamage damage, const std::string& path);

}  // namespace gbxtest
