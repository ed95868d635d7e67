// The icon file beside every song (".Q3I"): the song's name as text and as the player's 12-pixel
// picture, its protect flag and number; the builder of the name block that the database files
// use too; and the store that reads all icon files after a load and writes the changed songs'
// icon files before a save.
#pragma once

#include "app/card/CardFiles.h"
#include "app/card/CardVolume.h"
#include "app/card/DatabaseFiles.h"
#include "app/card/Song.h"
#include "app/card/SongLists.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CIconFileChunks {
public:
    typedef CDatabaseFileChunks::CFormatChunk CFormatChunk;
    typedef CDatabaseFileChunks::CQm3FileChunk CQm3FileChunk;

    // "Q3I ": a version number (1) and the song's name block.
    class CDataChunk : public SL::CIffChunk {
    public:
        static const CDatabaseFileChunks::CId& Id();
        CDataChunk();
        bool ReadData(std::istream& in) override;
        bool WriteData(std::ostream& out) override;
        uint32_t version = 1;
        CNameBlock block;
    };

    typedef CDatabaseFileChunks::CChunkFactory<CDataChunk> CDefaultChunkFactory;
};

typedef CQm3FileDto CIconFileDto;

class CIconFileStore {
public:
    static CIconFileStore& GetInstance();

    // The room a free-space check keeps for one icon file.
    static int64_t GetIconFileSize() { return 1044; }
    // The icon file of an audio file: its folder and file title with ".Q3I".
    static std::string GetIconPath(const std::string& audioPath);
    // Whether an icon file (its path on the card) would be staged under a name that the database's
    // own files and records take (an audio file in the database folder itself, titled as one of
    // them): such an icon file is never written, and no record's staged file there is ever put in
    // place.
    static bool IsReservedStagingPath(const std::string& iconPath);

    // The text's picture (of " " for an empty text), its first 256 bytes cut at a whole
    // character, flags 0x2000 with 0x8000 for a protected song and the number's low byte.
    CNameBlock BuildIconEntry(const std::string& text, bool isProtected, int number) const;
    // Title, protect flag and number from an icon file; false leaves the song as it was.
    bool ReadIconFile(const std::string& iconPath, CSongX& song) const;
    // Whether bytes are a whole icon file.
    static bool IsIconFile(const char* data, size_t size);
    // A whole icon file of the song to the stream.
    bool WriteIconFile(const CSongX& song, std::ostream& out) const;
    // The song's icon file at path, replacing the old one only when complete (the folder
    // opened by its path: not for the card, whose folders are opened by the card's walk).
    bool WriteIconFile(const CSongX& song, const std::string& path) const;
    // The changed songs' icon files, written beside their targets for a save's commit record. Made
    // ready before anything is written or made: every changed song's folder opened on the card (one
    // that is missing is made by Stage; the songs of one that is a file are passed over), each icon
    // file's bytes made (one file for songs that share it: their last change wins, as the player
    // shows one title for it) and the room asked for them. Not ready, so that a save writes nothing
    // at all, when a folder is not the card's own (a link or another file system in its place) or
    // the room is short or unknown (message 27 or 30 said).
    class CWrite {
    public:
        CWrite(const CCardVolume& card, const ISongLists& document);
        bool IsReady() const { return m_ready; }
        // The bytes the icon files take on the card while they are written.
        int64_t GetBytes() const { return m_bytes; }
        // The icon files as the database's commit record names them: their paths on the card and
        // the bytes Stage writes beside them.
        const std::vector<CCardFileSet::CStagedFile>& GetStagedFiles() const { return m_staged; }
        // Writes every new icon file beside its target and makes them durable (their names too), all
        // or none: false leaves no file staged (a song folder it made stays). None replaces its
        // target until the record that names them is settled.
        bool Stage();
        // The staged files belong to the database's commit record from now on (see HandOver).
        void HandOver();
        // Takes the staged files away (a save whose database was not written).
        void Discard();

    private:
        const CCardVolume& m_card;
        std::vector<std::vector<CSongX*>> m_songs;                          // of each file
        std::vector<std::pair<const CCardFolder*, std::string>> m_targets;  // folder and file name
        std::vector<std::string> m_bytesOf;                                 // each file's new bytes
        std::vector<CCardFileSet::CStagedFile> m_staged;
        std::map<std::string, CCardFolder> m_folders;  // not open while missing
        std::unique_ptr<CCardFileBatch> m_batch;
        int64_t m_bytes = 0;
        bool m_ready = false;
    };
    // Takes away the icon files that an interrupted save left staged (the database's recovery has
    // put those of a decided save in place, and no record is left), then completes every used slot's song from its icon
    // file (a song without one is titled by its file title). False when an icon file (or its
    // folder) could not be read: its song's title is then unknown.
    bool ReadAllIconFiles(const CCardVolume& card, ISongLists& document) const;

    // ReadAllIconFiles in two halves: the files are read on threads of their own (thousands of
    // small reads) while the caller goes on, and Finish gives the songs what was read. The
    // songs must stay until then; only Finish touches them. Ended without Finish, the reading
    // is waited for and its results dropped.
    class CReading {
    public:
        // takeAwayStaged: no commit record is left that may name a staged icon file.
        CReading(const CCardVolume& card, ISongLists& document, bool takeAwayStaged = true);
        CReading(const CReading&) = delete;
        CReading& operator=(const CReading&) = delete;
        ~CReading();
        // False when an icon file could not be read (see ReadAllIconFiles).
        bool Finish();

        // What a song takes from its icon file.
        struct CIcon {
            bool read = false;
            bool failed = false;  // it could not be read
            std::string title;
            uint16_t flags = 0;
        };

    private:
        void Join();

        std::vector<std::pair<CSongX*, std::string>> m_songs;  // with the audio file's path
        std::vector<CIcon> m_icons;
        std::vector<std::thread> m_threads;
    };

private:
    CIconFileStore() = default;
};
