// The card files that the songs of a document name: each used slot's audio file and its two
// companions, the icon file and the ".Q3S" file, which share the audio file's name. A database
// written elsewhere may name one file for two songs, or give one song's audio file the name that
// another slot's new song would get, in any letter case: FAT takes every spelling for the same
// file, and through FUSE gives each spelling an inode of its own, while a card folder on another
// file system holds each spelling as a file of its own.
#pragma once

#include "app/card/SongLists.h"

#include "general_tools/Files.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// What every spelling of a path on a FAT card has in common: its letters upper-cased, and no empty
// or "." segment.
std::string SpellingKey(const std::string& path);

class CSongFiles {
public:
    // The files as the document's slots name them now, on the card of this drive (its volume id).
    CSongFiles(const ISongLists& document, const std::string& drive);

    // Whether a slot other than this one, still used, names the file at path: the same name in
    // any spelling, or, where the path exists, the same file on the card.
    bool IsAnotherSongsFile(const std::string& path, int slot) const;

private:
    struct CFile {
        int slot;
        std::string path;
    };

    // The identities of the existing files named in one folder (by its key), looked up once: a
    // file of the card under a name that no spelling of the path matches (a short name on FAT).
    void LearnIdentities(const std::string& folder) const;

    const ISongLists& m_document;
    std::vector<CFile> m_files;
    // Indexes into the files: by the key of their path, and by the key of their folder.
    std::unordered_multimap<std::string, size_t> m_bySpelling;
    std::unordered_multimap<std::string, size_t> m_byFolder;
    mutable std::set<std::string> m_learntFolders;
    mutable std::multimap<GT::CFileIdentity, size_t> m_byIdentity;
};
