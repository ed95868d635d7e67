/*
 * Gives each kind of stored-file damage a test name, a description and the file type it leaves,
 * and puts that damage at a path. NameOf and DescriptionOf index their tables by the enum's value,
 * so both tables must keep the enum's order.
 */
#include "tests/support/StoredFileDamage.h"

#include <sys/stat.h>

namespace gbxtest {

namespace fs = std::filesystem;

const char* NameOf(StoredFileDamage damage) {
    static const char* const kNames[] = {"Folder", "Fifo", "LinkToDevZero"};
    return kNames[static_cast<int>(damage)];
}

const char* DescriptionOf(StoredFileDamage damage) {
    static const char* const kDescriptions[] = {"folder", "FIFO", "link to /dev/zero"};
    return kDescriptions[static_cast<int>(damage)];
}

void PrintTo(StoredFileDamage damage, std::ostream* os) { *os << DescriptionOf(damage); }

fs::file_type TypeOf(StoredFileDamage damage) {
    switch (damage) {
        case StoredFileDamage::Folder:
            return fs::file_type::directory;
        case StoredFileDamage::Fifo:
            return fs::file_type::fifo;
        case StoredFileDamage::LinkToDevZero:
            break;
    }
    return fs::file_type::symlink;
}

bool MakeStoredFileDamage(StoredFileDamage damage, const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Whatever stood at the path, even a folder tree, goes first, so the creation below cannot
    // fail on an existing entry; errors here only land in ec.
    fs::remove_all(path, ec);
    switch (damage) {
        case StoredFileDamage::Folder:
            return fs::create_directory(path, ec);
        case StoredFileDamage::Fifo:
            // mkfifo reports through its return value, not through ec.
            return ::mkfifo(path.c_str(), 0600) == 0;
        case StoredFileDamage::LinkToDevZero:
            fs::create_symlink("/dev/zero", path, ec);
            return !ec;
    }
    return false;
}

}  // namespace gbxtest
