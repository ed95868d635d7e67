// The card's record of files that wait for the database to decide them: a deletion lists the
// files it is about to remove, an import or a rip the files it is about to write, each before the
// database that no longer or newly names them is written. Whatever stops the run (a kill, a card
// pulled out, a removal that fails), the next connect or save settles the record against the
// database then in place: a listed file that no song names goes, one that a song names stays.
// Only what the record lists is ever removed, and it lists only song files. It lives beside the
// database files ("PENDING.LST"), which the player reads alone, and is gone once every listed
// file is settled.
#pragma once

#include "app/card/SongLists.h"

#include <string>
#include <vector>

class CCardVolume;

class CPendingFiles {
public:
    // The record's name in the database folder.
    static const std::string& GetFileName();

    // Whether the record can list a file, by its path relative to the card's root: only the name
    // that a slot gives a song's file ("/CORVANE/QM/DB/000/0004.Q3R"; its audio file, icon file or
    // ".Q3S" companion), in any letter case. A record that lists anything else is damaged.
    static bool CanList(const std::string& path);

    // Adds files, by their paths relative to the card's root as songs name them, to the record,
    // which is written whole beside its old copy and synced before this answers. False when it
    // could not be written, or a path is one it cannot list: the card's record is as it was.
    static bool Add(const CCardVolume& card, const std::vector<std::string>& paths);

    // Settles every listed file by the songs of the document, which must be what the database in
    // place names: a file that no used slot names (in any spelling, or as the same file) is taken
    // away; one that a slot names, that is gone already or that is a folder leaves the record.
    // Files that could not be taken away stay listed for the next time. A damaged record is
    // dropped: it decides nothing. Answers whether nothing waits any more: false when a file stays
    // listed, or the record (or the card) could not be read or written at all.
    static bool Settle(const CCardVolume& card, const ISongLists& document);
};
