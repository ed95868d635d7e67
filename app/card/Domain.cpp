#include "app/card/Domain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/card/CardDocument.h"
#include "app/card/DocumentModel.h"
#include "general_tools/Files.h"
#include "general_tools/Profile.h"

namespace {

const char kSaveMemoryKey[] = "Option/SaveMemory";
// How every temporary file of the work folder's name begins ("___TEMPORARY_VOXA_FILE___", ...).
const char kWorkTemporaryStem[] = "___TEMPORARY_";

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

bool CDomain::IsWorkTemporaryName(const std::string& name) { return name.rfind(kWorkTemporaryStem, 0) == 0; }

void CDomain::RemoveWorkFolderLeftovers() {
    // Only a folder of our own that is there already: none is made for it.
    const std::string usual = UsualWorkFolder();
    struct stat info {};
    if (lstat(usual.c_str(), &info) == 0 && GT::MakePrivateFolder(usual))
        GT::RemoveLeftovers(usual, IsWorkTemporaryName);
}

std::string CDomain::UsualWorkFolder() { return GT::GetTempDirectory() + "/V2PN-" + std::to_string(getuid()); }

std::string CDomain::GetWorkFolder() {
    static std::string folder;
    if (!folder.empty() && GT::MakePrivateFolder(folder)) return folder;
    const std::string usual = UsualWorkFolder();
    if (GT::MakePrivateFolder(usual)) return folder = usual;
    // Someone else holds the usual name (or it is a link): a fresh folder of our own instead.
    std::string pattern = usual + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) folder = name.data();
    return folder.empty() ? usual : folder;
}
