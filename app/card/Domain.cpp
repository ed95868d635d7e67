#include "app/card/Domain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/card/CardDocument.h"
#include "app/card/DocumentModel.h"
#include "general_tools/Files.h"
#include "general_tools/Profile.h"

namespace {

const char kSaveMemoryKey[] = "Option/SaveMemory";
// The marks of the work folder's temporary files: the stem, the kind in capitals, the end
// ("___TEMPORARY_VOXA_FILE___", "___TEMPORARY_RIPPING_FILE___", ...).
const char kWorkTemporaryStem[] = "___TEMPORARY_";
const char kWorkTemporaryMarkEnd[] = "_FILE___";
// mkdtemp's six letters or digits after a fresh work folder's "V2PN-<uid>-".
constexpr std::size_t kFreshFolderSuffixLength = 6;

}  // namespace

#define GBX_DOMAIN_TEXT(name, value)          \
    const std::string& CDomain::name() {      \
        static const std::string text(value); \
        return text;                          \
    }

GBX_DOMAIN_TEXT(GetMakerName, "Corvane")
GBX_DOMAIN_TEXT(GetFamilyName, "Gigbox")
GBX_DOMAIN_TEXT(GetApplicationName, "Gigbox Setlister")
GBX_DOMAIN_TEXT(GetWaveExtension, ".WAV")
GBX_DOMAIN_TEXT(GetDatabaseExtension, ".Q3D")
GBX_DOMAIN_TEXT(GetVoxaExtension, ".Q3R")
GBX_DOMAIN_TEXT(GetIconExtension, ".Q3I")
GBX_DOMAIN_TEXT(GetQ3sExtension, ".Q3S")
GBX_DOMAIN_TEXT(GetSongFilenameListFileName, "SONGNAME.Q3D")
GBX_DOMAIN_TEXT(GetPlayListFileName, "PLAYLIST.Q3D")
GBX_DOMAIN_TEXT(GetAlbumListFileName, "SL_ALBUM.Q3D")
GBX_DOMAIN_TEXT(GetArtistListFileName, "SL_ARTST.Q3D")
GBX_DOMAIN_TEXT(GetBestListFileName, "SL_BEST.Q3D")
GBX_DOMAIN_TEXT(GetMySongListFileName, "SL_MYSNG.Q3D")
GBX_DOMAIN_TEXT(GetRhythmListFileName, "SL_RHYTM.Q3D")
GBX_DOMAIN_TEXT(GetModelName, "QM-3")
GBX_DOMAIN_TEXT(GetVolumeLabelWord, "Gigbox")
GBX_DOMAIN_TEXT(GetRhythmTag, "~RHYTHM")
GBX_DOMAIN_TEXT(GetUserTag, "~USER")

#undef GBX_DOMAIN_TEXT

CDomain& CDomain::GetInstance() {
    static CDomain domain;
    return domain;
}

void CDomain::LoadSaveMemory() {
    CDocumentModel::GetInstance().GetDocument().SetSaveMemory(GT::GetProfile().GetInt(kSaveMemoryKey, 1) != 0);
}

void CDomain::StoreSaveMemory() {
    GT::GetProfile().WriteInt(kSaveMemoryKey, CDocumentModel::GetInstance().GetDocument().GetSaveMemory() ? 1 : 0);
}

bool CDomain::IsWorkTemporaryName(const std::string& name, pid_t& writer) {
    const std::size_t stem = sizeof kWorkTemporaryStem - 1;
    const std::size_t kindEnd = name.find(kWorkTemporaryMarkEnd, stem);
    if (name.compare(0, stem, kWorkTemporaryStem) != 0 || kindEnd == std::string::npos || kindEnd == stem
        || !std::all_of(name.begin() + stem, name.begin() + kindEnd, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return false;
    std::string rest;
    return GT::ParseOwnTemporaryName(name, name.substr(0, kindEnd + sizeof kWorkTemporaryMarkEnd - 1), writer, rest);
}

std::string CDomain::GetWorkTemporaryPath(const std::string& mark, const std::string& rest) {
    return GetWorkFolder() + "/" + GT::OwnTemporaryName(mark, rest);
}

void CDomain::RemoveWorkFolderLeftovers() {
    // Only a folder of our own that is there already: none is made for it.
    const std::string usual = UsualWorkFolder();
    struct stat info {};
    if (lstat(usual.c_str(), &info) == 0 && GT::MakePrivateFolder(usual))
        GT::RemoveLeftovers(usual, IsWorkTemporaryName);
    // The fresh folders that runs made while the usual name was taken, each emptied of what a killed
    // run left and removed when nothing else is in it; one that a running program holds stays.
    GT::RemoveLeftoverFolders(GT::GetTempDirectory(), IsFreshWorkFolderName, IsWorkTemporaryName);
}

std::string CDomain::UsualWorkFolder() { return GT::GetTempDirectory() + "/" + UsualWorkFolderName(); }

std::string CDomain::UsualWorkFolderName() { return "V2PN-" + std::to_string(getuid()); }

bool CDomain::IsFreshWorkFolderName(const std::string& name) {
    const std::string stem = UsualWorkFolderName() + "-";
    return name.size() == stem.size() + kFreshFolderSuffixLength && name.compare(0, stem.size(), stem) == 0
           && std::all_of(name.begin() + stem.size(), name.end(),
                          [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::string CDomain::GetWorkFolder() {
    static std::string folder;
    const std::string usual = UsualWorkFolder();
    const std::string fresh = usual + "-";
    // The folder in use, while it is still ours (a fresh one only beside the usual name of now).
    if (folder == usual && GT::MakePrivateFolder(folder)) return folder;
    if (folder.compare(0, fresh.size(), fresh) == 0 && GT::IsHeldFolder(folder)) return folder;
    if (GT::MakePrivateFolder(usual)) return folder = usual;
    // Someone else holds the usual name (or it is a link): a fresh folder of our own instead, held
    // while the program runs so that the sweep of another start leaves it.
    const std::string made = GT::MakeHeldFolder(fresh + std::string(kFreshFolderSuffixLength, 'X'));
    if (!made.empty()) folder = made;
    return folder.empty() ? usual : folder;
}
