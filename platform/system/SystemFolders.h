// The program's own file and the user's folders, in "/" form without a trailing "/".
#pragma once

#include <string>

namespace platform {

// The running program's file (/proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();
// The program's name: the executable's file name.
std::string ApplicationName();
// $TMPDIR when it names a folder, else /tmp.
std::string TempDirectory();
// Makes the folder (mode 0700) when it is missing. True when it is then a real folder, not a
// link, that this user owns and no one else can enter (group and other bits are taken away);
// otherwise why not in *why when given.
bool MakePrivateFolder(const std::string& folder, std::string* why = nullptr);
// The folder of this user's own runtime files (the single-instance lock): $XDG_RUNTIME_DIR when it
// is a folder of this user's that no one else can write to, else the private folder "GBX-" + the
// machine's name (as MakePrivateFolder makes it) in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache, made 0700 when missing), which has to be the user's own and closed to others' writes.
// Empty, and why in *why when given, when neither can be had: files of others in a shared folder
// must never stand in for ours, nor stop us.
std::string UserRuntimeDirectory(std::string* why = nullptr);
// $HOME, else the password database's home folder; empty when neither is known.
std::string HomeDirectory();

// Special-folder numbers the program asks for (the values of the CSIDL constants).
enum SpecialFolder {
    kFolderPersonal = 5,       // documents: the home folder
    kFolderAppData = 26,       // per-user data: $XDG_DATA_HOME, else ~/.local/share
    kFolderLocalAppData = 28,  // the same
};
// The folder for a special-folder number (a create flag 0x8000 is ignored); empty
// for a number without a folder here or when the home folder is unknown.
std::string SpecialFolderPath(int folder);

}  // namespace platform
