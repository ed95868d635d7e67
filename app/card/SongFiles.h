// The card files that the songs of a document name: each used slot's audio file and its two
// companions, the icon file and the ".Q3S" file, which share the audio file's name. A database
// written elsewhere may name one file for two songs, or give one song's audio file the name that
// another slot's new song would get, in any letter case: FAT takes every spelling for the same
// file, and through FUSE gives each spelling an inode of its own, while a card folder on another
// file system holds each spelling as a file of its own. FAT also gives a long name a short one
// (8.3), which leads to the same file.
#pragma once

#include "app/card/SongLists.h"

#include "general_tools/Files.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What every spelling of a path on a FAT card has in common: its letters upper-cased, and no empty
// or "." segment.
std::string SpellingKey(const std::string& path);

// Which file a path leads to, links followed, and whether that file has other names beside it in
// its file system (hard links).
struct CSongFileLook {
    GT::CFileIdentity identity;
    bool linked = false;
    bool failed = false;  // set with false: the path could not be looked at, which tells nothing
};
// False when nothing is there, or (with failed set) when that cannot be told.
typedef std::function<bool(const std::string& path, CSongFileLook& look)> CLookUpSongFile;
bool LookUpSongFile(const std::string& path, CSongFileLook& look);

class CSongFiles {
public:
    // The files as the document's slots name them now, on the card of this drive (its volume id);
    // look tells which file a path leads to (tests count its calls).
    CSongFiles(const ISongLists& document, const std::string& drive, CLookUpSongFile look = LookUpSongFile);
    // Its indexes point into its own names.
    CSongFiles(const CSongFiles&) = delete;
    CSongFiles& operator=(const CSongFiles&) = delete;

    // Whether a slot other than this one, still used, names the file at path: the same name in
    // any spelling, or, where the path exists, the same file on the card under another name it
    // could have (a FAT short name of a long one, either way round; the name with dots or blanks
    // at its end, which FAT drops; letters outside ASCII in another case, which exFAT takes), or
    // under any name in its folder when the file has more than one link. Only the files named so
    // are looked at: a check costs what it touches, not what the card holds.
    bool IsAnotherSongsFile(const std::string& path, int slot) const;

private:
    struct CFile {
        int slot;
        std::string path;
        std::string key;
    };

    // The part of the key below the drive, from its "/"; false for a key off the card.
    bool Below(const std::string& key, std::string_view& below) const;
    bool IsAnother(size_t file, int slot) const;
    // The identity of a named file, looked up once: 1, 0 when nothing is there, -1 when that
    // cannot be told.
    int IdentityOf(size_t file, GT::CFileIdentity& identity) const;
    // The named files that could be one file with the path of this key under another name.
    std::vector<size_t> OtherNamesOf(const std::string& key) const;

    const ISongLists& m_document;
    CLookUpSongFile m_look;
    std::string m_driveKey;
    std::vector<CFile> m_files;
    // Indexes into the files by their keys.
    std::unordered_multimap<std::string_view, size_t> m_bySpelling;
    // Whether a name of a file below the drive is other than a plain short name, so that the card
    // may know its file by another name too.
    bool m_anyLongNamed = false;
    // Built when first needed: the files by the key of their folder; by their loose names; those
    // of long names by the first letter of their short names, and those that could be short names
    // by their first letters.
    mutable std::unordered_multimap<std::string_view, size_t> m_byFolder;
    mutable std::unordered_multimap<std::string, size_t> m_byName;
    mutable std::unordered_multimap<char, size_t> m_longByLead;
    mutable std::unordered_multimap<char, size_t> m_shortByLead;
    // The identities of the named files looked up so far; those found missing.
    mutable std::map<size_t, GT::CFileIdentity> m_identities;
    mutable std::set<size_t> m_missing;
};
