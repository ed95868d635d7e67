// The product's names and constants: maker, family and program names, the card's file names and
// extensions, the model name and label word that recognise the card, the list tags, the
// "Option/SaveMemory" setting and the work folder.
#pragma once

#include <sys/types.h>

#include <string>

class CDomain {
public:
    static CDomain& GetInstance();

    virtual const std::string& GetMakerName();        // "Corvane"
    virtual const std::string& GetFamilyName();       // "Gigbox"
    virtual const std::string& GetApplicationName();  // "Gigbox Setlister"
    virtual const std::string& GetWaveExtension();    // ".WAV"
    virtual const std::string& GetDatabaseExtension();
    virtual const std::string& GetVoxaExtension();
    virtual const std::string& GetIconExtension();
    virtual const std::string& GetQ3sExtension();
    virtual const std::string& GetSongFilenameListFileName();  // "SONGNAME.Q3D"
    virtual const std::string& GetPlayListFileName();          // "PLAYLIST.Q3D"
    virtual const std::string& GetAlbumListFileName();
    virtual const std::string& GetArtistListFileName();
    virtual const std::string& GetBestListFileName();
    virtual const std::string& GetMySongListFileName();
    virtual const std::string& GetRhythmListFileName();
    virtual const std::string& GetModelName();        // "QM-3"
    virtual const std::string& GetVolumeLabelWord();  // "Gigbox"
    virtual const std::string& GetRhythmTag();        // "~RHYTHM"
    virtual const std::string& GetUserTag();          // "~USER"
    // "Option/SaveMemory" (default 1) into the card document's SaveMemory flag.
    virtual void LoadSaveMemory();
    // The card document's SaveMemory flag, 0 or 1, to "Option/SaveMemory".
    virtual void StoreSaveMemory();
    // The user's private work folder for temporary files: the temporary-files folder + "/V2PN-"
    // + the user id, made with mode 0700 and used only while it is a real folder (not a link)
    // that the user owns and no one else can enter; otherwise a fresh private folder beside it
    // ("V2PN-<uid>-" and six letters or digits), held while the program runs. Made again on every
    // call; no trailing "/".
    virtual std::string GetWorkFolder();
    // A temporary file's path in the work folder: the mark of its kind ("___TEMPORARY_VOXA_FILE___"),
    // this process's id, "___" and rest (the destination's file name).
    std::string GetWorkTemporaryPath(const std::string& mark, const std::string& rest);
    // Whether a file of the work folder is one of the program's temporary files (a conversion's
    // output, a ripped track): a name of exactly the form above, with any kind in capitals; the id
    // of the process that wrote it in writer.
    static bool IsWorkTemporaryName(const std::string& name, pid_t& writer);
    // Removes the temporary files that killed runs left in the usual work folder and in fresh ones
    // (only the user's own, never one that a running conversion holds), and the fresh folders that
    // are then empty and that no running program uses.
    void RemoveWorkFolderLeftovers();

protected:
    static std::string UsualWorkFolder();
    static std::string UsualWorkFolderName();
    static bool IsFreshWorkFolderName(const std::string& name);

    CDomain() = default;
    CDomain(const CDomain&) = delete;
    CDomain& operator=(const CDomain&) = delete;
};
